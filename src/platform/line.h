// The caller's end of the serial line, as the host gives it to the door: a byte stream with a
// carrier. The serial side sees exactly what a modem would hand it, with no translation.
//
// The scripted form is a caller played by a test: bytes typed now or once the platform clock
// reaches a given moment, everything the caller has received, and the points at which the caller
// hangs up (after receiving k bytes, or once the door has read k typed bytes). It keeps whole
// visits of output, so it grows as needed; it exists only in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class LineKind : uint8_t {
    None,      // nothing bound: the serial operations keep their no-port behaviour
    Scripted,  // a test's caller
};

// One typed byte and the moment (ClockStamp, hundredths on the platform clock) it arrives.
struct TypedByte {
    int64_t due = 0;
    uint8_t code = 0;
};

struct CallerLine {
    LineKind kind = LineKind::None;
    bool connected = false;

    // Scripted form. `typed` is ordered by due time; bytes due at the same moment keep the order
    // they were typed in. `typedRead` of them have been read by the door.
    std::vector<TypedByte> typed;
    std::size_t typedRead = 0;
    std::string received;
    // The caller hangs up once received.size() reaches this, or once typedRead does; -1: never.
    int64_t hangUpAfterReceived = -1;
    int64_t hangUpAfterRead = -1;
    // The caller's modem holds CTS low while false (output waits in the door).
    bool clearToSend = true;
    // A modem in command mode: DTR falling does not end the line (the modem dialogues at exit
    // talk to it).
    bool ignoresDtr = false;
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
// The carrier.
bool LineConnected(Platform& p);
void LineHangUp(Platform& p);
// The modem control and status lines the UART passes on. DTR falling hangs the line up;
// CTS is the far end's readiness to take bytes.
void LineSetDtr(Platform& p, bool up);
bool LineClearToSend(const Platform& p);
// The host descriptor behind the line, for the idle step to watch; -1 when there is none (the
// scripted form).
int LineDescriptor(const Platform& p);

// Scripting the caller.
void LineType(Platform& p, int64_t due, std::string_view bytes);
void LineHangUpAfterReceived(Platform& p, int64_t count);
void LineHangUpAfterRead(Platform& p, int64_t count);
// Typed bytes the door has not read yet, whether they have arrived or not.
std::size_t LineUnread(const Platform& p);
