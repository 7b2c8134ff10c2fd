// The session's life cycle: the command line, StartDoor's paths (remote, local, usage error),
// the serial-method line, and what the three shut-down kinds hand back to the BBS.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "door/door.h"
#include "door/errors.h"
#include "harness/case_name.h"
#include "harness/pcb_files.h"
#include "harness/screen.h"
#include "harness/test_door.h"
#include "support/bytes.h"
#include "support/ends.h"

namespace kelbra {

namespace {

// Runs the door on boards built in a test directory and checks what a session sets up, shows, logs
// and writes back. The parameter tables come first and use RunModuleDefaults to fill the session
// from a command line with no board present. The remaining tests write a board with
// WriteTestBoard, then call RunSession, whose callback runs while the session is live and can
// change state or arm a failure before the end. Once it returns, the tests compare the exit code,
// the door's fields and the raw bytes of PCBOARD.SYS, USERS and the error file. The snapshots that
// ShutDown compares with must be taken after the board is written and before the session runs.
struct CommandLineCase {
    std::vector<std::string> args;
    std::string pcbDirectory;
    std::string pcboardSysFile;
    char modeLetter;
    bool pagingOff;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// The mode letter is the first character of the third parameter, or '-' when that parameter is
// missing or empty. NG turns paging off, while G alone leaves it on.
TEST_P(CommandLine, SetsDirectoryModeAndPaging) {
    const CommandLineCase& c = GetParam();
    TestDoor t;
    RunModuleDefaults(*t, c.args);
    EXPECT_EQ(t->session.pcbDirectory.Str(), c.pcbDirectory);
    // The path is expected in capitals while pcbDirectory keeps the case that was typed. A
    // trailing backslash is not doubled, and an empty directory still gives the path its leading
    // backslash.
    EXPECT_EQ(t->session.pcboardSysFile.Str(), c.pcboardSysFile);
    EXPECT_EQ(t->session.modeLetter, static_cast<uint8_t>(c.modeLetter));
    EXPECT_EQ(t->session.pagingOff, c.pagingOff);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CommandLineCase{{"k.cnf", "c:\\pcb"}, "c:\\pcb", "C:\\PCB\\PCBOARD.SYS", '-', false},
        CommandLineCase{{"k.cnf", "c:\\pcb\\"}, "c:\\pcb\\", "C:\\PCB\\PCBOARD.SYS", '-', false},
        // A drive root keeps a single backslash after the colon.
        CommandLineCase{{"k.cnf", "c:\\"}, "c:", "C:\\PCBOARD.SYS", '-', false},
        CommandLineCase{{"k.cnf", "c:/"}, "c:", "C:\\PCBOARD.SYS", '-', false},
        // A three-letter directory is not a root.
        CommandLineCase{{"k.cnf", "pcb", "NG"}, "pcb", "PCB\\PCBOARD.SYS", 'N', true},
        CommandLineCase{{"k.cnf", "pcb", "G"}, "pcb", "PCB\\PCBOARD.SYS", 'G', false},
        CommandLineCase{{"k.cnf", "pcb", "RX"}, "pcb", "PCB\\PCBOARD.SYS", 'R', false},
        CommandLineCase{{"k.cnf", "pcb", ""}, "pcb", "PCB\\PCBOARD.SYS", '-', false},
        CommandLineCase{{"k.cnf"}, "", "\\PCBOARD.SYS", '-', false}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) {
        // The arguments go into the test's name so that a failure shows its command line. The
        // index goes in as well, because googletest needs every name in a suite to be unique.
        std::string args;
        for (const std::string& a : info.param.args) args += a + " ";
        return CaseName(info.index, args);
    });

TEST(CommandLine, LongParametersAreCutAt50) {
    TestDoor t;
    std::string longName(70, 'a');
    RunModuleDefaults(*t, {longName, longName});
    EXPECT_EQ(t->session.configFileName.Size(), 50u);
    EXPECT_EQ(t->session.pcbDirectory.Size(), 50u);
    // The path is cut too: a directory already cut to 50 plus the 12 characters of "\PCBOARD.SYS"
    // would make 62.
    EXPECT_EQ(t->session.pcboardSysFile.Size(), 50u);
}

TEST(CommandLine, SessionDefaultsFillTheImage) {
    TestDoor t;
    RunModuleDefaults(*t, {"k.cnf", "pcb"});
    // No board is written here, so these are the values a session starts from before it has read a
    // file. Text fields in the image have a fixed width and no terminator, hence the explicit
    // lengths.
    const uint8_t* img = t->caller.pcbSysImage;
    EXPECT_EQ(FieldView(img + pcbsys::kDisplay, 2), "-1");
    EXPECT_EQ(FieldView(img + pcbsys::kDteSpeed, 5), "19200");
    EXPECT_EQ(FieldView(img + pcbsys::kConnectSpeed, 5), "Local");
    EXPECT_EQ(FieldView(img + pcbsys::kFullName, 25), std::string(25, ' '));
    EXPECT_EQ(t->session.versionText.Str(), "3.40 of 04-01-91");
    EXPECT_EQ(t->session.activityCode, '0');
}

// Which command lines make a local test: the last parameter, in capitals, counts.
struct LocalCase {
    std::vector<std::string> args;
    bool local;
};

class LocalWord : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalWord, LastParameterDecides) {
    TestDoor t;
    TestBoard board;
    // With a console caller, the cases that are not local tests have a local connection too, so
    // localMode and the caller's name are what tell the two outcomes apart.
    board.sys.connectSpeed = "Local";
    WriteTestBoard(t, board);
    // Needed by the case whose second parameter is LOCAL: the word is then both the board's
    // directory and the last parameter, so a PCBOARD.DAT must be found there.
    t.WriteFile("LOCAL/PCBOARD.DAT", MakePcbDat("../pcb/"));
    EXPECT_EQ(RunSession(t, GetParam().args), 0);
    EXPECT_EQ(t->session.localMode, GetParam().local);
    if (GetParam().local) {
        // K replaces whatever letter the command line gave: "NG LOCAL" also ends up with K, not N.
        EXPECT_EQ(t->session.modeLetter, 'K');
        EXPECT_EQ(t->caller.fullName.Str(), "SYSOP");
        EXPECT_EQ(t->caller.firstName.Str(), "SYSOP");
    } else {
        EXPECT_EQ(t->caller.fullName.Str(), "JOHN DOE");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalWord,
                         ::testing::Values(LocalCase{BoardArgs({"LOCAL"}), true},
                                           LocalCase{BoardArgs({"local"}), false},
                                           LocalCase{BoardArgs({"NG", "LOCAL"}), true},
                                           LocalCase{BoardArgs({"LOCAL", "X"}), false},
                                           // The second parameter names the directory LOCAL.
                                           LocalCase{{"kelbra.cnf", "LOCAL"}, true}),
                         [](const ::testing::TestParamInfo<LocalCase>& info) {
                             std::string args;
                             for (const std::string& a : info.param.args) args += a + " ";
                             return CaseName(info.index, args);
                         });

TEST(StartDoor, FewerThanTwoParametersIsAUsageError) {
    TestDoor t;
    EXPECT_EQ(RunSession(t, {"kelbra.cnf"}), 99);
    std::vector<std::string> err = FileLines(t, "$door.err");
    // An assertion, not an expectation, because the next line indexes the vector and would read
    // past its end if the file were short.
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[1], " Error:  Invalid command parameters");
}

TEST(StartDoor, LocalDefaults) {
    TestDoor t;
    SetSimulatedTime(t->platform, DateTime{2026, 12, 22, 21, 7, 0, 0});
    TestBoard board;
    board.datOverrides[5] = " 0";  // no local graphics
    WriteTestBoard(t, board);
    // The checks run inside the session because they describe its state after the start and before
    // the shut-down has touched anything.
    int code = RunSession(t, BoardArgs({"LOCAL"}), [&] {
        const uint8_t* img = t->caller.pcbSysImage;
        EXPECT_EQ(FieldView(img + pcbsys::kLogonTime, 5), "21:07");
        // The same moment as the text field above, as minutes since midnight in a little-endian
        // word: 21 * 60 + 7 = 1267.
        EXPECT_EQ(GetLE16(img + pcbsys::kLogonMinute), 21 * 60 + 7);
        EXPECT_EQ(GetLE16(img + pcbsys::kTimeAllowed), 120);
        EXPECT_EQ(GetLE16(img + pcbsys::kUserRecord), 1);
        EXPECT_EQ(FieldView(img + pcbsys::kCallerAlarm, 2), "-1");
        EXPECT_EQ(img[pcbsys::kGraphics], 'N');
        EXPECT_FALSE(t->session.ansiGraphics);
        EXPECT_TRUE(t->session.localConnection);
        // The stored minutes (behind @TIMELEFT@) are right before anything has asked for them.
        EXPECT_EQ(GetLE16(img + pcbsys::kMinutesLeft), 120);
        // Asked only after the stored field has been compared; calling it earlier could hide a
        // field that the start had left unset.
        EXPECT_EQ(MinutesLeft(*t), 120);
    });
    EXPECT_EQ(code, 0);
}

TEST(StartDoor, LocalGraphicsLineGivesAnsi) {
    TestDoor t;
    // The unchanged TestBoard has local graphics on, the counterpart of the override in
    // LocalDefaults.
    WriteTestBoard(t, TestBoard{});
    RunSession(t, BoardArgs({"LOCAL"}), [&] {
        EXPECT_TRUE(t->session.ansiGraphics);
        EXPECT_EQ(t->caller.pcbSysImage[pcbsys::kGraphics], 'Y');
    });
}

// The first line of the configuration file chooses the serial method of a remote session.
struct SerialMethodCase {
    std::string firstLine;
    std::string connectSpeed;
    bool biosMode;
};

class SerialMethod : public ::testing::TestWithParam<SerialMethodCase> {};

TEST_P(SerialMethod, FirstLineOfTheConfiguration) {
    TestDoor t;
    TestBoard board;
    board.configFirstLine = GetParam().firstLine;
    board.sys.connectSpeed = GetParam().connectSpeed;
    WriteTestBoard(t, board);
    // biosMode is read while the session is running, after the configuration's first line and the
    // connect speed have both been taken into account.
    RunSession(t, BoardArgs(), [&] { EXPECT_EQ(t->serial.biosMode, GetParam().biosMode); });
}

std::string SerialMethodCaseName(const ::testing::TestParamInfo<SerialMethodCase>& info) {
    const SerialMethodCase& c = info.param;
    // An empty first line is shown as "none", so that the case can still be recognised by its
    // name.
    return CaseName(info.index,
                    (c.firstLine.empty() ? "none" : c.firstLine) + " " + c.connectSpeed);
}

// The interrupt and hardware methods are accepted in small or mixed letters, and an empty line
// falls back to the BIOS. A "Local" connect speed overrides the line: INTERRUPT still gives BIOS
// mode.
INSTANTIATE_TEST_SUITE_P(Cases, SerialMethod,
                         ::testing::Values(SerialMethodCase{"interrupt", "14400", false},
                                           SerialMethodCase{"Hardware", "14400", false},
                                           SerialMethodCase{"BIOS", "14400", true},
                                           SerialMethodCase{"", "14400", true},
                                           SerialMethodCase{"INTERRUPT", "Local", true}),
                         SerialMethodCaseName);

TEST(SerialMethod, ConfigurationNamedNoneIsNotOpened) {
    TestDoor t;
    WriteTestBoard(t, TestBoard{});
    // Compare the next test, where any other name that can't be opened ends the session with 99.
    EXPECT_EQ(RunSession(t, {"NONE", "../pcb"}), 0);
    EXPECT_FALSE(t.FileExists("$door.err"));
}

TEST(SerialMethod, MissingConfigurationIsFatal) {
    TestDoor t;
    WriteTestBoard(t, TestBoard{});
    EXPECT_EQ(RunSession(t, {"missing.cnf", "../pcb"}), 99);
    std::vector<std::string> err = FileLines(t, "$door.err");
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[1], " Error: [10,000] Can't open: missing.cnf");
}

// What each shut-down kind leaves for the BBS, byte for byte.
class ShutDown : public ::testing::Test {
  protected:
    void SetUp() override {
        SetSimulatedTime(t->platform, DateTime{2026, 12, 22, 10, 20, 0, 0});
        board.sys.length = 200;  // a tail the door must hand back as it found it
        // This adds a second user beside the board's own, so that tests can tell which record was
        // written. Records count from 1: users[1] is record 2 and takes bytes 400 to 799 of USERS.
        board.users.push_back(UserFields{});
        board.users[1].fullName = "JANE ROE";
        // The remote endings are expected to put this number into PCBOARD.SYS as the conference,
        // which is why those tests patch a 3 into their copy.
        board.users[1].lastConference = 3;
        board.sys.userRecord = 2;
        board.sys.fullName = "JANE ROE";
        // As the door works them out at 10:20, so that a file handed back unchanged is the same.
        board.sys.minutesLeft = 40;
        WriteTestBoard(t, board);
        // Both copies are taken from the files as written. A test that changes the board must
        // write it again and read sysBefore again, or it compares with the old file.
        sysBefore = t.ReadFile("../pcb/PCBOARD.SYS");
        usersBefore = t.ReadFile("../pcb/USERS");
    }

    TestDoor t;
    TestBoard board;
    std::string sysBefore;
    std::string usersBefore;
};

TEST_F(ShutDown, LocalTestWritesUsersOnly) {
    // The flag byte marks the record that goes back. PCBOARD.SYS names record 2, yet the local
    // test must change record 1 and leave PCBOARD.SYS alone.
    EXPECT_EQ(
        RunSession(t, BoardArgs({"LOCAL"}), [&] { t->caller.userRecord[users::kFlags] = 0x40; }),
        0);
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS"), sysBefore);
    std::string users = usersBefore;
    users[users::kFlags] = 0x40;  // record 1: the sysop's record of a local test
    EXPECT_EQ(t.ReadFile("../pcb/USERS"), users);
}

TEST_F(ShutDown, NormalEndWritesPcbSysWithItsConference) {
    EXPECT_EQ(RunSession(t, BoardArgs(), [&] { t->caller.userRecord[users::kFlags] = 0x40; }), 0);
    std::string sys = sysBefore;
    PutLE16(reinterpret_cast<uint8_t*>(sys.data()) + pcbsys::kConferenceNumber, 3);
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS"), sys);
    std::string users = usersBefore;
    // Record 2 starts at (2 - 1) * 400, so here the same flag lands in the second record.
    users[400 + users::kFlags] = 0x40;
    EXPECT_EQ(t.ReadFile("../pcb/USERS"), users);
}

TEST_F(ShutDown, ForcedExitBlanksTheCallerAndKeepsTheRest) {
    std::string userRecordAtExit;
    EXPECT_EQ(RunSession(t, BoardArgs(), [&] { t->session.forcedExit = true; }), 0);
    std::string sys = sysBefore;
    // Bytes 0 to 8 stay, as does everything from 128 on. The conference number is put in after the
    // blanking, in the order that leaves it standing.
    for (int i = 9; i < 128; ++i) sys[i] = ' ';
    PutLE16(reinterpret_cast<uint8_t*>(sys.data()) + pcbsys::kConferenceNumber, 3);
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS"), sys);
    // The USERS record goes back with the log-off's updates; record 1 is untouched.
    std::string users = t.ReadFile("../pcb/USERS");
    ASSERT_EQ(users.size(), 800u);
    EXPECT_EQ(users.substr(0, 400), usersBefore.substr(0, 400));
    // The door's copy of the record is still readable after the session, and must match what went
    // to disk, log-off updates included.
    EXPECT_EQ(users.substr(400),
              std::string(reinterpret_cast<const char*>(t->caller.userRecord), users::kRecordSize));
    EXPECT_TRUE(t->session.forcedLogoffDone);
}

TEST_F(ShutDown, ShortPcbSysKeepsItsLength) {
    board.sys.length = 128;
    WriteTestBoard(t, board);
    sysBefore = t.ReadFile("../pcb/PCBOARD.SYS");
    EXPECT_EQ(RunSession(t, BoardArgs()), 0);
    // No conference number is patched in here, unlike for the longer files: at 128 bytes the file
    // must come back unchanged and must not grow.
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS"), sysBefore);
}

// PCBOARD.SYS goes back over the file in place: a longer file keeps what lies beyond the bytes
// the door reads, a full disk leaves the file at its length, and only a file that has gone
// missing is created (its failure being the Can't open end with code 112).
TEST_F(ShutDown, PcbSysIsWrittenOverInPlace) {
    // SetUp has already written a 200-byte file, so the board is written again and the snapshot
    // renewed.
    board.sys.length = 1300;
    WriteTestBoard(t, board);
    sysBefore = t.ReadFile("../pcb/PCBOARD.SYS");
    EXPECT_EQ(RunSession(t, BoardArgs()), 0);
    std::string sys = sysBefore;
    PutLE16(reinterpret_cast<uint8_t*>(sys.data()) + pcbsys::kConferenceNumber, 3);
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS"), sys);
}

TEST_F(ShutDown, DiskFullAtExitLeavesPcbSysItsLength) {
    EXPECT_EQ(RunSession(t, BoardArgs(),
                         [&] {
                             // The forced exit makes the partial write visible, because its blanks
                             // differ from the old bytes. The failure is armed here, not earlier,
                             // so that it strikes the write at the end and not the board's setup.
                             t->session.forcedExit = true;
                             ForceDiskFull(t->platform, "PCBOARD.SYS", 20);
                         }),
              99);
    std::string sys = t.ReadFile("../pcb/PCBOARD.SYS");
    ASSERT_EQ(sys.size(), sysBefore.size());
    EXPECT_EQ(sys.substr(0, 9), sysBefore.substr(0, 9));
    // The disk takes 20 bytes: 0 to 8 are unchanged by the blanking, 9 to 19 are the 11 blanks,
    // and from 20 on the old bytes remain.
    EXPECT_EQ(sys.substr(9, 11), std::string(11, ' '));  // the part the full disk took
    EXPECT_EQ(sys.substr(20), sysBefore.substr(20));
}

TEST_F(ShutDown, MissingPcbSysIsCreatedAndACreateFailureEndsWith112) {
    // The file is removed in mid-session, since the start still has to read it.
    EXPECT_EQ(
        RunSession(t, BoardArgs(), [&] { std::filesystem::remove(t.pcbDir / "PCBOARD.SYS"); }), 0);
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS").size(), sysBefore.size());

    // This second session starts from the PCBOARD.SYS that the first one created, so the two runs
    // can't change places.
    EXPECT_EQ(RunSession(t, BoardArgs(),
                         [&] {
                             std::filesystem::remove(t.pcbDir / "PCBOARD.SYS");
                             // Create is reached only because the file is gone; a file that exists
                             // is written over instead. The forced result is 5, but the report
                             // carries 112.
                             ForceDosResult(t->platform, DosCall::Create, "PCBOARD.SYS", 5);
                         }),
              99);
    std::vector<std::string> err = FileLines(t, "$door.err");
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[1], " Error: [112] Can't open: ../PCB\\PCBOARD.SYS");
}

// A caller at the BBS's console ("Local" connect speed) in a session that is not a local test.
TEST(StartDoor, ConsoleCallerRunsAndIsWrittenBack) {
    TestDoor t;
    TestBoard board;
    board.sys.connectSpeed = "Local";
    WriteTestBoard(t, board);
    // At the minute of the logon, so that the minutes left the door stores are the BBS's own.
    SetSimulatedTime(t->platform, DateTime{2026, 12, 22, 10, 0, 0, 0});
    std::string sysBefore = t.ReadFile("../pcb/PCBOARD.SYS");
    EXPECT_EQ(RunSession(t, BoardArgs(),
                         [&] {
                             EXPECT_TRUE(t->session.localConnection);
                             EXPECT_FALSE(t->session.localMode);
                             EXPECT_EQ(t->caller.connectSpeed.Str(), "Local");
                         }),
              0);
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS"), sysBefore);
    // USERS is expected to be exactly one default record, so a plain console session must leave no
    // trace in it.
    EXPECT_EQ(t.ReadFile("../pcb/USERS"), MakeUserRecord(UserFields{}));
}

TEST(StartDoor, TimeLimitOfZeroEndsTheSession) {
    TestDoor t;
    TestBoard board;
    board.sys.timeAllowed = 0;
    // 600 minutes is 10:00, the simulated time, so no time has been used and the allowance of 0
    // alone brings the limit.
    board.sys.logonMinute = 600;
    WriteTestBoard(t, board);
    SetSimulatedTime(t->platform, DateTime{2026, 12, 22, 10, 0, 0, 0});
    EXPECT_EQ(RunSession(t, BoardArgs(),
                         [&] {
                             // The check only marks the session for a forced exit; the session
                             // then ends by the ordinary path with code 0, not 99.
                             TimeLimitCheck(*t);
                             EXPECT_TRUE(t->session.forcedExit);
                         }),
              0);
    std::vector<std::string> log = FileLines(t, "../pcb/CALLER");
    ASSERT_FALSE(log.empty());
    // The entry is padded with blanks to 62 columns: 6 + 20 + 36.
    EXPECT_EQ(log[0], "      Time Limit Exceeded!" + std::string(36, ' '));
    // A forced end: the BBS finds nobody logged in.
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS").substr(84, 25), std::string(25, ' '));
}

TEST(RuntimeFailureHook, ReportsNumberAndPlace) {
    TestDoor t;
    WriteTestBoard(t, TestBoard{});
    EXPECT_EQ(RunSession(t, BoardArgs(),
                         [&] {
                             RuntimeFailureHook(*t, RuntimeFailure{103, 0x0012ABCD});
                         }),
              99);
    std::vector<std::string> err = FileLines(t, "$door.err");
    ASSERT_EQ(err.size(), 2u);
    // The 32-bit place is printed as two hexadecimal halves: 0x0012ABCD gives 0012 and ABCD.
    EXPECT_EQ(err[1], " Runtime error: 103 PC=0012:ABCD");
}

TEST(StartDoor, UsageLinesOnTheLocalScreen) {
    TestDoor t;
    EXPECT_EQ(RunSession(t, {}), 99);
    std::string screen = ScreenText(*t);
    // The line break follows the closing bracket directly, so the match relies on ScreenText
    // dropping the blanks at the end of a row.
    EXPECT_NE(screen.find("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\n"
                          "Example: quibel quibel.cnf c:\\pcb2 LOCAL"),
              std::string::npos)
        << screen;
}

}  // namespace

}  // namespace kelbra
