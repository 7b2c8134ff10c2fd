// Binding a COM port to its host connection from the environment: reading the variable's form,
// opening or connecting what it names, and saying plainly why a binding cannot be used. The
// line itself (bytes, carrier, DTR) is line.cpp's.
#include "platform/endpoint.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/platform.h"
#include "platform/signals.h"

namespace kelbra {

namespace {

constexpr std::string_view kForms =
    "stdio, fd:N, tcp:HOST:PORT, listen:[HOST:]PORT or a serial device";
constexpr std::string_view kOptions = "telnet, notelnet, utf8";
constexpr char kListenHost[] = "127.0.0.1";
// How much of a value a message repeats.
constexpr std::size_t kValueShown = 60;

bool StartsWithWord(std::string_view value, std::string_view word) {
    if (value.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

// A decimal number of at most `digits` digits and at most `max`; false for anything else.
bool ReadNumber(std::string_view text, int digits, long max, long& value) {
    if (text.empty() || text.size() > static_cast<std::size_t>(digits)) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

// "HOST:PORT", "[V6]:PORT", or "PORT" when the host may be left out.
bool ReadHostPort(std::string_view text, bool hostOptional, bool portZeroAllowed, std::string& host,
                  uint16_t& port, std::string& why) {
    std::string_view hostText;
    std::string_view portText = text;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            why = "the bracket around the address is not closed";
            return false;
        }
        hostText = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (rest.empty() || rest.front() != ':') {
            why = "the port is missing: [ADDRESS]:PORT";
            return false;
        }
        portText = rest.substr(1);
    } else if (std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        hostText = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (hostText.find(':') != std::string_view::npos) {
            why = "an IPv6 address is written in brackets, as [::1]:PORT";
            return false;
        }
    } else if (!hostOptional) {
        why = "HOST:PORT expected";
        return false;
    }
    if (portText.size() != text.size() && hostText.empty()) {
        why = "the host is empty";
        return false;
    }
    long value = 0;
    if (!ReadNumber(portText, 5, 65535, value) || (value == 0 && !portZeroAllowed)) {
        why = "the port is not a number from 1 to 65535";
        return false;
    }
    host = std::string(hostText);
    port = static_cast<uint16_t>(value);
    return true;
}

std::string Named(std::string_view variable, std::string_view value, std::string_view why) {
    std::string s(variable);
    s += '=';
    s += value.substr(0, kValueShown);
    s += ": ";
    s += why;
    return s;
}

LineBindResult Unusable(std::string_view variable, std::string_view value, std::string_view why) {
    return {LineBinding::Unusable, Named(variable, value, why)};
}

LineBindResult Bound() {
    return {LineBinding::Bound, {}};
}

// A binding whose wait for its peer was ended by SIGTERM or SIGHUP: a line that has already lost
// its carrier, so the session ends as it does for a lost caller.
LineBindResult BoundWithoutCarrier(Platform& p) {
    CallerLine& line = LineToChange(p);
    const uint32_t changes = line.changes + 1;  // the line's changes count on, as on a rebinding
    line = CallerLine{};
    line.changes = changes;
    line.kind = LineKind::Stream;
    line.connected = false;
    line.host.usable = false;
    return Bound();
}

std::string ErrorText(int error) {
    std::string s = std::strerror(error);
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

// Waits in idle steps until fd reports one of `events` (or an error); false when the door was
// asked to end first.
bool AwaitDescriptor(Platform& p, IdleSourceKind kind, int fd, short events) {
    int slot = AddIdleSource(p, kind, fd, events);
    if (slot < 0) {
        // No room in the idle list: the wait still ends on SIGTERM, since poll is never restarted.
        pollfd pfd{fd, events, 0};
        while (!EndRequested(p))
            if (poll(&pfd, 1, p.idle.pollMilliseconds) > 0) return true;
        return false;
    }
    bool ready = false;
    while (!ready && !EndRequested(p)) {
        PlatformIdle(p);
        ready = (IdleSourceEvents(p, slot) & (events | POLLERR | POLLHUP)) != 0;
    }
    RemoveIdleSource(p, slot);
    return ready;
}

// Whether the file is the one on standard input or output (device and inode): a caller there is
// on the door's standard input and output, whatever form named the line.
bool SameFileAsStdio(const struct stat& st) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat std {};
        if (fstat(fd, &std) == 0 && std.st_dev == st.st_dev && std.st_ino == st.st_ino) return true;
    }
    return false;
}

bool DescriptorIsStdio(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && SameFileAsStdio(st);
}

bool PathIsStdio(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && SameFileAsStdio(st);
}

// A tty whose modem lines can be read is a modem, whatever form brought it.
LineKind KindOf(int fd) {
    int status = 0;
    return isatty(fd) && ioctl(fd, TIOCMGET, &status) == 0 ? LineKind::Modem : LineKind::Stream;
}

struct AddressList {
    addrinfo* list = nullptr;
    ~AddressList() {
        if (list) freeaddrinfo(list);
    }
};

// Resolves host and port; an error text when it cannot.
bool Resolve(const EndpointSpec& spec, bool passive, AddressList& out, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    std::string portText = std::to_string(spec.port);
    int r = getaddrinfo(spec.host.c_str(), portText.c_str(), &hints, &out.list);
    if (r != 0) {
        why = "can't find host " + spec.host.substr(0, kValueShown) + " (" + gai_strerror(r) + ")";
        return false;
    }
    return true;
}

LineBindResult BindStdio(Platform& p, std::string_view variable, std::string_view value) {
    if (p.stdioOwner != StdioOwner::Caller)
        return Unusable(variable, value, "standard input and output are the sysop's terminal");
    int in = fcntl(STDIN_FILENO, F_GETFL);
    int out = fcntl(STDOUT_FILENO, F_GETFL);
    if (in < 0 || (in & O_ACCMODE) == O_WRONLY)
        return Unusable(variable, value, "standard input is not open for reading");
    if (out < 0 || (out & O_ACCMODE) == O_RDONLY)
        return Unusable(variable, value, "standard output is not open for writing");
    BindHostLine(p, KindOf(STDIN_FILENO), STDIN_FILENO, STDOUT_FILENO, false);
    return Bound();
}

LineBindResult BindDescriptor(Platform& p, int fd, std::string_view variable,
                              std::string_view value) {
    int flags = fcntl(fd, F_GETFL);
    std::string n = std::to_string(fd);
    if (flags < 0) return Unusable(variable, value, "descriptor " + n + " is not open");
    if ((flags & O_ACCMODE) != O_RDWR)
        return Unusable(variable, value,
                        "descriptor " + n + " is not open for reading and writing");
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (type != SOCK_STREAM ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            return Unusable(variable, value,
                            "descriptor " + n + " is not a connected stream socket");
    }
    // The caller on the door's own standard input or output: those are the caller's, never the
    // sysop's terminal (StdioOwnerFor has seen to it).
    if (DescriptorIsStdio(fd) && p.stdioOwner != StdioOwner::Caller)
        return Unusable(variable, value,
                        "descriptor " + n + " is standard input or output, the sysop's terminal");
    // The caller's connection is not for the door's children (the sysop's shell); standard
    // input, output and error stay open as the BBS gave them.
    bool standard = fd <= STDERR_FILENO;
    if (!standard) fcntl(fd, F_SETFD, FD_CLOEXEC);
    BindHostLine(p, KindOf(fd), fd, fd, !standard);
    return Bound();
}

LineBindResult BindConnect(Platform& p, const EndpointSpec& spec, std::string_view variable,
                           std::string_view value) {
    AddressList addresses;
    std::string why;
    if (!Resolve(spec, false, addresses, why)) return Unusable(variable, value, why);
    int error = ECONNREFUSED;
    for (addrinfo* a = addresses.list; a; a = a->ai_next) {
        int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            if (!AwaitDescriptor(p, IdleSourceKind::Caller, fd, POLLOUT)) {
                close(fd);
                return BoundWithoutCarrier(p);
            }
            socklen_t length = sizeof error;
            r = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
        } else if (r != 0) {
            error = errno;
        }
        if (r == 0) {
            BindHostLine(p, LineKind::Stream, fd, fd, true);
            return Bound();
        }
        close(fd);
    }
    return Unusable(variable, value, "can't connect: " + ErrorText(error));
}

LineBindResult BindListen(Platform& p, const EndpointSpec& spec, std::string_view variable,
                          std::string_view value) {
    AddressList addresses;
    std::string why;
    if (!Resolve(spec, true, addresses, why)) return Unusable(variable, value, why);
    int listener = -1;
    int error = 0;
    for (addrinfo* a = addresses.list; a && listener < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (!error) error = errno;
            continue;
        }
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) {
            listener = fd;
        } else {
            if (!error) error = errno;
            close(fd);
        }
    }
    if (listener < 0) {
        std::string port = std::to_string(spec.port);
        if (error == EADDRINUSE)
            return Unusable(variable, value, "port " + port + " is already in use");
        return Unusable(variable, value, "can't listen on port " + port + ": " + ErrorText(error));
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    int listenPort = spec.port;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&local), &localLength) == 0)
        listenPort =
            ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    // One caller: the first connection is the line, and the port is closed behind it.
    int caller = -1;
    while (caller < 0) {
        if (!AwaitDescriptor(p, IdleSourceKind::Listener, listener, POLLIN)) break;
        caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
            errno != ECONNABORTED) {
            int failure = errno;
            close(listener);
            return Unusable(variable, value, "can't take the caller: " + ErrorText(failure));
        }
    }
    close(listener);
    if (caller < 0) {
        BoundWithoutCarrier(p);
    } else {
        BindHostLine(p, LineKind::Stream, caller, caller, true);
    }
    LineToChange(p).host.listenPort = listenPort;
    return Bound();
}

LineBindResult BindDevice(Platform& p, const std::string& path, std::string_view variable,
                          std::string_view value) {
    // Non-blocking, so that the open never waits for DCD; no controlling terminal, so that a
    // hang-up on the device is the line's carrier, not a signal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT || error == ENODEV || error == ENXIO)
            return Unusable(variable, value, "no such device");
        return Unusable(variable, value, "can't open the device: " + ErrorText(error));
    }
    if (!isatty(fd)) {
        close(fd);
        return Unusable(variable, value, "not a serial device");
    }
    if (DescriptorIsStdio(fd) && p.stdioOwner != StdioOwner::Caller) {
        close(fd);
        return Unusable(variable, value,
                        "the device is standard input or output, the sysop's terminal");
    }
    BindHostLine(p, LineKind::Modem, fd, fd, true);
    return Bound();
}

bool ParseForm(std::string_view value, EndpointSpec& spec, std::string& why) {
    if (value.size() == 5 && StartsWithWord(value, "stdio")) {
        spec.form = EndpointForm::Stdio;
        return true;
    }
    if (StartsWithWord(value, "fd:")) {
        long n = 0;
        if (!ReadNumber(value.substr(3), 10, INT_MAX, n)) {
            why = "fd: wants a descriptor number";
            return false;
        }
        spec.form = EndpointForm::Descriptor;
        spec.fd = static_cast<int>(n);
        return true;
    }
    if (StartsWithWord(value, "tcp:")) {
        spec.form = EndpointForm::Connect;
        return ReadHostPort(value.substr(4), false, false, spec.host, spec.port, why);
    }
    if (StartsWithWord(value, "listen:")) {
        spec.form = EndpointForm::Listen;
        if (!ReadHostPort(value.substr(7), true, true, spec.host, spec.port, why)) return false;
        if (spec.host.empty()) spec.host = kListenHost;
        return true;
    }
    if (!value.empty() && value[0] == '/') {
        spec.form = EndpointForm::Device;
        spec.path = std::string(value);
        return true;
    }
    why = "not a binding (";
    why += kForms;
    why += ")";
    return false;
}

// The options after the form: ",telnet,utf8" and so on.
bool ParseOptions(std::string_view options, EndpointSpec& spec, std::string& why) {
    while (!options.empty()) {
        options.remove_prefix(1);  // the comma
        std::size_t comma = options.find(',');
        std::string_view word = options.substr(0, comma);
        options = comma == std::string_view::npos ? std::string_view() : options.substr(comma);
        bool known = true;
        if (word.size() == 6 && StartsWithWord(word, "telnet"))
            spec.telnet = true;
        else if (word.size() == 8 && StartsWithWord(word, "notelnet"))
            spec.telnet = false;
        else if (word.size() == 4 && StartsWithWord(word, "utf8"))
            spec.utf8 = true;
        else
            known = false;
        if (!known) {
            why = "unknown option \"";
            why += word.substr(0, kValueShown);
            why += "\" (";
            why += kOptions;
            why += ")";
            return false;
        }
    }
    return true;
}

LineBindResult BindForm(Platform& p, const EndpointSpec& spec, std::string_view variable,
                        std::string_view value) {
    switch (spec.form) {
        case EndpointForm::Stdio:
            return BindStdio(p, variable, value);
        case EndpointForm::Descriptor:
            return BindDescriptor(p, spec.fd, variable, value);
        case EndpointForm::Connect:
            return BindConnect(p, spec, variable, value);
        case EndpointForm::Listen:
            return BindListen(p, spec, variable, value);
        case EndpointForm::Device:
            return BindDevice(p, spec.path, variable, value);
    }
    return Unusable(variable, value, "not a binding");
}

}  // namespace

std::string LineVariable(int port) {
    return "KELBRA_COM" + std::to_string(port);
}

bool ParseEndpoint(std::string_view value, EndpointSpec& spec, std::string& why) {
    spec = EndpointSpec{};
    std::size_t comma = value.find(',');
    std::string_view form = value.substr(0, comma);
    if (!ParseForm(form, spec, why)) return false;
    // A caller who connects to the door's own port is a telnet client unless told otherwise.
    spec.telnet = spec.form == EndpointForm::Listen;
    return comma == std::string_view::npos || ParseOptions(value.substr(comma), spec, why);
}

LineBindResult BindEndpoint(Platform& p, const EndpointSpec& spec, std::string_view variable,
                            std::string_view value) {
    LineBindResult bound = BindForm(p, spec, variable, value);
    if (bound.status == LineBinding::Bound) SetLineProtocols(p, spec.telnet, spec.utf8);
    return bound;
}

LineBindResult BindLineFromEnvironment(Platform& p, int port) {
    if (port < 1 || port > 8)
        return {LineBinding::Unusable, "COM" + std::to_string(port) + " is not a port (1 to 8)"};
    std::string variable = LineVariable(port);
    std::optional<std::string> value = GetEnv(p, variable);
    if (!value || value->empty()) {
        std::string message = "COM" + std::to_string(port) + " has no binding: set " + variable;
        message += " to ";
        message += kForms;
        return {LineBinding::NotBound, message};
    }
    EndpointSpec spec;
    std::string why;
    if (!ParseEndpoint(*value, spec, why)) return Unusable(variable, *value, why);
    return BindEndpoint(p, spec, variable, *value);
}

StdioOwner StdioOwnerFor(Platform& p, const std::vector<std::string>& args) {
    if (args.size() < 2 || args.back() == "LOCAL") return StdioOwner::SysopTerminal;
    for (int port = 1; port <= 8; ++port) {
        std::optional<std::string> value = GetEnv(p, LineVariable(port));
        EndpointSpec spec;
        std::string why;
        if (!value || !ParseEndpoint(*value, spec, why)) continue;
        // A descriptor or device that is standard input or output brings the caller there too
        // (a BBS that names its node's terminal by its handle): the sysop's screen is never
        // drawn on the caller's line.
        if (spec.form == EndpointForm::Stdio ||
            (spec.form == EndpointForm::Descriptor && DescriptorIsStdio(spec.fd)) ||
            (spec.form == EndpointForm::Device && PathIsStdio(spec.path)))
            return StdioOwner::Caller;
    }
    return StdioOwner::SysopTerminal;
}

bool AttachConsoleTerminal(Platform& p) {
    std::optional<std::string> path = GetEnv(p, "KELBRA_CONSOLE");
    if (!path || path->empty()) return false;
    // Non-blocking, so that a name that is no terminal (a FIFO, a serial port waiting for its
    // carrier) never keeps the door in open(); the terminal then waits as any other does.
    int fd = open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool terminal = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && isatty(fd) &&
                    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    // Standard input and output are the caller's here: a console named on them would hand the
    // caller the sysop's keys.
    if (!terminal || DescriptorIsStdio(fd) || !AttachTerminal(p, fd, fd)) {
        close(fd);
        return false;
    }
    return true;
}

}  // namespace kelbra
