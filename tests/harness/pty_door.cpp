/*
 * Runs the real door program as a child process and plays the person at the other end of its line,
 * on a local pseudo-terminal or over one of four remote links. Each constructor builds the
 * argument vector, then forks and executes. After that the door's output is read only while a wait
 * or Paste runs: ReadUntil alternates the test's condition with ReadOnce, which feeds the bytes to
 * the terminal model. Waiting for the exit uses the same loop, so a door that is still drawing is
 * not stuck on a full line. DoorProcess holds the process id and what is known of its end; the
 * door objects own the descriptors.
 */
#include "harness/pty_door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/temp_dir.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// The program's argument vector, made before the fork: the child only sets its environment.
struct DoorCommand {
    std::string binary = KELBRA_BINARY;
    std::vector<std::string> args;
    // These pointers lead into `binary` and `args` of this same object, so a copy of it would
    // still point at the first one's strings, and neither may change once the constructor has run.
    std::vector<char*> argv;
    // The arguments are copied because execv wants writable char pointers. For {"a", "b"} the
    // vector becomes binary, "a", "b", null; the null marks the end for execv.
    explicit DoorCommand(const std::vector<std::string>& arguments) : args(arguments) {
        argv.push_back(binary.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
};

// In the child: the environment every door of the harness starts with (TERM=xterm, a UTF-8
// locale, no ZELDEBUG or CAPFILE), then the test's own variables, and the program.
[[noreturn]] void ExecDoor(DoorCommand& command,
                           const std::vector<std::pair<std::string, std::string>>& env) {
    setenv("TERM", "xterm", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("ZELDEBUG");
    unsetenv("CAPFILE");
    // Applied last, so a test can override the locale or set ZELDEBUG again.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(command.argv[0], command.argv.data());
    // Reached only when execv has failed. _exit leaves out the exit handlers and stream buffers
    // the child inherited from the test; 127 tells this apart from the 126 of a failed set-up
    // step.
    _exit(127);
}

// Milliseconds left to a deadline, at most `most`; 0 once it has passed.
int LeftOf(std::chrono::steady_clock::time_point deadline, int most) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // The cast drops fractions, so 0.6 ms left already counts as passed.
    if (left <= 0) return 0;
    return static_cast<int>(left < most ? left : most);
}

// Reads (a wait of at most 50 ms each) until `done` holds or `seconds` have passed.
template <typename Read>
bool ReadUntil(const std::function<bool()>& done, int seconds, Read read) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the deadline, so one that already holds succeeds even with
    // `seconds` 0, and what the last read brought in is still looked at before giving up.
    while (!done()) {
        int left = LeftOf(deadline, 50);
        if (left <= 0) return false;
        read(left);
    }
    return true;
}

}  // namespace

bool DoorProcess::Reaped() {
    if (ended) return true;
    // To waitpid, -1 or 0 would mean a whole group of children, so a process that never started
    // must not get that far.
    if (pid <= 0) return false;
    // With WNOHANG the result is 0 while the child runs. Once it gives the pid, the kernel has
    // forgotten the child, and `ended` keeps later calls from asking again.
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    ended = true;
    return true;
}

int DoorProcess::ExitCode() const {
    // A normal exit with 3 gives 3; a process that a signal ended fails WIFEXITED and gives -1.
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int DoorProcess::ExitOrKill(bool endedInTime) {
    if (!endedInTime && pid > 0) {
        // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows gets its
        // answer and leaves no zombie behind.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ended = true;
        return -1;
    }
    return ExitCode();
}

void DoorProcess::Kill() {
    // The pid must be positive, since kill with -1 would signal every process the user may reach.
    // After reaping, the number may belong to another process, hence the test of `ended`.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ended = true;
    }
}

long VoluntarySwitches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The match must be at the start of the line, or "nonvoluntary_ctxt_switches:" would count
    // too. From "voluntary_ctxt_switches:\t42" the part after the colon is "\t42", and stol skips
    // the tab to give 42.
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so
    // fields can be counted reliably only after the last one. An unreadable file gives an empty
    // string and so -1.
    std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    // Skips the parenthesis and the space after it, so the first word read is field 3.
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long ticks = 0;
    // utime and stime are fields 14 and 15; the state (field 3) comes first after the name.
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14) ticks += std::stol(field);
    // The kernel counts in clock ticks: 250 ticks at 100 a second are 2.5 seconds.
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

PtyDoor::PtyDoor(const Options& options) : screen_(options.rows, options.columns) {
    // The terminal gets the same size as the screen model, so what the door lays out for its
    // window lands where the model expects it.
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.columns);
    DoorCommand command(options.args);
    std::string dir = options.dir.string();
    // The child gets the terminal's other side as its controlling terminal and its standard input,
    // output and error. On failure the pid is -1, which Started() reports.
    process_.pid = forkpty(&master_, nullptr, nullptr, &ws);
    if (process_.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        ExecDoor(command, options.env);
    }
}

PtyDoor::~PtyDoor() {
    // The door is ended before its terminal closes, so it does not run on without one.
    process_.Kill();
    if (master_ >= 0) close(master_);
}

void PtyDoor::ReadOnce(int waitMilliseconds) {
    if (closed_ || master_ < 0) {
        // Sleeping for the given time keeps ReadUntil from spinning at full speed until its
        // deadline.
        poll(nullptr, 0, waitMilliseconds);  // nothing more to read: only the exit is left to see
        return;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, waitMilliseconds) <= 0) return;
    char buf[8192];
    ssize_t n = read(master_, buf, sizeof buf);
    // On Linux the master reports an error, not an end of file, once the other side is closed, so
    // both count as the end here.
    if (n <= 0) {
        closed_ = true;  // the door has closed its side
        return;
    }
    screen_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
}

bool PtyDoor::WaitFor(const std::function<bool()>& done, int seconds) {
    return ReadUntil(done, seconds, [&](int wait) { ReadOnce(wait); });
}

bool PtyDoor::WaitForText(std::string_view text, int seconds) {
    return WaitFor([&] { return screen_.Shows(text); }, seconds);
}

void PtyDoor::Type(std::string_view keys) {
    std::size_t sent = 0;
    while (sent < keys.size()) {
        // A write may take only part of the keys; the loop goes on from the first byte not yet
        // taken.
        ssize_t n = write(master_, keys.data() + sent, keys.size() - sent);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

bool PtyDoor::WaitForExit(int seconds) {
    if (!WaitFor([&] { return process_.Reaped(); }, seconds)) return false;
    // The reaped door may still have output waiting in the terminal.
    WaitFor([&] { return closed_; }, 5);
    return true;
}

int PtyDoor::ExitCode() const {
    return process_.ExitCode();
}

int PtyDoor::Exit(int seconds) {
    return process_.ExitOrKill(WaitForExit(seconds));
}

void PtyDoor::Signal(int signal) {
    // A reaped door's number may have been given to another process, so nothing is sent after the
    // end.
    if (process_.pid > 0 && !process_.ended) kill(process_.pid, signal);
}

SampleCopy::SampleCopy(const std::string& name) {
    dir = testdir::Make(name);
    fs::copy(fs::path(KELBRA_SOURCE_DIR) / "sample", dir, fs::copy_options::recursive);
}

SampleCopy::~SampleCopy() {
    // With an error code remove_all does not throw on a failed removal, which from a destructor
    // would end the test program.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void MakeRemoteCallerBoard(const SampleCopy& sample, int userRecord, const std::string& method) {
    PcbSysFields caller = LoggedOnNow();
    caller.userRecord = userRecord;
    const fs::path pcb = sample.dir / "pcb";
    WriteHostFile(pcb / "PCBOARD.SYS", MakePcbSys(caller));
    WriteHostFile(pcb / "USERS", MakeUserRecord(SampleSysop()) + MakeUserRecord(UserFields{}));
    WriteHostFile(pcb / "PCBOARD.DAT", MakePcbDat("pcb/", {{52, "COM1"}}));
    std::string config = HostFileBytes(sample.dir / "kelbra.cnf");
    // Swaps the first line only: everything from the first carriage return on is kept, so "A\r\nB"
    // with method "X" becomes "X\r\nB". A file without a carriage return makes substr throw.
    WriteHostFile(sample.dir / "kelbra.cnf", method + config.substr(config.find('\r')));
}

namespace {

// The code page 437 characters the door draws its board with, as the caller's terminal shows
// them; any other byte above 127 takes one cell as a middle dot.
std::string Cp437Glyph(unsigned char b) {
    switch (b) {
        case 0xB0:
            return "░";
        case 0xB1:
            return "▒";
        case 0xB2:
            return "▓";
        case 0xB3:
            return "│";
        case 0xBF:
            return "┐";
        case 0xC0:
            return "└";
        case 0xC4:
            return "─";
        case 0xD9:
            return "┘";
        case 0xDA:
            return "┌";
        case 0xDB:
            return "█";
        default:
            return "·";
    }
}

// The TCP port the process listens on, from its sockets' inodes and the kernel's table of its
// network namespace; 0 while it listens on none.
int ListeningPort(pid_t pid) {
    std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> inodes;
    std::error_code ec;
    // With an error code a process that is already gone gives an empty listing, and so port 0,
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(proc + "/fd", ec)) {
        std::string target = fs::read_symlink(entry.path(), ec).string();
        // A link reads "socket:[12345]": 8 characters come before the number and one after it, so
        // of 14 characters substr(8, 5) leaves "12345".
        if (!ec && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(proc + table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            // State 0A is a listening socket. The table covers the whole network namespace, so
            // only the inode tells this process's sockets from others.
            if (state != "0A" || !inodes.count(inode)) continue;
            std::size_t colon = local.rfind(':');
            // Address and port are hexadecimal: "0100007F:1F90" gives port 8080.
            if (colon != std::string::npos) return std::stoi(local.substr(colon + 1), nullptr, 16);
        }
    }
    return 0;
}

}  // namespace

RemoteDoor::RemoteDoor(const Options& options) : screen_(25, 80) {
    DoorCommand command(options.args);
    std::string dir = options.dir.string();

    // The door's end of the line, and the caller's.
    int doorIn = -1;
    int doorOut = -1;
    std::string binding;
    switch (options.link) {
        case CallerLink::SocketPair: {
            int sv[2];
            // Both ends are close-on-exec, so the door does not inherit the caller's end; holding
            // it, the door would never see a hang-up. Its own end is released again in the child.
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
            in_ = out_ = sv[0];
            doorIn = doorOut = sv[1];
            binding = "fd:" + std::to_string(sv[1]);
            break;
        }
        case CallerLink::Tcp:
            binding = "listen:127.0.0.1:0";
            break;
        case CallerLink::Pty: {
            winsize ws{};
            ws.ws_row = 25;
            ws.ws_col = 80;
            int master = -1;
            int slave = -1;
            if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
            fcntl(master, F_SETFD, FD_CLOEXEC);
            fcntl(slave, F_SETFD, FD_CLOEXEC);
            in_ = out_ = master;
            doorIn = doorOut = slave;
            binding = "stdio";
            break;
        }
        case CallerLink::Pipes: {
            int toDoor[2];
            int fromDoor[2];
            if (pipe2(toDoor, O_CLOEXEC) != 0) return;
            if (pipe2(fromDoor, O_CLOEXEC) != 0) {
                close(toDoor[0]);
                close(toDoor[1]);
                return;
            }
            doorIn = toDoor[0];
            out_ = toDoor[1];
            in_ = fromDoor[0];
            doorOut = fromDoor[1];
            binding = "stdio";
            break;
        }
    }
    bool stdio = options.link == CallerLink::Pty || options.link == CallerLink::Pipes;
    bool controlling = options.link == CallerLink::Pty && options.controllingTerminal;

    process_.pid = fork();
    if (process_.pid == 0) {
        // A new session has no controlling terminal, which TIOCSCTTY below requires, and keeps the
        // door apart from the terminal the tests run in.
        setsid();
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (stdio) {
            if (controlling) ioctl(doorIn, TIOCSCTTY, 0);
            // The copies dup2 makes lose close-on-exec, so they survive into the door while the
            // descriptors they came from close. Standard error stays the test's own.
            if (dup2(doorIn, STDIN_FILENO) < 0 || dup2(doorOut, STDOUT_FILENO) < 0) _exit(126);
        } else {
            int null = open("/dev/null", O_RDWR);
            if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0)
                _exit(126);
            if (doorIn >= 0) fcntl(doorIn, F_SETFD, 0);  // the descriptor the door inherits
        }
        unsetenv("KELBRA_CONSOLE");
        setenv("KELBRA_COM1", binding.c_str(), 1);
        ExecDoor(command, options.env);
    }
    // The test must let go of the door's ends, or the line would stay open after the door has gone
    // and ReadOnce would never see its end.
    if (doorIn >= 0) close(doorIn);
    if (doorOut >= 0 && doorOut != doorIn) close(doorOut);
    if (process_.pid < 0) return;
    if (options.link == CallerLink::Tcp) ConnectToListener(20);
    socket_ = options.link == CallerLink::SocketPair || options.link == CallerLink::Tcp;
    // A caller typing into a pipe the door has closed gets an error, not the signal.
    signal(SIGPIPE, SIG_IGN);
    // Non-blocking from here on, so Type and Paste can give up at their deadline when the line is
    // full. The connection above was still made with a blocking connect.
    for (int fd : {in_, out_})
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void RemoteDoor::ConnectToListener(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Stops early when the door ends, as nothing will listen then; `in_` stays -1 and Started()
    // gives false.
    while (LeftOf(deadline, 1) > 0 && !process_.Reaped()) {
        int port = ListeningPort(process_.pid);
        if (port == 0) {
            poll(nullptr, 0, 20);
            continue;
        }
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The caller's receive buffer is kept small, as the door keeps its send buffer: what is
        // on its way to the caller at any moment is then a few kilobytes, as on the other forms,
        // not whatever TCP's buffer tuning allows on loopback.
        int small = 4096;
        if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            in_ = out_ = fd;
            return;
        }
        if (fd >= 0) close(fd);
        poll(nullptr, 0, 20);
    }
}

RemoteDoor::~RemoteDoor() {
    process_.Kill();
    HangUp();
}

void RemoteDoor::ReadOnce(int waitMilliseconds) {
    if (in_ < 0) {
        poll(nullptr, 0, waitMilliseconds);  // nothing more to read: only the exit is left to see
        return;
    }
    pollfd p{in_, POLLIN, 0};
    if (poll(&p, 1, waitMilliseconds) <= 0) return;
    char buf[16384];
    ssize_t n = read(in_, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        // The door's side has closed (a pseudo-terminal reports EIO): the line is quiet for good.
        if (out_ == in_) out_ = -1;
        close(in_);
        in_ = -1;
        return;
    }
    // The bytes are kept as sent, while the model gets each one above 127 as a UTF-8 character, so
    // offsets into Received() count the door's bytes and not those of the screen text.
    received_.append(buf, static_cast<std::size_t>(n));
    std::string shown;
    for (int i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(buf[i]);
        if (b < 0x80)
            shown += static_cast<char>(b);
        else
            shown += Cp437Glyph(b);
    }
    screen_.Feed(shown);
}

bool RemoteDoor::WaitFor(const std::function<bool()>& done, int seconds) {
    return ReadUntil(done, seconds, [&](int wait) { ReadOnce(wait); });
}

bool RemoteDoor::WaitForText(std::string_view text, int seconds) {
    return WaitFor([&] { return screen_.Shows(text); }, seconds);
}

bool RemoteDoor::WaitForSent(std::string_view text, std::size_t from, int seconds) {
    // The whole tail is searched each time, so text split over two reads is found. Taking
    // Received().size() before typing and passing it as `from` leaves out earlier matches.
    return WaitFor([&] { return received_.find(text, from) != std::string::npos; }, seconds);
}

std::size_t RemoteDoor::Type(std::string_view keys, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::size_t sent = 0;
    while (sent < keys.size() && out_ >= 0) {
        ssize_t n = socket_ ? send(out_, keys.data() + sent, keys.size() - sent, MSG_NOSIGNAL)
                            : write(out_, keys.data() + sent, keys.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        // The deadline is looked at only when the line takes nothing, so a door that keeps reading
        // is not cut off. Nothing is read here, so the door's output waits meanwhile.
        int left = LeftOf(deadline, 50);
        if (left <= 0) break;
        pollfd p{out_, POLLOUT, 0};
        poll(&p, 1, left);
    }
    return sent;
}

std::size_t RemoteDoor::Paste(std::string_view keys, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::size_t sent = 0;
    while (sent < keys.size() && out_ >= 0) {
        int left = LeftOf(deadline, 50);
        if (left <= 0) break;
        pollfd fds[2] = {{out_, POLLOUT, 0}, {in_, POLLIN, 0}};
        // Pipes need two entries, one for each direction; a shared descriptor needs one that asks
        // for both. Once `in_` is closed, only the writing side is left.
        nfds_t n = in_ >= 0 && in_ != out_ ? 2 : 1;
        if (in_ == out_) fds[0].events |= POLLIN;
        if (poll(fds, n, left) <= 0) continue;
        if ((fds[0].revents | (n == 2 ? fds[1].revents : 0)) & (POLLIN | POLLHUP)) ReadOnce(0);
        // ReadOnce may just have found the line closed and set `out_` to -1, so it is tested again
        // before writing.
        if (out_ < 0 || !(fds[0].revents & POLLOUT)) continue;
        // Small portions let the door's echoes be read in between; otherwise the door could block
        // on its output and stop taking input.
        std::size_t chunk = std::min<std::size_t>(keys.size() - sent, 4096);
        ssize_t w = socket_ ? send(out_, keys.data() + sent, chunk, MSG_NOSIGNAL)
                            : write(out_, keys.data() + sent, chunk);
        if (w > 0) sent += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    return sent;
}

void RemoteDoor::HangUp() {
    // A shared descriptor is closed once only, since its number could be in use again by a second
    // close. Setting both to -1 makes a repeated call harmless.
    if (out_ >= 0 && out_ != in_) close(out_);
    if (in_ >= 0) close(in_);
    in_ = out_ = -1;
}

bool RemoteDoor::WaitForExit(int seconds) {
    if (!WaitFor([&] { return process_.Reaped(); }, seconds)) return false;
    // The reaped door may still have output on its way to the caller.
    WaitFor([&] { return in_ < 0; }, 2);
    return true;
}

int RemoteDoor::ExitCode() const {
    return process_.ExitCode();
}

// The wait drains the line first; only a door that outstays it is killed, and then the result is
// -1.
int RemoteDoor::Exit(int seconds) {
    return process_.ExitOrKill(WaitForExit(seconds));
}

}  // namespace kelbra
