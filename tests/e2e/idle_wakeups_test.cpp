// The real door waiting at a prompt sleeps: it wakes about once a second for its timed checks,
// not many times a second. Measured on the real binary in a pseudo-terminal, as a sysop runs it,
// by the voluntary context switches the kernel counts for it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/pty_door.h"

namespace fs = std::filesystem;

namespace {

struct WaitingDoor : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("kelbra-idle-" + std::to_string(getpid()));
    pid_t pid = -1;
    int master = -1;
    std::string received;

    WaitingDoor() {
        fs::remove_all(dir);
        fs::copy(fs::path(KELBRA_SOURCE_DIR) / "sample", dir, fs::copy_options::recursive);
    }
    ~WaitingDoor() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Start() {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid = forkpty(&master, nullptr, nullptr, &ws);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm", 1);
            setenv("LANG", "C.UTF-8", 1);
            execl(KELBRA_BINARY, KELBRA_BINARY, "kelbra.cnf", "pcb", "LOCAL", nullptr);
            _exit(127);
        }
    }
    // Reads what the door draws for the given time, or until `until` shows up in it.
    bool Read(std::chrono::milliseconds time, const char* until = nullptr) {
        auto deadline = std::chrono::steady_clock::now() + time;
        for (;;) {
            if (until && received.find(until) != std::string::npos) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return until == nullptr;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[8192];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            received.append(buf, static_cast<size_t>(n));
        }
    }
};

TEST_F(WaitingDoor, WakesOnlyAFewTimesInThreeSecondsAtItsFirstPrompt) {
    Start();
    ASSERT_TRUE(Read(std::chrono::seconds(15), "Press")) << received;
    Read(std::chrono::milliseconds(300));  // the screen is drawn, the door settles at the prompt
    long before = VoluntarySwitches(pid);
    ASSERT_GE(before, 0);
    ASSERT_TRUE(Read(std::chrono::seconds(3)));
    long woke = VoluntarySwitches(pid) - before;
    // About three (once a second); a door polling every 50 ms wakes some sixty times.
    EXPECT_LT(woke, 15) << "voluntary context switches in 3 s";
    EXPECT_GT(woke, 0) << "the once-a-second checks still run";

    kill(pid, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        Read(std::chrono::milliseconds(20));
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
