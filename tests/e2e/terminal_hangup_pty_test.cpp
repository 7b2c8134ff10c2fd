// The real door started with hang-ups ignored (as under nohup) in a pseudo-terminal that then goes
// away. For a remote caller on a board without a port the terminal was the caller's only line, so
// the door ends the session as for a lost carrier, at once and with exit code 0, the caller logged
// off and the BBS's files written back. A local test's sysop was at that terminal: its session
// ends at once too, instead of idling until the keyboard time-out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// Runs the door in a pseudo-terminal with SIGHUP ignored until `prompt` shows, closes the
// terminal, and gives the wait status (-1 when the door had to be killed after 5 seconds).
int StatusAfterTheTerminalGoes(const fs::path& dir, const std::vector<const char*>& args,
                               const char* prompt) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        setenv("LANG", "C.UTF-8", 1);
        signal(SIGHUP, SIG_IGN);  // kept across exec, as nohup leaves it
        std::vector<char*> argv{const_cast<char*>(KELBRA_BINARY)};
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        execv(KELBRA_BINARY, argv.data());
        _exit(127);
    }

    // Reads what the door draws until the prompt waits.
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.find(prompt) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_NE(received.find(prompt), std::string::npos) << received;

    close(master);  // the terminal goes away
    int status = 0;
    bool ended = false;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) &&
           std::chrono::steady_clock::now() < deadline)
        poll(nullptr, 0, 20);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return status;
}

TEST(TerminalHangUp, IsALostCarrierForACallerWithNoPort) {
    SampleCopy sample("hangup");
    {
        // A remote caller at 14400 who logged on just now, with an hour to go.
        PcbSysFields f = LoggedOnNow();
        std::ofstream sys(sample.dir / "pcb" / "PCBOARD.SYS", std::ios::binary);
        sys << MakePcbSys(f);
    }
    int status = StatusAfterTheTerminalGoes(sample.dir, {"kelbra.cnf", "pcb"}, "Press (Enter)");
    ASSERT_NE(status, -1) << "the door went on waiting for a caller who had gone";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    std::string log = HostFileBytes(sample.dir / "pcb" / "CALLER");
    EXPECT_NE(log.find("      Carrier Lost ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
    std::string sys = HostFileBytes(sample.dir / "pcb" / "PCBOARD.SYS");
    ASSERT_EQ(sys.size(), 144u);
    EXPECT_EQ(sys.substr(9, 119), std::string(119, ' ')) << "the caller blanked out";
}

TEST(TerminalHangUp, EndsALocalTestAtOnce) {
    SampleCopy sample("hangup-local");
    std::string usersBefore = HostFileBytes(sample.dir / "pcb" / "USERS");
    int status =
        StatusAfterTheTerminalGoes(sample.dir, {"kelbra.cnf", "pcb", "LOCAL"}, "Press (Enter)");
    ASSERT_NE(status, -1) << "the local test idled on after its terminal had gone";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(HostFileBytes(sample.dir / "pcb" / "USERS").size(), usersBefore.size());
    EXPECT_EQ(HostFileBytes(sample.dir / "pcb" / "CALLER").find("Carrier Lost"), std::string::npos)
        << "a local test logs no lost carrier";
}

}  // namespace

}  // namespace kelbra
