// The real door showing a long display to a remote caller, beside `cat` of the same file over
// the same kind of connection to the same reader: a pseudo-terminal (the door on stdio), a Unix
// socket pair (fd:N) and TCP on loopback (the door connects to tcp:127.0.0.1:PORT). The display
// is the title screen made 2 MB of ANSI lines; the door sends it without a pause, and the reader
// takes bytes as fast as they come until the title's prompt, then ends the door. The figure is
// the ratio of the door's time to cat's, pair by pair.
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
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/pcboard.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDisplayBytes = 2 << 20;
constexpr std::string_view kPrompt = "Press (Enter) to continue:";

enum class Link { Pty, UnixSocket, Tcp };

fs::path ExeDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string DoorBinary() {
    if (const char* v = std::getenv("KELBRA_DOOR")) return v;
    fs::path beside = ExeDir() / "kelbra";
    if (fs::exists(beside)) return beside.string();
    return (ExeDir().parent_path() / "build" / "kelbra").string();
}

// The board: a copy of the sample with a remote caller (the sysop's record) and a 2 MB title.
struct Board {
    fs::path dir = fs::temp_directory_path() / ("kelbra-remote-bench-" + std::to_string(getpid()));
    fs::path display = dir / "kelbra1.scr";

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
        std::ofstream(dir / "pcb" / "PCBOARD.SYS", std::ios::binary)
            .write(reinterpret_cast<const char*>(sys), sizeof sys);

        // The door drives the UART itself.
        std::ifstream cnfIn(dir / "kelbra.cnf", std::ios::binary);
        std::stringstream cnf;
        cnf << cnfIn.rdbuf();
        std::string config = cnf.str();
        cnfIn.close();
        std::ofstream(dir / "kelbra.cnf", std::ios::binary)
            << "INTERRUPT" << config.substr(config.find('\r'));

        // Coloured lines of the kind an ANSI screen holds, shorter than the 255 a line may be.
        std::string row;
        for (int i = 0; i < 8; ++i)
            row += "\x1b[0;1;3" + std::to_string(1 + i % 7) + "m\xdb\xb2\xb1\xb0 tile ";
        row += "\r\n";
        std::string file;
        while (file.size() < kDisplayBytes) file += row;
        std::ofstream(display, std::ios::binary) << file;
    }
    ~Board() {
        std::error_code ec;
        fs::remove_all(dir, ec);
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

// Reads until `until` has come (or the end of the stream when it is empty); the bytes read.
std::size_t ReadAll(int fd, std::string_view until) {
    std::vector<char> buf(1 << 16);
    std::string tail;
    std::size_t total = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30'000) <= 0) return total;  // stuck: the figure shows it
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n <= 0) return total;
        total += static_cast<std::size_t>(n);
        if (until.empty()) continue;
        tail.append(buf.data(), static_cast<std::size_t>(n));
        if (tail.find(until) != std::string::npos) return total;
        if (tail.size() > until.size()) tail.erase(0, tail.size() - until.size());
    }
}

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
        binding = "tcp:127.0.0.1:" + std::to_string(c.port);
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

void Reap(pid_t pid, bool kill) {
    if (kill) ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void ShowWithCat(Link link) {
    Connection c = Make(link, false);
    pid_t pid = Spawn({"/bin/cat", TheBoard().display.string()}, c, link, false);
    close(c.other);
    benchmark::DoNotOptimize(ReadAll(c.reader, {}));
    Reap(pid, false);
    close(c.reader);
}

void ShowWithDoor(Link link) {
    Connection c = Make(link, true);
    pid_t pid = Spawn({DoorBinary(), "kelbra.cnf", "pcb"}, c, link, true);
    if (link == Link::Tcp) {
        c.reader = accept4(c.listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(c.listener);
    } else {
        close(c.other);
    }
    benchmark::DoNotOptimize(ReadAll(c.reader, kPrompt));
    Reap(pid, true);
    close(c.reader);
}

void BM_RemoteDisplay(benchmark::State& state) {
    Link link = static_cast<Link>(state.range(0));
    using Clock = std::chrono::steady_clock;
    if (!fs::exists(DoorBinary())) {
        state.SkipWithError("no door binary: build the kelbra target, or set KELBRA_DOOR");
        return;
    }
    ShowWithCat(link);  // warm-up of both
    ShowWithDoor(link);
    double catSeconds = 0;
    double doorSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ShowWithCat(link);
        auto t1 = Clock::now();
        ShowWithDoor(link);
        auto t2 = Clock::now();
        double d = std::chrono::duration<double>(t2 - t1).count();
        catSeconds += std::chrono::duration<double>(t1 - t0).count();
        doorSeconds += d;
        state.SetIterationTime(d);
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["ratio"] = catSeconds > 0 ? doorSeconds / catSeconds : 0.0;
    state.counters["floor_ms"] = catSeconds / runs * 1e3;
    state.counters["door_MB/s"] = static_cast<double>(kDisplayBytes) / (doorSeconds / runs) / 1e6;
}

}  // namespace

BENCHMARK(BM_RemoteDisplay)
    ->ArgName("link")  // 0 pseudo-terminal, 1 Unix socket, 2 TCP on loopback
    ->Arg(static_cast<int>(Link::Pty))
    ->Arg(static_cast<int>(Link::UnixSocket))
    ->Arg(static_cast<int>(Link::Tcp))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
