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

namespace fs = std::filesystem;

namespace {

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
    SampleCopy sample("signals-" + NameOf(c));
    const fs::path pcb = sample.dir / "pcb";
    PcbSysFields f = LoggedOnNow();
    f.userRecord = 2;
    const std::string pcbSys = MakePcbSys(f);
    const std::string sysop = MakeUserRecord(SampleSysop());
    WriteHostFile(pcb / "PCBOARD.SYS", pcbSys);
    WriteHostFile(pcb / "USERS", sysop + MakeUserRecord(UserFields{}));
    WriteHostFile(pcb / "PCBOARD.DAT", MakePcbDat("pcb/", {{52, "COM1"}}));

    RemoteDoor door(
        RemoteDoor::Options{sample.dir, {"kelbra.cnf", "pcb"}, CallerLink::SocketPair, {}, true});
    ASSERT_TRUE(door.Started());
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.Dump();
    kill(door.Pid(), c.first);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMilliseconds));
    kill(door.Pid(), c.second);
    ASSERT_TRUE(door.WaitForExit(30)) << "the door went on after the end request";
    EXPECT_EQ(door.ExitCode(), 0) << "status " << door.Status();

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
    std::string log = HostFileBytes(pcb / "CALLER");
    EXPECT_NE(log.find("      Minutes Used: "), std::string::npos) << log;
    EXPECT_NE(log.find("JOHN DOE Off Abnormally"), std::string::npos) << log;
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

}  // namespace
