// The bridge as a BBS starts it (bridge_call.h).
#include "bridge/bridge_call.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

namespace kelbra {

namespace fs = std::filesystem;

// A setup step that fails before the fork returns early with no child started, so a test has to
// check pid before it goes on.
BridgeCall::BridgeCall(const fs::path& dir, const std::vector<std::string>& args, BridgeLink link,
                       int handle, bool termPending) {
    int ends[2] = {-1, -1};  // [0] the caller's, [1] the bridge's
    int listener = -1;
    std::string port;
    if (link == BridgeLink::Port) {
        // The port is left at zero for the kernel to choose, and getsockname reads the choice
        // back. Listening starts before the fork, so the bridge finds the port open however early
        // it connects.
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            if (listener >= 0) close(listener);
            return;
        }
        port = std::to_string(ntohs(a.sin_port));
    } else if (link == BridgeLink::Pty) {
        winsize ws{25, 80, 0, 0};
        if (openpty(&ends[0], &ends[1], nullptr, nullptr, &ws) != 0) return;
        // Without close-on-exec the bridge would inherit the caller's end too, and closing it here
        // would no longer hang up the line.
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    } else if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return;
    }
    std::string binary = KELBRA_BRIDGE_BINARY;
    std::vector<std::string> words = args;
    // The 9 is the length of the placeholder: with port 40123, "tcp:host:{srvPort}" becomes
    // "tcp:host:40123". On the other links port is empty, so a placeholder would simply vanish.
    for (std::string& w : words)
        for (std::size_t at; (at = w.find("{srvPort}")) != std::string::npos;)
            w.replace(at, 9, port);
    // These pointers lead into binary and words, so neither may change between here and execv.
    std::vector<char*> argv{binary.data()};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string where = dir.string();
    std::string err = (dir / "bridge.err").string();
    pid = fork();
    if (pid == 0) {
        if (link == BridgeLink::Pty) {
            // Only a session leader without a controlling terminal can take one, so setsid has to
            // come before TIOCSCTTY. It also makes the child the leader of its own process group,
            // as setpgid does for the other links.
            setsid();
            ioctl(ends[1], TIOCSCTTY, 0);
        } else {
            setpgid(0, 0);
        }
        if (chdir(where.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        bool onStdio = link == BridgeLink::StdioSocket || link == BridgeLink::Pty;
        dup2(onStdio ? ends[1] : null, 0);
        dup2(onStdio ? ends[1] : null, 1);
        dup2(errFd, 2);
        if (link == BridgeLink::Handle) {
            dup2(ends[1], handle);
            // dup2 onto itself keeps close-on-exec: the handle must reach the bridge.
            fcntl(handle, F_SETFD, 0);
        }
        // The terminal type is fixed and the host's own settings are dropped. A COMSPEC left set
        // would be the door's first choice of shell program, ahead of SHELL.
        setenv("TERM", "xterm", 1);
        unsetenv("ZELDEBUG");
        unsetenv("CAPFILE");
        unsetenv("KELBRA_CONSOLE");
        unsetenv("COMSPEC");
        if (termPending) {
            // Blocked signals stay blocked, and pending, across execv.
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_BLOCK, &term, nullptr);
            // The signal must be blocked by now, or it would end the child before execv.
            raise(SIGTERM);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (link == BridgeLink::Port) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 20000) == 1) caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
        return;
    }
    // While this process held the bridge's end open, the caller's end would never report that the
    // other side is gone.
    close(ends[1]);
    caller = ends[0];
}

BridgeCall::~BridgeCall() {
    if (caller >= 0) close(caller);
    // Once the child has been reaped its number may belong to another process, so nothing is
    // signalled then. The group is killed first, then the child itself in case it has not yet set
    // up its group.
    if (pid > 0 && !ended) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string BridgeCall::Plain() const {
    static const std::regex escape("\x1b\\[[0-9;?]*[A-Za-z]");
    return std::regex_replace(raw, escape, "");
}

void BridgeCall::ReadOnce(int milliseconds) {
    pollfd p{caller, POLLIN, 0};
    if (caller < 0 || poll(&p, 1, milliseconds) <= 0) {
        // With no line to poll, this sleeps for the same time, so that WaitFor does not spin after
        // HangUp.
        if (caller < 0) poll(nullptr, 0, milliseconds);
        return;
    }
    char buf[8192];
    ssize_t n = read(caller, buf, sizeof buf);
    if (n > 0) raw.append(buf, static_cast<std::size_t>(n));
    // The door is gone (a socket's end, a terminal's EIO): only its exit is left to wait for.
    if (n <= 0) poll(nullptr, 0, milliseconds);
}

// The condition is tested before the clock, so one that already holds succeeds without reading
// anything.
bool BridgeCall::WaitFor(const std::function<bool()>& done, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ReadOnce(50);
    }
    return true;
}

// The search starts behind the last match, so the same prompt can be awaited twice: a 30-character
// text found at 100 moves seen to 130. Texts must be awaited in the order they appear; a failed
// wait leaves seen alone.
bool BridgeCall::WaitForText(const std::string& text, int seconds) {
    return WaitFor(
        [&] {
            std::size_t at = Plain().find(text, seen);
            if (at == std::string::npos) return false;
            seen = at + text.size();
            return true;
        },
        seconds);
}

void BridgeCall::Type(const std::string& keys) {
    ASSERT_EQ(write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void BridgeCall::HangUp() {
    close(caller);
    caller = -1;
}

// Waiting goes through WaitFor, which keeps reading the line, so a child with much left to write
// is not stuck on a full buffer. A timeout or death by signal gives -1.
int BridgeCall::Exit(int seconds) {
    bool done = WaitFor(
        [&] {
            if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
            return ended;
        },
        seconds);
    return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The negative number addresses the whole process group, which the child leads since its start.
void BridgeCall::SignalGroup(int signal) {
    kill(-pid, signal);
}

void PlayFromStrikePrompt(BridgeCall& call, const std::string& firstName, const std::string& keys) {
    ASSERT_TRUE(call.WaitForText("Enter the number to Strike out")) << call.Plain();
    int roll = 0;
    static const std::regex leftRe("Left ([0-9]+)");
    ASSERT_TRUE(call.WaitFor([&] {
        std::string plain = call.Plain();
        std::smatch left;
        if (!std::regex_search(plain, left, leftRe)) return false;
        roll = std::stoi(left[1].str());
        return true;
    })) << call.Plain();
    // Without given keys the roll picks the tile, capped at 9: a roll of 7 types 7, a roll of 12
    // types 9.
    call.Type(keys.empty() ? std::to_string(roll <= 9 ? roll : 9) + "\r" : keys);
    ASSERT_TRUE(call.WaitForText("Total Points: 10")) << call.Plain();
    ASSERT_TRUE(call.WaitForText("Enter the number to Strike out")) << call.Plain();
    call.Type("q\r");
    ASSERT_TRUE(call.WaitForText("Do you want to play again?")) << call.Plain();
    call.Type("n\r");
    PlayToTheEnd(call, firstName);
}

void PlayToTheEnd(BridgeCall& call, const std::string& firstName) {
    ASSERT_TRUE(call.WaitForText("Well " + firstName + " you have won a total of")) << call.Plain();
    ASSERT_TRUE(call.WaitForText("Press (Enter) to continue:")) << call.Plain();
    call.Type("\r");
    ASSERT_TRUE(call.WaitForText("Would you like you see the list of winners")) << call.Plain();
    call.Type("n\r");
    ASSERT_TRUE(call.WaitForText("Thank you for playing")) << call.Plain();
}

void PlayVisit(BridgeCall& call, const std::string& firstName) {
    ASSERT_TRUE(call.WaitForText("Press (Enter) to continue:")) << call.Plain();
    call.Type("\r");
    ASSERT_TRUE(call.WaitForText("Do you need help?")) << call.Plain();
    call.Type("\r");
    PlayFromStrikePrompt(call, firstName, "");
}

}  // namespace kelbra
