// The local screen's ANSI interpreter: pieces of text in, screen cells and cursor out.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "harness/screen.h"
#include "harness/test_door.h"

namespace kelbra {

namespace {

// Only text.size() characters are compared, so a trailing space in the text checks that the cell
// after the last glyph is blank; cells further right go unchecked.
struct RowText {
    int row;
    std::string text;  // the row's first characters
};

// The table fills these members by position, so a new one belongs at the end with a default, or
// every existing entry shifts.
struct InterpreterCase {
    const char* name;
    // Each element goes out in its own write, so splitting a sequence over two elements tests that
    // its state survives between calls.
    std::vector<std::string> pieces;
    // Column first, then row, both counted from 1; this is the reverse of the sequence's order, so
    // "\x1b[5;10H" expects {10, 5}.
    ScreenPos cursor;
    std::vector<RowText> rows;
    int attrColumn = 0;  // 0: no attribute checked
    int attrRow = 0;
    // PC attribute byte: foreground in the low three bits, 8 for bright, background in bits 4 to
    // 6, 0x80 for blink. Bright red on blue is 4 + 8 + 0x10 = 0x1C. ANSI swaps the red and blue
    // bits, so 33;46 gives 0x36, not 0x63.
    uint8_t attr = 0;
};

const std::vector<InterpreterCase>& Cases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Where a hex digit follows \x1b, the literal must be split, as in "\x1b" "cAB", or the
    // compiler reads the digits as part of the escape. Parameters wrap at 256, which is why 261
    // lands on row 5.
    static const std::vector<InterpreterCase> cases = {
        {"plain text", {"Hello"}, {6, 1}, {{1, "Hello "}}},
        {"CR and LF", {"ab\r\ncd"}, {3, 2}, {{1, "ab "}, {2, "cd "}}},
        {"backspace moves back without erasing", {"ab\bc"}, {3, 1}, {{1, "ac "}}},
        {"bell shows nothing", {"a\ab"}, {3, 1}, {{1, "ab "}}},
        {"other control bytes show their glyph", {"\x01\x18"}, {3, 1}, {{1, "\x01\x18 "}}},
        {"column 80 wraps", {std::string(81, 'x')}, {2, 2}, {{2, "x "}}},
        {"H puts the cursor at row;column", {"\x1b[5;10H"}, {10, 5}, {}},
        {"f is the same as H", {"\x1b[5;10f"}, {10, 5}, {}},
        {"zero parameters are taken as 1", {"\x1b[3;3H\x1b[0;0H"}, {1, 1}, {}},
        {"H without parameters homes", {"\x1b[9;9H\x1b[H"}, {1, 1}, {}},
        {"parameters are bytes", {"\x1b[261;10H"}, {10, 5}, {}},
        {"a target outside the screen is not moved to", {"\x1b[4;4H\x1b[26;1H"}, {4, 4}, {}},
        {"a column beyond 80 is not moved to", {"\x1b[4;4H\x1b[4;81H"}, {4, 4}, {}},
        {"A moves up", {"\x1b[10;10H\x1b[3A"}, {10, 7}, {}},
        {"A without a parameter moves one row", {"\x1b[10;10H\x1b[A"}, {10, 9}, {}},
        {"A past the top stops at row 1", {"\x1b[10;10H\x1b[99A"}, {10, 1}, {}},
        {"B moves down", {"\x1b[10;10H\x1b[2B"}, {10, 12}, {}},
        {"C moves right", {"\x1b[10;10H\x1b[5C"}, {15, 10}, {}},
        {"C past column 80 does nothing", {"\x1b[10;10H\x1b[200C"}, {10, 10}, {}},
        {"D moves left, stopping at column 1", {"\x1b[10;10H\x1b[50D"}, {1, 10}, {}},
        {"s and u save and restore the cursor", {"\x1b[3;4H\x1b[s\x1b[10;10H\x1b[u"}, {4, 3}, {}},
        {"u before any s goes to 1;1", {"\x1b[7;7H\x1b[u"}, {1, 1}, {}},
        {"2J clears and homes", {"abc\r\ndef\x1b[2J"}, {1, 1}, {{1, " "}, {2, " "}}},
        {"J clears whatever its parameter", {"abc\x1b[J"}, {1, 1}, {{1, " "}}},
        {"K clears to the end of the row", {"abcdef\x1b[1;3H\x1b[K"}, {3, 1}, {{1, "ab    "}}},
        {"stray characters inside a sequence are ignored", {"\x1b[?5;=10H"}, {10, 5}, {}},
        {"unknown letters end the sequence and do nothing", {"\x1b[5ZX"}, {2, 1}, {{1, "X "}}},
        {"the character after ESC is skipped unexamined",
         {"\x1b"
          "cAB"},
         {2, 1},
         {{1, "B "}}},
        {"ESC at the end of one piece", {"\x1b", "[5;10H"}, {10, 5}, {}},
        {"a sequence cut inside its parameters", {"\x1b[5;", "1", "0H"}, {10, 5}, {}},
        {"a cut after ESC skips the next piece's first character", {"\x1b", "c5;10H"}, {10, 5}, {}},
        {"text after a sequence in the same piece",
         {"\x1b[2;3Hab\x1b[1;1Hc"},
         {2, 1},
         {{1, "c "}, {2, "  ab "}}},
        {"bright red on the current background", {"\x1b[44m\x1b[1;31mX"}, {2, 1}, {}, 1, 1, 0x1C},
        {"0 gives light grey on black", {"\x1b[1;5;31;44m\x1b[0mX"}, {2, 1}, {}, 1, 1, 0x07},
        {"blink and green", {"\x1b[5;32mX"}, {2, 1}, {}, 1, 1, 0x82},
        {"ANSI colours map to PC colours", {"\x1b[33;46mX"}, {2, 1}, {}, 1, 1, 0x36},
        {"an empty m keeps colours, bold and blink", {"\x1b[1;34m\x1b[mX"}, {2, 1}, {}, 1, 1, 0x09},
        {"30 and 40 are the first colours", {"\x1b[33;46m\x1b[30;40mX"}, {2, 1}, {}, 1, 1, 0x00},
        {"37 and 47 are the last colours", {"\x1b[31;41m\x1b[37;47mX"}, {2, 1}, {}, 1, 1, 0x77},
        {"unknown attribute values are ignored", {"\x1b[37;40;99;7mX"}, {2, 1}, {}, 1, 1, 0x07},
        {"the colour survives a cut sequence", {"\x1b", "[32mG"}, {2, 1}, {}, 1, 1, 0x02},
        {"ten parameters are kept", {"\x1b[0;0;0;0;0;0;0;0;0;31mX"}, {2, 1}, {}, 1, 1, 0x04},
        {"an eleventh parameter is ignored",
         {"\x1b[0;0;0;0;0;0;0;0;0;0;31mX"},
         {2, 1},
         {},
         1,
         1,
         0x07},
        {"semicolons beyond ten are ignored", {"\x1b[;;;;;;;;;;;;;31mX"}, {2, 1}, {}, 1, 1, 0x0F},
        {"a missing parameter is 1 (bold)", {"\x1b[;32mX"}, {2, 1}, {}, 1, 1, 0x0A},
    };
    return cases;
}

class Interpreter : public ::testing::TestWithParam<InterpreterCase> {};

TEST_P(Interpreter, ShowsWhatTheCallerSees) {
    const InterpreterCase& c = GetParam();
    TestDoor t;
    // Expected values count from cursor 1;1: "Hello" fills columns 1 to 5 and leaves the cursor at
    // 6.
    ConsoleDefaults(*t);
    for (const std::string& piece : c.pieces) LocalWrite(*t, piece);
    EXPECT_EQ(ScreenCursor(*t), c.cursor)
        << "cursor at column " << ScreenCursor(*t).column << ", row " << ScreenCursor(*t).row;
    for (const RowText& r : c.rows) {
        EXPECT_EQ(ScreenRow(*t, r.row).substr(0, r.text.size()), r.text) << "row " << r.row;
    }
    // Columns start at 1, so 0 is free to mean no check. The cell examined is the one written
    // after the sequence, since a colour change shows only in later text.
    if (c.attrColumn) {
        EXPECT_EQ(CellAttr(*t, c.attrColumn, c.attrRow), c.attr);
    }
    // Holds for the whole table, so a case must finish its last sequence; input that stops midway
    // needs a test of its own.
    EXPECT_FALSE(t->console.inSequence);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Interpreter, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the results must be unique: two case names that differ only in
                             // punctuation would collide.
                             std::string n;
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST(InterpreterState, CursorMovesMarkTheCursorPlacedButTextDoesNot) {
    TestDoor t;
    ConsoleDefaults(*t);
    // 2J homes the cursor and CR LF moves it, yet neither counts as placing it; only the explicit
    // H below does.
    LocalWrite(*t, "plain\r\n\x1b[2J\x1b[1;31m\x1b[K");
    EXPECT_FALSE(t->console.cursorPlaced);
    LocalWrite(*t, "\x1b[2;2H");
    EXPECT_TRUE(t->console.cursorPlaced);
}

TEST(InterpreterState, AnUnfinishedSequenceWaitsForTheNextPiece) {
    TestDoor t;
    ConsoleDefaults(*t);
    // The cut falls inside a number: the 3 must be kept and joined with the next piece's 1 to make
    // 31.
    LocalWrite(*t, "ab\x1b[1;3");
    EXPECT_TRUE(t->console.inSequence);
    // The blank in column 3 shows that none of the unfinished sequence was drawn as text.
    EXPECT_EQ(ScreenRow(*t, 1).substr(0, 3), "ab ");
    LocalWrite(*t, "1mc");
    EXPECT_FALSE(t->console.inSequence);
    // The c lands after "ab", in column 3; bold adds 8 to red's 4, giving 0x0C.
    EXPECT_EQ(CellAttr(*t, 3, 1), 0x0C);
}

TEST(InterpreterState, GarbageNeverLeavesTheScreenOrHangs) {
    TestDoor t;
    ConsoleDefaults(*t);
    std::string junk;
    // 73 is odd, so the values run through all 256 bytes before repeating, ESC and the control
    // bytes included. The text is the same on every run, so a failure can be reproduced.
    for (int i = 0; i < 4000; ++i) junk += static_cast<char>((i * 73 + 11) % 256);
    // Returning from this call is itself the check against hanging; the bounds below cover the
    // cursor.
    LocalWrite(*t, junk);
    ScreenPos p = ScreenCursor(*t);
    EXPECT_GE(p.column, 1);
    EXPECT_LE(p.column, 80);
    EXPECT_GE(p.row, 1);
    EXPECT_LE(p.row, 25);
}

}  // namespace

}  // namespace kelbra
