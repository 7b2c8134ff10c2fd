// The status line's four views against their exact rows, and the window that keeps them out of
// the scrolling text.
#include <gtest/gtest.h>

#include <cstring>

#include "harness/pcb_files.h"
#include "harness/screen.h"
#include "harness/test_door.h"

namespace kelbra {

namespace {

// Draws the status line with DrawStatusLine and reads it back from the local screen as text, cell
// colours and cursor position. The two status rows lie just below console.lastTextRow, so Row(1)
// and Row(2) are rows 24 and 25 of a 25-row screen. Both fixtures call ReadyForKeys before the
// first draw. Status covers the legend, contacts and conference views and the scrolling window,
// while CallerLine fills the user record and the PCBOARD.SYS image with known values for the
// caller view. The door remembers the current view and conference page between draws, so the order
// of calls within a test matters.
struct Status : ::testing::Test {
    TestDoor t;
    Door& d = *t;
    Status() { ReadyForKeys(d); }
    std::string Row(int n) { return ScreenRow(d, d.console.lastTextRow + n); }
    void PutUser(int offset, std::string_view s) {
        for (size_t i = 0; i < s.size(); ++i)
            d.caller.userRecord[offset + i] = static_cast<uint8_t>(s[i]);
    }
};

// 80 columns: the text and blanks to column 79, column 80 untouched (blank).
std::string Filled(std::string s) {
    // A longer text would be cut here without notice, so an expected row must not exceed 80
    // characters.
    s.resize(80, ' ');
    return s;
}

TEST_F(Status, ModeOneIsTheKeyLegend) {
    DrawStatusLine(d, StatusMode::Legend);
    // Bytes 0x18 and 0x19 are the up and down arrows of the PC character set.
    EXPECT_EQ(
        Row(1),
        Filled("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.4"));
    EXPECT_EQ(
        Row(2),
        Filled("  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat "));
    // Filling to column 79 leaves the cursor there: reverse video up to column 78 on the first
    // row, and the full 79 characters of the second.
    for (int c = 1; c <= 78; ++c) {
        // 0x70 is reverse video, black on light grey, and 0x07 the normal grey on black.
        EXPECT_EQ(CellAttr(d, c, 24), 0x70) << c;
    }
    EXPECT_EQ(CellAttr(d, 79, 24), 0x07);
    EXPECT_EQ(CellAttr(d, 79, 25), 0x70);
    EXPECT_EQ(CellAttr(d, 80, 25), 0x07);
    EXPECT_EQ(d.status.statusMode, StatusMode::Legend);
}

TEST_F(Status, ModeThreeShowsTheContactDetailsButNotThePassword) {
    PutUser(users::kBusinessPhone, "555-123-4567 ");
    PutUser(users::kHomePhone, "555-765-4321 ");
    PutUser(users::kExpiryDate, "991231");
    // PutUser copies just the characters it is given, so each value is padded to its field's
    // width. The row shows twelve asterisks for the six-letter password, so its length doesn't
    // show either.
    PutUser(users::kPassword, "SECRET      ");
    PutUser(users::kComment1, std::string("first comment").append(17, ' '));
    PutUser(users::kComment2, std::string("second comment").append(16, ' '));
    DrawStatusLine(d, StatusMode::Contacts);
    EXPECT_EQ(Row(1), Filled("  555-123-4567  /  555-765-4321   E/D: 991231  P/W: ************"));
    // The first comment is printed at its full 30 columns, 13 characters and 17 blanks, so the
    // second starts at a fixed place.
    EXPECT_EQ(Row(2),
              Filled("  C1: first comment" + std::string(17, ' ') + "   C2: second comment"));
    EXPECT_EQ(Row(1).find("SECRET"), std::string::npos);
}

TEST_F(Status, TheNodePrefixOnAMultiNodeBoard) {
    d.board.multiNode = true;
    savestr(d, d.helpers, d.board.nodeNumber, "12");
    DrawStatusLine(d, StatusMode::Contacts);
    EXPECT_EQ(Row(1).substr(0, 4), "12  ");
    // The node prefix is bright white on black in columns 1 to 3; reverse video starts at column
    // 4.
    EXPECT_EQ(CellAttr(d, 1, 24), 0x0F);
    EXPECT_EQ(CellAttr(d, 3, 24), 0x0F);
    EXPECT_EQ(CellAttr(d, 4, 24), 0x70);
}

TEST_F(Status, ModeTwoPagesThroughTheConferences) {
    // One column for each conference, 70 to a page: M is conference 0 and each digit stands at a
    // multiple of ten.
    const std::string firstPage =
        "      M.........1.........2.........3.........4.........5.........6.........";
    struct Case {
        int highest;
        std::vector<int> firstShown;  // areasFirst after each press of PgUp
    };
    // A press moves on by 70 while the new first conference is below the highest, and otherwise
    // returns to 0. With 71, 70 < 71 gives a second page; with 70 it doesn't. With 150 the pages
    // start at 0, 70 and 140, and 210 wraps.
    const Case cases[] = {
        {150, {0, 70, 140, 0}},
        {70, {0, 0, 0}},
        {71, {0, 70, 0}},
        {0, {0, 0}},
    };
    for (const Case& c : cases) {
        // A new door for each case, because the page reached would otherwise carry over into the
        // next one.
        TestDoor fresh;
        Door& e = *fresh;
        ReadyForKeys(e);
        e.board.highestConference = static_cast<int16_t>(c.highest);
        for (size_t i = 0; i < c.firstShown.size(); ++i) {
            DrawStatusLine(e, StatusMode::Areas);
            EXPECT_EQ(e.status.areasFirst, c.firstShown[i]) << c.highest << " press " << i;
        }
    }
    // The ruler of each page.
    d.board.highestConference = 150;
    DrawStatusLine(d, StatusMode::Areas);
    EXPECT_EQ(Row(1), Filled(" " + firstPage));
    EXPECT_EQ(Row(2), Filled(" Areas: "));
    DrawStatusLine(d, StatusMode::Areas);
    // From 100 on the hundreds digit stands in the column before the tens.
    EXPECT_EQ(
        Row(1),
        Filled("       7.........8.........9........10........11........12........13........."));
    DrawStatusLine(d, StatusMode::Areas);
    // The page's first conference is in column 8, so 140 has its last digit there and its tens
    // before it. The ruler stops at the highest conference, 150, ten columns on.
    EXPECT_EQ(Row(1), Filled("      14........15"));
    // Another key in between starts again from the first page.
    DrawStatusLine(d, StatusMode::Caller);
    DrawStatusLine(d, StatusMode::Areas);
    EXPECT_EQ(d.status.areasFirst, 0);

    d.board.highestConference = 0;
    DrawStatusLine(d, StatusMode::Areas);
    // With conference 0 as the highest, the ruler ends right after the M.
    EXPECT_EQ(Row(1), Filled("       M"));
}

TEST_F(Status, DrawingPutsTheCursorAndColourBack) {
    OpenStatusLine(d);
    LocalWrite(d, "\x1b[5;7H\x1b[1;32m");
    DrawStatusLine(d, StatusMode::Legend);
    // The escape sequence gives the row first, ScreenPos the column first: row 5, column 7 is {7,
    // 5}.
    EXPECT_EQ(ScreenCursor(d), (ScreenPos{7, 5}));
    EXPECT_EQ(d.console.textAttr, 0x0A);
    // Writing a character shows that the restored position and colour are the ones really used for
    // output, not just stored values.
    LocalWrite(d, "x");
    EXPECT_EQ(CellAttr(d, 7, 5), 0x0A);
}

TEST_F(Status, TextScrollsAboveTheStatusRows) {
    OpenStatusLine(d);
    DrawStatusLine(d, StatusMode::Legend);
    std::string legend = Row(1);
    // 40 lines are more than the 23 text rows hold, so the window must scroll several times.
    for (int i = 0; i < 40; ++i) LocalWrite(d, "line\r\n");
    LocalWrite(d, "last");
    EXPECT_EQ(Row(1), legend);
    EXPECT_EQ(ScreenRow(d, 23).substr(0, 5), "last ");
    EXPECT_EQ(ScreenRow(d, 22).substr(0, 5), "line ");
    EXPECT_EQ(ScreenCursor(d), (ScreenPos{5, 23}));
    // ESC[2J clears the text window only.
    LocalWrite(d, "\x1b[2J");
    EXPECT_EQ(ScreenRow(d, 23), std::string(80, ' '));
    EXPECT_EQ(Row(1), legend);
    // A cursor position in the status rows is outside the window.
    LocalWrite(d, "\x1b[24;1H");
    // The cursor is neither on row 24 nor held at row 23, but in the top left corner.
    EXPECT_EQ(ScreenCursor(d), (ScreenPos{1, 1}));
}

TEST_F(Status, OpeningMovesTextOutOfTheStatusRows) {
    // Written before the window exists, when row 25 is still ordinary text. Opening moves the text
    // up two rows, from 25 to 23, to free the status rows.
    LocalWrite(d, "\x1b[25;1Hbottom");
    OpenStatusLine(d);
    EXPECT_EQ(ScreenRow(d, 23).substr(0, 7), "bottom ");
    EXPECT_EQ(ScreenCursor(d), (ScreenPos{1, 23}));
    EXPECT_EQ(d.status.statusMode, StatusMode::Caller);
}

TEST_F(Status, ClosingClearsTheRowsAndGivesTheScreenBack) {
    OpenStatusLine(d);
    DrawStatusLine(d, StatusMode::Legend);
    CloseStatusLine(d);
    EXPECT_EQ(ScreenRow(d, 24), std::string(80, ' '));
    EXPECT_EQ(ScreenRow(d, 25), std::string(80, ' '));
    EXPECT_EQ(ScreenCursor(d), (ScreenPos{1, 23}));
    // Row 25 can be reached again, which shows that the window was lifted and not just the two
    // rows blanked.
    LocalWrite(d, "\x1b[25;1H");
    EXPECT_EQ(ScreenCursor(d), (ScreenPos{1, 25}));
}

TEST_F(Status, WithTheDisplayOffTheScreenIsBlankAndTheCursorHidden) {
    OpenStatusLine(d);
    LocalWrite(d, "something\r\n");
    SetPcbFlag(d, pcbsys::kDisplay, false);
    DrawStatusLine(d, StatusMode::Caller);
    EXPECT_EQ(ScreenText(d), "");
    // Row 26 is below a 25-row screen, which hides the hardware cursor, while the door's own
    // position is the top left corner.
    EXPECT_EQ(HardwareCursor(d).row, 26);
    EXPECT_EQ(ScreenCursor(d), (ScreenPos{1, 1}));
}

TEST(StatusRows, TheWindowFollowsTheScreenHeight) {
    struct Case {
        int rows;
        const char* pcb;
        const char* overlay;
        int lastTextRow;
    };
    // The text normally ends two rows above the bottom, for example 43 - 2 = 41. An OVCRT of "1"
    // or /BIO in PCB holds it at 23 even on 50 rows. The small-letter /bio and an empty OVCRT have
    // no such effect.
    const Case cases[] = {
        {25, nullptr, nullptr, 23}, {43, nullptr, nullptr, 41},     {50, nullptr, nullptr, 48},
        {50, nullptr, "1", 23},     {50, "/NOX /BIO", nullptr, 23}, {43, "/bio", nullptr, 41},
        {43, nullptr, "", 41},
    };
    for (const Case& c : cases) {
        TestDoor t;
        SetVideoRows(t->platform, c.rows);
        if (c.pcb) SetEnv(t->platform, "PCB", c.pcb);
        if (c.overlay) SetEnv(t->platform, "OVCRT", c.overlay);
        // The environment and screen height must be set before this call, which works out
        // lastTextRow from them.
        ConsoleDefaults(*t);
        EXPECT_EQ(t->console.lastTextRow, c.lastTextRow)
            << c.rows << " " << (c.pcb ? c.pcb : "") << (c.overlay ? c.overlay : "");
        EXPECT_EQ(ScreenRows(*t), c.lastTextRow + 2);
    }
}

}  // namespace

namespace {

// Mode 0 from the fields of a caller's PCBOARD.SYS and USERS record.
struct CallerLine : ::testing::Test {
    TestDoor t;
    Door& d = *t;
    CallerLine() {
        SetSimulatedTime(d.platform, DateTime{1991, 4, 1, 10, 7, 0, 0});
        ReadyForKeys(d);
        UserFields u;
        u.timesOn = 12;
        u.uploads = 3;
        u.downloads = 4;
        std::string rec = MakeUserRecord(u);
        // This reads as many bytes as the door's record holds, so rec must be at least that long.
        std::memcpy(d.caller.userRecord, rec.data(), sizeof d.caller.userRecord);
        d.caller.connectSpeed = "14400";
        d.caller.fullName = "JOHN DOE";
        d.caller.securityLevel = 20;
        d.session.programName = "Kelbra";
        d.session.activityCode = '2';
        std::memcpy(d.caller.pcbSysImage + pcbsys::kLogonTime, "09:55", 5);
    }
    std::string Row(int n) { return ScreenRow(d, d.console.lastTextRow + n); }
};

std::string Pad(std::string s, size_t width) {
    // Like Filled, but to any width; a longer text is cut.
    s.resize(width, ' ');
    return s;
}

TEST_F(CallerLine, ShowsTheCallerAndTheStatistics) {
    DrawStatusLine(d, StatusMode::Caller);
    // Filled to column 61 (67 less the program name), then the name, logon time, sysop flag,
    // time of day.
    EXPECT_EQ(Row(1),
              Pad(Pad(" (14400) JOHN DOE - SPRINGFIELD, IL", 60) + "Kelbra 09:55 10:07 ", 80));
    EXPECT_EQ(
        Row(2),
        Pad(Pad(" (04-01-91)  #On=12  Sec0=20  Up=3/0k  Dn=4/0k  (A)", 65) + "2 (Home)=Help ", 80));
    // Kelbra takes columns 61 to 66 and the logon time 68 to 72, so the flag is in column 73. 0xF0
    // is the reverse video 0x70 with the blink bit 0x80 added.
    EXPECT_EQ(CellAttr(d, 73, 24), 0xF0);  // the sysop flag blinks
    EXPECT_EQ(CellAttr(d, 74, 24), 0x70);
}

TEST_F(CallerLine, FlagsAndTheSessionsOwnSettings) {
    SetPcbFlag(d, pcbsys::kPrinter, true);
    SetPcbFlag(d, pcbsys::kPageBell, true);
    SetPcbFlag(d, 9, true);  // error correction
    d.caller.pcbSysImage[pcbsys::kNextCallFlag] = 'X';
    d.session.printerEcho = true;
    d.trace.debugCaptureOpen = true;
    // At level 0 the date, calls, security and transfer counts all drop out of the second row,
    // leaving just the flags.
    d.caller.securityLevel = 0;  // no statistics
    DrawStatusLine(d, StatusMode::Caller);
    EXPECT_EQ(Row(1).substr(0, 10), " (14400E) ");
    EXPECT_EQ(Row(1).substr(60, 19), "Kelbra 09:55X10:07 ");
    // The letters in brackets follow the flags in the image, where A was already on in the plain
    // row. The P and F after them come from printerEcho and debugCaptureOpen.
    EXPECT_EQ(Row(2), Pad(Pad("  (PBA)PF", 65) + "2 (Home)=Help ", 80));
}

TEST_F(CallerLine, ALongNameAndCityAreOverwrittenByTheProgramName) {
    d.caller.fullName = "BARTHOLOMEW MONTGOMERY-SMYTHE";  // 29 characters
    DrawStatusLine(d, StatusMode::Caller);
    // The text takes 9 + 29 + 3 + 15 = 56 columns, so four blanks remain before the program name
    // in column 61.
    EXPECT_EQ(Row(1).substr(0, 61),
              " (14400) BARTHOLOMEW MONTGOMERY-SMYTHE - SPRINGFIELD, IL    K");
    EXPECT_EQ(Row(1).substr(60, 19), "Kelbra 09:55 10:07 ");
}

// A long-standing caller's statistics can run past the last column; the row is cut there, and
// the screen never scrolls under the status rows.
TEST_F(CallerLine, StatisticsTooLongForTheRowAreCut) {
    UserFields u;
    // 65535 is the largest value of a 16-bit counter and so gives the widest number the row can be
    // asked to show.
    u.timesOn = 65535;
    u.uploads = 65535;
    u.downloads = 65535;
    std::string rec = MakeUserRecord(u);
    std::memcpy(d.caller.userRecord, rec.data(), sizeof d.caller.userRecord);
    for (int offset : {users::kTotalUpBytes, users::kTotalDownBytes})
        d.caller.userRecord[offset + 7] = 0x9F;  // 2^30 bytes: "1048576k"
    d.caller.securityLevel = 65535;
    d.caller.currentConference = 65535;
    // If drawing scrolled the screen, this text would leave row 1. The cursor check at the end
    // expects the position just behind it.
    LocalWrite(d, "top row");
    DrawStatusLine(d, StatusMode::Caller);
    EXPECT_EQ(ScreenRow(d, 1).substr(0, 7), "top row");
    EXPECT_EQ(Row(1).substr(60, 19), "Kelbra 09:55 10:07 ");
    // Column 65 is the limit, since the activity code and the help text start at 66; the download
    // count stops after three digits.
    EXPECT_EQ(Row(2).substr(0, 65),
              " (04-01-91)  #On=65535  Sec65535=65535  Up=65535/1048576k  Dn=655");
    EXPECT_EQ(Row(2).substr(65), "2 (Home)=Help  ");
    EXPECT_EQ(ScreenCursor(d), (ScreenPos{8, 1}));
}

TEST_F(CallerLine, TheTimeOfDayIsRedrawn) {
    DrawStatusLine(d, StatusMode::Caller);
    SetSimulatedTime(d.platform, DateTime{1991, 4, 1, 10, 8, 0, 0});
    DrawStatusLine(d, StatusMode::Caller);
    // Index 73 is column 74, where the time of day starts. The second draw of the same view must
    // replace the 10:07 of the first.
    EXPECT_EQ(Row(1).substr(73, 6), "10:08 ");
}

}  // namespace

}  // namespace kelbra
