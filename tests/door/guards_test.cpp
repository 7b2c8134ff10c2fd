// The caller's time (across midnight and with a scheduled event), the guards that end a session,
// and the caller log, which several nodes append to at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "door/door.h"
#include "door/logoff.h"
#include "harness/case_name.h"
#include "harness/pcb_files.h"
#include "harness/screen.h"
#include "harness/terminal_model.h"
#include "harness/test_door.h"
#include "platform/dosfs.h"
#include "platform/signals.h"
#include "support/bytes.h"

namespace kelbra {

namespace {

void SetMinute(TestDoor& t, int minuteOfDay) {
    SetSimulatedTime(t->platform, DateTime{2026, 12, 22, minuteOfDay / 60, minuteOfDay % 60, 0, 0});
}

void PutSys(TestDoor& t, int offset, int value) {
    PutLE16(t->caller.pcbSysImage + offset, static_cast<uint16_t>(value));
}
int GetSys(TestDoor& t, int offset) {
    return static_cast<int16_t>(GetLE16(t->caller.pcbSysImage + offset));
}

struct TimeCase {
    int logon;
    int now;
    int allowed;
    int conference;
    int credit;
    int adjust;
    std::string eventTime;  // empty: no event
    int before;
    int online;
    int left;
    int toEvent;
};

class CallerTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(CallerTime, OnlineLeftAndToEvent) {
    const TimeCase& c = GetParam();
    TestDoor t;
    SetMinute(t, c.now);
    PutSys(t, pcbsys::kLogonMinute, c.logon);
    PutSys(t, pcbsys::kTimeAllowed, c.allowed);
    PutSys(t, pcbsys::kConfAddTime, c.conference);
    PutSys(t, pcbsys::kCreditMinutes, c.credit);
    PutSys(t, pcbsys::kTimeAdjust, c.adjust);
    t->board.eventActive = !c.eventTime.empty();
    t->board.eventTime = c.eventTime;
    t->board.eventMinutesBefore = static_cast<int16_t>(c.before);
    EXPECT_EQ(MinutesOnline(*t), c.online);
    PutSys(t, pcbsys::kMinutesLeft, 7777);
    EXPECT_EQ(MinutesLeft(*t), c.left);
    EXPECT_EQ(GetSys(t, pcbsys::kMinutesLeft), 7777) << "the query changes nothing";
    EXPECT_EQ(StoreMinutesLeft(*t), c.left);
    EXPECT_EQ(GetSys(t, pcbsys::kMinutesLeft), c.left) << "the store writes it";
    EXPECT_EQ(MinutesToEvent(*t), c.toEvent);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerTime,
                         ::testing::Values(
                             // On since 23:50, now 00:10.
                             TimeCase{1430, 10, 60, 0, 0, 0, "", 0, 20, 40, 9999},
                             TimeCase{600, 630, 60, 0, 5, 0, "", 0, 30, 35, 9999},
                             TimeCase{600, 630, 60, 10, 5, -20, "", 0, 30, 25, 9999},
                             TimeCase{600, 700, 60, 0, 0, 0, "", 0, 100, -40, 9999},
                             TimeCase{60, 70, 90, 0, 0, 0, "02:00", 5, 10, 80, 45},
                             // An event after midnight counts from the logon before it.
                             TimeCase{1380, 1390, 120, 0, 0, 0, "00:30", 0, 10, 110, 80},
                             TimeCase{1380, 10, 120, 0, 0, 0, "00:30", 0, 70, 50, 20},
                             // An event earlier in the day than the logon is tomorrow's.
                             TimeCase{600, 610, 60, 0, 0, 0, "04:00", 5, 10, 50, 1065},
                             // Large allowances stop at the end of the 16-bit range.
                             TimeCase{600, 610, 32767, 0, 100, 0, "", 0, 10, 32767, 9999},
                             TimeCase{600, 610, 32767, 32767, 32767, 32767, "", 0, 10, 32767, 9999},
                             TimeCase{600, 610, -32768, -32768, 0, 0, "", 0, 10, -32768, 9999}),
                         [](const ::testing::TestParamInfo<TimeCase>& info) {
                             const TimeCase& c = info.param;
                             return CaseName(
                                 info.index,
                                 "on " + std::to_string(c.logon) + " now " + std::to_string(c.now) +
                                     (c.eventTime.empty() ? "" : " event " + c.eventTime));
                         });

TEST(EventCheck, NoEventAnswersNo) {
    TestDoor t;
    EXPECT_FALSE(EventCheck(*t, 1));
    EXPECT_FALSE(EventCheck(*t, 0));
    EXPECT_EQ(MinutesToEvent(*t), 9999);
}

TEST(EventCheck, CutsTheTimeOnceWithOneNotice) {
    TestDoor t;
    SetMinute(t, 70);  // 01:10
    PutSys(t, pcbsys::kLogonMinute, 60);
    PutSys(t, pcbsys::kTimeAllowed, 100);  // 90 left at 01:10
    t->board.eventActive = true;
    t->board.eventTime = "02:00";
    t->board.eventMinutesBefore = 5;
    EXPECT_TRUE(EventCheck(*t, 1));
    EXPECT_TRUE(t->guards.eventNoticeGiven);
    EXPECT_EQ(t->session.params.number5, 45);
    EXPECT_EQ(MinutesLeft(*t), 45);
    EXPECT_EQ(GetSys(t, pcbsys::kConfAddTime), -45);
    EXPECT_FALSE(EventCheck(*t, 0));  // not due yet
    SetMinute(t, 115);  // 01:55: callers must be off by 02:00 - 5, but the event is not due
    EXPECT_FALSE(EventCheck(*t, 0));
    SetMinute(t, 120);
    EXPECT_TRUE(EventCheck(*t, 0));
}

TEST(EventCheck, BoardThatKeepsTheLimitIsNotCut) {
    TestDoor t;
    SetMinute(t, 70);
    PutSys(t, pcbsys::kLogonMinute, 60);
    PutSys(t, pcbsys::kTimeAllowed, 100);
    t->board.eventActive = true;
    t->board.eventTime = "02:00";
    t->board.eventMinutesBefore = 5;
    t->board.noEventReduction = true;
    EXPECT_TRUE(EventCheck(*t, 1));
    EXPECT_EQ(MinutesLeft(*t), 90);
    EXPECT_FALSE(t->guards.eventNoticeGiven);
}

// The time limit ends the session only for the mode letters of a real BBS session.
TEST(TimeLimitCheck, ModeLetters) {
    for (char mode : {'-', 'N', 'K', 'R', 'G'}) {
        TestDoor t;
        savestr(*t, t->helpers, t->board.callerLogFile, "caller.log");
        t->session.modeLetter = static_cast<uint8_t>(mode);
        SetMinute(t, 700);
        PutSys(t, pcbsys::kLogonMinute, 600);
        PutSys(t, pcbsys::kTimeAllowed, 100);
        TimeLimitCheck(*t);
        bool ends = mode == '-' || mode == 'N';
        EXPECT_EQ(t->session.forcedExit, ends) << mode;
        EXPECT_EQ(t.FileExists("caller.log"), ends) << mode;
    }
}

TEST(TimeLimitCheck, LogsOnceAndNotDuringChat) {
    TestDoor t;
    savestr(*t, t->helpers, t->board.callerLogFile, "caller.log");
    SetMinute(t, 700);
    PutSys(t, pcbsys::kLogonMinute, 600);
    PutSys(t, pcbsys::kTimeAllowed, 100);
    t->session.chatActive = true;
    TimeLimitCheck(*t);
    EXPECT_FALSE(t->session.forcedExit);
    t->session.chatActive = false;
    TimeLimitCheck(*t);
    TimeLimitCheck(*t);
    EXPECT_TRUE(t->session.forcedExit);
    std::vector<std::string> log = FileLines(t, "caller.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "      Time Limit Exceeded!" + std::string(36, ' '));
}

TEST(KeyboardTimeExpired, LogsAndEnds) {
    TestDoor t;
    savestr(*t, t->helpers, t->board.callerLogFile, "caller.log");
    KeyboardTimeExpired(*t);
    EXPECT_TRUE(t->session.forcedExit);
    EXPECT_EQ(FileLines(t, "caller.log"),
              std::vector<std::string>{"      Keyboard Time Expired!" + std::string(34, ' ')});
}

// A guard's line comes while a screen placed with cursor sequences is up: the line end under the
// prompt lands on the board's rule line, which the message must replace, not be written over.
TEST(GuardLines, StartOnAClearedLine) {
    struct Case {
        const char* message;
        void (*end)(TestDoor&);
    };
    const Case cases[] = {
        {"Time Limit Exceeded!",
         [](TestDoor& t) {
             SetMinute(t, 700);
             PutSys(t, pcbsys::kLogonMinute, 600);
             PutSys(t, pcbsys::kTimeAllowed, 100);
             TimeLimitCheck(*t);
         }},
        {"Keyboard Time Expired!", [](TestDoor& t) { KeyboardTimeExpired(*t); }},
        {"Minutes Used: 30", [](TestDoor& t) { WriteLogoffLines(*t, 30); }},
    };
    const std::string rule = "You lose if you can't make a move or clear all the numbers";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TestDoor t;
        t.ConnectCaller();
        t->session.ansiGraphics = true;
        PositionCursor(*t, 1, 22);
        DisplayText(*t, "$WHITE$" + rule);
        PositionCursor(*t, 1, 21);
        DisplayText(*t, "$GREEN$Enter the number to Strike out? ");
        c.end(t);
        TerminalModel screen;
        screen.Feed(t.Received());
        std::string row = screen.Row(22);
        row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(row, c.message) << screen.Text();
    }
}

TEST(CheckCarrier, ConsoleCallerHasNoCarrierToLose) {
    TestDoor t;
    t->session.localConnection = true;
    CheckCarrier(*t);
    EXPECT_FALSE(t->session.forcedExit);
}

// An end request at a prompt, taken up once: SIGHUP is the caller's hang-up (the line hung up at
// once, "Carrier Lost ..." logged for a caller whose mode letter logs it), SIGTERM the BBS's
// request (logged as lost only when the carrier has gone as well). Either way the prompt ends as
// for a lost carrier and the session leaves through ExitDoor.
TEST(EndRequest, SigHupIsAHangUpAndSigTermTheBbssRequest) {
    struct Case {
        const char* what;
        int signal;
        bool local;  // a local test at the console
        uint8_t modeLetter;
        bool callerGone;   // the caller had hung up before the request
        bool carrierLost;  // "Carrier Lost ..." logged, once
        bool lineUp;       // the caller's line still up afterwards
    };
    const Case cases[] = {
        {"SIGHUP from a remote caller", SIGHUP, false, '-', false, true, false},
        {"SIGHUP, mode letter N", SIGHUP, false, 'N', false, true, false},
        {"SIGHUP, a mode letter that logs no lost carrier", SIGHUP, false, 'G', false, false,
         false},
        {"SIGHUP in a local test", SIGHUP, true, 'K', false, false, false},
        {"SIGTERM with the caller there", SIGTERM, false, '-', false, false, true},
        {"SIGTERM after the caller hung up", SIGTERM, false, '-', true, true, false},
        {"SIGTERM in a local test", SIGTERM, true, 'K', false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        ReadyForKeys(*t);
        DoorSession& s = t->session;
        s.localMode = c.local;
        s.modeLetter = c.modeLetter;
        if (!c.local) t.ConnectCaller();
        savestr(*t, t->helpers, t->board.callerLogFile, "CALLER");
        if (c.callerGone) t.HangUpAfterReceived(0);
        RequestEnd(t->platform, c.signal);
        int32_t before = MillisecondsSinceMidnight(*t);

        EXPECT_EQ(GetKey(*t), CarrierLostCode);
        EXPECT_TRUE(s.forcedExit);
        CheckCarrier(*t);  // a later check changes nothing
        std::string log = t.FileExists("CALLER") ? t.ReadFile("CALLER") : "";
        int lost = 0;
        for (std::size_t at = log.find("      Carrier Lost ..."); at != std::string::npos;
             at = log.find("      Carrier Lost ...", at + 1))
            ++lost;
        EXPECT_EQ(lost, c.carrierLost ? 1 : 0) << log;
        if (!c.local) {
            EXPECT_EQ(LineConnected(t->platform), c.lineUp);
        }
        if (c.signal == SIGHUP) {
            EXPECT_LT(MillisecondsSinceMidnight(*t) - before, 1000)
                << "no wait for a carrier to come back after a hang-up";
        }
    }
}

TEST(TimeWarning, OncePerMinuteFromFourDown) {
    TestDoor t;
    PutSys(t, pcbsys::kLogonMinute, 600);
    PutSys(t, pcbsys::kTimeAllowed, 10);
    struct Step {
        int now;
        int warnedValue;  // lastMinutesLeft after the call
        bool interrupted;
    };
    for (const Step& s : {Step{604, 6, false}, Step{605, 5, false}, Step{606, 4, true},
                          Step{606, 4, false}, Step{609, 1, true}, Step{610, 0, true}}) {
        SetMinute(t, s.now);
        t->session.lineCounter = 0;
        TimeWarning(*t);
        EXPECT_EQ(t->guards.lastMinutesLeft, s.warnedValue) << s.now;
        EXPECT_EQ(t->session.lineCounter >= 2000, s.interrupted) << s.now;
    }
}

TEST(TimeWarning, NotInALocalTest) {
    TestDoor t;
    t->session.modeLetter = 'K';
    PutSys(t, pcbsys::kTimeAllowed, 2);
    TimeWarning(*t);
    EXPECT_EQ(t->guards.lastMinutesLeft, 99);
}

TEST(AdjustTime, WholeMinutesOfCredit) {
    struct Case {
        int32_t seconds;
        int credit;
    };
    for (const Case& c : {Case{300, 5}, Case{-60, -1}, Case{59, 0}, Case{-119, -1},
                          Case{INT32_MAX, 32767}, Case{INT32_MIN, -32768}}) {
        TestDoor t;
        AdjustTime(*t, c.seconds);
        EXPECT_EQ(GetSys(t, pcbsys::kCreditMinutes), c.credit) << c.seconds;
    }
}

TEST(AdjustTime, AddedTimeIsCutForTheEvent) {
    TestDoor t;
    SetMinute(t, 70);
    PutSys(t, pcbsys::kLogonMinute, 60);
    PutSys(t, pcbsys::kTimeAllowed, 50);  // 40 left, the event in 45
    t->board.eventActive = true;
    t->board.eventTime = "02:00";
    t->board.eventMinutesBefore = 5;
    AdjustTime(*t, 600);
    EXPECT_EQ(MinutesLeft(*t), 45);
}

// Every caller-log line is exactly 62 characters and a line end.
TEST(WriteLog, LinesOfExactly62) {
    TestDoor t;
    savestr(*t, t->helpers, t->board.callerLogFile, "caller.log");
    WriteLog(*t, "short");
    LogMessage(*t, std::string(70, 'x'), false);
    WriteLog(*t, "");
    EXPECT_EQ(t.ReadFile("caller.log"), "short" + std::string(57, ' ') + "\r\n" +
                                            std::string(6, ' ') + std::string(56, 'x') + "\r\n" +
                                            std::string(62, ' ') + "\r\n");
}

TEST(WriteLog, AppendsOverAnEndOfFileMark) {
    TestDoor t;
    savestr(*t, t->helpers, t->board.callerLogFile, "caller.log");
    t.WriteFile("caller.log", "earlier\r\n\x1a");
    WriteLog(*t, "later");
    EXPECT_EQ(t.ReadFile("caller.log"), "earlier\r\nlater" + std::string(57, ' ') + "\r\n");
}

// Where the end of the log cannot be found the line is dropped, and the sysop told, rather than
// written over the log's first line.
TEST(WriteLog, ALogWhoseEndCannotBeFoundIsLeftAsItWas) {
    TestDoor t;
    savestr(*t, t->helpers, t->board.callerLogFile, "caller.log");
    const std::string earlier = std::string(62, 'e') + "\r\n";
    t.WriteFile("caller.log", earlier);
    ForceDosResult(t->platform, DosCall::Seek, "CALLER.LOG", kDosSeekError);
    WriteLog(*t, "later");
    EXPECT_EQ(t.ReadFile("caller.log"), earlier);
    EXPECT_NE(ScreenText(*t).find("Caller log line lost"), std::string::npos) << ScreenText(*t);
}

TEST(WriteLog, NoLogOrAnUnopenableOneIsSkipped) {
    TestDoor t;
    WriteLog(*t, "nowhere");
    savestr(*t, t->helpers, t->board.callerLogFile, "missing/dir/caller.log");
    WriteLog(*t, "nowhere");
    EXPECT_FALSE(t.FileExists("missing"));
    EXPECT_FALSE(t->session.forcedExit);
}

// Two nodes appending to one caller log at the same time: every line arrives whole, none is
// written over another. The log starts missing, so both nodes may find it so and create it.
TEST(WriteLog, NodesAppendingAtOnceLoseNoLine) {
    TestDoor t;
    savestr(*t, t->helpers, t->board.callerLogFile, "caller.log");
    // The simulated clock runs as fast as the waiting node spins, so a lock wait measured on it
    // would end long before the other process lets go.
    t->files.lockWaitMilliseconds = 50'000'000;
    constexpr int kLines = 300;
    pid_t children[2];
    for (int node = 0; node < 2; ++node) {
        children[node] = fork();
        ASSERT_GE(children[node], 0);
        if (children[node] == 0) {
            // Each node is this process's copy of the door.
            for (int i = 0; i < kLines; ++i)
                WriteLog(*t, "node " + std::to_string(node + 1) + " line " + std::to_string(i));
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> lines = FileLines(t, "caller.log");
    ASSERT_EQ(lines.size(), 2u * kLines);
    int seen[2] = {0, 0};
    for (const std::string& line : lines) {
        ASSERT_EQ(line.size(), 62u);
        int node = line[5] - '1';
        ASSERT_TRUE(node == 0 || node == 1) << line;
        std::string expected =
            "node " + std::to_string(node + 1) + " line " + std::to_string(seen[node]++);
        EXPECT_EQ(line.substr(0, expected.size()), expected);
    }
    EXPECT_EQ(seen[0], kLines);
    EXPECT_EQ(seen[1], kLines);
}

TEST(EventCheck, NoticeShowsTheTimeBeforeTheCut) {
    TestDoor t;
    ShowLocalOutput(*t);
    SetMinute(t, 70);
    PutSys(t, pcbsys::kLogonMinute, 60);
    PutSys(t, pcbsys::kTimeAllowed, 100);
    t->board.eventActive = true;
    t->board.eventTime = "02:00";
    t->board.eventMinutesBefore = 5;
    EventCheck(*t, 1);
    EventCheck(*t, 1);
    std::string screen = ScreenText(*t);
    const std::string notice =
        "Time limit reduced from (90) because an event is scheduled in 45 minutes.";
    ASSERT_NE(screen.find(notice), std::string::npos) << screen;
    EXPECT_EQ(screen.find(notice, screen.find(notice) + 1), std::string::npos) << screen;
}

TEST(TimeWarning, WarningTexts) {
    struct Case {
        int left;
        std::string text;
    };
    for (const Case& c : {Case{4, "Warning: Automatic disconnect in (4) minutes! "},
                          Case{1, "Warning: Automatic disconnect in (1) minute! "},
                          Case{0, "Warning: Automatic disconnect in (0) minutes! "},
                          Case{-3, "Warning: Automatic disconnect in (0) minutes! "}}) {
        TestDoor t;
        ShowLocalOutput(*t);
        DisconnectWarning(*t, c.left);
        // The whole row, so that the blank after the "!" counts.
        EXPECT_EQ(ScreenRow(*t, 1), c.text + std::string(80 - c.text.size(), ' '));
    }
}

}  // namespace

}  // namespace kelbra
