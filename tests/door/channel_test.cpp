// The conversation channel: what each destination gets from SendText and its wrappers, the line
// counter, and the colour sequences.
#include <gtest/gtest.h>

#include "harness/screen.h"
#include "harness/test_door.h"
#include "platform/keys.h"

namespace kelbra {

namespace {

// A local session as start-up leaves it: screen on, caller alarm on, no modem.
struct Channel : ::testing::Test {
    // The door reference d is bound to *t in its own initialiser, so t must stay declared above
    // it: members are initialised in declaration order.
    TestDoor t;
    Door& d = *t;
    Channel() { ReadyForKeys(d); }
};

TEST_F(Channel, TextReachesTheScreenAndTheCurrentLine) {
    SendText(d, "Hello");
    SendText(d, ", world");
    // The blank in the thirteenth column shows that the second piece was joined to the first and
    // nothing was written after it.
    EXPECT_EQ(ScreenRow(d, 1).substr(0, 13), "Hello, world ");
    EXPECT_EQ(d.session.currentLine.View(), "Hello, world");
}

TEST_F(Channel, ACarriageReturnStartsTheCurrentLineAfresh) {
    SendText(d, "Prompt");
    NewLine(d);
    // NewLine sends CR and LF as two pieces: the line feed stays in the current line.
    EXPECT_EQ(d.session.currentLine.View(), "\n");
    // The carriage return empties the line, and what follows it in the same piece is lost to the
    // current line; only the next call adds to it again. Text that must stay in the current line
    // therefore has to go in a piece of its own.
    SendText(d, "\rrest is not kept");
    EXPECT_EQ(d.session.currentLine.View(), "");
    SendText(d, "next");
    EXPECT_EQ(d.session.currentLine.View(), "next");
}

TEST_F(Channel, WithTheDisplayOffNothingReachesTheScreen) {
    SetPcbFlag(d, pcbsys::kDisplay, false);
    SendText(d, "hidden");
    EXPECT_EQ(ScreenText(d), "");
    // The current line is kept up whether or not the screen shows the text, so code that relies on
    // it, such as EraseLine, sees the same length with the display off.
    EXPECT_EQ(d.session.currentLine.View(), "hidden");
}

TEST_F(Channel, ALeadingBellIsDroppedLocallyWhenTheAlarmIsOff) {
    SetPcbFlag(d, pcbsys::kCallerAlarm, false);
    // With the alarm off, the bell is cut from the front of the piece before it reaches the
    // current line, and a piece that is nothing but a bell adds nothing. With the alarm on, the
    // bell counts as a character of the line and sets bellPending.
    SendText(d, "\aX");
    EXPECT_EQ(d.session.currentLine.View(), "X");
    EXPECT_FALSE(d.platform.video.bellPending);
    SendText(d, "\a");
    EXPECT_EQ(d.session.currentLine.View(), "X");

    SetPcbFlag(d, pcbsys::kCallerAlarm, true);
    SendText(d, "\a");
    EXPECT_EQ(d.session.currentLine.View(), "X\a");
    EXPECT_TRUE(d.platform.video.bellPending);
}

TEST_F(Channel, TheKeyboardIsPolledOncePerPieceEvenForAnEmptyOne) {
    // Two keys wait, but each SendText takes only one: "a" comes in with the empty piece and "b"
    // with the next. The empty call must still poll.
    TypeKeys(d, "ab");
    SendText(d, "");
    EXPECT_EQ(d.session.typeAhead.View(), "a");
    SendText(d, "x");
    EXPECT_EQ(d.session.typeAhead.View(), "ab");
}

TEST_F(Channel, LocalKeysDuringOutput) {
    struct Case {
        const char* name;
        uint8_t key;
        const char* typeAhead;
        int16_t lineCounter;
    };
    // Each case starts with "z" typed ahead and the counter at 5. An ordinary key is put behind
    // the "z"; Ctrl-K (11) throws the "z" away too and sets the counter to 9000, as AbortOutput
    // does.
    const Case cases[] = {
        {"an ordinary key is kept", 'q', "zq", 5},
        {"a 227 is dropped", 227, "z", 5},
        {"Ctrl-K aborts the output", 11, "", 9000},
    };
    for (const Case& c : cases) {
        // A fresh door for each case keeps the counter, the typed-ahead keys and the screen of one
        // case out of the next.
        TestDoor fresh;
        Door& e = *fresh;
        ReadyForKeys(e);
        e.session.lineCounter = 5;
        e.session.typeAhead = "z";
        KeyboardPush(e.platform, c.key);
        SendText(e, "x");
        EXPECT_EQ(e.session.typeAhead.View(), c.typeAhead) << c.name;
        EXPECT_EQ(e.session.lineCounter, c.lineCounter) << c.name;
    }
}

TEST_F(Channel, AnAbortDropsBothKindsOfTypedAheadAnswer) {
    d.session.typeAhead = "k";
    d.session.pendingInput = "Y NS";
    AbortOutput(d);
    EXPECT_EQ(d.session.typeAhead.View(), "");
    EXPECT_EQ(d.session.pendingInput.View(), "");
    EXPECT_EQ(d.session.lineCounter, 9000);
}

TEST_F(Channel, TypeAheadNeverHoldsMoreThan128Keys) {
    for (int i = 0; i < 140; ++i) {
        // Typing and polling one key at a time keeps the keyboard's own queue nearly empty, so the
        // limit seen at the end is that of typeAhead: of 140 keys the last 12 are dropped.
        TypeKeys(d, "k");
        SendText(d, "");
    }
    EXPECT_EQ(d.session.typeAhead.Size(), 128u);
}

TEST_F(Channel, AnExtendedLocalKeyGoesToTheSysopKeys) {
    TypeExtended(d, scan::kHome);  // the key legend
    SendText(d, "x");
    EXPECT_EQ(d.status.statusMode, StatusMode::Legend);
    EXPECT_EQ(d.session.typeAhead.View(), "");
    EXPECT_EQ(ScreenRow(d, 24).substr(0, 6), "  Alt-");
}

TEST_F(Channel, AfterAnAbortTheNextTextIsPrecededByCaretK) {
    d.session.lineCounter = 9000;
    SendText(d, "more");
    // The mark is two printable characters, a caret and a K, not the control byte 11, and its line
    // end moves "more" to row 2.
    EXPECT_EQ(ScreenRow(d, 1).substr(0, 3), "^K ");
    EXPECT_EQ(ScreenRow(d, 2).substr(0, 5), "more ");
    // The line end after "^K" counted one line.
    EXPECT_EQ(d.session.lineCounter, 2001);
    // The counter has left the abort value, so the mark is shown once and this piece simply
    // carries on the row.
    SendText(d, "!");
    EXPECT_EQ(ScreenRow(d, 2).substr(0, 6), "more! ");
}

TEST_F(Channel, LineCounterTransitions) {
    struct Case {
        int16_t before;
        // A plain function pointer takes both the named functions and the lambdas, which must
        // therefore capture nothing.
        void (*op)(Door&);
        int16_t after;
        const char* name;
    };
    // The counter's ranges carry meaning: counting up stops at 999 so that a long run of lines
    // never grows into the stop values from 1000 on, while a value already there, or a negative
    // one, keeps counting. For 9000, SendText first sets 2000 and the line end after the mark
    // makes it 2001.
    const Case cases[] = {
        {0, NewLine, 1, "NewLine counts a line from the start"},
        {5, NewLine, 6, "NewLine counts on"},
        {998, NewLine, 999, "NewLine counts up to the last count"},
        {999, NewLine, 999, "the last count is never taken for a stop at More:"},
        {1000, NewLine, 1001, "a stop counts on as before"},
        {-30000, NewLine, -29999, "non-stop stays far below a page"},
        {-10000, NewLine, -9999, "an ending session stays negative"},
        {9000, [](Door& x) { SendText(x, "a"); }, 2001, "an abort becomes 2000, and ^K is a line"},
        {8000, [](Door& x) { SendText(x, "a"); }, 8000, "8000 is not yet an abort"},
        {1500, [](Door& x) { SendText(x, "a"); }, 1500, "plain output leaves the counter"},
        {17, InterruptInput, 2000, "InterruptInput"},
    };
    for (const Case& c : cases) {
        TestDoor fresh;
        Door& e = *fresh;
        ConsoleDefaults(e);
        e.session.lineCounter = c.before;
        c.op(e);
        EXPECT_EQ(e.session.lineCounter, c.after) << c.name;
    }
}

TEST_F(Channel, InterruptInputEmptiesTypeAhead) {
    d.session.typeAhead = "abc";
    // InterruptInput sets 2000 directly, a value SendText does not take for an abort, so unlike
    // AbortOutput it brings no "^K" before the next text.
    InterruptInput(d);
    EXPECT_TRUE(d.session.typeAhead.Empty());
    EXPECT_EQ(d.session.lineCounter, 2000);
}

TEST_F(Channel, TerminalControlsAreSentWithOrWithoutAnsi) {
    for (bool ansi : {true, false}) {
        d.session.ansiGraphics = ansi;
        d.session.currentLine.Clear();
        // The arguments are column, then row, but the sequence carries the row first: (25, 10)
        // becomes 10;25.
        PositionCursor(d, 25, 10);
        EXPECT_EQ(d.session.currentLine.View(), "\x1b[10;25f");
        d.session.currentLine.Clear();
        PositionCursor(d, 1, 10);
        ClearToEol(d);
        ClearScreen(d);
        EXPECT_EQ(d.session.currentLine.View(), "\x1b[10;1f\x1b[K\x1b[2J\x1b[H");
    }
    d.session.currentLine.Clear();
    // Only the low byte of each argument is sent: 300 becomes 44 (300 - 256) and 256 becomes 0.
    PositionCursor(d, 300, 256);
    EXPECT_EQ(d.session.currentLine.View(), "\x1b[0;44f");
}

TEST_F(Channel, WrappersSendWhatTheySay) {
    SendSpaces(d, 0);
    EXPECT_EQ(d.session.currentLine.View(), "");
    SendSpaces(d, 3);
    Beep(d);
    SendChar(d, 'z');
    DisplayPlain(d, "p");
    EXPECT_EQ(d.session.currentLine.View(),
              "   \az"
              "p");
    DisplayPlainLine(d, "q");
    // The carriage return of the line end clears everything gathered so far, so only the line feed
    // is left. The bell takes no cell, which is why "z" follows the three blanks directly on the
    // screen.
    EXPECT_EQ(d.session.currentLine.View(), "\n");
    EXPECT_EQ(ScreenRow(d, 1).substr(0, 8), "   zpq  ");
    // The line already holds the line feed, and 300 blanks would make 301 characters; it stops at
    // 255.
    SendSpaces(d, 300);
    EXPECT_EQ(d.session.currentLine.Size(), 255u);
}

TEST_F(Channel, ColourSequences) {
    d.session.ansiGraphics = true;
    EXPECT_EQ(ColourText(d, Colour::Red).View(), "\x1b[0;1;31m");
    EXPECT_EQ(ColourText(d, Colour::Red).View(), "\x1b[0;1;31m");  // never suppressed
    EXPECT_EQ(ColourText(d, Colour::White).View(), "\x1b[0;1;37m");
    EXPECT_EQ(ColourText(d, Colour::Gray).View(), "\x1b[0m");
    EXPECT_EQ(d.session.lastColourSequence.View(), "\x1b[0m");
    EXPECT_EQ(ColourText(d, Colour::Default).View(), "\x1b[0m");
    // Entry 0 is what Colour::Default uses. It holds the bare parameters, and the ESC [ and the
    // final m are put round them; while it was unset, Default gave the plain reset.
    d.channel.colourTable[0] = "0;1;44";
    EXPECT_EQ(ColourText(d, Colour::Default).View(), "\x1b[0;1;44m");
    EXPECT_EQ(ColourSequence(d, "0;32").View(), "\x1b[0;32m");
    EXPECT_EQ(d.session.lastColourSequence.View(), "\x1b[0;32m");

    d.session.ansiGraphics = false;
    EXPECT_EQ(ColourText(d, Colour::Gray).View(), "");
    // Without ANSI the remembered sequence is emptied as well, although a colour was stored just
    // before.
    EXPECT_EQ(d.session.lastColourSequence.View(), "");
}

TEST_F(Channel, SendDefaultColourReachesTheScreen) {
    d.session.ansiGraphics = true;
    d.channel.colourTable[0] = "0;1;33";
    SendDefaultColour(d);
    SendText(d, "Y");
    // Bold yellow as a PC attribute: 6 for the colour plus 8 for intensity is 0x0E, on black.
    EXPECT_EQ(CellAttr(d, 1, 1), 0x0E);
}

TEST_F(Channel, ColourFromCode) {
    d.session.ansiGraphics = true;
    struct Case {
        uint8_t code;
        const char* sequence;
    };
    // The code is a PC attribute: low three bits foreground, bit 3 bold, next three background,
    // bit 7 blink. For 0xC9 the low digit 9 is bright blue (1;34) and the high digit C is blink
    // and red (5;41). Grey foreground and black background are left out, as the leading 0 already
    // sets them: 0x07 is only the reset.
    const Case cases[] = {
        {0x1F, "\x1b[0;1;44m"}, {0x07, "\x1b[0m"},       {0x4E, "\x1b[0;1;33;41m"},
        {0x8F, "\x1b[0;1;5m"},  {0x70, "\x1b[0;30;47m"}, {0xC9, "\x1b[0;1;34;5;41m"},
        {0x0A, "\x1b[0;1;32m"}, {0x08, "\x1b[0;1;30m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColourFromCode(d, c.code).View(), c.sequence) << int(c.code);
    }

    d.session.ansiGraphics = false;
    EXPECT_EQ(ColourFromCode(d, 0x1F).View(), "");
}

TEST_F(Channel, Code00SavesTheScreenColourAndFFBringsItBack) {
    d.session.ansiGraphics = true;
    // LocalWrite colours the local screen directly. Code 00 saves that attribute, not the last
    // colour sequence sent: blue background 1 and bright yellow E give 0x1E.
    LocalWrite(d, "\x1b[1;33;44m");  // the local screen is yellow on blue
    EXPECT_EQ(ColourFromCode(d, 0x00).View(), "");
    EXPECT_EQ(d.console.savedColour, 0x1E);
    LocalWrite(d, "\x1b[0m");
    EXPECT_EQ(ColourFromCode(d, 0xFF).View(), "\x1b[0;1;33;44m");

    // Drawing the status line saves the attribute again.
    LocalWrite(d, "\x1b[0m");
    EXPECT_EQ(ColourFromCode(d, 0x00).View(), "");
    LocalWrite(d, "\x1b[32m");
    // Code 00 had saved grey, but drawing the status line overwrites the saved colour with the
    // green in force now, so FF returns green.
    DrawStatusLine(d, StatusMode::Legend);
    EXPECT_EQ(ColourFromCode(d, 0xFF).View(), "\x1b[0;32m");

    // Without ANSI 00 still saves.
    d.session.ansiGraphics = false;
    LocalWrite(d, "\x1b[35m");
    EXPECT_EQ(ColourFromCode(d, 0x00).View(), "");
    EXPECT_EQ(d.console.savedColour, 0x05);
    EXPECT_EQ(ColourFromCode(d, 0xFF).View(), "");
}

TEST_F(Channel, EraseLine) {
    // Without ANSI: CR, the current line's length plus extra in blanks, CR.
    for (uint16_t extra : {0, 2}) {
        TestDoor fresh;
        Door& e = *fresh;
        ReadyForKeys(e);
        LocalWrite(e, "0123456789\r");
        // The line feed counts towards the length: "\nName: " is 7 characters, so 7 blanks leave
        // "789" of the digits, and 2 extra leave only "9".
        e.session.currentLine = "\nName: ";
        EraseLine(e, extra);
        EXPECT_EQ(ScreenRow(e, 1).substr(0, 10),
                  std::string(7 + extra, ' ') + std::string("0123456789").substr(7 + extra))
            << extra;
        EXPECT_EQ(ScreenCursor(e), (ScreenPos{1, 1}));
        EXPECT_EQ(e.session.currentLine.View(), "");
    }
    // With ANSI: CR and clear to the end of the row, then the default colour.
    d.session.ansiGraphics = true;
    LocalWrite(d, "0123456789");
    d.session.currentLine = "0123456789";
    EraseLine(d, 0);
    EXPECT_EQ(ScreenRow(d, 1).substr(0, 10), std::string(10, ' '));
    EXPECT_EQ(ScreenCursor(d), (ScreenPos{1, 1}));
    EXPECT_EQ(d.session.lastColourSequence.View(), "\x1b[0m");
}

TEST_F(Channel, APrinterTimeOutSwitchesPrintingOff) {
    SetPcbFlag(d, pcbsys::kPrinter, true);
    d.session.printerEcho = true;
    // Port 0 means no printer: the text is not printed, and that is no failure, so the echo stays
    // on.
    d.board.printerPort = 0;
    SendText(d, "no printer configured");
    EXPECT_TRUE(d.session.printerEcho);
    // This test gives KELBRA_LPT1 no output, so sending to port 1 fails. That switches off both
    // the session's echo and the two-character flag in the PCBoard image, which must agree.
    d.board.printerPort = 1;
    SendText(d, "to the printer");
    EXPECT_FALSE(d.session.printerEcho);
    EXPECT_EQ(d.caller.pcbSysImage[pcbsys::kPrinter], ' ');
    EXPECT_EQ(d.caller.pcbSysImage[pcbsys::kPrinter + 1], '0');
    // The rest of the piece still reached the screen.
    EXPECT_EQ(ScreenRow(d, 1).substr(0, 35), "no printer configuredto the printer");
}

}  // namespace

namespace {

// Every destination of SendText at once: capture file and printer get the piece as sent, the
// current line and screen after the alarm rule.
TEST(ChannelDestinations, EachGetsThePieceInItsForm) {
    TestDoor t;
    Door& d = *t;
    ReadyForKeys(d);
    // With the alarm off the destinations differ: the capture file and printer keep the bell, the
    // current line and screen lose it.
    SetPcbFlag(d, pcbsys::kCallerAlarm, false);
    SetEnv(d.platform, "KELBRA_LPT2", (t.doorDir / "printer.out").string());
    d.board.printerPort = 2;
    d.session.printerEcho = true;
    dos_assign(d, d.trace.capture, "capture.out");
    ASSERT_TRUE(TextOpenWrite(d, d.trace.capture).Ok());
    // The flag goes up only once the file is open for writing, since SendText writes to it from
    // then on.
    d.trace.debugCaptureOpen = true;

    SendText(d, "\aBell");
    NewLine(d);
    SendText(d, "");
    SendText(d, "next");
    // The capture file and the printer are closed before their files are read back, so that all
    // output has been written out.
    ASSERT_TRUE(TextClose(d, d.trace.capture).Ok());
    PrinterClose(d.platform);

    EXPECT_EQ(t.ReadFile("capture.out"), "\aBell\r\nnext");
    EXPECT_EQ(t.ReadFile("printer.out"), "\aBell\r\nnext");
    EXPECT_EQ(d.session.currentLine.View(), "\nnext");
    EXPECT_EQ(ScreenRow(d, 1).substr(0, 5), "Bell ");
    EXPECT_EQ(ScreenRow(d, 2).substr(0, 5), "next ");
    EXPECT_FALSE(d.platform.video.bellPending);
    EXPECT_TRUE(d.session.printerEcho);
}

TEST(ChannelDestinations, EraseLineFeedsThePrinterALineEnd) {
    TestDoor t;
    Door& d = *t;
    ReadyForKeys(d);
    SetEnv(d.platform, "KELBRA_LPT1", (t.doorDir / "printer.out").string());
    d.board.printerPort = 1;
    d.session.printerEcho = true;
    d.session.currentLine = "ab";
    EraseLine(d, 0);
    PrinterClose(d.platform);
    // The printer gets a line feed first, then the same carriage return, two blanks for "ab" and
    // carriage return as the screen. Without the feed the blanks would pass over the printed line,
    // which paper cannot erase.
    EXPECT_EQ(t.ReadFile("printer.out"), "\n\r  \r");
}

}  // namespace

}  // namespace kelbra
