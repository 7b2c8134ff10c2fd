// The serial driver: the door's link to the caller's modem, on one COM port, in one of two modes.
//
// UART mode drives the UART itself: an interrupt handler fills a 3000-byte receive ring and
// empties a 3000-byte transmit ring one byte per transmitter interrupt, pauses output on the
// caller's pause character, honours CTS (unless told not to), and empties both rings when the
// caller sends Ctrl-K. BIOS mode polls the BIOS serial service instead, with no output buffering
// and no examination of the bytes a reader takes; sending looks at the port once per text, where
// a Ctrl-K empties the receive ring and marks the abort as in UART mode. Without a port (portNumber
// 0: a local session, a board with no port, a port without base or IRQ) every operation returns at
// once and does nothing.
//
// The driver knows nothing of the session: the door passes what the driver needs when it opens
// the port (SerialLineSettings) and when it takes the modem off-hook.
//
// Every wait ends: reading a byte on carrier loss; waiting for output to leave on carrier loss,
// or after kSerialStallMs (kEndingStallMs once the door is asked to end) without a byte leaving
// the ring (a paused output is first resumed, then what is still queued is dropped); in BIOS
// mode, once no byte has left for kSerialStallMs, output is dropped while the line has no room;
// the modem dialogues after their time-outs.
//
// No typed byte is lost to a full receive ring: UART mode holds RTS low while the ring is nearly
// full, and BIOS mode leaves the next byte in the UART until the ring has room. The caller's
// line then holds the rest (a host line stops reading), and the bytes come in order as the reader
// takes the ring down. A Ctrl-K behind them waits its turn with them.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "platform/interrupts.h"
#include "support/text.h"

namespace kelbra {

struct Platform;

// What the read operations return when the carrier was lost while they waited. The receive step
// never stores a received 227, so a caller can never send it.
constexpr uint8_t CarrierLostCode = 227;

constexpr int kSerialRingSize = 3000;
constexpr int kSendThreshold = 2700;  // more queued than this: queueing waits first...
constexpr int kThrottleLevel = 2400;  // ...until no more than this is left
// UART mode holds RTS low while the receive ring holds this many bytes, so that a caller's modem
// (or a host line, which then stops reading) holds the rest; the bytes already on their way when
// RTS falls still fit. RTS rises again once the reader has taken the ring down to the resume level.
constexpr int kReceiveHoldLevel = kSerialRingSize - 512;
constexpr int kReceiveResumeLevel = kSerialRingSize / 2;
constexpr int64_t kSerialStallMs = 60'000;
// The same once the door has been asked to end (SIGTERM, SIGHUP): the orderly end does not wait a
// minute on a caller who has stopped reading (SerialPort::outputGivenUp).
constexpr int64_t kEndingStallMs = 2'000;

struct SerialRing {
    uint8_t bytes[kSerialRingSize] = {};
    int head = 0;  // where the next byte is stored
    int tail = 0;  // where the next byte is taken
    int count = 0;
};

struct SerialPort {
    uint8_t portNumber = 0;      // 1 to 8 for COM1 to COM8; 0 none
    uint16_t basePort = 0xFFFF;  // FFFFh: never set up
    uint16_t irq = 0xFFFF;
    uint8_t vector = 0;
    uint8_t irqMask = 0;
    bool handlerInstalled = false;
    InterruptVector savedVector;
    uint8_t savedLcr = 0;
    uint8_t savedMcr = 0;
    uint8_t savedIer = 0;
    uint8_t savedPicMask = 0;
    bool biosMode = true;
    uint8_t pauseChar = 0x13;
    bool outputPaused = false;
    bool ignoreCts = false;
    bool stripHighBit = false;
    bool txBusy = false;
    // The caller's Ctrl-K emptied the rings; the channel takes the flag up (SerialTakeAbort) and
    // does the rest of the abort.
    bool abortRequested = false;
    // UART mode: RTS is held low because the receive ring is nearly full.
    bool rtsHeld = false;
    // BIOS mode: since when (platform milliseconds) no byte has left, and whether that has lasted
    // kSerialStallMs: a stalled line is then sent to only while the BIOS status shows room, so
    // that a caller who stops reading costs the door no second per byte.
    int64_t biosStallSinceMs = -1;  // -1 while bytes leave
    bool biosStalled = false;
    bool longHangUpWait = false;
    // Once the door has been asked to end, output that stalls (kEndingStallMs without a byte
    // leaving, or a BIOS-mode byte that times out) is given up for the rest of the run: the
    // orderly end does not wait on a caller who has stopped reading, line after line.
    bool outputGivenUp = false;
    SerialRing rx;
    SerialRing tx;
    // The platform the interrupt handler reaches the UART through; set while it is installed.
    Platform* handlerPlatform = nullptr;
};

// What the driver's operations work on: its own record and the platform's UARTs, PIC and clock.
// It hands on the platform: WaitMilliseconds(link, ...) gives the clock and the idle step.
struct SerialLink {
    Platform& platform;
    SerialPort& serial;

    operator Platform&() const { return platform; }
};

// What the door tells the driver when it opens the port.
struct SerialLineSettings {
    uint8_t portNumber = 0;       // the board's COM port; 0 for a local session
    bool ignoreCts = false;       // send without waiting for CTS
    bool longHangUpWait = false;  // the caller connected at another speed than the port's
};

// The port a board's COM-port line names: its fourth character after leading blanks, "E" (as
// in NONE) for none, a digit for COM1 to COM8. Anything else, or a line too short, is no port.
uint8_t ComPortNumber(std::string_view line);
// The base address and IRQ the set-up step gives a port (COMBASE and COMIRQ replace the table's
// entries); false when the port has neither, or lies outside 1 to 8 or IRQ 1 to 7.
bool SerialPortAddress(SerialLink link, uint8_t portNumber, uint16_t& base, uint16_t& irq);

void OpenSerialPort(SerialLink link, const SerialLineSettings& settings);
// Waits for queued output, puts back what the open saved; the driver is in BIOS mode afterwards.
void CloseSerialPort(SerialLink link);
bool SerialByteReady(SerialLink link);
// Waits for the caller's next byte; CarrierLostCode once the carrier is gone.
uint8_t SerialReadByte(SerialLink link);
void SerialSendText(SerialLink link, std::string_view text);
// Waits until the transmit ring is empty (UART mode).
void SerialDrain(SerialLink link);
// Waits while the transmit ring holds more than kThrottleLevel bytes.
void SerialThrottle(SerialLink link);
// Without a port there is no carrier to lose: the session goes on at the console.
bool CarrierPresent(SerialLink link);
void LowerDtr(SerialLink link);
void RaiseDtrRts(SerialLink link);
void SetPauseChar(SerialLink link, uint8_t c);
// Empties the receive and transmit rings (the driver's part of an abort).
void SerialEmptyRings(SerialLink link);
// Whether the caller's Ctrl-K has arrived since the last call.
bool SerialTakeAbort(SerialLink link);
// The hang-up at exit: queued output leaves, a pause (5 s instead of 0.5 s when the caller
// connected at another speed), DTR low, another 0.5 s. DTR stays low.
void HangUp(SerialLink link);
// One line from the modem: at least two printable characters ended by a line feed, or "?" when
// none has come within 5 seconds of the start.
Text255 ReadModemReply(SerialLink link);
// The modem dialogue that takes the line off-hook after a hang-up; what the modem answers shows
// on the local console.
void GoOffHook(SerialLink link, Console con, std::string_view offHookCommand);

}  // namespace kelbra
