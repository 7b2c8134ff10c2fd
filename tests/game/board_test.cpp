// The board screen: the dice faces, the shading of tiles and the dice boxes at their exact cursor
// positions, and the board file shown as it stands.
#include "game/board.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/game_fixture.h"

namespace kelbra {

namespace {

// Takes the column first but sends the row first, as the escape sequence wants it: At(31, 13)
// gives ESC[13;31f.
std::string At(int column, int row) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f";
}
const std::string kRed = "\x1b[0;1;31m";
const std::string kWhite = "\x1b[0;1;37m";
const std::string kPip = "\xDB";
// Seven columns wide, so a pair drawn from column 28 has its pips at 28 and 34.
const std::string kPair = "\xDB     \xDB";

// Both empty boxes, sent row by row: the left piece at column 25, the right one at 45, then a line
// end. A piece is 13 wide, so the left box has its borders at columns 25 and 37 and its inside on
// rows 11 to 15.
std::string Boxes() {
    const std::string top = "\xDA" + std::string(11, '\xC4') + "\xBF";
    const std::string mid = "\xB3" + std::string(11, ' ') + "\xB3";
    const std::string bottom = "\xC0" + std::string(11, '\xC4') + "\xD9";
    std::string s;
    for (int row = 10; row <= 16; ++row) {
        const std::string& t = row == 10 ? top : row == 16 ? bottom : mid;
        s += At(25, row) + t + At(45, row) + t + "\r\n";
    }
    return s;
}

}  // namespace

TEST(Board, DiceFacesStandAtTheirPositions) {
    // A right face is the left one moved 20 columns. Values 0 and 7 are no die faces and must send
    // nothing, not even a colour.
    struct Case {
        DieBox box;
        int value;
        std::string expected;
    } cases[] = {
        {DieBox::Left, 1, At(31, 13) + kRed + kPip},
        {DieBox::Left, 2, At(28, 13) + kRed + kPair},
        {DieBox::Left, 3,
         At(28, 11) + kRed + kPip + At(31, 13) + kRed + kPip + At(34, 15) + kRed + kPip},
        {DieBox::Left, 4, At(28, 11) + kRed + kPair + At(28, 15) + kRed + kPair},
        {DieBox::Left, 5,
         At(28, 11) + kRed + kPair + At(31, 13) + kRed + kPip + At(28, 15) + kRed + kPair},
        {DieBox::Left, 6,
         At(28, 11) + kRed + kPair + At(28, 13) + kRed + kPair + At(28, 15) + kRed + kPair},
        {DieBox::Right, 1, At(51, 13) + kRed + kPip},
        {DieBox::Right, 3,
         At(48, 11) + kRed + kPip + At(51, 13) + kRed + kPip + At(54, 15) + kRed + kPip},
        {DieBox::Right, 6,
         At(48, 11) + kRed + kPair + At(48, 13) + kRed + kPair + At(48, 15) + kRed + kPair},
        {DieBox::Left, 0, ""},
        {DieBox::Right, 7, ""},
    };
    // One fixture serves all the cases, so the comparison relies on Output giving only what was
    // drawn since the previous call.
    GameFixture f;
    for (const Case& c : cases) {
        DrawDie(*f.t, c.box, c.value);
        EXPECT_EQ(f.Output(), c.expected)
            << (c.box == DieBox::Left ? "left " : "right ") << c.value;
    }
}

TEST(Board, ClearDiceBlanksBothFacesAndNothingOnceTheDoorMustEnd) {
    GameFixture f;
    ClearDice(*f.t);
    std::string expected;
    // Eight blanks from column 28 reach column 35: they cover the pips at 28 to 34 and stop short
    // of the border at 37.
    for (int column : {28, 48})
        for (int row = 11; row <= 15; ++row) expected += At(column, row) + "        ";
    EXPECT_EQ(f.Output(), expected);

    f.t->session.forcedExit = true;
    ClearDice(*f.t);
    DrawBoardScreen(*f.t);
    EXPECT_EQ(f.Output(), "");
}

TEST(Board, StrikeTileShadesItsColumnsOnRowsTwoToFourAndScoresTen) {
    // Tiles 2, 5 and 9 start at eight times their number. Tile 1 starts at 7 instead of 8 and is
    // one column wider, so it still ends at column 11.
    struct Case {
        int tile;
        int column;
        int width;
    } cases[] = {{1, 7, 5}, {2, 16, 4}, {5, 40, 4}, {9, 72, 4}};
    for (const Case& c : cases) {
        GameFixture f;
        // Starting from 20 shows that the ten points are added, not set.
        f.game.state.gamePoints = 20;
        StrikeTile(*f.t, f.game, c.tile);
        std::string shade = kWhite + std::string(static_cast<std::size_t>(c.width), '\xB0');
        EXPECT_EQ(f.Output(),
                  At(c.column, 2) + shade + At(c.column, 3) + shade + At(c.column, 4) + shade)
            << "tile " << c.tile;
        EXPECT_TRUE(f.game.state.tileStruck[c.tile]);
        EXPECT_EQ(f.game.state.gamePoints, 30);
    }
}

TEST(Board, BoardFileIsShownAsItStandsThenTheBoxes) {
    // A last line without an end gets one, and a bare LF goes out as CR LF. What is cut from a
    // long line is dropped, not carried over to the next.
    struct Case {
        const char* what;
        std::string file;
        std::string shown;
    } cases[] = {
        {"two lines", "AB\r\n\x1b[1;33mCD", "AB\r\n\x1b[1;33mCD\r\n"},
        {"last line end", "AB\r\nCD\r\n", "AB\r\nCD\r\n"},
        {"empty file", "", "\r\n"},
        {"blank line kept", "AB\r\n\r\nCD", "AB\r\n\r\nCD\r\n"},
        {"macros not expanded", "$RED$@USER@\n", "$RED$@USER@\r\n"},
        {"ends at Ctrl-Z",
         "AB\r\n\x1a"
         "CD\r\n",
         "AB\r\n"},
        {"long line cut", std::string(300, 'x') + "\r\nEND", std::string(255, 'x') + "\r\nEND\r\n"},
    };
    for (const Case& c : cases) {
        GameFixture f;
        f.t.WriteFile("kelbra2.scr", c.file);
        DrawBoardScreen(*f.t);
        EXPECT_EQ(f.Output(), "\x1b[2J\x1b[H" + c.shown + Boxes()) << c.what;
    }
}

TEST(Board, MissingBoardFileIsAnnouncedAndTheBoardDrawnWithoutIt) {
    GameFixture f;
    // The message about the missing file waits for a key, so one has to be queued.
    f.Keys("x");
    DrawBoardScreen(*f.t);
    EXPECT_EQ(f.Output(), "\x1b[2J\x1b[HKELBRA2.SCR   Not found\r\n" + Boxes());
    EXPECT_EQ(f.t.UnreadKeys(), 0u);  // the key was waited for
}

}  // namespace kelbra
