#include "harness/pty_door.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace fs = std::filesystem;

PtyDoor::PtyDoor(const Options& options) : screen_(options.rows, options.columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.columns);
    // The argument vector is made before the fork; the child only sets its environment.
    std::string binary = KELBRA_BINARY;
    std::vector<std::string> args = options.args;
    std::vector<char*> argv{binary.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string dir = options.dir.string();
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("ZELDEBUG");
        unsetenv("CAPFILE");
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

PtyDoor::~PtyDoor() {
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

void PtyDoor::ReadOnce(int waitMilliseconds) {
    if (closed_ || master_ < 0) {
        poll(nullptr, 0, waitMilliseconds);  // nothing more to read: only the exit is left to see
        return;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, waitMilliseconds) <= 0) return;
    char buf[8192];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
        closed_ = true;  // the door has closed its side
        return;
    }
    screen_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
}

bool PtyDoor::WaitFor(const std::function<bool()>& done, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        ReadOnce(static_cast<int>(left < 50 ? left : 50));
    }
    return true;
}

bool PtyDoor::WaitForText(std::string_view text, int seconds) {
    return WaitFor([&] { return screen_.Shows(text); }, seconds);
}

void PtyDoor::Type(std::string_view keys) {
    std::size_t sent = 0;
    while (sent < keys.size()) {
        ssize_t n = write(master_, keys.data() + sent, keys.size() - sent);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

bool PtyDoor::Reaped() {
    if (ended_) return true;
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
    ended_ = true;
    return true;
}

bool PtyDoor::WaitForExit(int seconds) {
    if (!WaitFor([&] { return Reaped(); }, seconds)) return false;
    // The reaped door may still have output waiting in the terminal.
    WaitFor([&] { return closed_; }, 5);
    return true;
}

int PtyDoor::ExitCode() const {
    return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int PtyDoor::Exit(int seconds) {
    if (!WaitForExit(seconds) && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        ended_ = true;
        return -1;
    }
    return ExitCode();
}

void PtyDoor::Signal(int signal) {
    if (pid_ > 0 && !ended_) kill(pid_, signal);
}

SampleCopy::SampleCopy(const std::string& name) {
    dir = fs::temp_directory_path() / ("kelbra-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(fs::path(KELBRA_SOURCE_DIR) / "sample", dir, fs::copy_options::recursive);
}

SampleCopy::~SampleCopy() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}
