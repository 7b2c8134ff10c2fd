// The caller's end of the serial line: the scripted form of the tests, and the host forms on
// descriptors (standard input and output, an inherited descriptor, a TCP connection, a serial
// device). Which host connection a port has is decided in endpoint.cpp; here the descriptors
// become a line with a carrier.
#include "platform/line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/telnet.h"
#include "platform/utf8line.h"

namespace kelbra {

namespace {

// A socket's send buffer: small, so that what the kernel holds for a slow caller is a few
// kilobytes and a Ctrl-K (which empties only the driver's ring) stops the output soon.
constexpr int kSocketSendBuffer = 4096;
// How long a look at the modem lines or a stream's hang-up probe stays good.
constexpr int64_t kLookMilliseconds = 10;

bool IsSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Raw mode without touching speed, character size, parity or stop bits, which stay as the BBS
// left them. A modem's DCD and CTS are the door's to read: the kernel neither hangs the tty up
// on DCD nor holds output on CTS.
void MakeRaw(termios& t, bool modem) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD;
    if (modem) {
        t.c_cflag |= CLOCAL;
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

int SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK)) return -1;  // nothing to give back
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

bool HostKind(LineKind kind) {
    return kind == LineKind::Stream || kind == LineKind::Modem;
}

// Puts modes and flags back as found; the descriptors stay open.
void GiveBackModes(HostEndpoint& h) {
    if (h.termiosSaved) tcsetattr(h.inFd, TCSANOW, &h.savedTermios);
    h.termiosSaved = false;
    if (h.savedInFlags >= 0) fcntl(h.inFd, F_SETFL, h.savedInFlags);
    if (h.savedOutFlags >= 0 && h.outFd != h.inFd) fcntl(h.outFd, F_SETFL, h.savedOutFlags);
    h.savedInFlags = h.savedOutFlags = -1;
    if (h.savedNoDelay >= 0)
        setsockopt(h.outFd, IPPROTO_TCP, TCP_NODELAY, &h.savedNoDelay, sizeof h.savedNoDelay);
    h.savedNoDelay = -1;
}

void Release(HostEndpoint& h) {
    if (h.inFd < 0 && h.outFd < 0) return;
    GiveBackModes(h);
    if (h.ownsFds) {
        if (h.inFd >= 0) close(h.inFd);
        if (h.outFd >= 0 && h.outFd != h.inFd) close(h.outFd);
    }
    h.inFd = h.outFd = -1;
    h.ownsFds = false;
}

// The carrier stops for good, and a stream's bytes with it. The descriptors stay open until the
// line is released, so that a source the idle step watches never names a descriptor that has
// been closed (or reused).
void LoseCarrier(CallerLine& line) {
    if (line.connected) ++line.changes;
    line.connected = false;
    HostEndpoint& h = line.host;
    if (line.kind == LineKind::Stream && h.usable) {
        h.usable = false;
        ++line.changes;
    }
}

// The far end has gone (not the door's own hang-up): on a terminal that is its hang-up.
void PeerGone(CallerLine& line) {
    if (line.connected && line.host.terminal) line.host.terminalHungUp = true;
    LoseCarrier(line);
}

void HangUpHost(CallerLine& line) {
    HostEndpoint& h = line.host;
    if (line.kind == LineKind::Modem) {
        if (h.modemLines) {
            int dtr = TIOCM_DTR;
            ioctl(h.inFd, TIOCMBIC, &dtr);
        }
        line.connected = false;
        ++line.changes;
        return;
    }
    if (h.usable) {
        if (h.inSocket) shutdown(h.inFd, SHUT_RDWR);
        if (h.outSocket && h.outFd != h.inFd) shutdown(h.outFd, SHUT_RDWR);
        // A pipe or a tty that is not the line's own cannot be hung up from here; the BBS gets
        // it back with its modes as found, and sees the end when the door ends.
        GiveBackModes(h);
    }
    LoseCarrier(line);
}

// Reads the modem lines when the last look is stale. A DCD seen low is kept, so that a carrier
// that comes back later (the next call on the modem) is not this caller's.
void LookAtModemLines(CallerLine& line) {
    HostEndpoint& h = line.host;
    if (!h.modemLines || !h.usable) return;
    int64_t now = CoarseMonotonicMilliseconds();
    if (h.modemCheckedMs >= 0 && now - h.modemCheckedMs < kLookMilliseconds) return;
    h.modemCheckedMs = now;
    int status = 0;
    if (ioctl(h.inFd, TIOCMGET, &status) != 0) {
        h.usable = false;  // the device has gone
        ++line.changes;
        return;
    }
    if (status != h.modemStatus) ++line.changes;
    h.modemStatus = status;
    if (!(status & TIOCM_CAR)) h.carrierDropped = true;
}

void LookAtModem(CallerLine& line) {
    HostEndpoint& h = line.host;
    LookAtModemLines(line);
    if (line.connected && (!h.usable || h.carrierDropped)) {
        line.connected = false;
        ++line.changes;
    }
}

// A stream whose peer has gone while nobody read or wrote: a hang-up or an error on either
// descriptor, or the end of input with nothing left to read before it.
void ProbeStream(CallerLine& line) {
    HostEndpoint& h = line.host;
    if (!line.connected) return;
    int64_t now = CoarseMonotonicMilliseconds();
    if (h.probedMs >= 0 && now - h.probedMs < kLookMilliseconds) return;
    h.probedMs = now;
    pollfd fds[2] = {{h.inFd, POLLIN | POLLRDHUP, 0}, {h.outFd, 0, 0}};
    nfds_t n = h.outFd != h.inFd ? 2 : 1;
    if (poll(fds, n, 0) <= 0) return;
    for (nfds_t i = 0; i < n; ++i)
        if (fds[i].revents & (POLLERR | POLLNVAL)) return PeerGone(line);
    if (fds[1].revents & POLLHUP) return PeerGone(line);
    if (fds[0].revents & (POLLHUP | POLLRDHUP)) {
        int waiting = 0;
        if (ioctl(h.inFd, FIONREAD, &waiting) != 0 || waiting == 0) PeerGone(line);
    }
}

// A failed read or write: the kinds that mean the peer has gone end the carrier; a busy or
// interrupted descriptor only took nothing this time.
void Failed(CallerLine& line, int error) {
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return;
    if (line.kind == LineKind::Modem) {
        line.host.usable = false;
        ++line.changes;
    }
    PeerGone(line);
}

int HostRead(CallerLine& line, uint8_t* into, int room) {
    HostEndpoint& h = line.host;
    if (!h.usable || room <= 0) return 0;
    ssize_t r = h.inSocket ? recv(h.inFd, into, static_cast<size_t>(room), MSG_DONTWAIT)
                           : read(h.inFd, into, static_cast<size_t>(room));
    if (r > 0) return static_cast<int>(r);
    if (r == 0) {
        // End of input. A modem's tty gives none while it is open; when it does, it has gone.
        if (line.kind == LineKind::Modem) {
            h.usable = false;
            ++line.changes;
        }
        PeerGone(line);
        return 0;
    }
    Failed(line, errno);
    return 0;
}

int HostWrite(CallerLine& line, const uint8_t* bytes, int count) {
    HostEndpoint& h = line.host;
    if (!h.usable || count <= 0) return 0;
    ssize_t w = h.outSocket
                    ? send(h.outFd, bytes, static_cast<size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL)
                    : write(h.outFd, bytes, static_cast<size_t>(count));
    if (w >= 0) return static_cast<int>(w);
    Failed(line, errno);
    return 0;
}

// A caller who has reached a hang-up point drops the carrier; checked after every read and
// write, and whenever the carrier is asked for.
void ReachHangUpPoints(CallerLine& line) {
    if (!line.connected) return;
    if ((line.hangUpAfterReceived >= 0 &&
         static_cast<int64_t>(line.received.size()) >= line.hangUpAfterReceived) ||
        (line.hangUpAfterRead >= 0 &&
         static_cast<int64_t>(line.typedRead) >= line.hangUpAfterRead)) {
        line.connected = false;
        ++line.changes;
    }
}

}  // namespace

struct LineProtocols {
    // Door bytes encoded in one write, and received bytes decoded in one read.
    static constexpr int kMostTaken = 1024;
    static constexpr int kMostRead = 4096;

    WireQueue out;
    std::optional<TelnetLayer> telnet;
    bool utf8 = false;
    Utf8Encoder encoder;
    Utf8Decoder decoder;
    int64_t flushedMs = -1;
    uint8_t raw[kMostRead];
    uint8_t encoded[kMostTaken * kUtf8MostPerByte];
};

void LineProtocolsDeleter::operator()(LineProtocols* layers) const {
    delete layers;
}

namespace {

// Offers the queue to the descriptor: one write, whatever it takes.
void FlushWire(CallerLine& line) {
    LineProtocols& layers = *line.protocols;
    if (layers.out.Size() == 0) return;
    layers.flushedMs = MonotonicMilliseconds();
    int w = HostWrite(line, layers.out.bytes + layers.out.start, layers.out.Size());
    if (w > 0) layers.out.Consume(w);
}

int LayeredRead(CallerLine& line, uint8_t* into, int room) {
    LineProtocols& layers = *line.protocols;
    int n = 0;
    if (layers.telnet) {
        int raw = HostRead(line, layers.raw, std::min(room, LineProtocols::kMostRead));
        n = raw > 0 ? layers.telnet->Receive(layers.raw, raw, into) : 0;
        const CallerTerminal& told = layers.telnet->Terminal();
        if (told.columns != line.terminal.columns || told.rows != line.terminal.rows ||
            told.type != line.terminal.type)
            line.terminal = told;
    } else {
        n = HostRead(line, into, room);
    }
    if (layers.utf8 && n > 0) n = Utf8Decode(layers.decoder, into, n, into);
    FlushWire(line);  // the telnet layer's answers
    return n;
}

int LayeredWrite(CallerLine& line, const uint8_t* bytes, int count) {
    LineProtocols& layers = *line.protocols;
    if (!line.host.usable || count <= 0) return 0;
    FlushWire(line);
    if (layers.out.Size() > 0) return 0;  // what went before goes out first
    if (layers.telnet && !layers.utf8) {
        // Telnet changes only the 255s of the door's bytes: a run without one is its own wire
        // bytes and goes to the descriptor as it is, in one write, what it does not take staying
        // the door's, as on a plain line. A 255 goes through the layer below.
        const void* iac = std::memchr(bytes, 0xFF, static_cast<std::size_t>(count));
        int plain = iac ? static_cast<int>(static_cast<const uint8_t*>(iac) - bytes) : count;
        if (plain > 0) return HostWrite(line, bytes, plain);
    }
    // UTF-8 never holds a 255, so telnet doubles nothing after it: three bytes at most either
    // way, two for telnet alone.
    int factor = layers.utf8 ? kUtf8MostPerByte : 2;
    int taken = std::min({count, LineProtocols::kMostTaken, layers.out.Room() / factor});
    const uint8_t* wire = bytes;
    int wireCount = taken;
    if (layers.utf8) {
        wireCount = Utf8Encode(layers.encoder, bytes, taken, layers.encoded);
        wire = layers.encoded;
    }
    if (layers.telnet)
        layers.telnet->Send(wire, wireCount);
    else
        layers.out.Append(wire, wireCount);
    FlushWire(line);
    return taken;
}

// A carrier check also offers what waits in the queue, at most every few milliseconds, so that
// the last bytes of a screen reach a slow caller while the door waits for a key.
void OfferWaitingWire(CallerLine& line) {
    LineProtocols* layers = line.protocols.get();
    if (!layers || layers->out.Size() == 0 || !line.connected) return;
    if (MonotonicMilliseconds() - layers->flushedMs < kLookMilliseconds) return;
    FlushWire(line);
}

// A terminal the line found hung up is handed on once as the caller's hang-up (line.h).
void TellHangUp(Platform& p) {
    CallerLine& line = LineToChange(p);
    HostEndpoint& h = line.host;
    if (!h.terminalHungUp || h.hangUpTold) return;
    h.hangUpTold = true;
    RequestEnd(p, SIGHUP);
}

// The line is replaced by a fresh one whose changes count on from the line before.
void Rebind(Platform& p) {
    CallerLine& line = LineToChange(p);
    uint32_t changes = line.changes + 1;
    line = CallerLine{};
    line.changes = changes;
}

}  // namespace

void BindScriptedLine(Platform& p) {
    CallerLine& line = LineToChange(p);
    Rebind(p);
    line.kind = LineKind::Scripted;
    line.connected = true;
}

bool LineBound(const Platform& p) {
    return p.line->kind != LineKind::None;
}

int LineRead(Platform& p, uint8_t* into, int room) {
    CallerLine& line = LineToChange(p);
    if (HostKind(line.kind)) {
        int n = line.protocols ? LayeredRead(line, into, room) : HostRead(line, into, room);
        TellHangUp(p);
        return n;
    }
    if (line.kind != LineKind::Scripted || !line.connected || room <= 0 ||
        line.typedRead >= line.typed.size())
        return 0;
    int64_t now = ClockNowStamp(p);
    int n = 0;
    while (n < room && line.typedRead < line.typed.size() &&
           line.typed[line.typedRead].due <= now) {
        into[n++] = line.typed[line.typedRead++].code;
        // Bytes typed after the hang-up point never arrive.
        ReachHangUpPoints(line);
        if (!line.connected) break;
    }
    return n;
}

int LineWrite(Platform& p, const uint8_t* bytes, int count) {
    CallerLine& line = LineToChange(p);
    if (HostKind(line.kind)) {
        int n = line.protocols ? LayeredWrite(line, bytes, count) : HostWrite(line, bytes, count);
        TellHangUp(p);
        return n;
    }
    if (line.kind != LineKind::Scripted || !line.connected || count <= 0) return 0;
    int taken = count;
    if (line.hangUpAfterReceived >= 0) {
        int64_t room = line.hangUpAfterReceived - static_cast<int64_t>(line.received.size());
        if (room < taken) taken = static_cast<int>(room < 0 ? 0 : room);
    }
    line.received.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(taken));
    ReachHangUpPoints(line);
    return taken;
}

bool LineConnected(Platform& p) {
    CallerLine& line = LineToChange(p);
    if (HostKind(line.kind)) OfferWaitingWire(line);
    if (line.kind == LineKind::Modem) LookAtModem(line);
    if (line.kind == LineKind::Stream) ProbeStream(line);
    TellHangUp(p);
    ReachHangUpPoints(line);
    return line.kind != LineKind::None && line.connected;
}

void LineLookAgain(Platform& p) {
    CallerLine& line = LineToChange(p);
    line.host.probedMs = -1;
    line.host.modemCheckedMs = -1;
    ++line.changes;
}

void LineHangUp(Platform& p) {
    CallerLine& line = LineToChange(p);
    if (HostKind(line.kind)) return HangUpHost(line);
    if (line.connected) ++line.changes;
    line.connected = false;
}

void LineType(Platform& p, int64_t due, std::string_view bytes) {
    CallerLine& line = LineToChange(p);
    ++line.changes;  // the bytes may be due now: the UART looks at the next interrupt point
    std::vector<TypedByte>& typed = line.typed;
    if (typed.size() == line.typedRead || typed.back().due <= due) {
        // After every byte typed so far: a script typed in time order is appended.
        for (unsigned char c : bytes) typed.push_back(TypedByte{due, c});
        return;
    }
    for (unsigned char c : bytes) {
        // After every byte due no later, so that equal times keep their typing order; bytes
        // already read stay where they are.
        auto from = typed.begin() + static_cast<std::ptrdiff_t>(line.typedRead);
        auto at = std::upper_bound(from, typed.end(), due,
                                   [](int64_t d, const TypedByte& b) { return d < b.due; });
        typed.insert(at, TypedByte{due, c});
    }
}

void LineHangUpAfterReceived(Platform& p, int64_t count) {
    CallerLine& line = LineToChange(p);
    line.hangUpAfterReceived = count;
    ReachHangUpPoints(line);
}

void LineHangUpAfterRead(Platform& p, int64_t count) {
    CallerLine& line = LineToChange(p);
    line.hangUpAfterRead = count;
    ReachHangUpPoints(line);
}

std::size_t LineUnread(const Platform& p) {
    return p.line->typed.size() - p.line->typedRead;
}

int64_t LineNextArrival(const Platform& p) {
    const CallerLine& line = *p.line;
    if (line.kind != LineKind::Scripted || !line.connected || line.typedRead >= line.typed.size())
        return INT64_MAX;
    return line.typed[line.typedRead].due;
}

void LineSetClearToSend(Platform& p, bool clear) {
    CallerLine& line = LineToChange(p);
    if (line.clearToSend != clear) ++line.changes;
    line.clearToSend = clear;
}

HostEndpoint::HostEndpoint(HostEndpoint&& other) noexcept {
    *this = std::move(other);
}

HostEndpoint& HostEndpoint::operator=(HostEndpoint&& other) noexcept {
    if (this == &other) return *this;
    Release(*this);
    inFd = std::exchange(other.inFd, -1);
    outFd = std::exchange(other.outFd, -1);
    ownsFds = std::exchange(other.ownsFds, false);
    inSocket = other.inSocket;
    outSocket = other.outSocket;
    savedInFlags = std::exchange(other.savedInFlags, -1);
    savedOutFlags = std::exchange(other.savedOutFlags, -1);
    savedNoDelay = std::exchange(other.savedNoDelay, -1);
    termiosSaved = std::exchange(other.termiosSaved, false);
    savedTermios = other.savedTermios;
    modemLines = other.modemLines;
    usable = other.usable;
    modemStatus = other.modemStatus;
    modemCheckedMs = other.modemCheckedMs;
    carrierDropped = other.carrierDropped;
    probedMs = other.probedMs;
    listenPort = other.listenPort;
    terminal = other.terminal;
    terminalHungUp = other.terminalHungUp;
    hangUpTold = other.hangUpTold;
    return *this;
}

HostEndpoint::~HostEndpoint() {
    Release(*this);
}

void BindHostLine(Platform& p, LineKind kind, int inFd, int outFd, bool ownsFds) {
    Rebind(p);  // whatever was bound before is given back first
    CallerLine& line = LineToChange(p);
    line.kind = kind;
    line.connected = true;
    HostEndpoint& h = line.host;
    h.inFd = inFd;
    h.outFd = outFd;
    h.ownsFds = ownsFds;
    h.inSocket = IsSocket(inFd);
    h.outSocket = outFd == inFd ? h.inSocket : IsSocket(outFd);
    // Sockets are read and written with MSG_DONTWAIT, so a descriptor the BBS shares keeps its
    // flags; anything else is made non-blocking until it is given back.
    if (!h.inSocket) h.savedInFlags = SetNonBlocking(inFd);
    if (!h.outSocket && outFd != inFd) h.savedOutFlags = SetNonBlocking(outFd);
    if (h.outSocket) {
        setsockopt(outFd, SOL_SOCKET, SO_SNDBUF, &kSocketSendBuffer, sizeof kSocketSendBuffer);
        // A TCP caller's batches and echoes go out at once: held back for an acknowledgement
        // that the caller's end delays, every batch smaller than a segment would wait tens of
        // milliseconds. The BBS's own setting comes back with the descriptor.
        int noDelay = 0;
        socklen_t size = sizeof noDelay;
        if (getsockopt(outFd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0) {
            int on = 1;
            if (setsockopt(outFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
                h.savedNoDelay = noDelay;
        }
    }
    h.terminal = kind == LineKind::Stream && isatty(inFd);
    if (isatty(inFd) && tcgetattr(inFd, &h.savedTermios) == 0) {
        h.termiosSaved = true;
        termios raw = h.savedTermios;
        MakeRaw(raw, kind == LineKind::Modem);
        tcsetattr(inFd, TCSANOW, &raw);
    }
    int status = 0;
    h.modemLines = kind == LineKind::Modem && ioctl(inFd, TIOCMGET, &status) == 0;
    // A modem without its carrier at the start has no caller on it.
    LookAtModem(line);
}

void ReleaseLine(Platform& p) {
    CallerLine& line = LineToChange(p);
    if (!HostKind(line.kind)) return;
    // The last encoded bytes get one more offer: the BBS keeps the caller.
    if (line.protocols && line.connected) FlushWire(line);
    Rebind(p);
}

int LineDescriptor(const Platform& p) {
    return HostKind(p.line->kind) ? p.line->host.inFd : -1;
}

bool LinePasses(const Platform& p) {
    return HostKind(p.line->kind) && p.line->host.usable;
}

void LineSetDtr(Platform& p, bool on) {
    CallerLine& line = LineToChange(p);
    // A scripted modem in command mode keeps its line when DTR falls (the dialogues at exit).
    if (!on && line.kind == LineKind::Scripted && line.ignoresDtr) return;
    if (!on) return LineHangUp(p);
    HostEndpoint& h = line.host;
    if (line.kind == LineKind::Modem && h.modemLines && h.usable) {
        int dtr = TIOCM_DTR;
        ioctl(h.inFd, TIOCMBIS, &dtr);
        h.modemCheckedMs = -1;  // the lines have changed: the next look reads them afresh
        ++line.changes;
    }
}

bool LineClearToSend(Platform& p) {
    const CallerLine& line = *p.line;
    if (line.kind == LineKind::None) return false;
    if (line.kind == LineKind::Scripted) return line.clearToSend;
    if (line.kind != LineKind::Modem || !line.host.modemLines) return true;
    // A DCD drop seen here is kept for the next LineConnected.
    CallerLine& changed = LineToChange(p);
    LookAtModemLines(changed);
    return (changed.host.modemStatus & TIOCM_CTS) != 0;
}

bool LineFollowsRts(const Platform& p) {
    return p.line->kind == LineKind::Stream ||
           (p.line->kind == LineKind::Scripted && p.line->followsRts);
}

bool LineIsModem(const Platform& p) {
    return p.line->kind == LineKind::Modem;
}

bool LineSpeaksUtf8(const Platform& p) {
    return p.line->protocols && p.line->protocols->utf8;
}

void SetLineProtocols(Platform& p, bool telnet, bool utf8) {
    CallerLine& line = LineToChange(p);
    if (!HostKind(line.kind) || !line.connected || (!telnet && !utf8)) return;
    line.protocols.reset(new LineProtocols);
    ++line.changes;
    LineProtocols& layers = *line.protocols;
    layers.utf8 = utf8;
    if (telnet) {
        layers.telnet.emplace(layers.out);
        layers.telnet->Start();
        FlushWire(line);
    }
}

}  // namespace kelbra
