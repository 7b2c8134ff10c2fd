// The real door showing a long display to a remote caller, beside `cat` of the same file over
// the same kind of connection to the same reader: a pseudo-terminal (the door on stdio), a Unix
// socket pair (fd:N) and TCP on loopback (the door connects to tcp:127.0.0.1:PORT). The display
// is the title screen made 2 MB of ANSI lines; the door sends it without a pause, and the reader
// takes bytes as fast as they come until the title's prompt, then ends the door.
//
// - BM_RemoteDisplay: the door's time over cat's, taken pair by pair (cat, then the door, on the
//   same machine a moment apart); "ratio" is the median of the pairs' ratios, "door_cpu_ms" the
//   door's median CPU time.
// - BM_RemoteInstructions: the door under callgrind on a socket pair, in UART mode (0) and in
//   BIOS mode (1); "instr/byte" is the instructions the 2 MB display costs beyond a display of one
//   line, per byte sent. Instruction counts repeat exactly from run to run, so this is the figure
//   to hold a change of the output path to. Skipped when valgrind is not on the PATH. With
//   KELBRA_CALLGRIND_DIR set, the 2 MB runs' counts are kept there (uart.out, bios.out) for
//   callgrind_annotate. A door built with debug information (-DCMAKE_CXX_FLAGS=-g, the same
//   code) also gives "emulated/byte", the part of that in the emulated serial hardware's source
//   (UART, 8259, port I/O, interrupts, BIOS serial service; what the compiler inlined into the
//   driver counted there), and "floor/byte", the rest: the driver's own code, the display and
//   the local screen, what a byte would cost if the emulated hardware cost nothing.
// - BM_ListenAgainstTcp: the door waiting for its caller on listen: against the door connecting
//   to tcp:, the same 2 MB to the same reader on loopback; "ratio" and "cpu_ratio", listen: over
//   tcp: (KELBRA_LISTEN_OPTIONS adds options to the listen: binding, ",notelnet" for instance).
// - BM_Paste: 20,000 keys and an Enter pasted at the title's prompt on a socket pair, in UART mode
//   (0) and BIOS mode (1); "acted_on" is the keys echoed or rung out of the keys sent.
// - BM_RemoteManyCallers: 64 doors at once, each showing the 2 MB to its own caller on a socket
//   pair; "door_cpu_s" is the CPU seconds of the 64 doors together, "cat_cpu_s" that of 64 cats.
//
// The door is the kelbra program beside this binary (or build/kelbra), or KELBRA_DOOR; the board
// is a copy of sample/ (found from this binary, or KELBRA_SAMPLE) with the sysop as a caller at
// 14400 on COM1.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_door.h"
#include "door/pcboard.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDisplayBytes = 2 << 20;
constexpr std::string_view kPrompt = "Press (Enter) to continue:";

enum class Link { Pty, UnixSocket, Tcp, Listen };
enum class Mode { Uart, Bios };

fs::path ExeDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string DoorBinary() {
    if (const char* v = std::getenv("KELBRA_DOOR")) return v;
    fs::path beside = ExeDir() / "kelbra";
    if (fs::exists(beside)) return beside.string();
    return (ExeDir().parent_path() / "build" / "kelbra").string();
}

// The board: a copy of the sample with a remote caller (the sysop's record), and a title screen
// of the size and a serial mode that each benchmark sets (Use).
struct Board {
    fs::path dir = MakeBenchDirectory("remote-bench");
    fs::path display = dir / "kelbra1.scr";
    std::string config;  // kelbra.cnf without its first line (the serial mode)
    std::string pcbSys;  // PCBOARD.SYS with the caller, as the BBS wrote it
    std::size_t displayBytes = 0;
    Mode mode = Mode::Bios;
    bool written = false;

    Board() {
        fs::path sample = std::getenv("KELBRA_SAMPLE") ? fs::path(std::getenv("KELBRA_SAMPLE"))
                                                       : ExeDir().parent_path() / "sample";
        fs::remove_all(dir);
        fs::copy(sample, dir, fs::copy_options::recursive);

        // Line 52 of PCBOARD.DAT names the caller's port.
        std::ifstream datIn(dir / "pcb" / "PCBOARD.DAT", std::ios::binary);
        std::stringstream dat;
        std::string line;
        for (int n = 1; std::getline(datIn, line); ++n) dat << (n == 52 ? "COM1\r" : line) << "\n";
        datIn.close();
        std::ofstream(dir / "pcb" / "PCBOARD.DAT", std::ios::binary) << dat.str();

        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char logon[6];
        std::snprintf(logon, sizeof logon, "%02d:%02d", local.tm_hour, local.tm_min);
        uint8_t sys[pcbsys::kImageSize];
        std::fill(std::begin(sys), std::end(sys), ' ');
        PutFlag(sys, pcbsys::kDisplay, true);
        PutFlag(sys, pcbsys::kPrinter, false);
        PutFlag(sys, pcbsys::kPageBell, false);
        PutFlag(sys, pcbsys::kCallerAlarm, true);
        PutByte(sys, pcbsys::kGraphics, 'Y');
        PutText(sys, pcbsys::kDteSpeed, "38400");
        PutText(sys, pcbsys::kConnectSpeed, "14400");
        PutWord16(sys, pcbsys::kUserRecord, 1);
        PutText(sys, pcbsys::kFirstName, "SYSOP");
        PutWord16(sys, pcbsys::kLogonMinute, local.tm_hour * 60 + local.tm_min);
        PutWord16(sys, pcbsys::kTimeAdjust, 0);
        PutText(sys, pcbsys::kLogonTime, logon);
        PutWord16(sys, pcbsys::kTimeAllowed, 60);
        PutWord16(sys, pcbsys::kDownloadLimit, 32767);
        PutByte(sys, pcbsys::kConference, 0);
        PutWord16(sys, pcbsys::kConfAddTime, 0);
        PutWord16(sys, pcbsys::kCreditMinutes, 0);
        PutText(sys, pcbsys::kLanguage, "");
        PutText(sys, pcbsys::kFullName, "SYSOP");
        PutWord16(sys, pcbsys::kMinutesLeft, 60);
        PutWord16(sys, pcbsys::kConferenceNumber, 0);
        pcbSys.assign(reinterpret_cast<const char*>(sys), sizeof sys);

        std::ifstream cnfIn(dir / "kelbra.cnf", std::ios::binary);
        std::stringstream cnf;
        cnf << cnfIn.rdbuf();
        config = cnf.str();
        config = config.substr(config.find('\r'));
    }
    ~Board() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The door drives the UART itself (INTERRUPT) or goes through the BIOS serial service; the
    // title is coloured lines of the kind an ANSI screen holds, shorter than the 255 a line may
    // be, about `bytes` of them. PCBOARD.SYS has the caller again (a door ended in order has
    // blanked it).
    void Use(Mode m, std::size_t bytes) {
        std::ofstream(dir / "pcb" / "PCBOARD.SYS", std::ios::binary) << pcbSys;
        if (written && m == mode && bytes == displayBytes) return;
        std::ofstream(dir / "kelbra.cnf", std::ios::binary)
            << (m == Mode::Uart ? "INTERRUPT" : "BIOS") << config;
        std::string row;
        for (int i = 0; i < 8; ++i)
            row += "\x1b[0;1;3" + std::to_string(1 + i % 7) + "m\xdb\xb2\xb1\xb0 tile ";
        row += "\r\n";
        std::string file;
        while (file.size() < bytes) file += row;
        std::ofstream(display, std::ios::binary) << file;
        mode = m;
        displayBytes = bytes;
        written = true;
    }
};

Board& TheBoard() {
    static Board board;
    return board;
}

// One connection: the reader's end, and the other end for the command's side.
struct Connection {
    int reader = -1;
    int other = -1;     // the command's end (pty slave, socket); -1 when the door connects itself
    int listener = -1;  // Tcp: where the door connects
    int port = 0;
};

int Listen(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

Connection Make(Link link, bool doorConnects) {
    Connection c;
    switch (link) {
        case Link::Pty: {
            if (openpty(&c.reader, &c.other, nullptr, nullptr, nullptr) != 0) std::abort();
            termios t{};
            tcgetattr(c.other, &t);
            cfmakeraw(&t);  // cat's bytes pass as the door's do
            tcsetattr(c.other, TCSANOW, &t);
            break;
        }
        case Link::UnixSocket: {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
            c.reader = sv[0];
            c.other = sv[1];
            break;
        }
        case Link::Listen: {
            // A free port for the door to wait on: taken, then let go.
            int probe = Listen(c.port);
            if (probe < 0) std::abort();
            close(probe);
            break;
        }
        case Link::Tcp: {
            c.listener = Listen(c.port);
            if (c.listener < 0) std::abort();
            if (doorConnects) break;
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(c.port));
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
            c.other = fd;
            c.reader = accept4(c.listener, nullptr, nullptr, SOCK_CLOEXEC);
            close(c.listener);
            c.listener = -1;
            break;
        }
    }
    fcntl(c.reader, F_SETFD, FD_CLOEXEC);
    return c;
}

// What one reader has seen: the bytes, and whether the prompt has come.
struct Reading {
    std::size_t total = 0;
    std::string tail;
    bool done = false;
};

// Takes what the descriptor has; done at the end of the stream, or once `until` (when not empty)
// has come.
void ReadSome(int fd, std::string_view until, Reading& r, std::vector<char>& buf) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) {
        r.done = true;
        return;
    }
    r.total += static_cast<std::size_t>(n);
    if (until.empty()) return;
    r.tail.append(buf.data(), static_cast<std::size_t>(n));
    if (r.tail.find(until) != std::string::npos) r.done = true;
    if (r.tail.size() > until.size()) r.tail.erase(0, r.tail.size() - until.size());
}

// Reads until `until` has come (or the end of the stream when it is empty); the bytes read.
std::size_t ReadAll(int fd, std::string_view until, int timeoutMs = 30'000) {
    std::vector<char> buf(1 << 16);
    Reading r;
    while (!r.done) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;  // stuck: the figure shows it
        ReadSome(fd, until, r, buf);
    }
    return r.total;
}

// The options of a listen: binding (KELBRA_LISTEN_OPTIONS, for instance ",notelnet"): none by
// default, the form as a sysop writes it.
std::string ListenOptions() {
    const char* v = std::getenv("KELBRA_LISTEN_OPTIONS");
    return v ? v : "";
}

// Connects to the door waiting on `port` on loopback, once it listens.
int ConnectToDoor(int port, pid_t door) {
    for (int attempt = 0; attempt < 50'000; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        close(fd);
        if (waitpid(door, nullptr, WNOHANG) == door) break;
        // A short pause: the time to the door's listening counts in the figure.
        timespec pause{0, 200'000};
        nanosleep(&pause, nullptr);
    }
    std::abort();
}

// argv[0] is run as it is; the door's binding and environment are set when `door`.
pid_t Spawn(const std::vector<std::string>& argv, const Connection& c, Link link, bool door) {
    const Board& board = TheBoard();
    std::vector<char*> args;
    std::vector<std::string> copy = argv;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    setsid();
    if (chdir(board.dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDERR_FILENO);
    std::string binding;
    if (link == Link::Pty) {
        dup2(c.other, STDIN_FILENO);
        dup2(c.other, STDOUT_FILENO);
        binding = "stdio";
    } else if (door && link == Link::UnixSocket) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        binding = "fd:" + std::to_string(c.other);
    } else if (door) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        binding = (link == Link::Listen ? "listen:127.0.0.1:" : "tcp:127.0.0.1:") +
                  std::to_string(c.port) + ListenOptions();
    } else {
        dup2(null, STDIN_FILENO);
        dup2(c.other, STDOUT_FILENO);
    }
    if (door) {
        setenv("KELBRA_COM1", binding.c_str(), 1);
        unsetenv("KELBRA_CONSOLE");
        unsetenv("ZELDEBUG");
        unsetenv("CAPFILE");
    }
    execv(args[0], args.data());
    _exit(127);
}

// Waits for the child; its CPU seconds (user and system).
double Reap(pid_t pid, bool kill) {
    if (kill) ::kill(pid, SIGKILL);
    rusage ru{};
    int status = 0;
    wait4(pid, &status, 0, &ru);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

std::vector<std::string> DoorCommand() {
    return {DoorBinary(), "kelbra.cnf", "pcb"};
}

double ShowWithCat(Link link) {
    Connection c = Make(link, false);
    pid_t pid = Spawn({"/bin/cat", TheBoard().display.string()}, c, link, false);
    close(c.other);
    benchmark::DoNotOptimize(ReadAll(c.reader, {}));
    double cpu = Reap(pid, false);
    close(c.reader);
    return cpu;
}

// The door's connection: the reader's end once the door has its own.
Connection ConnectDoor(Link link, const std::vector<std::string>& command, pid_t& pid) {
    Connection c = Make(link, true);
    pid = Spawn(command, c, link, true);
    if (link == Link::Tcp) {
        c.reader = accept4(c.listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(c.listener);
    } else if (link == Link::Listen) {
        c.reader = ConnectToDoor(c.port, pid);
    } else {
        close(c.other);
    }
    return c;
}

double ShowWithDoor(Link link) {
    pid_t pid = 0;
    Connection c = ConnectDoor(link, DoorCommand(), pid);
    benchmark::DoNotOptimize(ReadAll(c.reader, kPrompt));
    double cpu = Reap(pid, true);
    close(c.reader);
    return cpu;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool HaveDoor(benchmark::State& state) {
    if (fs::exists(DoorBinary())) return true;
    state.SkipWithError("no door binary: build the kelbra target, or set KELBRA_DOOR");
    return false;
}

void BM_RemoteDisplay(benchmark::State& state) {
    Link link = static_cast<Link>(state.range(0));
    using Clock = std::chrono::steady_clock;
    if (!HaveDoor(state)) return;
    TheBoard().Use(Mode::Uart, kDisplayBytes);
    ShowWithCat(link);  // warm-up of both
    ShowWithDoor(link);
    std::vector<double> ratios;
    std::vector<double> catMs;
    std::vector<double> doorCpuMs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ShowWithCat(link);
        auto t1 = Clock::now();
        double cpu = ShowWithDoor(link);
        auto t2 = Clock::now();
        double c = std::chrono::duration<double>(t1 - t0).count();
        double d = std::chrono::duration<double>(t2 - t1).count();
        ratios.push_back(c > 0 ? d / c : 0.0);
        catMs.push_back(c * 1e3);
        doorCpuMs.push_back(cpu * 1e3);
        state.SetIterationTime(d);
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["floor_ms"] = Median(catMs);
    state.counters["door_cpu_ms"] = Median(doorCpuMs);
}

// The door waiting for its caller on listen: against the door connecting to tcp:, the same
// display to the same reader on loopback, pair by pair; "ratio" is the median of the pairs'
// ratios of time (listen: over tcp:), "cpu_ratio" that of the door's CPU time.
void BM_ListenAgainstTcp(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    if (!HaveDoor(state)) return;
    TheBoard().Use(Mode::Uart, kDisplayBytes);
    ShowWithDoor(Link::Tcp);  // warm-up of both
    ShowWithDoor(Link::Listen);
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<double> tcpMs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        double tcpCpu = ShowWithDoor(Link::Tcp);
        auto t1 = Clock::now();
        double listenCpu = ShowWithDoor(Link::Listen);
        auto t2 = Clock::now();
        double t = std::chrono::duration<double>(t1 - t0).count();
        double l = std::chrono::duration<double>(t2 - t1).count();
        ratios.push_back(t > 0 ? l / t : 0.0);
        cpuRatios.push_back(tcpCpu > 0 ? listenCpu / tcpCpu : 0.0);
        tcpMs.push_back(t * 1e3);
        state.SetIterationTime(l);
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["cpu_ratio"] = Median(cpuRatios);
    state.counters["tcp_ms"] = Median(tcpMs);
}

// A caller pastes 20,000 keys and an Enter at the title's prompt on a socket pair, reading the
// echoes as they come: every key is acted on as if typed, echoed while the answer has room and
// rung (a bell) once it is full. "acted_on" is the keys echoed or rung out of the keys sent (1:
// none lost), "ms" the time from the paste to the next prompt.
void BM_Paste(benchmark::State& state) {
    constexpr std::size_t kKeys = 20'000;
    Mode mode = static_cast<Mode>(state.range(0));
    if (!HaveDoor(state)) return;
    TheBoard().Use(mode, 1);
    const std::string paste = std::string(kKeys, 'x') + "\r";
    double actedOn = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        pid_t pid = 0;
        Connection c = ConnectDoor(Link::UnixSocket, DoorCommand(), pid);
        ReadAll(c.reader, kPrompt);
        auto start = std::chrono::steady_clock::now();
        std::string got;
        std::size_t sent = 0;
        std::vector<char> buf(1 << 16);
        const std::string_view next = "Do you need help?";
        while (got.find(next) == std::string::npos) {
            pollfd p{c.reader, static_cast<short>(POLLIN | (sent < paste.size() ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 30'000) <= 0) break;  // stuck: the figure shows it
            if (p.revents & POLLIN) {
                ssize_t n = read(c.reader, buf.data(), buf.size());
                if (n <= 0) break;
                got.append(buf.data(), static_cast<std::size_t>(n));
            }
            if ((p.revents & POLLOUT) && sent < paste.size()) {
                ssize_t n = send(c.reader, paste.data() + sent,
                                 std::min<std::size_t>(paste.size() - sent, 4096), MSG_DONTWAIT);
                if (n > 0) sent += static_cast<std::size_t>(n);
            }
        }
        ms.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e3);
        std::string echoed = got.substr(0, got.find(next));
        std::size_t acted =
            static_cast<std::size_t>(std::count(echoed.begin(), echoed.end(), 'x') +
                                     std::count(echoed.begin(), echoed.end(), '\a'));
        actedOn = static_cast<double>(acted) / static_cast<double>(kKeys);
        Reap(pid, true);
        close(c.reader);
    }
    state.counters["acted_on"] = actedOn;
    state.counters["ms"] = Median(ms);
}

// The instructions a door executed under callgrind: all of them, and those in the lines of the
// emulated serial hardware (the virtual UART and 8259, port I/O, the interrupt flag and vectors,
// the BIOS serial service), inlined code counted where its source is. The second needs the door
// built with debug information (-g, which leaves the code as it is); without it, 0.
struct Counted {
    double total = 0;
    double emulated = 0;
};

bool EmulatedSource(std::string_view file) {
    // src/platform/, or the build's view of the platform's headers (build/layers/*/platform/).
    std::size_t at = file.rfind("/platform/");
    if (at == std::string_view::npos) return false;
    std::string_view name = file.substr(at + 10);
    for (std::string_view unit :
         {"uart.", "pic.", "ports.", "interrupts.", "bioscom.", "platform.h"})
        if (name.rfind(unit, 0) == 0) return true;
    return false;
}

// Reads callgrind's output format: "fl=", "fi=" and "fe=" name the source file of the cost
// lines that follow ("(id) name" the first time, "(id)" after), a cost line is a position and
// its count, and the line after "calls=" is a call's inclusive cost, not counted here.
Counted Instructions(const fs::path& out) {
    std::ifstream in(out);
    std::string line;
    Counted c;
    std::vector<bool> emulated;  // by file id
    auto file = [&](std::string_view rest) {
        std::size_t close = rest.find(')');
        if (rest.empty() || rest[0] != '(' || close == std::string_view::npos) return false;
        std::size_t id = std::strtoul(std::string(rest.substr(1, close - 1)).c_str(), nullptr, 10);
        if (id >= emulated.size()) emulated.resize(id + 1, false);
        if (close + 1 < rest.size()) emulated[id] = EmulatedSource(rest.substr(close + 1));
        return static_cast<bool>(emulated[id]);
    };
    bool inEmulated = false;
    bool objectFile = false;  // fl= of the current function, for fn= to go back to
    bool callCost = false;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::string_view v = line;
        if (v.rfind("totals:", 0) == 0 || v.rfind("summary:", 0) == 0) {
            c.total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        } else if (v.rfind("fl=", 0) == 0) {
            inEmulated = objectFile = file(v.substr(3));
        } else if (v.rfind("fi=", 0) == 0 || v.rfind("fe=", 0) == 0) {
            inEmulated = file(v.substr(3));
        } else if (v.rfind("fn=", 0) == 0) {
            inEmulated = objectFile;
        } else if (v.rfind("cfi=", 0) == 0 || v.rfind("cfl=", 0) == 0) {
            file(v.substr(4));
        } else if (v.rfind("calls=", 0) == 0) {
            callCost = true;
        } else if (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '+' || v[0] == '-' ||
                   v[0] == '*') {
            if (callCost) {
                callCost = false;
                continue;
            }
            std::size_t space = v.find(' ');
            if (inEmulated && space != std::string_view::npos)
                c.emulated += std::strtod(line.c_str() + space + 1, nullptr);
        }
    }
    return c;
}

// One display to a caller on a socket pair, the door under callgrind. The door is ended in order
// (SIGTERM) at the prompt, so that callgrind writes its counts.
Counted CountedDisplay(const std::string& valgrind, Mode mode, std::size_t bytes,
                       std::size_t& received) {
    Board& board = TheBoard();
    board.Use(mode, bytes);
    fs::path out = board.dir / "callgrind.out";
    fs::remove(out);
    std::vector<std::string> command = {valgrind, "--tool=callgrind",
                                        "--callgrind-out-file=" + out.string()};
    for (const std::string& a : DoorCommand()) command.push_back(a);
    pid_t pid = 0;
    Connection c = ConnectDoor(Link::UnixSocket, command, pid);
    received = ReadAll(c.reader, kPrompt, 300'000);
    kill(pid, SIGTERM);
    // The door's orderly end says goodbye to the caller: read it away until the door hangs up.
    ReadAll(c.reader, {}, 60'000);
    Reap(pid, false);
    close(c.reader);
    Counted counted = Instructions(out);
    if (const char* keep = std::getenv("KELBRA_CALLGRIND_DIR"); keep && bytes > 1) {
        std::error_code ec;
        fs::copy_file(out, fs::path(keep) / (mode == Mode::Uart ? "uart.out" : "bios.out"),
                      fs::copy_options::overwrite_existing, ec);
    }
    return counted;
}


void BM_RemoteInstructions(benchmark::State& state) {
    Mode mode = static_cast<Mode>(state.range(0));
    if (!HaveDoor(state)) return;
    std::string valgrind = FindValgrind();
    if (valgrind.empty()) {
        state.SkipWithError("valgrind is not on the PATH");
        return;
    }
    double perByte = 0;
    double emulatedPerByte = 0;
    for (auto _ : state) {
        std::size_t small = 0;
        std::size_t large = 0;
        Counted base = CountedDisplay(valgrind, mode, 1, small);
        Counted full = CountedDisplay(valgrind, mode, kDisplayBytes, large);
        if (base.total <= 0 || full.total <= 0 || large <= small) {
            state.SkipWithError("callgrind gave no counts");
            return;
        }
        double bytes = static_cast<double>(large - small);
        perByte = (full.total - base.total) / bytes;
        emulatedPerByte = (full.emulated - base.emulated) / bytes;
    }
    state.counters["instr/byte"] = perByte;
    if (emulatedPerByte > 0) {
        state.counters["emulated/byte"] = emulatedPerByte;
        state.counters["floor/byte"] = perByte - emulatedPerByte;
    }
}

// 64 commands at once, each to its own reader on a socket pair; their CPU seconds together.
double ShowToMany(int callers, bool door) {
    std::vector<Connection> links(static_cast<std::size_t>(callers));
    std::vector<pid_t> pids(links.size());
    std::vector<Reading> readings(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (door) {
            links[i] = ConnectDoor(Link::UnixSocket, DoorCommand(), pids[i]);
        } else {
            links[i] = Make(Link::UnixSocket, false);
            pids[i] =
                Spawn({"/bin/cat", TheBoard().display.string()}, links[i], Link::UnixSocket, false);
            close(links[i].other);
        }
    }
    std::string_view until = door ? kPrompt : std::string_view{};
    std::vector<char> buf(1 << 16);
    std::vector<pollfd> fds(links.size());
    double cpu = 0;
    for (;;) {
        nfds_t n = 0;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (readings[i].done) continue;
            fds[n++] = pollfd{links[i].reader, POLLIN, 0};
            which.push_back(i);
        }
        if (n == 0) break;
        if (poll(fds.data(), n, 60'000) <= 0) break;  // stuck: the figure shows it
        for (nfds_t j = 0; j < n; ++j) {
            if (!fds[j].revents) continue;
            std::size_t i = which[j];
            ReadSome(links[i].reader, until, readings[i], buf);
            if (!readings[i].done) continue;
            cpu += Reap(pids[i], door);
            pids[i] = -1;
        }
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (pids[i] > 0) cpu += Reap(pids[i], true);
        close(links[i].reader);
    }
    return cpu;
}

void BM_RemoteManyCallers(benchmark::State& state) {
    const int callers = static_cast<int>(state.range(0));
    if (!HaveDoor(state)) return;
    TheBoard().Use(Mode::Uart, kDisplayBytes);
    std::vector<double> doorCpu;
    std::vector<double> catCpu;
    for (auto _ : state) {
        catCpu.push_back(ShowToMany(callers, false));
        doorCpu.push_back(ShowToMany(callers, true));
    }
    state.counters["door_cpu_s"] = Median(doorCpu);
    state.counters["cat_cpu_s"] = Median(catCpu);
}

}  // namespace

BENCHMARK(BM_RemoteDisplay)
    ->ArgName("link")  // 0 pseudo-terminal, 1 Unix socket, 2 TCP on loopback
    ->Arg(static_cast<int>(Link::Pty))
    ->Arg(static_cast<int>(Link::UnixSocket))
    ->Arg(static_cast<int>(Link::Tcp))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

BENCHMARK(BM_ListenAgainstTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

BENCHMARK(BM_Paste)
    ->ArgName("mode")  // 0 UART, 1 BIOS
    ->Arg(static_cast<int>(Mode::Uart))
    ->Arg(static_cast<int>(Mode::Bios))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_RemoteInstructions)
    ->ArgName("mode")  // 0 UART, 1 BIOS
    ->Arg(static_cast<int>(Mode::Uart))
    ->Arg(static_cast<int>(Mode::Bios))
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK(BM_RemoteManyCallers)
    ->ArgName("callers")
    ->Arg(64)
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

}  // namespace kelbra
