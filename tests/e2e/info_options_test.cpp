// --help and --version of the door and of the bridge, as a sysop types them with the output
// piped or redirected: the text on standard output, exit code 0 at once, and nothing read or
// written in the directory they run in (no configuration file, no $door.err).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "harness/temp_dir.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

struct Ran {
    bool ended = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program in dir with standard input from /dev/null and both outputs on pipes.
Ran RunProgram(const fs::path& dir, const char* binary, const char* arg) {
    Ran ran;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return ran;
    pid_t pid = fork();
    if (pid < 0) return ran;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "r", stdin)) _exit(126);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        execl(binary, binary, arg, nullptr);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // Generous for a loaded machine; a program that instead shows a fatal error's usage and
    // pauses is caught by its exit code and its empty standard output.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0) continue;
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(p.fd, buf, sizeof buf);
            if (n > 0) {
                (p.fd == out[0] ? ran.out : ran.err).append(buf, static_cast<size_t>(n));
            } else {
                close(p.fd);
                p.fd = -1;
                --open;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    if (open > 0) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ran.ended = open == 0;
    if (WIFEXITED(status)) ran.exitCode = WEXITSTATUS(status);
    return ran;
}

struct InfoCase {
    const char* binary;
    const char* arg;
    const char* startsWith;
};

const InfoCase kCases[] = {
    {KELBRA_BINARY, "--help", "Usage: kelbra CONFIG_FILE"},
    {KELBRA_BINARY, "--version", "kelbra "},
    {KELBRA_BRIDGE_BINARY, "--help", "Usage: kelbra-bridge DROPFILE"},
    {KELBRA_BRIDGE_BINARY, "--version", "kelbra-bridge "},
};

TEST(InfoOptions, AnsweredOnStandardOutputAtOnceWithNothingElseRead) {
    fs::path dir = testdir::Make("info");
    for (const InfoCase& c : kCases) {
        SCOPED_TRACE(std::string(c.binary) + " " + c.arg);
        fs::remove_all(dir);
        fs::create_directories(dir);
        Ran ran = RunProgram(dir, c.binary, c.arg);
        EXPECT_TRUE(ran.ended);
        EXPECT_EQ(ran.exitCode, 0);
        EXPECT_EQ(ran.out.rfind(c.startsWith, 0), 0u) << ran.out;
        EXPECT_TRUE(!ran.out.empty() && ran.out.back() == '\n');
        EXPECT_EQ(ran.err, "");
        // A version line names the version: a digit follows the program's name.
        if (std::string(c.arg) == "--version") {
            std::string version = ran.out.substr(std::string(c.startsWith).size());
            EXPECT_TRUE(!version.empty() && version[0] >= '0' && version[0] <= '9') << ran.out;
        }
        EXPECT_TRUE(fs::is_empty(dir)) << "the program wrote in its directory";
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace kelbra
