// The caller's end of the serial line, as the host gives it to the door: a byte stream with a
// carrier. The serial side sees exactly what a modem would hand it.
//
// The scripted form is a caller played by a test: bytes typed now or once the platform clock
// reaches a given moment, everything the caller has received, and the points at which the caller
// hangs up (after receiving k bytes, or once the door has read k typed bytes). It keeps whole
// visits of output, so it grows as needed; it exists only in tests.
//
// The host forms are descriptors the door was given or opened (endpoint.h binds them from the
// environment). They never block: reads take what has arrived, writes what the descriptor takes
// now, one system call per block, so a caller who stops reading holds the door's output in the
// driver's ring and never holds the door. The carrier is lost for good at the end of input, a
// hang-up or an error on the descriptor, a failed write, DCD dropping on a modem, or DTR lowered;
// a write to a peer that has gone fails instead of raising SIGPIPE (sockets are sent to with
// MSG_NOSIGNAL; a run ignores SIGPIPE for pipes).
//
// A host line may have protocol layers between its descriptors and the UART (SetLineProtocols):
// telnet (telnet.h) next to the descriptor, UTF-8 (utf8line.h) next to the door. LineRead then
// gives only the data bytes, in code page 437; LineWrite counts the door's bytes, before any
// encoding, and never blocks: the encoded bytes the descriptor does not take at once wait in a
// bounded queue and go out first, on the next write or carrier check, before the line takes
// more. On telnet alone a run of door bytes without a 255 is its own wire bytes: it goes to the
// descriptor as it is, and what the descriptor does not take stays the door's, as on a plain
// line. Until that queue is empty the line takes nothing, so output backs up into the driver's
// ring as it does on a plain line.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/telnet.h"

namespace kelbra {

enum class LineKind : uint8_t {
    None,      // nothing bound: the serial operations keep their no-port behaviour
    Scripted,  // a test's caller
    Stream,    // host descriptors with no modem: a socket, a pipe pair, a tty without modem lines
    Modem,     // a serial device (a device path, or an inherited tty with modem lines)
};

// The host descriptors of a Stream or Modem line, and what binding them changed, so that they are
// given back as they were found. Moving it moves the ownership; the destructor gives them back.
struct HostEndpoint {
    int inFd = -1;
    int outFd = -1;         // the same as inFd for a socket or a device
    bool ownsFds = false;   // opened or inherited for the line: closed when it is released
    bool inSocket = false;  // recv/send with MSG_DONTWAIT, shut down to hang up
    bool outSocket = false;
    int savedInFlags = -1;  // file status flags before O_NONBLOCK was set (-1: not changed)
    int savedOutFlags = -1;
    int savedNoDelay = -1;      // a TCP socket's TCP_NODELAY before it was set (-1: not changed)
    bool termiosSaved = false;  // the tty's modes before it was put in raw mode
    termios savedTermios{};
    bool modemLines = false;  // TIOCMGET works: DCD and CTS are read from the device
    // Whether bytes still pass. A stream stops with its carrier; a modem goes on after the
    // carrier is lost (the modem dialogues talk to it) until the device itself fails.
    bool usable = true;
    // The modem lines and the stream's hang-up probe are looked at most every few milliseconds,
    // so that a carrier or CTS check per byte is not a system call per byte.
    int modemStatus = 0;
    int64_t modemCheckedMs = -1;
    bool carrierDropped = false;  // DCD was seen low once: this caller has gone
    int64_t probedMs = -1;
    int listenPort = 0;  // the port a listen: binding waited on, for messages and tests
    // A terminal (a pseudo-terminal's slave, a tty without modem lines): its hang-up is final,
    // the caller's hang-up a controlling terminal reports with SIGHUP.
    bool terminal = false;
    bool terminalHungUp = false;  // seen hung up by the line, not hung up by the door
    bool hangUpTold = false;      // and handed to the platform as the caller's hang-up

    HostEndpoint() = default;
    HostEndpoint(HostEndpoint&& other) noexcept;
    HostEndpoint& operator=(HostEndpoint&& other) noexcept;
    HostEndpoint(const HostEndpoint&) = delete;
    HostEndpoint& operator=(const HostEndpoint&) = delete;
    ~HostEndpoint();
};

// One typed byte and the moment (ClockStamp, hundredths on the platform clock) it arrives.
struct TypedByte {
    int64_t due = 0;
    uint8_t code = 0;
};

// The protocol layers of a host line and their queue (line.cpp).
struct LineProtocols;
struct LineProtocolsDeleter {
    void operator()(LineProtocols* layers) const;
};

// The platform holds the line as CachedByUart (uart.h): it is read through p.line-> and changed
// only through LineToChange, which the line's functions below use.
struct CallerLine {
    LineKind kind = LineKind::None;
    bool connected = false;
    // Counts the changes of what the UART reads from the line besides its bytes: the carrier,
    // CTS, the descriptor, and a call for a fresh look (LineLookAgain). The UART keeps what it
    // last read until this moves (or an idle step or a send gives it cause to look again), so
    // that an interrupt point with nothing new costs next to nothing. Binding a line again
    // counts on from the line before.
    uint32_t changes = 0;

    // Scripted form. `typed` is ordered by due time; bytes due at the same moment keep the order
    // they were typed in. `typedRead` of them have been read by the door.
    std::vector<TypedByte> typed;
    std::size_t typedRead = 0;
    std::string received;
    // The caller hangs up once received.size() reaches this, or once typedRead does; -1: never.
    int64_t hangUpAfterReceived = -1;
    int64_t hangUpAfterRead = -1;
    // The caller's modem holds CTS low while false (output waits in the door). Set it with
    // LineSetClearToSend, which counts the change the UART looks for.
    bool clearToSend = true;
    // A modem in command mode: DTR falling does not end the line (the modem dialogues at exit
    // talk to it).
    bool ignoresDtr = false;
    // A modem with hardware flow control: it sends nothing while the UART holds RTS low.
    bool followsRts = false;

    // Host forms.
    HostEndpoint host;
    // The protocol layers of a host line; none on a plain line.
    std::unique_ptr<LineProtocols, LineProtocolsDeleter> protocols;
    // What a telnet caller's terminal said about itself, kept for later use.
    CallerTerminal terminal;
};

struct Platform;

// Binds a scripted caller with the carrier up, nothing typed and nothing received.
void BindScriptedLine(Platform& p);
// Whether a line is bound at all (any kind but None).
bool LineBound(const Platform& p);

// The byte interface the serial side uses. LineRead never waits: it copies at most `room` of the
// bytes that have arrived and returns how many. LineWrite returns how many bytes the line took;
// a hung-up line takes none, and a caller who hangs up part way takes only the bytes before.
int LineRead(Platform& p, uint8_t* into, int room);
int LineWrite(Platform& p, const uint8_t* bytes, int count);
// The carrier. A host line looks at its descriptors' state at most every few milliseconds;
// LineLookAgain makes the next look read it afresh (a hang-up signalled by other means, such as
// the SIGHUP of a terminal that hung up, is then seen at once). A terminal line that the line
// itself finds hung up is the caller's hang-up, final at once: it is handed on as the end
// request a controlling terminal's SIGHUP makes, whether that signal comes (before, after, or
// not at all: the terminal need not be the door's controlling one), so that the session ends
// once, without the wait that a carrier which may come back is given.
bool LineConnected(Platform& p);
void LineLookAgain(Platform& p);
void LineHangUp(Platform& p);
// The modem control and status lines the UART passes on. DTR falling hangs the line up;
// CTS is the far end's readiness to take bytes.
void LineSetDtr(Platform& p, bool up);
bool LineClearToSend(Platform& p);
// The host descriptor behind the line, for the idle step to watch; -1 when there is none (the
// scripted form).
int LineDescriptor(const Platform& p);
// Whether bytes can still pass the line's descriptor: false once a stream has lost its carrier
// (nothing is read from it or written to it again; a TCP peer that has closed stays readable
// for ever, so watching it then would only wake the door over and over) or a device has gone.
bool LinePasses(const Platform& p);

// Scripting the caller.
void LineType(Platform& p, int64_t due, std::string_view bytes);
void LineHangUpAfterReceived(Platform& p, int64_t count);
void LineHangUpAfterRead(Platform& p, int64_t count);
// Typed bytes the door has not read yet, whether they have arrived or not.
std::size_t LineUnread(const Platform& p);
// The moment (ClockStamp) the next typed byte arrives, or has arrived while the UART had no room
// for it; INT64_MAX when no more will (everything typed is read, or the caller has hung up).
int64_t LineNextArrival(const Platform& p);
// The caller's modem raises or drops CTS.
void LineSetClearToSend(Platform& p, bool clear);

// Host forms. BindHostLine makes the descriptors the caller's line with the carrier up: both
// non-blocking, a tty in raw mode at the speed and framing it has (a Modem also ignores its own
// DCD and CTS in the kernel, CLOCAL on and CRTSCTS off, because the door reads them itself), a
// socket's send buffer kept to a few KiB so that a caller's Ctrl-K takes effect within a few
// kilobytes. With ownsFds the line closes them when it is released.
void BindHostLine(Platform& p, LineKind kind, int inFd, int outFd, bool ownsFds);
// Gives the host descriptors back as they were found (modes, flags) and closes those the line
// owns, without hanging up: the BBS keeps its caller. The line is unbound afterwards. A scripted
// line is left as it is, for the test to look at.
void ReleaseLine(Platform& p);
// The descriptor the idle step watches for the caller's input; -1 when none.
int LineDescriptor(const Platform& p);
// DTR low hangs the line up: a socket is shut down, a modem's DTR is dropped, and the carrier is
// gone from then on. Raising it raises a modem's DTR again (for the modem dialogues).
void LineSetDtr(Platform& p, bool on);
// CTS: true except on a modem whose CTS is low.
bool LineClearToSend(Platform& p);
// Whether the caller's bytes wait while the UART holds RTS low. On a stream (a socket, a pipe, a
// terminal) holding RTS is not reading the descriptor: the bytes wait in the kernel and arrive in
// order once RTS is up again. A serial device keeps its own flow control; a scripted caller
// follows RTS when its test says so (followsRts).
bool LineFollowsRts(const Platform& p);
// Whether the line is a serial device with a modem: the modem dialogues run only there.
bool LineIsModem(const Platform& p);
// Puts protocol layers on a bound host line that has its carrier: telnet, UTF-8 or both (a line
// with neither stays plain). Telnet sends the door's offers and requests at once.
void SetLineProtocols(Platform& p, bool telnet, bool utf8);
// Whether the bound line's caller speaks UTF-8 (the line's ,utf8 option).
bool LineSpeaksUtf8(const Platform& p);

}  // namespace kelbra
