// The signals of a real run, each checked in a forked child so that the test process keeps its
// own dispositions: what asks the door to end, what never ends it, what a crash gives back, and
// the clean slate a child process (the sysop's shell) gets.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness/child.h"
#include "platform/platform.h"

namespace kelbra {

namespace {

// Each case raises end requests in turn: the first decides how the session ends (SIGHUP is the
// caller's hang-up, SIGTERM the BBS's request), every later one is absorbed, so the door lives on
// to write the BBS's files back. A broken pipe and Ctrl-C never end it.
TEST(RunSignals, TheFirstEndRequestCountsAndLaterOnesAreAbsorbed) {
    struct Case {
        const char* what;
        std::vector<int> signals;
        const char* report;
    };
    const Case cases[] = {
        {"one SIGTERM", {SIGTERM}, "pipe interrupt asked ended survived"},
        {"one SIGHUP", {SIGHUP}, "pipe interrupt asked hung-up survived"},
        {"SIGTERM twice", {SIGTERM, SIGTERM}, "pipe interrupt asked ended survived"},
        {"SIGHUP twice", {SIGHUP, SIGHUP}, "pipe interrupt asked hung-up survived"},
        {"SIGTERM then SIGHUP", {SIGTERM, SIGHUP, SIGTERM}, "pipe interrupt asked ended survived"},
        {"SIGHUP then SIGTERM", {SIGHUP, SIGTERM, SIGHUP}, "pipe interrupt asked hung-up survived"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Child c = RunInChild([&](int report) {
            InstallRunSignals();
            auto p = std::make_unique<Platform>();
            int gone[2];
            if (pipe(gone) != 0) _exit(2);
            close(gone[0]);
            if (write(gone[1], "x", 1) < 0 && errno == EPIPE) Say(report, "pipe ");
            raise(SIGINT);
            Say(report, "interrupt ");
            if (EndRequested(*p)) Say(report, "early ");
            for (int sig : k.signals) raise(sig);
            if (EndRequested(*p)) Say(report, "asked ");
            Say(report, EndIsHangUp(*p) ? "hung-up " : "ended ");
            Say(report, "survived");
        });
        EXPECT_EQ(c.report, k.report);
        EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << "status " << c.status;
    }
}

// The child execs a program that reports its own signal masks (the kernel's view after exec): no
// signal ignored, none blocked, whatever the door had set.
TEST(ChildSignals, AChildStartsWithDefaultDispositionsAndNothingBlocked) {
    Child c = RunInChild([](int report) {
        InstallRunSignals();
        signal(SIGQUIT, SIG_IGN);
        signal(SIGUSR1, SIG_IGN);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        sigaddset(&block, SIGCHLD);
        sigprocmask(SIG_BLOCK, &block, nullptr);
        ResetSignalsForChild();
        dup2(report, STDOUT_FILENO);
        execlp("cat", "cat", "/proc/self/status", static_cast<char*>(nullptr));
        _exit(127);
    });
    ASSERT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << "status " << c.status;
    auto mask = [&](const char* name) {
        std::istringstream in(c.report);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(name, 0) == 0)
                return std::stoull(line.substr(strlen(name)), nullptr, 16);
        ADD_FAILURE() << name << " missing";
        return ~0ULL;
    };
    EXPECT_EQ(mask("SigIgn:"), 0u) << "ignored signals (bit n-1 for signal n)";
    EXPECT_EQ(mask("SigBlk:"), 0u) << "blocked signals";
}

// A crash while the door holds the terminal gives it back before the process dies: the normal
// screen, and the modes as they were found.
TEST(CrashSignals, GiveTheTerminalBackFirst) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGQUIT, SIG_DFL);
        InstallRunSignals();
        auto p = std::make_unique<Platform>();
        p->simulated = false;
        p->clock.simulated = false;
        InitVideo(*p, true);
        if (!p->video.hostTerminal) _exit(2);
        PutCell(*p, 0, 0, 'K', 0x07);
        PresentVideo(*p);
        raise(SIGQUIT);
        _exit(0);
    }
    std::string got;
    for (;;) {
        pollfd pf{master, POLLIN, 0};
        if (poll(&pf, 1, 10'000) <= 0) break;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    termios after{};
    bool modes = tcgetattr(master, &after) == 0;
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << "status " << status;
    size_t entered = got.find("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos) << got;
    EXPECT_NE(got.find("\x1b[?1049l", entered), std::string::npos) << "left the alternate screen";
    if (modes) {
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
            << "cooked again";
    }
}

}  // namespace

}  // namespace kelbra
