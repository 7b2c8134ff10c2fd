/*
 * Checks what a forced log-off leaves behind: the caller's user record, the log lines, the screen
 * sent, the event files and the next-call flag. LostCaller prepares a door whose caller is already
 * lost. A test then overwrites the fields its case is about, calls ForcedLogoff directly, and
 * looks at memory and at CALLER.LOG, which LogLines splits into lines and Padded helps to compare.
 * The last test instead takes the same path through a whole session on a board written to disk.
 */
#include "door/logoff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/pcb_files.h"
#include "harness/text_fixture.h"
#include "support/bytes.h"

namespace kelbra {

namespace {

// A remote caller who logged on at logonMinute and is lost at the clock's time.
struct LostCaller : TextDoor {
    // The minute of logon and its text are independent arguments and must agree, as 600 and
    // "10:00" do. Only the hour and minute of the clock are set, so the date stays DateTime's
    // default, which the log lines show as 04-01-91. The record starts with a last call at 08:00,
    // so finding "10:00" there later proves that the log-off stored the new time.
    LostCaller(int hour, int minute, uint16_t logonMinute, const char* logonTime) {
        DateTime now;
        now.hour = hour;
        now.minute = minute;
        SetSimulatedTime(door->platform, now);
        uint8_t* sys = door->caller.pcbSysImage;
        PutLE16(sys + pcbsys::kLogonMinute, logonMinute);
        PutField(sys + pcbsys::kLogonTime, 5, logonTime);
        PutLE16(sys + pcbsys::kTimeAllowed, 1440);
        sys[pcbsys::kNextCallFlag] = ' ';
        uint8_t* user = door->caller.userRecord;
        PutField(user + users::kLastDateOn, 6, "910401");
        PutField(user + users::kLastTimeOn, 5, "08:00");
        door->session.pcbDirectory = "../pcb";
        door->session.forcedExit = true;
        savestr(**this, door->helpers, door->board.callerLogFile, "CALLER.LOG");
    }

    // A line without a closing CR LF still counts, as it runs to the end of the file. A CR LF at
    // the very end adds no empty line, because p then equals the size and the loop stops.
    std::vector<std::string> LogLines() const {
        std::string log = ReadFile("CALLER.LOG");
        std::vector<std::string> lines;
        for (std::size_t p = 0; p < log.size();) {
            std::size_t end = log.find("\r\n", p);
            if (end == std::string::npos) end = log.size();
            lines.push_back(log.substr(p, end - p));
            p = end + 2;
        }
        return lines;
    }
};

// Log lines are compared with their trailing blanks, 62 characters in all. A longer text would be
// cut to 62 here.
std::string Padded(std::string s) {
    s.resize(62, ' ');
    return s;
}

TEST(ForcedLogoff, UsersDayFields) {
    struct Case {
        const char* what;
        int hour, minute;
        uint16_t logonMinute;
        const char* lastDateOn;
        uint16_t minutesToday;
        uint16_t credit;
        uint16_t expectedMinutesToday;
        const char* minutesUsed;
    };
    // The minute of logon counts as used: 10:29 is minute 629, and 629 - 600 + 1 = 30. On the same
    // day they join the earlier ones, 15 + 30 = 45, and credit comes off, 45 - 5 = 40. An older
    // date drops the 15. Over midnight the call lasts 10 + 1440 - 1430 + 1 = 21 minutes, but only
    // the 11 since midnight go to the new day.
    const Case cases[] = {
        {"same day", 10, 29, 600, "910401", 15, 0, 45, "30"},
        {"first call of the day", 10, 29, 600, "910331", 15, 0, 30, "30"},
        {"credit minutes", 10, 29, 600, "910401", 15, 5, 40, "30"},
        {"over midnight", 0, 10, 1430, "910331", 15, 0, 11, "21"},
    };
    for (const Case& c : cases) {
        LostCaller t(c.hour, c.minute, c.logonMinute, "10:00");
        uint8_t* user = t->caller.userRecord;
        PutField(user + users::kLastDateOn, 6, c.lastDateOn);
        PutLE16(user + users::kMinutesToday, c.minutesToday);
        PutLE16(t->caller.pcbSysImage + pcbsys::kCreditMinutes, c.credit);
        ForcedLogoff(*t);
        EXPECT_EQ(FieldView(user + users::kLastDateOn, 6), "910401") << c.what;
        EXPECT_EQ(FieldView(user + users::kLastTimeOn, 5), "10:00") << c.what;
        EXPECT_EQ(GetLE16(user + users::kMinutesToday), c.expectedMinutesToday) << c.what;
        std::vector<std::string> log = t.LogLines();
        ASSERT_GE(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0], Padded(std::string("      Minutes Used: ") + c.minutesUsed)) << c.what;
        EXPECT_TRUE(t->session.forcedLogoffDone) << c.what;
        EXPECT_LT(t->session.lineCounter, -9000) << c.what;  // no More: pause from here on
    }
}

TEST(ForcedLogoff, CallerLogLines) {
    struct Case {
        uint8_t mode;
        bool multiNode;
        const char* offLine;
    };
    const Case cases[] = {
        {'-', false, "04-01-91 (10:29)  JOHN DOE Off Abnormally"},
        {'G', false, "04-01-91 (10:29)  JOHN DOE Off Automatically"},
        {'-', true, "04-01-91 (10:29) (3) JOHN DOE Off Abnormally"},
    };
    for (const Case& c : cases) {
        LostCaller t(10, 29, 600, "10:00");
        t->session.modeLetter = c.mode;
        t->board.multiNode = c.multiNode;
        // The node number is set in the single-node cases too, so they show that multiNode alone
        // decides whether "(3)" or a blank stands before the name.
        savestr(*t, t->helpers, t->board.nodeNumber, "3");
        t.Listen();
        ForcedLogoff(*t);
        std::string sent = t.Output();
        EXPECT_NE(sent.find(kWhite + "Minutes Used: 30"), std::string::npos) << sent;
        std::vector<std::string> log = t.LogLines();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[1], Padded(c.offLine));
        EXPECT_EQ(log[2], std::string(62, '*'));
    }
}

TEST(ForcedLogoff, LogoffScreenUnlessQuick) {
    for (const char* pending : {"", "Q"}) {
        LostCaller t(10, 29, 600, "10:00");
        // The expected text differs from the file in three ways: a blank stands where the
        // semicolon was, the macro has become the first name, and the bare LF goes out as CR LF.
        t.WriteFile("LOGOFF.TXT", ";Goodbye @FIRST@\n");
        savestr(*t, t->helpers, t->board.logoffFile, "LOGOFF.TXT");
        t->session.pendingInput = pending;
        t.Listen();
        ForcedLogoff(*t);
        std::string sent = t.Output();
        // The screen is expected just when the pending input is empty; a waiting "Q" suppresses it
        // but still leaves the three log lines.
        EXPECT_EQ(sent.find(" Goodbye JOHN\r\n") != std::string::npos, *pending == 0) << sent;
        EXPECT_EQ(t.LogLines().size(), 3u);
    }
}

TEST(ForcedLogoff, DueEventIsHandedToTheBoard) {
    LostCaller t(10, 29, 600, "10:00");
    // The event time equals the clock's time, so this also pins the boundary: an event is due in
    // its very minute.
    t->board.eventActive = true;
    t->board.eventTime = "10:29";
    std::filesystem::path eventSys = t.pcbDir / "EVENT.SYS";
    { std::ofstream(eventSys) << "@echo event\r\n"; }
    ForcedLogoff(*t);
    EXPECT_TRUE(t->session.eventRan);
    EXPECT_FALSE(std::filesystem::exists(eventSys));
    EXPECT_TRUE(std::filesystem::exists(t.pcbDir / "EVENT.BAT"));
    std::vector<std::string> log = t.LogLines();
    // The usual three lines come first, then the event's line and a second row of asterisks.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], Padded("      Scheduled Event ran at 10:29"));
    EXPECT_EQ(log[4], std::string(62, '*'));
}

TEST(ForcedLogoff, NextCallFlagAndEndpcb) {
    struct Case {
        uint8_t flag;
        bool exitAfterForcedLogoff;
        bool endpcb;
        uint8_t flagAfter;
    };
    // ENDPCB depends on the flag as it stood before the log-off. An 'X' set by
    // exitAfterForcedLogoff during this log-off remains in the flag but creates no file.
    const Case cases[] = {
        {'X', false, true, 'X'},
        {' ', false, false, ' '},
        {' ', true, false, 'X'},
    };
    for (const Case& c : cases) {
        LostCaller t(10, 29, 600, "10:00");
        t->caller.pcbSysImage[pcbsys::kNextCallFlag] = c.flag;
        t->board.exitAfterForcedLogoff = c.exitAfterForcedLogoff;
        ForcedLogoff(*t);
        std::filesystem::path endpcb = t.pcbDir / "ENDPCB";
        EXPECT_EQ(std::filesystem::exists(endpcb), c.endpcb);
        if (c.endpcb) {
            EXPECT_EQ(std::filesystem::file_size(endpcb), 0u);
        }
        EXPECT_EQ(t->caller.pcbSysImage[pcbsys::kNextCallFlag], c.flagAfter);
    }
}

}  // namespace

// A remote session that ends by force leaves its log-off in the board's caller log.
TEST(ForcedLogoff, ForcedEndOfARemoteSessionWritesTheLogoffLines) {
    TestDoor t;
    TestBoard board;
    board.sys.logonMinute = 600;
    board.sys.logonTime = "10:00";
    WriteTestBoard(t, board);
    SetSimulatedTime(t->platform, DateTime{1991, 4, 1, 10, 29, 0, 0});
    EXPECT_EQ(RunSession(t, BoardArgs(), [&] { t->session.forcedExit = true; }), 0);
    std::vector<std::string> log = FileLines(t, "../pcb/CALLER");
    ASSERT_GE(log.size(), 3u);
    // Counted from the end, since the session may log other lines before its log-off.
    std::size_t n = log.size();
    EXPECT_EQ(log[n - 3], Padded("      Minutes Used: 30"));
    EXPECT_EQ(log[n - 2], Padded("04-01-91 (10:29)  JOHN DOE Off Abnormally"));
    EXPECT_EQ(log[n - 1], std::string(62, '*'));
}

}  // namespace kelbra
