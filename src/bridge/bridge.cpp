// The bridge's run (bridge.h): options, the node's files, the door's process, the write-back and
// the log. Nothing from the drop file reaches a file name, a path or the door's command: the
// files have fixed names in the PCBoard directory the sysop names, and the door is started with
// execv and the words the sysop wrote after "--".
#include "bridge/bridge.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bridge/store.h"
#include "platform/endpoint.h"

namespace kelbra {

namespace {

// The door's process while it runs, for the signal handler; the signal that came before it.
volatile sig_atomic_t gDoorPid = 0;
// Nothing sets this back to 0, so it also tells RunDoor not to start a door, and TellCaller not to
// pause, after an early SIGTERM or SIGHUP.
volatile sig_atomic_t gPendingSignal = 0;

void PassSignalOn(int signal) {
    // Once: the door is ending the session already, and a second end request could only hurry it.
    if (gPendingSignal != 0) return;
    // Kept before the process number is looked at: a signal that comes while no door runs is then
    // still found by RunDoor.
    gPendingSignal = signal;
    // The test matters, as kill with process number 0 would signal the bridge's whole process
    // group.
    if (gDoorPid > 0) kill(static_cast<pid_t>(gDoorPid), signal);
}

const char kUsage[] =
    "usage: kelbra-bridge DROPFILE [--alias] [--local] [--template FILE] [--store FILE] "
    "[--log FILE] [--com BINDING] -- DOOR CONFIG PCBDIR [WORDS]";

// Opens a regular file; anything else (a directory, a FIFO, a device) is refused at once:
// opened non-blocking, a FIFO without a writer never holds the bridge.
int OpenRegular(const std::string& path, int flags, std::string& why) {
    int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = "can't open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // The open descriptor is examined, not the path, so the file checked is the file later read or
    // written even if the name changes hands in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        why = "can't read " + path + ": not a regular file";
        return -1;
    }
    return fd;
}

// True does not mean the file kept to the limit: a longer one also gives true, with more than
// limit bytes in the buffer. With a limit of 10, a file of 20 bytes comes back as all 20. The
// caller has to look at the size or, as ReadDoorOutcome does, use just the front.
bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& bytes,
                   std::string& why) {
    int fd = OpenRegular(path, O_RDONLY, why);
    if (fd < 0) return false;
    bytes.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "can't read " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        // One byte past the limit is enough to tell the file is too long.
        if (bytes.size() > limit) break;
    }
    close(fd);
    return true;
}

// Zeroes a buffer that held the drop file (and so the caller's password) before it is freed.
void Scrub(std::string& bytes) {
    // Volatile keeps the compiler from dropping these writes as useless ones to memory nobody
    // reads again.
    volatile char* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
}

// Goes on after short writes and interrupted calls. A write of nothing counts as a failure, since
// trying again could loop for ever. With size 0 it succeeds without a write.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// An empty directory gives the bare name, so a file in the current directory. A backslash at the
// end counts as a separator too: "node1" and "USERS" give "node1/USERS", while "node1/" gets no
// second slash.
std::string JoinDir(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + std::string(name);
}

// A line as the bridge writes it to standard error, the log and the caller: a control byte (C0,
// DEL, or a C1 byte 0x80 to 0x9F, which a terminal may take as ESC or as the start of a
// sequence) from a name or a path becomes '?', so that no drop file can drive the sysop's or the
// caller's terminal.
std::string Harmless(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || (u >= 127 && u <= 0x9f)) c = '?';
    }
    return out;
}

std::string Timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The log stays small: past this size it is moved to its ".old" name and started afresh.
constexpr off_t kLogLimit = 256 * 1024;

// Opens the log for appending; -1 with the reason when it is no regular file or cannot be
// opened. A name that is a FIFO, a socket or a directory is refused before it is opened, so that
// the reason says so (and a FIFO never holds the bridge).
int OpenLog(const std::string& path, std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = "can't write the log " + path + ": not a regular file";
        return -1;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0) {
        why = "can't write the log " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        why = "can't write the log " + path + ": not a regular file";
        return -1;
    }
    return fd;
}

// Checks the log once at the start: a log the bridge cannot write is said on standard error,
// once, and the call goes on without one (the log is the sysop's record, not the caller's).
void CheckLog(BridgeOptions& options) {
    std::string why;
    int fd = OpenLog(options.logFile, why);
    if (fd >= 0) {
        close(fd);
        return;
    }
    std::fprintf(stderr, "kelbra-bridge: %s; the call is not logged\n", Harmless(why).c_str());
    options.logFile.clear();
}

void Log(const BridgeOptions& options, const std::string& line) {
    if (options.logFile.empty()) return;
    struct stat st {};
    if (stat(options.logFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kLogLimit)
        std::rename(options.logFile.c_str(), (options.logFile + ".old").c_str());
    std::string why;
    int fd = OpenLog(options.logFile, why);
    if (fd < 0) return;
    std::string text = Timestamp() + " " + Harmless(line) + "\n";
    WriteAll(fd, text.data(), text.size());
    close(fd);
}

// How long a refusal's line waits for the caller's connection, and then for the caller to read
// it before the BBS takes the caller back (any key, a hang-up or an end request ends the wait).
constexpr int kTellConnectMilliseconds = 3000;
constexpr int kTellPauseMilliseconds = 10000;

// Connects to a BBS that waits for its door on a port, within the deadline; -1 when it cannot.
int ConnectWithin(const EndpointSpec& spec, int milliseconds) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string port = std::to_string(spec.port);
    if (getaddrinfo(spec.host.c_str(), port.c_str(), &hints, &list) != 0) return -1;
    int fd = -1;
    // Tries the host's addresses in turn. A failed attempt puts fd back to -1, which keeps the
    // loop going and is also the answer when the list runs out. A descriptor that is returned
    // stays non-blocking.
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // A non-blocking connect becomes writable when it fails as well as when it succeeds, so
        // SO_ERROR has to tell the two apart. errno still holds connect's result here because
        // nothing since has made a call.
        if (errno == EINPROGRESS && poll(&p, 1, milliseconds) == 1 &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            break;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    return fd;
}

// A refusal's line to the caller, when the caller's connection is known and is there to write
// to: standard output, the handle, a serial device, or the port of a BBS that waits for its
// door. Then a pause, so that the caller reads it before the BBS draws its menu.
void TellCaller(const std::string& binding, const std::string& line) {
    EndpointSpec spec;
    std::string why;
    // An empty binding means a local caller without a line, or a drop file not read yet and no
    // --com.
    if (binding.empty() || !ParseEndpoint(binding, spec, why)) return;
    int in = -1;
    int out = -1;
    // Set where this function opened the connection itself; standard output and a descriptor
    // handed over by the BBS stay open for their owner.
    bool owned = false;
    switch (spec.form) {
        case EndpointForm::Stdio:
            in = STDIN_FILENO;
            out = STDOUT_FILENO;
            break;
        case EndpointForm::Descriptor:
            in = out = spec.fd;
            break;
        case EndpointForm::Connect:
            in = out = ConnectWithin(spec, kTellConnectMilliseconds);
            owned = true;
            break;
        case EndpointForm::Device:
            in = out = open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            owned = true;
            break;
        case EndpointForm::Listen:
            return;  // no caller has come yet
    }
    // F_GETFL changes nothing and fails on a number that isn't open, for instance a handle the BBS
    // named but did not pass on.
    if (out < 0 || fcntl(out, F_GETFL) < 0) return;
    std::string text = "\r\n" + line + "\r\n";
    // The wait is bounded, so a caller whose line is stalled can't hold the bridge. A write that
    // took just part of the text still counts as told.
    pollfd writable{out, POLLOUT, 0};
    if (poll(&writable, 1, kTellConnectMilliseconds) == 1 && (writable.revents & POLLOUT) != 0 &&
        write(out, text.data(), text.size()) > 0) {
        pollfd key{in, POLLIN, 0};
        // The key is waited for but not read, so it is left in the line's input. A signal during
        // the wait ends it, because poll isn't resumed after a handler ran.
        if (gPendingSignal == 0) poll(&key, 1, kTellPauseMilliseconds);
    }
    if (owned) close(out);
}

// The sysop's error line: on standard error, in the log, and to the caller when the caller's
// connection (`binding`, as ComBinding gives it) is known; the bridge then ends with 99.
int Fail(const BridgeOptions& options, const std::string& binding, const std::string& prefix,
         const std::string& why) {
    std::string line = Harmless(prefix + why + "; the door was not started");
    std::fprintf(stderr, "kelbra-bridge: %s\n", line.c_str());
    Log(options, line);
    TellCaller(binding, "kelbra-bridge: " + line);
    return kBridgeFailed;
}

// Whether fd is the same file as the bridge's standard input or output (device and inode).
bool SameFileAsStdio(int fd) {
    // Two descriptor numbers can stand for one connection. When the BBS hands over handle 7 as a
    // duplicate of descriptor 0, the numbers differ but device and inode agree, and ComBinding
    // then answers "stdio".
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    for (int std : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat other {};
        if (fstat(std, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
            return true;
    }
    return false;
}

bool ValidPcbDir(const std::string& dir, std::string& why) {
    if (dir.empty() || dir.size() > kMaxPcbDirLength) {
        why = "the PCBoard directory \"" + dir + "\" must have 1 to " +
              std::to_string(kMaxPcbDirLength) + " characters (the door joins file names to it)";
        return false;
    }
    for (char c : dir)
        if (static_cast<unsigned char>(c) < 32) {
            why = "the PCBoard directory's name holds a control character";
            return false;
        }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        // Makes the last directory of the path, not its parents. Any failure of stat leads here,
        // so the error reported is mkdir's.
        if (mkdir(dir.c_str(), 0750) == 0) return true;
        why = "can't make the PCBoard directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "the PCBoard directory " + dir + " is not a directory";
        return false;
    }
    return true;
}

std::string CallerText(const DropFile& drop, const std::string& name) {
    return "node " + std::to_string(drop.node) + " user " + std::to_string(drop.userNumber) + " " +
           name + " (" + DropFormatName(drop.format) + ")";
}

// Writes what the door left into DOOR.SYS in place: only the bytes from line 15 on are
// rewritten.
bool WriteDoorSysBack(const std::string& path, int level, int minutesLeft, std::string& why) {
    // Reads the file afresh, since it may have changed while the door ran and the offset must fit
    // what stands there now.
    std::string bytes;
    if (!ReadWholeFile(path, kMaxDropFileSize, bytes, why)) return false;
    std::size_t start = 0;
    std::string tail;
    bool shaped = DoorSysTail(bytes, level, minutesLeft, start, tail);
    // Before the test of shaped, so the bytes are zeroed on the refusal as well.
    Scrub(bytes);
    if (!shaped) {
        why = "DOOR.SYS has fewer than 19 lines now";
        return false;
    }
    int fd = OpenRegular(path, O_WRONLY, why);
    if (fd < 0) return false;
    ssize_t put = pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(start));
    // The new numbers can be shorter than the old. When 60 minutes become 5, "3600" turns into
    // "300" and "60" into "5", and without the cut two old bytes would stay at the end.
    bool ok = put == static_cast<ssize_t>(tail.size()) &&
              ftruncate(fd, static_cast<off_t>(start + tail.size())) == 0;
    if (!ok) why = "can't write " + path + " back: " + std::strerror(errno);
    close(fd);
    return ok;
}

}  // namespace

bool ParseBridgeArgs(const std::vector<std::string>& args, BridgeOptions& options,
                     std::string& why) {
    std::size_t i = 0;
    bool dashes = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word whatever it looks like, so "--log --local" names a log file
        // "--local". It moves i onto the value, and the loop's own step then passes it.
        auto value = [&](std::string& to) {
            if (i + 1 >= args.size()) return false;
            to = args[++i];
            return true;
        };
        if (a == "--") {
            dashes = true;
            // The break skips the loop's step, so "--" is passed here and i stands on the door's
            // first word.
            ++i;
            break;
        }
        if (a == "--alias") {
            options.useAlias = true;
        } else if (a == "--local") {
            options.local = true;
        } else if (a == "--template" || a == "--store" || a == "--log" || a == "--com") {
            std::string v;
            if (!value(v)) {
                why = a + " wants a value";
                return false;
            }
            if (a == "--template") options.templateFile = v;
            if (a == "--store") options.storeFile = v;
            if (a == "--log") options.logFile = v;
            if (a == "--com") options.com = v;
        } else if (a.size() > 1 && a[0] == '-') {
            why = "unknown option " + a;
            return false;
        } else if (options.dropFile.empty()) {
            options.dropFile = a;
        } else {
            why = "one drop file only (" + a + "?)";
            return false;
        }
    }
    // Without "--" the loop ran to the end, so this range is empty and the next test refuses the
    // call.
    options.door.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    // Three words are the least that can follow "--": DOOR, CONFIG and PCBDIR.
    if (options.dropFile.empty() || !dashes || options.door.size() < 3) {
        why = kUsage;
        return false;
    }
    if (options.local && options.com) {
        why = "--local (no line) and --com (this line) exclude each other";
        return false;
    }
    return true;
}

// The sysop's --com goes before anything the drop file says. An empty answer means no line at all,
// which RunDoor and the node's files take as a local session. A negative handle must have been
// refused by HandleUsable before this is called.
std::string ComBinding(const DropFile& drop, const BridgeOptions& options) {
    if (options.com) return *options.com;
    switch (drop.reach) {
        case CallerReach::Local:
            return options.local ? "" : "stdio";
        case CallerReach::Descriptor:
            if (drop.handle >= 0 && SameFileAsStdio(drop.handle)) return "stdio";
            return "fd:" + std::to_string(drop.handle);
        case CallerReach::Stdio:
            break;
    }
    return "stdio";
}

bool HandleUsable(const DropFile& drop, std::string& why) {
    int fd = drop.handle;
    if (fd < 0) {
        why = "DOOR32.SYS line 2 (comm handle): \"" + drop.handleText +
              "\" is no descriptor number, so the BBS hands over no connection: name the "
              "caller's line with --com (for instance --com tcp:127.0.0.1:PORT for a BBS that "
              "waits for its door on a port)";
        return false;
    }
    // F_GETFL serves twice: it fails when the number isn't open, and otherwise gives the access
    // mode tested below.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        why = "DOOR32.SYS line 2 (comm handle): descriptor " + std::to_string(fd) +
              " is not open in this process (the BBS must pass it to the door)";
        return false;
    }
    // The mask is needed because the flags carry other bits, such as O_NONBLOCK. A socket passes
    // this test; one end of an ordinary pipe does not, as it goes one way.
    if ((flags & O_ACCMODE) != O_RDWR) {
        why = "DOOR32.SYS line 2 (comm handle): descriptor " + std::to_string(fd) +
              " is not open for reading and writing";
        return false;
    }
    return true;
}

// The one source of this path for both PCBOARD.DAT and ReadDoorOutcome, so the door is pointed at
// the file that is read back afterwards.
std::string NodeUsersFile(std::string_view pcbDir) {
    return JoinDir(pcbDir, "USERS");
}

// Works in two passes: all three files are first written under temporary names, then renamed. A
// full disk or a failed write in the first pass therefore leaves the node's earlier files as they
// were. A rename that fails in the second pass does not undo those already done.
bool WriteNodeFiles(const std::string& pcbDir, const PcbSysImage& sys, const UserRecord& user,
                    const std::string& pcbDat, std::string& why) {
    struct Part {
        const char* name;
        const void* data;
        std::size_t size;
        std::string temp;
    };
    Part parts[] = {{"PCBOARD.SYS", sys.data(), sys.size(), ""},
                    {"USERS", user.data(), user.size(), ""},
                    {"PCBOARD.DAT", pcbDat.data(), pcbDat.size(), ""}};
    bool ok = true;
    for (Part& p : parts) {
        // Made in the target directory itself, since a rename can't cross file systems.
        std::string temp = JoinDir(pcbDir, ".bridge-XXXXXX");
        int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            why = "can't make a file in " + pcbDir + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        // Noted before anything is written, so that the second pass finds and removes the file if
        // writing fails. An empty name there means no file was made.
        p.temp = temp;
        // mkostemp makes the file for its owner alone; fchmod opens it to the group whatever the
        // umask is.
        bool written = fchmod(fd, 0640) == 0 && WriteAll(fd, p.data, p.size);
        // Saved because close can overwrite errno. An error that close itself reports counts just
        // when the writing went well, so the first cause is the one told.
        int error = errno;
        if (close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written) {
            why = "can't write " + JoinDir(pcbDir, p.name) + ": " + std::strerror(error);
            ok = false;
            break;
        }
    }
    for (Part& p : parts) {
        if (p.temp.empty()) continue;
        // Once one rename fails, ok is false, and this file's temporary and those after it are
        // removed.
        if (ok && std::rename(p.temp.c_str(), JoinDir(pcbDir, p.name).c_str()) != 0) {
            why = "can't put " + JoinDir(pcbDir, p.name) + " in place: " + std::strerror(errno);
            ok = false;
        }
        if (!ok) unlink(p.temp.c_str());
    }
    return ok;
}

bool DoorSysTail(std::string_view bytes, int level, int minutesLeft, std::size_t& start,
                 std::string& tail) {
    // The lines with their own ends, as they stand.
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t nl = bytes.find('\n', at);
        std::size_t stop = nl == std::string_view::npos ? bytes.size() : nl + 1;
        lines.push_back(bytes.substr(at, stop - at));
        at = stop;
    }
    if (lines.size() < 19) return false;
    start = 0;
    for (std::size_t i = 0; i < 14; ++i) start += lines[i].size();
    tail.clear();
    for (std::size_t i = 14; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Splits the line into its text and its ending. The ending, which may be CR LF, LF or
        // nothing, goes back as it was.
        std::size_t body = line.size();
        while (body > 0 && (line[body - 1] == '\n' || line[body - 1] == '\r')) --body;
        std::string_view end = line.substr(body);
        if (i + 1 == 15) {
            tail += std::to_string(level);
        } else if (i + 1 == 18) {
            tail += std::to_string(minutesLeft * 60);
        } else if (i + 1 == 19) {
            tail += std::to_string(minutesLeft);
        } else {
            tail.append(line.substr(0, body));
        }
        tail.append(end);
    }
    return true;
}

CallMinutes MinutesOfCall(int dropMinutesLeft, bool callerGone, bool haveMinutesLeft,
                          int doorMinutesLeft, int logonMinute, int endMinute) {
    constexpr int kMinutesPerDay = 1440;
    // The remainder of a negative number is negative in C++, hence the second step. Logon at
    // minute 1430 and end at minute 10 give -1420, then 20. A call of a full day or more would
    // wrap round.
    int online = ((endMinute - logonMinute) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
    CallMinutes m;
    if (!callerGone && haveMinutesLeft) {
        m.used = online;
        m.left = std::max(0, doorMinutesLeft);
    } else {
        // Used when the door left no figure or the caller is gone: the clock decides. With 30
        // minutes in the drop file and a call from minute 600 to 610, 11 are used, the one begun
        // included, and 20 are left.
        m.used = online + 1;
        m.left = std::max(0, dropMinutesLeft - online);
    }
    return m;
}

// A file that is missing or too short is no error here: its part of the outcome stays as
// DoorOutcome starts it, and the reason is dropped.
DoorOutcome ReadDoorOutcome(const std::string& pcbDir) {
    DoorOutcome out;
    std::string bytes;
    std::string why;
    if (ReadWholeFile(NodeUsersFile(pcbDir), users::kRecordSize, bytes, why) &&
        bytes.size() >= static_cast<std::size_t>(users::kRecordSize)) {
        std::memcpy(out.record.data(), bytes.data(), users::kRecordSize);
        out.haveRecord = true;
    }
    if (ReadWholeFile(JoinDir(pcbDir, "PCBOARD.SYS"), pcbsys::kImageSize, bytes, why) &&
        bytes.size() >= static_cast<std::size_t>(pcbsys::kFullName.offset + 1)) {
        PcbSysImage image;
        // Spaces stand in for whatever a short file lacks, so a cut-off image reads as blank and
        // not as leftover memory.
        image.fill(' ');
        std::memcpy(image.data(), bytes.data(), std::min(bytes.size(), image.size()));
        // A blank first character in the full name is how this code recognises a caller who is
        // gone; the minutes are then not taken from the image.
        out.callerGone = image[pcbsys::kFullName] <= ' ';
        // Both bytes of the number must have come from the file, not from the spaces filled in
        // above.
        if (!out.callerGone && bytes.size() >= static_cast<std::size_t>(pcbsys::kMinutesLeft + 2)) {
            out.haveMinutesLeft = true;
            out.minutesLeft = GetInt16(image.data(), pcbsys::kMinutesLeft);
        }
    }
    return out;
}

// Gives the door's own exit code, or kBridgeFailed with the reason in why. A door may exit with
// that same number, so the caller clears why first and tells the two apart by it. argv must not be
// empty.
int RunDoor(const std::vector<std::string>& argv, const std::string& com, std::string& why) {
    // execv wants writable character pointers. They point into this copy, so words must stay
    // unchanged until the exec.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);

    // The door's start is told through a pipe that closes on exec: a word on it is the errno of
    // an execv that failed.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        why = std::string("can't start the door: ") + std::strerror(errno);
        return kBridgeFailed;
    }
    sigset_t passed;
    sigset_t before;
    sigemptyset(&passed);
    sigaddset(&passed, SIGTERM);
    sigaddset(&passed, SIGHUP);
    // Held back from here until gDoorPid is set. Otherwise a signal between the test below and the
    // fork's return would be noted but reach no door.
    sigprocmask(SIG_BLOCK, &passed, &before);
    if (gPendingSignal != 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        close(report[0]);
        close(report[1]);
        why = "a signal came before the door started";
        return kBridgeFailed;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across an exec, so SIGINT and SIGPIPE would reach the
        // door switched off. The bridge's handler must also be gone before the mask is lifted in
        // the child.
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        // The mask too is kept across an exec; left as it is, the door would not receive SIGTERM
        // or SIGHUP.
        sigprocmask(SIG_SETMASK, &before, nullptr);
        // Removed, not just left alone, so that a value in the bridge's own environment can't give
        // a local session a line.
        if (com.empty())
            unsetenv("KELBRA_COM1");
        else
            setenv("KELBRA_COM1", com.c_str(), 1);
        execv(args[0], args.data());
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        // _exit, because exit would flush copies of the bridge's output buffers and run its exit
        // handlers a second time.
        _exit(127);
    }
    if (pid < 0) {
        int error = errno;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        close(report[0]);
        close(report[1]);
        why = std::string("can't start the door: ") + std::strerror(error);
        return kBridgeFailed;
    }
    // Set while the signals are still held back: one that came meanwhile is delivered by the next
    // line and goes straight to the door.
    gDoorPid = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // The bridge's own copy of the writing end would keep the read below from ever seeing the end
    // of the pipe.
    close(report[1]);
    int execError = 0;
    ssize_t got;
    do {
        // Waits until the exec has happened, which closes the pipe and gives 0 bytes, or has
        // failed, which gives one errno.
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    // The handlers are set without SA_RESTART, so a signal passed on to the door interrupts this
    // wait, which then has to be taken up again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            status = -1;
            break;
        }
    // Once the door has been waited for, its number can go to another process, which a late signal
    // must not hit.
    gDoorPid = 0;
    if (got == static_cast<ssize_t>(sizeof execError)) {
        why = "can't run " + argv[0] + ": " + std::strerror(execError);
        return kBridgeFailed;
    }
    if (status != -1 && WIFEXITED(status)) return WEXITSTATUS(status);
    why = status != -1 && WIFSIGNALED(status)
              ? "the door was ended by signal " + std::to_string(WTERMSIG(status))
              : "the door's end was not seen";
    return kBridgeFailed;
}

// Works out the minute of the day at which the door's session ended, from the minutes it added to
// the record. before must be the record the door was given, after the one it left. -1 means the
// records give no usable answer, and RunBridge then takes the clock.
int DoorEndMinute(const UserRecord& before, const UserRecord& after, const CallTime& at) {
    std::string_view beforeDate = FieldText(before.data(), users::kLastDateOn);
    std::string_view afterDate = FieldText(after.data(), users::kLastDateOn);
    // With another date in the record the day's count began again at 0, so nothing is taken off.
    int base = beforeDate == afterDate ? GetInt16(before.data(), users::kMinutesToday) : 0;
    int todaysPart = GetInt16(after.data(), users::kMinutesToday) - base;
    char started[16];
    std::snprintf(started, sizeof started, "%02d%02d%02d", at.year % 100, at.month % 100,
                  at.day % 100);
    // Over midnight only the minutes of the new day are added, the one begun included.
    bool overMidnight = afterDate != std::string_view(started);
    // A start at 20:00 is minute 1200; 15 minutes before and 26 after make 11, so the end is 1210.
    // After a start at 23:50, a record of the next day with 21 minutes gives 20, twenty past
    // midnight.
    int end = overMidnight ? todaysPart - 1 : at.hour * 60 + at.minute + todaysPart - 1;
    if (todaysPart < 1 || end >= 24 * 60) return -1;
    return end;
}

namespace {

// Local time from 0 to 1439, the same scale as the logon minute it is set against in
// MinutesOfCall.
int MinuteOfDayNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_hour * 60 + tm.tm_min;
}

}  // namespace

void InstallBridgeSignals() {
    struct sigaction pass {};
    pass.sa_handler = PassSignalOn;
    sigemptyset(&pass.sa_mask);
    sigaction(SIGTERM, &pass, nullptr);
    sigaction(SIGHUP, &pass, nullptr);
    // Ctrl-C at the console is the door's to ignore; the bridge must not leave it behind.
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Only now that the handler is there may an end request arrive: one the BBS sent while it
    // still held it blocked (the mask is inherited) is taken here, before the door is started.
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &ends, nullptr);
}

int RunBridge(const std::vector<std::string>& args, const CallTime& at) {
    InstallBridgeSignals();
    BridgeOptions options;
    std::string why;
    if (!ParseBridgeArgs(args, options, why)) {
        std::fprintf(stderr, "kelbra-bridge: %s\n", Harmless(why).c_str());
        return kBridgeFailed;
    }
    CheckLog(options);

    // Where a refusal's line reaches the caller: the sysop's binding until the drop file says.
    std::string line = options.com.value_or("");
    std::string bytes;
    if (!ReadWholeFile(options.dropFile, kMaxDropFileSize, bytes, why))
        return Fail(options, line, "", why);
    DropReadResult read = ReadDropFile(bytes);
    Scrub(bytes);
    if (!read.ok) {
        // A file refused for a later line still said where the caller is: the refusal goes there.
        if (!options.com && read.reachRead &&
            (read.drop.reach != CallerReach::Descriptor || HandleUsable(read.drop, why)))
            line = ComBinding(read.drop, options);
        return Fail(options, line, options.dropFile + ": ", read.error);
    }
    const DropFile& drop = read.drop;
    std::string node = "node " + std::to_string(drop.node) + ": ";
    // Checked before the bridge opens anything, so that no file of its own can take the number.
    if (drop.reach == CallerReach::Descriptor && !options.com && !HandleUsable(drop, why))
        return Fail(options, line, node, why);
    std::string com = ComBinding(drop, options);
    line = com;

    std::string name;
    if (!CallerName(drop, options.useAlias, name, why)) return Fail(options, line, node, why);
    CallerNames names{name, OtherCallerName(drop, options.useAlias, name)};
    const std::string& pcbDir = options.PcbDir();
    if (!ValidPcbDir(pcbDir, why)) return Fail(options, line, node, why);
    std::string templ;
    if (!ReadWholeFile(options.templateFile, kMaxTemplateSize, templ, why))
        return Fail(options, line, node, why);
    PcbDatResult dat = MakeNodePcbDat(templ, drop.node, NodeUsersFile(pcbDir), !com.empty());
    if (!dat.ok) return Fail(options, line, node, options.templateFile + ": " + dat.error);

    int store = -1;
    if (!OpenUserStore(options.storeFile, store, why)) return Fail(options, line, node, why);
    // The name is given out under the store's names lock, and the caller's slot claimed for it
    // before the lock is given back, so that no two users ever play under one name.
    if (!LockStoreNames(store, why)) {
        close(store);
        return Fail(options, line, node, why);
    }
    std::vector<std::string> notes;
    // A user the store knows plays under the name of the slot, whichever of the user's names
    // this drop file gives: one board user is one player in either drop file.
    StoredUser stored = LoadStoredUser(store, drop.userNumber, names);
    uint64_t knownAs = 0;
    if (stored.found) {
        if (stored.name != name)
            notes.push_back("plays as " + stored.name + ", the name of the user's earlier calls");
        name = stored.name;
        knownAs = stored.knownAs;
        // A slot of an older bridge learns the user's other name now.
        for (const std::string* n : {&names.first, &names.other})
            if (knownAs == 0 && !n->empty() && *n != name &&
                NameMadeUnique(*n, drop.userNumber) != name)
                knownAs = NameKey(*n);
    } else {
        if (long holder = NameHeldByAnother(store, drop.userNumber, name); holder != 0) {
            std::string unique = NameMadeUnique(name, drop.userNumber);
            if (long other = NameHeldByAnother(store, drop.userNumber, unique); other != 0) {
                UnlockStoreNames(store);
                close(store);
                return Fail(options, line, node,
                            "the name " + name + " is user " + std::to_string(holder) + "'s, and " +
                                unique + " is user " + std::to_string(other) +
                                "'s: the user plays under another name or not at all");
            }
            notes.push_back("the name " + name + " is user " + std::to_string(holder) +
                            "'s: this user plays as " + unique);
            name = unique;
        }
        if (!names.other.empty()) knownAs = NameKey(names.other);
    }
    std::string caller = CallerText(drop, name);
    for (const std::string& note : drop.notes) Log(options, caller + ": " + note);
    for (const std::string& note : notes) Log(options, caller + ": " + note);
    if (!stored.otherName.empty())
        Log(options,
            caller + ": the stored record was " + stored.otherName + "'s; a new record is made");
    UserRecord user = MakeCallerUser(drop, name, stored.found ? stored.record.data() : nullptr, at);
    bool claimed = SaveStoredUser(store, drop.userNumber, name, knownAs, user, why);
    UnlockStoreNames(store);
    if (!claimed) {
        close(store);
        return Fail(options, line, node, why);
    }
    PcbSysImage sys = MakeCallerPcbSys(drop, name, at, !com.empty());
    if (!WriteNodeFiles(pcbDir, sys, user, dat.text, why)) {
        close(store);
        return Fail(options, line, node, why);
    }

    why.clear();
    int code = RunDoor(options.door, com, why);
    std::string ending = "door exit " + std::to_string(code);
    if (code == kBridgeFailed && !why.empty()) ending += " (" + why + ")";

    DoorOutcome outcome = ReadDoorOutcome(pcbDir);
    int endMinute = -1;
    if (outcome.callerGone && outcome.haveRecord)
        endMinute = DoorEndMinute(user, outcome.record, at);
    if (endMinute < 0) endMinute = MinuteOfDayNow();
    CallMinutes minutes =
        MinutesOfCall(drop.minutesLeft, outcome.callerGone, outcome.haveMinutesLeft,
                      outcome.minutesLeft, at.hour * 60 + at.minute, endMinute);
    bool lockedOut = outcome.haveRecord &&
                     GetByte(outcome.record.data(), users::kSecurityLevel) == 0 &&
                     drop.securityLevel > 0;
    std::string logLine = caller + ": " + ending + ", " + std::to_string(minutes.used) +
                          " min used, " + std::to_string(minutes.left) + " min left";
    if (outcome.callerGone)
        logLine += minutes.left == 0 ? ", ended at the time limit (no minutes left)"
                                     : ", caller gone (lost carrier or forced off)";
    if (outcome.haveRecord) {
        if (!SaveStoredUser(store, drop.userNumber, name, knownAs, outcome.record, why))
            logLine += ", record not kept: " + why;
    } else {
        logLine += ", the door left no USERS record";
    }
    close(store);
    if (drop.format == DropFormat::DoorSys) {
        int level = lockedOut ? 0 : drop.securityLevel;
        bool written = WriteDoorSysBack(options.dropFile, level, minutes.left, why);
        if (lockedOut)
            logLine += written ? ", LOCKED OUT by the door (security level 0): DOOR.SYS line 15 "
                                 "written back as 0 for the BBS to read back"
                               : ", LOCKED OUT by the door (security level 0): set it on the BBS";
        logLine += written ? ", DOOR.SYS written back" : ", DOOR.SYS not written back: " + why;
    } else if (lockedOut) {
        logLine +=
            ", LOCKED OUT by the door (security level 0): DOOR32.SYS cannot carry it, set "
            "it on the BBS";
    }
    Log(options, logLine);
    return code;
}

}  // namespace kelbra
