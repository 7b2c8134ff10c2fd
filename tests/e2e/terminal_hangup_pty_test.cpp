// The real door for a remote caller on a board without a port, started with hang-ups ignored (as
// under nohup), in a pseudo-terminal that then goes away: the terminal was the caller's only
// line, so the door ends the session as for a lost carrier, at once and with exit code 0, the
// caller logged off and the BBS's files written back.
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

#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/pty_door.h"

namespace fs = std::filesystem;

namespace {

TEST(TerminalHangUp, IsALostCarrierForACallerWithNoPort) {
    SampleCopy sample("hangup");
    {
        // A remote caller at 14400 who logged on just now, with an hour to go.
        PcbSysFields f = LoggedOnNow();
        std::ofstream sys(sample.dir / "pcb" / "PCBOARD.SYS", std::ios::binary);
        sys << MakePcbSys(f);
    }
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(sample.dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        setenv("LANG", "C.UTF-8", 1);
        signal(SIGHUP, SIG_IGN);  // kept across exec, as nohup leaves it
        execl(KELBRA_BINARY, KELBRA_BINARY, "kelbra.cnf", "pcb", nullptr);
        _exit(127);
    }

    // Reads what the door draws until the title screen waits for the caller.
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.find("Press (Enter)") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(received.find("Press (Enter)"), std::string::npos) << received;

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
    }
    ASSERT_TRUE(ended) << "the door went on waiting for a caller who had gone";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    std::string log = HostFileBytes(sample.dir / "pcb" / "CALLER");
    EXPECT_NE(log.find("      Carrier Lost ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
    std::string sys = HostFileBytes(sample.dir / "pcb" / "PCBOARD.SYS");
    ASSERT_EQ(sys.size(), 144u);
    EXPECT_EQ(sys.substr(9, 119), std::string(119, ' ')) << "the caller blanked out";
}

}  // namespace
