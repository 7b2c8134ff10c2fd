// The fatal paths: what "$door.err" and the caller log get, the exit code 99, and that nothing
// the BBS reads back is written by a start-up that failed; the record reads and writes; the
// invalid-answer counter; the debug capture; the final pause.
#include "door/errors.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "door/door.h"
#include "harness/pcb_files.h"
#include "harness/screen.h"
#include "harness/test_door.h"
#include "platform/signals.h"
#include "support/bytes.h"
#include "support/ends.h"

namespace kelbra {

namespace {

// Pads to the 62 characters of a caller log line. The text may have at most 62, because the
// unsigned subtraction would wrap for a longer one; a caller with longer text cuts it first.
std::string Padded(const std::string& text) {
    return text + std::string(62 - text.size(), ' ');
}

// One way to spoil the board. setUp changes the description before WriteTestBoard turns it into
// files, so a case can leave a file out, shorten it or name a wrong user record.
struct FatalCase {
    const char* name;
    std::function<void(TestBoard&)> setUp;
    std::string errorLine;  // the second "$door.err" line
};

class FatalPaths : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalPaths, LogTheErrorAndEndWith99) {
    TestDoor t;
    // The clock is fixed so that the date and time opening the header line can be compared
    // literally: 8 characters of date, a blank, 5 of time and a blank make the 15 checked below.
    SetSimulatedTime(t->platform, DateTime{2026, 12, 22, 10, 20, 0, 0});
    TestBoard board;
    GetParam().setUp(board);
    WriteTestBoard(t, board);
    // Read after the board is written and before the session, so that any difference found
    // afterwards is the session's own doing.
    std::string sysBefore = t.ReadFile("../pcb/PCBOARD.SYS");
    std::string usersBefore = t.ReadFile("../pcb/USERS");

    EXPECT_EQ(RunSession(t, BoardArgs()), 99);

    std::vector<std::string> err = FileLines(t, "$door.err");
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[0].substr(0, 15), "12-22-26 10:20 ");
    EXPECT_TRUE(err[0].ends_with(" in Quibel 3.40 of 04-01-91")) << err[0];
    EXPECT_EQ(err[1], GetParam().errorLine);
    // The caller log has the same text (cut to the log's width) as the caller was shown it.
    std::vector<std::string> log = FileLines(t, "../pcb/CALLER");
    // A case need not leave a caller log, so a missing or empty one is accepted; where there is
    // one, its last line must be the error.
    if (t.FileExists("../pcb/CALLER") && !log.empty()) {
        // The one leading blank of the "$door.err" line is replaced by the log's six, and the
        // result is cut to 62 characters. For UserNumberZero the full text would have 70, so its
        // log line ends at "N=65,5" and the EOF part is lost.
        EXPECT_EQ(log.back(), Padded(("      " + err[1].substr(1)).substr(0, 62)));
    }
    // Nothing is written back.
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS"), sysBefore);
    EXPECT_EQ(t.ReadFile("../pcb/USERS"), usersBefore);
}

// The USERS cases work on a file of one 400-byte record. userRecord counts from 1, the N of the
// EOF message from 0: user 5 is record 4, and user 0 becomes -1, shown as the unsigned 16-bit
// 65,535. User 2 is record 1, equal to the record count, so it passes the end check; the read at
// position P=400 then asks for B=400 bytes and gets N=0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FatalPaths,
    ::testing::Values(
        FatalCase{"PcbSysMissing", [](TestBoard& b) { b.writeSys = false; },
                  " Error: [9,990] Can't open: ../PCB\\PCBOARD.SYS"},
        FatalCase{"PcbDatMissing", [](TestBoard& b) { b.writeDat = false; },
                  " Error: [108] Can't open: ../PCB\\PCBOARD.DAT"},
        FatalCase{"UsersMissing", [](TestBoard& b) { b.writeUsers = false; },
                  " Error: [9,999] Can't open: ../pcb/USERS"},
        // One past the last record passes the end check, then reads nothing.
        FatalCase{"UsersOnePastTheEnd", [](TestBoard& b) { b.sys.userRecord = 2; },
                  " Error: READ FAILURE, FN=../pcb/USERS B=400 N=0 P=400"},
        FatalCase{"UsersBeyondTheEnd", [](TestBoard& b) { b.sys.userRecord = 5; },
                  " Error: ATTEMPTED READ BEYOND EOF, FN=../pcb/USERS N=4 EOF=1"},
        FatalCase{"UserNumberZero", [](TestBoard& b) { b.sys.userRecord = 0; },
                  " Error: ATTEMPTED READ BEYOND EOF, FN=../pcb/USERS N=65,535 EOF=1"},
        // PCBOARD.DAT ends before the USERS line: the name reads as the end-of-file mark.
        FatalCase{"DatEndingBeforeUsers", [](TestBoard& b) { b.datLines = 20; },
                  " Error: [9,999] Can't open: "}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

// Record 0 is there but incomplete: the read at position 0 gets 300 of the 400 bytes. A part
// record must be as fatal as none, and the file must not be filled up to a whole record.
TEST(FatalPaths, ShortUsersFile) {
    TestDoor t;
    WriteTestBoard(t, TestBoard{});
    t.WriteFile("../pcb/USERS", MakeUserRecord(UserFields{}).substr(0, 300));
    EXPECT_EQ(RunSession(t, BoardArgs()), 99);
    std::vector<std::string> err = FileLines(t, "$door.err");
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[1], " Error: READ FAILURE, FN=../pcb/USERS B=400 N=300 P=0");
    EXPECT_EQ(t.ReadFile("../pcb/USERS").size(), 300u);
}

TEST(FatalPaths, EntriesAreAppended) {
    TestDoor t;
    t.WriteFile("$door.err", "an older entry\r\n second line\r\n");
    // Too few parameters end the door without any board files, which this test does not write. The
    // two old lines stay in front, so the new header is err[2] and the new text err[3].
    EXPECT_EQ(RunSession(t, {"kelbra.cnf"}), 99);
    std::vector<std::string> err = FileLines(t, "$door.err");
    ASSERT_EQ(err.size(), 4u);
    EXPECT_EQ(err[0], "an older entry");
    EXPECT_EQ(err[3], " Error:  Invalid command parameters");
}

// The two reports must not depend on each other: with a directory standing where "$door.err"
// should be opened, the caller log still gets its line and the exit code is still 99.
TEST(FatalPaths, UnwritableErrorLogIsSkipped) {
    TestDoor t;
    TestBoard board;
    board.writeUsers = false;
    WriteTestBoard(t, board);
    std::filesystem::create_directories(t.doorDir / "$door.err");  // cannot be opened as a file
    EXPECT_EQ(RunSession(t, BoardArgs()), 99);
    std::vector<std::string> log = FileLines(t, "../pcb/CALLER");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], Padded("      Error: [9,999] Can't open: ../pcb/USERS"));
}

// A full disk in the door directory takes no part of the entry: the sysop is told on the screen
// that the error log was not written, and no empty "$door.err" is left to look like a report.
TEST(FatalPaths, AFullDiskLeavesTheErrorLogAsItWas) {
    for (const char* before : {"", "an older entry\r\n second line\r\n"}) {
        TestDoor t;
        if (*before != 0) t.WriteFile("$door.err", before);
        ForceDiskFull(t->platform, "$door.err", 0, 10);
        EXPECT_EQ(RunSession(t, {"kelbra.cnf"}), 99);
        EXPECT_EQ(t.FileExists("$door.err"), *before != 0);
        if (*before != 0) {
            EXPECT_EQ(t.ReadFile("$door.err"), before);
        }
        std::string screen = ScreenText(*t);
        EXPECT_NE(screen.find("Error log not written (disk full?): $door.err"), std::string::npos)
            << screen;
    }
}

TEST(FatalPaths, FailureInsideTheReportStillEndsWith99) {
    TestDoor t;
    WriteTestBoard(t, TestBoard{});
    // The lambda runs inside the started session, so the log name set here replaces the one taken
    // from the board, and ErrorExit meets a directory that does not exist while it is already
    // reporting.
    EXPECT_EQ(RunSession(t, BoardArgs(),
                         [&] {
                             // The caller log cannot take the report either.
                             savestr(*t, t->helpers, t->board.callerLogFile, "missing/CALLER");
                             ErrorExit(*t, "first");
                         }),
              99);
    // at(1) throws if the second line is absent, which fails the test, where an index past the end
    // would be undefined.
    EXPECT_EQ(FileLines(t, "$door.err").at(1), " Error: first");
}

// With no key and no end request the pause runs its full length. The upper bound leaves two
// seconds for the steps of the waiting loop.
TEST(FinalPause, LastsFifteenSecondsWithoutAKey) {
    TestDoor t;
    int32_t before = MillisecondsSinceMidnight(*t);
    FinalPause(*t);
    int32_t waited = MillisecondsSinceMidnight(*t) - before;
    EXPECT_GE(waited, 15000);
    EXPECT_LT(waited, 17000);
}

// Records are numbered from 0; writing record n of a file of n records appends it.
TEST(Records, WriteAppendsAtTheEndAndNotBeyond) {
    TestDoor t;
    t.WriteFile("rec.dat", std::string(20, 'a'));
    const char record[10] = {'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b'};
    // ExitCodeOf gives -1 when the body returns without ending the door, so -1 means success here
    // and 99 a fatal error. The 20 bytes are records 0 and 1; record 2 starts exactly at the end
    // and makes the file 30 bytes long.
    EXPECT_EQ(ExitCodeOf([&] { WriteRecord(*t, "rec.dat", 2, record, 10); }), -1);
    EXPECT_EQ(t.ReadFile("rec.dat"), std::string(20, 'a') + std::string(10, 'b'));
    // Record 1 covers bytes 10 to 19: it is replaced in place, and neither its neighbours nor the
    // file size may change.
    EXPECT_EQ(ExitCodeOf([&] { WriteRecord(*t, "rec.dat", 1, record, 10); }), -1);
    EXPECT_EQ(t.ReadFile("rec.dat"), std::string(10, 'a') + std::string(20, 'b'));
    // The file now has three records, so record 4 would leave a gap where record 3 belongs. The
    // write is refused before anything is stored, and the size stays 30.
    EXPECT_EQ(ExitCodeOf([&] { WriteRecord(*t, "rec.dat", 4, record, 10); }), 99);
    EXPECT_EQ(FileLines(t, "$door.err").at(1),
              " Error: ATTEMPTED WRITE BEYOND EOF, FN=rec.dat N=4 EOF=3");
    EXPECT_EQ(t.ReadFile("rec.dat").size(), 30u);
}

TEST(Records, ReadAndMissingFile) {
    TestDoor t;
    t.WriteFile("rec.dat", "0123456789abcdefghij");
    char buffer[10] = {};
    EXPECT_EQ(ExitCodeOf([&] { ReadRecord(*t, "rec.dat", 1, buffer, 10); }), -1);
    // The record fills the buffer without a terminating zero, so the length has to be given.
    EXPECT_EQ(std::string(buffer, 10), "abcdefghij");
    // Writing record 0 would be a plain append to an empty file, but a missing file is not taken
    // for an empty one: the write is fatal and must not create it.
    EXPECT_EQ(ExitCodeOf([&] { WriteRecord(*t, "none.dat", 0, buffer, 10); }), 99);
    EXPECT_EQ(FileLines(t, "$door.err").at(1), " Error: [9,998] Can't open: none.dat");
    EXPECT_FALSE(t.FileExists("none.dat"));
}

TEST(CountInputError, EndsAtTheLimitAndResetsBelowOne) {
    TestDoor t;
    savestr(*t, t->helpers, t->board.callerLogFile, "caller.log");
    // Two errors stay below the limit of 3. The call with limit 0 then clears the count, so the
    // loop further down needs all three of its calls to reach the limit again; the single log line
    // shows that the end is logged once.
    CountInputError(*t, 3);
    CountInputError(*t, 3);
    EXPECT_FALSE(t->session.forcedExit);
    CountInputError(*t, 0);
    EXPECT_EQ(t->session.inputErrorCount, 0);
    for (int i = 0; i < 3; ++i) CountInputError(*t, 3);
    EXPECT_TRUE(t->session.forcedExit);
    EXPECT_EQ(FileLines(t, "caller.log"),
              std::vector<std::string>{Padded("      Excessive Input Errors!")});
}

TEST(DebugCapture, SessionLineAndTraceRedirection) {
    TestDoor t;
    SetSimulatedTime(t->platform, DateTime{2026, 12, 22, 10, 20, 0, 0});
    // Both variables are set before the session starts, because the capture is already open when
    // the session's body runs.
    SetEnv(t->platform, "ZELDEBUG", "ON");
    SetEnv(t->platform, "CAPFILE", "capture.out");
    WriteTestBoard(t, TestBoard{});
    EXPECT_EQ(RunSession(t, BoardArgs(),
                         [&] {
                             EXPECT_TRUE(t->trace.debugCaptureOpen);
                             EXPECT_TRUE(TraceLinesOn(t->trace));
                             WriteTraceLine(*t, "a trace line");
                         }),
              0);
    // The end of the session has to close the capture and switch the trace lines off again, since
    // both flags outlive the session in the door's state.
    EXPECT_FALSE(t->trace.debugCaptureOpen);
    EXPECT_FALSE(TraceLinesOn(t->trace));
    // The variable gives the name in lower case; the capture is looked up in upper case.
    std::vector<std::string> capture = FileLines(t, "CAPTURE.OUT");
    ASSERT_FALSE(capture.empty());
    EXPECT_EQ(capture[0], "12-22-26 10:20 (14400) JOHN DOE");
    // Only the session line has a fixed place, at the top. The session may write other lines
    // around the traced one, so it is searched for anywhere.
    EXPECT_NE(std::find(capture.begin(), capture.end(), "a trace line"), capture.end());
}

// A capture that cannot be opened, here for want of its directory, is no error: the session runs
// to its normal exit code 0 with tracing off.
TEST(DebugCapture, UnwritableNameLeavesTracingOff) {
    TestDoor t;
    SetEnv(t->platform, "ZELDEBUG", "ON");
    SetEnv(t->platform, "CAPFILE", "missing/capture.out");
    WriteTestBoard(t, TestBoard{});
    EXPECT_EQ(RunSession(t, BoardArgs(),
                         [&] {
                             EXPECT_FALSE(t->trace.debugCaptureOpen);
                             EXPECT_FALSE(TraceLinesOn(t->trace));
                         }),
              0);
}

}  // namespace

// Failures of the file system itself, made by the simulated DOS.
struct DosFailureCase {
    const char* name;
    // Sets up the failure in the simulated DOS. It runs between RunModuleDefaults and StartDoor,
    // so the defaults are still loaded undisturbed.
    std::function<void(TestDoor&)> arm;
    std::string errorLine;
};

class DosFailures : public ::testing::TestWithParam<DosFailureCase> {};

TEST_P(DosFailures, EndWith99AndTheRightLine) {
    TestDoor t;
    WriteTestBoard(t, TestBoard{});
    int code = ExitCodeOf([&] {
        // The session is run step by step instead of through RunSession, to leave room for arming
        // the failure. A RuntimeFailure thrown on the way therefore has to be handed to
        // RuntimeFailureHook here, inside ExitCodeOf, which then sees the exit code the hook ends
        // with.
        try {
            RunModuleDefaults(*t, BoardArgs());
            GetParam().arm(t);
            StartDoor(*t);
            ExitDoor(*t);
        } catch (const RuntimeFailure& failure) {
            RuntimeFailureHook(*t, failure);
        }
    });
    EXPECT_EQ(code, 99);
    std::vector<std::string> err = FileLines(t, "$door.err");
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[1], GetParam().errorLine);
    // The caller log keeps whole lines only.
    EXPECT_EQ(t.ReadFile("../pcb/CALLER").size() % 64, 0u);
}

// In the WRITE FAILURE lines AX is the number of bytes stored and CX the number asked for: with
// room for 100 bytes PCBOARD.SYS reports 100 of 144, and with room for none USERS reports 0 of
// 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, DosFailures,
    ::testing::Values(
        // A PCBOARD.SYS that cannot be read is read as empty: nobody is logged in.
        DosFailureCase{
            "PcbSysReadFails",
            [](TestDoor& t) { ForceDosResult(t->platform, DosCall::Read, "PCBOARD.SYS", 30); },
            " Error: Not Logged In or Invalid User Number in PCBOARD.SYS! U=0"},
        DosFailureCase{
            "UsersLockedByAnotherNode",
            [](TestDoor& t) { ForceDosResult(t->platform, DosCall::Open, "USERS", 5, 5); },
            " Error: [9,999] Can't open: ../pcb/USERS"},
        DosFailureCase{"PcbSysDiskFullAtExit",
                       [](TestDoor& t) { ForceDiskFull(t->platform, "PCBOARD.SYS", 100); },
                       " Error: WRITE FAILURE, FN=../PCB\\PCBOARD.SYS AX=100 CX=144"},
        DosFailureCase{"UsersDiskFullAtExit",
                       [](TestDoor& t) { ForceDiskFull(t->platform, "USERS", 0); },
                       " Error: WRITE FAILURE, FN=../pcb/USERS AX=0 CX=400"}),
    [](const ::testing::TestParamInfo<DosFailureCase>& info) { return info.param.name; });

// What the sysop and the caller see of a fatal error: the header line and the text on the local
// screen (which shows the caller's output too), "Fatal Error!" for a caller on the line only.
TEST(FatalScreen, RemoteAndConsoleCaller) {
    for (bool console : {false, true}) {
        TestDoor t;
        TestBoard board;
        board.writeUsers = false;
        // This speed text is what makes the caller a console caller; the rest of the board is the
        // same in both rounds.
        if (console) board.sys.connectSpeed = "Local";
        WriteTestBoard(t, board);
        EXPECT_EQ(RunSession(t, BoardArgs()), 99);
        std::string screen = ScreenText(*t);
        EXPECT_NE(screen.find(" in Quibel 3.40 of 04-01-91"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Error: [9,999] Can't open: ../pcb/USERS"), std::string::npos)
            << screen;
        // Both sides are truth values, so one check covers both rounds: the text must be there for
        // the remote caller and must be absent for the console caller.
        EXPECT_EQ(screen.find("Fatal Error!  Returning to system...") != std::string::npos,
                  !console)
            << screen;
        EXPECT_NE(screen.find("(15 second delay) Press (Enter):"), std::string::npos) << screen;
    }
}

TEST(FinalPause, LocalKeyEndsItAtOnce) {
    TestDoor t;
    // The key waits in the buffer before the pause begins. The pause only looks for it, so
    // whatever runs next can still read it.
    TypeKeys(*t, "x");
    int32_t before = MillisecondsSinceMidnight(*t);
    FinalPause(*t);
    EXPECT_LT(MillisecondsSinceMidnight(*t) - before, 100);
    EXPECT_TRUE(LocalKeyPressed(*t));  // the key is not read
}

// The BBS's end request (SIGTERM or SIGHUP) ends the pause as a key does: the BBS that asked
// would otherwise wait out the 15 seconds.
TEST(FinalPause, AnEndRequestEndsItAtOnce) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TestDoor t;
        RequestEnd(t->platform, sig);
        int32_t before = MillisecondsSinceMidnight(*t);
        FinalPause(*t);
        EXPECT_LT(MillisecondsSinceMidnight(*t) - before, 200);
    }
}

TEST(FinalPause, KeyDuringThePauseEndsIt) {
    TestDoor t;
    TypeKeysAfter(*t, 3, "x");
    int32_t before = MillisecondsSinceMidnight(*t);
    FinalPause(*t);
    int32_t waited = MillisecondsSinceMidnight(*t) - before;
    // The lower bound shows that the pause really waited for the key, the upper one that it
    // noticed the key within half a second instead of running on to 15.
    EXPECT_GE(waited, 3000);
    EXPECT_LT(waited, 3500);
}

}  // namespace kelbra
