/*
 * Builds a board on disk for several nodes and runs the door program on it as a child process,
 * with the test playing the caller over a socket pair. The constructor keeps each node's
 * PCBOARD.SYS image, which RunNodeVisit writes back before it starts the program. The visit then
 * loops in waits of about 2 ms, checking the deadline, the planned kill, the child's end and the
 * text that has arrived, and answers from a fixed script. A visit keeps its progress in local
 * variables and only reads the NodeBoard.
 */
#include "harness/node_door.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "harness/game_fixture.h"
#include "harness/pcb_files.h"
#include "harness/temp_dir.h"

extern char** environ;

namespace kelbra {

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The descriptor number the door finds its caller on; high, so that it is never one the spawn
// set up already.
constexpr int kCallerFd = 100;

// What the caller answers, in order, once each prompt has arrived.
struct Step {
    const char* prompt;
    const char* keys;
};
// The order matters: the same "Press (Enter)" prompt comes twice, and only the position in this
// table tells the two apart.
constexpr Step kPlayedVisit[] = {
    {"Press (Enter) to continue:", "\r"},
    {"Do you need help?", "\r"},
    {"Enter the number to Strike out", "q\r"},
    {"Press (Enter) to continue:", "\r"},
    {"list of winners", "n\r"},
};

}  // namespace

// Takes out ESC [ sequences up to their final byte, '@' to '~', so "\x1b[1;33mHi" gives "Hi". Any
// other ESC is dropped alone and the text after it stays. A sequence cut off at the end of raw
// gives nothing, so the text of a shorter raw is the beginning of the text of a longer one.
std::string PlainText(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\x1b') {
            out += raw[i];
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == '[') {
            // Skips ESC and '['; the scan stops on the final byte, which the outer loop's ++i then
            // steps over.
            i += 2;
            while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~')) ++i;
        }
    }
    return out;
}

NodeBoard::NodeBoard(const std::string& name, int nodeCount) : nodes(nodeCount) {
    root = testdir::Make(name);
    doorDir = root / "door";
    pcbDir = root / "pcb";
    Write(doorDir / "kelbra.cnf", GameConfigFile("Node Board", "1", "", "999"));
    Write(doorDir / "kelbra1.scr", "TITLE\r\n");
    Write(doorDir / "kelbra2.scr", "BOARD\r\n");
    Write(doorDir / "kelbra.hlp", "HELP TEXT\r\n");

    // The logon time comes from the host's clock because the program runs on real time.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char logon[6];
    std::snprintf(logon, sizeof logon, "%02d:%02d", local.tm_hour, local.tm_min);
    std::string users;
    for (int k = 0; k < nodes; ++k) {
        UserFields u;
        u.fullName = PlayerName(k);
        users += MakeUserRecord(u);
        PcbSysFields f;
        f.fullName = PlayerName(k);
        f.firstName = f.fullName.substr(0, f.fullName.find(' '));
        // USERS records count from 1 and were appended in node order, so node 0 has record 1.
        f.userRecord = static_cast<uint16_t>(k + 1);
        f.logonMinute = static_cast<uint16_t>(local.tm_hour * 60 + local.tm_min);
        f.logonTime = logon;
        f.timeAllowed = 600;
        f.minutesLeft = 600;
        const fs::path node = root / ("node" + std::to_string(k));
        pcbSys.push_back(MakePcbSys(f));
        Write(node / "PCBOARD.SYS", pcbSys.back());
        Write(node / "PCBOARD.DAT", MakePcbDat("../pcb/", {{52, "COM1"}}));
    }
    Write(pcbDir / "USERS", users);
}

NodeBoard::~NodeBoard() {
    // The error_code form does not throw on a failed removal, which would end the test program
    // from inside a destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::string NodeBoard::PlayerName(int node) {
    char name[32];
    std::snprintf(name, sizeof name, "PLAYER %02d", node);
    return name;
}

std::string NodeBoard::NodeArgument(int node) {
    return "../node" + std::to_string(node);
}

std::string NodeBoard::Read(const fs::path& relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

NodeVisitResult RunNodeVisit(const NodeBoard& board, int node, const NodeVisit& visit) {
    using Clock = std::chrono::steady_clock;
    NodeVisitResult result;
    Write(board.root / ("node" + std::to_string(node)) / "PCBOARD.SYS",
          board.pcbSys[static_cast<std::size_t>(node)]);
    int sv[2];
    // Close-on-exec keeps both ends out of children started by visits running at the same time. A
    // stray copy of the door's end there would hide that this door has closed its line.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate does not carry the close-on-exec flag, so descriptor 100 is the end the door
    // keeps.
    posix_spawn_file_actions_adddup2(&actions, sv[1], kCallerFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, board.doorDir.c_str());
    std::vector<std::string> env = {"KELBRA_COM1=fd:" + std::to_string(kCallerFd), "TERM=dumb",
                                    "PATH=/usr/bin:/bin"};
    // The child gets a fixed environment; only the sanitizer options are passed on from the test's
    // own.
    for (char** e = environ; *e; ++e) {
        std::string_view v = *e;
        if (v.starts_with("ASAN_OPTIONS=") || v.starts_with("UBSAN_OPTIONS=")) env.emplace_back(v);
    }
    // These pointers lead into the strings of env, so env must not change from here until the
    // spawn.
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = KELBRA_BINARY, config = "kelbra.cnf", pcb = NodeBoard::NodeArgument(node);
    char* argv[] = {program.data(), config.data(), pcb.data(), nullptr};

    const auto start = Clock::now();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The test's copy of the door's end has to go, or read would never report the end of the line
    // after the door exits.
    close(sv[1]);
    if (spawned != 0) {
        close(sv[0]);
        return result;
    }

    const auto deadline = start + std::chrono::seconds(visit.timeoutSeconds);
    auto killAt = start + std::chrono::microseconds(visit.killAfterMicroseconds);
    // With an answer number set, the kill time stays out of reach until that answer has been sent:
    // 2 and 500 microseconds mean 500 microseconds after the second answer.
    if (visit.killAfterAnswer > 0) killAt = Clock::time_point::max();
    std::string raw;
    std::size_t step = 0, searchFrom = 0;
    int fd = sv[0];
    int status = 0;
    bool reaped = false;
    while (!reaped) {
        const auto now = Clock::now();
        if (now >= deadline) {
            // This wait collects the child, but reaped stays false, so the exit code remains -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        // A negative delay means no kill, whatever killAt holds. After the kill the loop goes on
        // until waitpid has collected the child.
        if (visit.killAfterMicroseconds >= 0 && !result.killed && now >= killAt) {
            kill(pid, SIGKILL);
            result.killed = true;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            break;
        }
        if (fd < 0) {
            // With the line closed there is nothing to read; polling no descriptors is just a 2 ms
            // pause between checks on the child.
            pollfd none{};
            poll(&none, 0, 2);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2) <= 0) continue;
        char buf[8192];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            close(fd);
            fd = -1;
            continue;
        }
        raw.append(buf, static_cast<std::size_t>(n));
        if (step >= std::size(kPlayedVisit)) continue;
        // Stripped again from the first byte each time, since a read can end in the middle of an
        // escape sequence or a prompt. Positions found earlier, such as searchFrom, stay valid.
        std::string text = PlainText(raw);
        std::size_t at = text.find(kPlayedVisit[step].prompt, searchFrom);
        if (at == std::string::npos) continue;
        if (visit.hangUpAtTitle) {
            close(fd);  // the caller is gone
            fd = -1;
            // Marks the script as finished, so no later step is looked for.
            step = std::size(kPlayedVisit);
            continue;
        }
        // The next search starts past this prompt, so the text just answered cannot match again.
        searchFrom = at + 1;
        std::string_view keys = kPlayedVisit[step++].keys;
        if (write(fd, keys.data(), keys.size()) < 0) {
        }
        // step has already moved on, so it equals the number of answers given.
        if (static_cast<int>(step) == visit.killAfterAnswer)
            killAt = Clock::now() + std::chrono::microseconds(visit.killAfterMicroseconds);
    }
    if (fd >= 0) close(fd);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (reaped && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.received = PlainText(raw);
    return result;
}

}  // namespace kelbra
