// The real door told to end while a caller on a socket pair waits at a prompt, by two signals at
// a gap, as BBSes send them: one to the door's whole process group (the door gets it twice), a
// pseudo-terminal's hang-up followed by the BBS's SIGTERM. The first signal decides the end
// (SIGHUP the caller's hang-up, SIGTERM the BBS's request); the second is absorbed, and the door
// ends in order every time: exit code 0, PCBOARD.SYS blanked, the USERS record written back and
// the log-off lines in the caller log. Then the fatal error's ends: its pause ended by an end
// request, skipped with nobody to see it (the text on standard error instead), and a FIFO named as
// kelbra.cnf refused instead of waited on.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "door/pcboard.h"
#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// A copy of the sample board with a remote caller on COM1: JOHN DOE (USERS record 2, after the
// sysop), logged on this minute, with the serial method given; and the BBS's files as the door
// must leave them after a forced end.
struct SignalBoard {
    SampleCopy sample;
    fs::path pcb;
    std::string pcbSys;
    std::string sysop;

    SignalBoard(const std::string& name, const std::string& method, uint8_t pageLength = 23)
        : sample(name), pcb(sample.dir / "pcb") {
        PcbSysFields f = LoggedOnNow();
        f.userRecord = 2;
        pcbSys = MakePcbSys(f);
        sysop = MakeUserRecord(SampleSysop());
        UserFields caller;
        caller.pageLength = pageLength;
        WriteHostFile(pcb / "PCBOARD.SYS", pcbSys);
        WriteHostFile(pcb / "USERS", sysop + MakeUserRecord(caller));
        WriteHostFile(pcb / "PCBOARD.DAT", MakePcbDat("pcb/", {{52, "COM1"}}));
        std::string config = HostFileBytes(sample.dir / "kelbra.cnf");
        WriteHostFile(sample.dir / "kelbra.cnf", method + config.substr(config.find('\r')));
    }
    RemoteDoor::Options Options() const {
        return {sample.dir, {"kelbra.cnf", "pcb"}, CallerLink::SocketPair, {}, true};
    }
    std::string CallerLog() const { return HostFileBytes(pcb / "CALLER"); }
    // PCBOARD.SYS blanked, the caller's USERS record written back, the log-off lines logged.
    void ExpectWrittenBack() const {
        std::string sys = HostFileBytes(pcb / "PCBOARD.SYS");
        ASSERT_EQ(sys.size(), static_cast<std::size_t>(pcbsys::kImageSize));
        const std::size_t from = pcbsys::kErrorCorrected.offset;
        EXPECT_EQ(sys.substr(from, pcbsys::kBlankedEnd - from),
                  std::string(pcbsys::kBlankedEnd - from, ' '))
            << "the caller blanked out";
        std::string users = HostFileBytes(pcb / "USERS");
        ASSERT_EQ(users.size(), 2u * users::kRecordSize);
        EXPECT_EQ(users.substr(0, users::kRecordSize), sysop);
        EXPECT_EQ(
            users.substr(users::kRecordSize + users::kLastTimeOn.offset, users::kLastTimeOn.width),
            pcbSys.substr(pcbsys::kLogonTime.offset, pcbsys::kLogonTime.width))
            << "the log-off bookkeeping reached USERS";
        std::string log = CallerLog();
        EXPECT_NE(log.find("      Minutes Used: "), std::string::npos) << log;
        EXPECT_NE(log.find("JOHN DOE Off Abnormally"), std::string::npos) << log;
    }
};

struct TwoSignals {
    int first;
    int second;
    int gapMilliseconds;
};

std::string SignalName(int sig) {
    return sig == SIGHUP ? "Hup" : "Term";
}

std::string NameOf(const TwoSignals& c) {
    return SignalName(c.first) + SignalName(c.second) + "After" +
           std::to_string(c.gapMilliseconds) + "ms";
}
void PrintTo(const TwoSignals& c, std::ostream* out) {
    *out << NameOf(c);
}
std::string CaseName(const ::testing::TestParamInfo<TwoSignals>& info) {
    return NameOf(info.param);
}

struct EndSignals : ::testing::TestWithParam<TwoSignals> {};

TEST_P(EndSignals, TheSecondIsAbsorbedAndTheFilesGoBack) {
    const TwoSignals& c = GetParam();
    SignalBoard board("signals-" + NameOf(c), "BIOS");
    RemoteDoor door(board.Options());
    ASSERT_TRUE(door.Started());
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.Dump();
    kill(door.Pid(), c.first);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMilliseconds));
    kill(door.Pid(), c.second);
    ASSERT_TRUE(door.WaitForExit(30)) << "the door went on after the end request";
    EXPECT_EQ(door.ExitCode(), 0) << "status " << door.Status();
    board.ExpectWrittenBack();
    std::string log = board.CallerLog();
    // A SIGHUP sent right after a SIGTERM may reach the door with it, and a hang-up among signals
    // that arrive together is how the session ends. With a gap, the first one decides.
    bool together = c.gapMilliseconds == 0 && c.first == SIGTERM && c.second == SIGHUP;
    if (!together) {
        EXPECT_EQ(log.find("      Carrier Lost ...") != std::string::npos, c.first == SIGHUP)
            << "a hang-up is a lost carrier, the BBS's request is not\n"
            << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, EndSignals,
    ::testing::Values(TwoSignals{SIGTERM, SIGHUP, 0}, TwoSignals{SIGTERM, SIGHUP, 50},
                      TwoSignals{SIGTERM, SIGHUP, 300}, TwoSignals{SIGTERM, SIGHUP, 1000},
                      TwoSignals{SIGTERM, SIGTERM, 0}, TwoSignals{SIGTERM, SIGTERM, 50},
                      TwoSignals{SIGTERM, SIGTERM, 300}, TwoSignals{SIGTERM, SIGTERM, 1000},
                      TwoSignals{SIGHUP, SIGHUP, 0}, TwoSignals{SIGHUP, SIGHUP, 50},
                      TwoSignals{SIGHUP, SIGHUP, 300}, TwoSignals{SIGHUP, SIGHUP, 1000},
                      TwoSignals{SIGHUP, SIGTERM, 0}, TwoSignals{SIGHUP, SIGTERM, 300}),
    CaseName);

// A caller who has stopped reading in the middle of a long display (paging off): the end request
// still ends the door within seconds, the files written back. Output that stalls once the door is
// asked to end is given up for the rest of the run, instead of a minute a wait in UART mode and a
// second a byte in BIOS mode.
struct StalledCaller {
    int signal;
    const char* method;
};
void PrintTo(const StalledCaller& c, std::ostream* out) {
    *out << SignalName(c.signal) << c.method;
}
struct EndSignalsStalled : ::testing::TestWithParam<StalledCaller> {};

TEST_P(EndSignalsStalled, EndTheDoorWithinSeconds) {
    const StalledCaller& c = GetParam();
    SignalBoard board(std::string("stalled-") + SignalName(c.signal) + c.method, c.method, 0);
    // The winners bulletin for the caller's level: 2 MB of 4,000-byte lines.
    std::string line;
    while (line.size() < 4000) line += "\x1b[0;1;33m" + std::string(60, '=') + "\x1b[0;36m 0123";
    line += "\r\n";
    std::string bulletin;
    while (bulletin.size() < (2u << 20)) bulletin += line;
    WriteHostFile(board.sample.dir / "02099g", bulletin);

    RemoteDoor door(board.Options());
    ASSERT_TRUE(door.Started());
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.Dump();
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText("Do you need help?  (y/N)")) << door.Dump();
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText("Enter the number to Strike out")) << door.Dump();
    door.Type("q\r");
    ASSERT_TRUE(door.WaitForText("Do you want to play again?  (Y/n)")) << door.Dump();
    door.Type("n\r");
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.Dump();
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText("Would you like you see the list of winners (Y/n)"))
        << door.Dump();
    std::size_t asked = door.Received().size();
    door.Type("y\r");
    ASSERT_TRUE(door.WaitFor([&] { return door.Received().size() > asked + 64 * 1024; }))
        << "the display did not start";
    // The caller stops reading until the connection's buffers are full and the door waits, then
    // only reads again to see the door's end.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(door.Pid(), c.signal);
    auto requested = std::chrono::steady_clock::now();
    ASSERT_TRUE(door.WaitForExit(60)) << "the door went on after the end request";
    EXPECT_LT(std::chrono::steady_clock::now() - requested, std::chrono::seconds(15));
    EXPECT_EQ(door.ExitCode(), 0) << "status " << door.Status();
    board.ExpectWrittenBack();
}

INSTANTIATE_TEST_SUITE_P(Forms, EndSignalsStalled,
                         ::testing::Values(StalledCaller{SIGTERM, "BIOS"},
                                           StalledCaller{SIGTERM, "INTERRUPT"},
                                           StalledCaller{SIGHUP, "BIOS"},
                                           StalledCaller{SIGHUP, "INTERRUPT"}),
                         [](const ::testing::TestParamInfo<StalledCaller>& info) {
                             return SignalName(info.param.signal) + info.param.method;
                         });

// A fatal error at start-up (kelbra.cnf missing) with the sysop at a terminal: the 15-second pause
// lets the sysop read the screen, and the BBS's SIGTERM or SIGHUP ends it at once.
TEST(FatalPause, AnEndRequestEndsItAtOnce) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(SignalName(sig));
        SampleCopy sample("fatal-pause");
        PtyDoor door(PtyDoor::Options{sample.dir, {"missing.cnf", "pcb", "LOCAL"}, 25, 80, {}});
        ASSERT_TRUE(door.Started());
        ASSERT_TRUE(door.WaitForText("(15 second delay)")) << door.Dump();
        auto asked = std::chrono::steady_clock::now();
        door.Signal(sig);
        ASSERT_TRUE(door.WaitForExit(20));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(8))
            << "the pause went on after the end request";
        EXPECT_EQ(door.ExitCode(), 99) << "status " << door.Status();
    }
}

// What the door's program does with its standard error and a deadline: the exit code (-1 when it
// had to be killed) and what it wrote there.
struct HeadlessRun {
    int exitCode = -1;
    std::string errors;
};
HeadlessRun RunHeadless(const fs::path& dir, const std::vector<std::string>& args, int endAfterMs,
                        int seconds) {
    int err[2];
    if (pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(err[0]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) _exit(126);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(KELBRA_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KELBRA_BINARY, argv.data());
        _exit(127);
    }
    close(err[1]);
    HeadlessRun run;
    DoorProcess process{pid};
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::seconds(seconds);
    bool signalled = endAfterMs < 0;
    while (!process.Reaped() && std::chrono::steady_clock::now() < deadline) {
        if (!signalled &&
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(endAfterMs)) {
            kill(pid, SIGTERM);
            signalled = true;
        }
        pollfd p{err[0], POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[4096];
            ssize_t n = read(err[0], buf, sizeof buf);
            if (n > 0) run.errors.append(buf, static_cast<std::size_t>(n));
        }
    }
    run.exitCode = process.ExitOrKill(process.ended);
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) run.errors.append(buf, static_cast<size_t>(n));
    close(err[0]);
    return run;
}

// Started with its output redirected (nobody sees the sysop's screen), the door tells a fatal
// error on standard error as well and skips the pause that would only keep the BBS waiting.
TEST(FatalError, WithNobodyToSeeTheScreenGoesToStandardErrorWithoutThePause) {
    SampleCopy sample("fatal-headless");
    auto start = std::chrono::steady_clock::now();
    HeadlessRun run = RunHeadless(sample.dir, {"missing.cnf", "pcb", "LOCAL"}, -1, 30);
    EXPECT_EQ(run.exitCode, 99);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "the 15-second pause with nobody to see it";
    EXPECT_NE(run.errors.find("\n Error: [10,000] Can't open: missing.cnf\n"), std::string::npos)
        << run.errors;
}

// A FIFO named as kelbra.cnf is refused at once with the one-line error, never a wait in open()
// for a writer that never comes (the SIGTERM a second later would not have ended that wait).
TEST(FatalError, AFifoAsTheConfigurationIsRefused) {
    SampleCopy sample("fatal-fifo");
    ASSERT_EQ(mkfifo((sample.dir / "fifo.cnf").c_str(), 0644), 0);
    auto start = std::chrono::steady_clock::now();
    HeadlessRun run = RunHeadless(sample.dir, {"fifo.cnf", "pcb", "LOCAL"}, 1000, 30);
    EXPECT_EQ(run.exitCode, 99);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(run.errors.find("\n Error: [10,000] Can't open: fifo.cnf\n"), std::string::npos)
        << run.errors;
}

// Without a terminal, the door says on standard error what the sysop would not see: a local test
// (whose caller is the sysop at the terminal) ends at its first wait for a key with one line
// saying why, instead of waiting until it is killed; a command line too short shows the usage.
TEST(HeadlessStart, SaysOnStandardErrorWhatNobodySees) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"kelbra.cnf", "pcb", "LOCAL"},
         "A local test needs a terminal as standard input and output"},
        {{}, "Usage: kelbra CONFIG_FILE PCBOARD_DIR"},
    };
    for (const Case& c : cases) {
        SampleCopy sample("headless-start");
        HeadlessRun run = RunHeadless(sample.dir, c.args, -1, 30);
        EXPECT_EQ(run.exitCode, 99) << c.said;
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    }
    SampleCopy sample("headless-local");
    HeadlessRun run = RunHeadless(sample.dir, {"kelbra.cnf", "pcb", "LOCAL"}, -1, 30);
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

}  // namespace

}  // namespace kelbra
