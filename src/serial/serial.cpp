// The serial driver. The main flow and the interrupt handler share the rings, outputPaused and
// pauseChar; the main flow disables interrupts around every change of a ring (once for a whole
// text when queueing), around taking a byte and around the transmitter kick. The transmit step
// is reached from the handler and from the kick; txBusy keeps it from running twice at once.
#include "serial/serial.h"

#include <cstring>

#include "console/console.h"
#include "platform/bioscom.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/signals.h"
#include "support/helpers.h"

namespace kelbra {

namespace {

struct PortEntry {
    uint16_t base;
    uint16_t irq;
};
// Index = port number; COM5 and COM6 have no standard place.
constexpr PortEntry kPortTable[9] = {{0, 0}, {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
                                     {0, 0}, {0, 0},     {0x2E8, 5}, {0x3E8, 5}};

enum Register : uint16_t {
    kData = 0,
    kIer = 1,
    kIir = 2,
    kFcr = 2,
    kLcr = 3,
    kMcr = 4,
    kLsr = 5,
    kMsr = 6
};

constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kCtrlK = 0x0B;

uint8_t In(SerialLink link, uint16_t reg) {
    return UartRegisterRead(link.platform, link.serial.basePort, reg);
}
void Out(SerialLink link, uint16_t reg, uint8_t value) {
    UartRegisterWrite(link.platform, link.serial.basePort, reg, value);
}
// The same with the base taken once by the caller: the handler's accesses for every byte sent
// need not load it again after each one.
uint8_t InAt(Platform& p, uint16_t base, uint16_t reg) {
    return UartRegisterRead(p, base, reg);
}
void OutAt(Platform& p, uint16_t base, uint16_t reg, uint8_t value) {
    UartRegisterWrite(p, base, reg, value);
}

void Empty(SerialRing& r) {
    r.head = r.tail = r.count = 0;
}
// The next place in a ring (head and tail stay within it: a step, not a division, per byte).
int Next(int at) {
    return at + 1 == kSerialRingSize ? 0 : at + 1;
}
void Store(SerialRing& r, uint8_t b) {
    r.bytes[r.head] = b;
    r.head = Next(r.head);
    ++r.count;
}
uint8_t Take(SerialRing& r) {
    uint8_t b = r.bytes[r.tail];
    r.tail = Next(r.tail);
    --r.count;
    return b;
}

// Interrupts off for a critical section, and back as they were: the kick runs in the handler too.
struct Critical {
    Platform& p;
    bool wasEnabled;
    explicit Critical(SerialLink link) : p(link.platform), wasEnabled(InterruptsEnabled(p)) {
        DisableInterrupts(p);
    }
    ~Critical() {
        if (wasEnabled) EnableInterrupts(p);
    }
    Critical(const Critical&) = delete;
    Critical& operator=(const Critical&) = delete;
};

bool UartMode(const SerialPort& s) {
    return s.portNumber != 0 && !s.biosMode;
}

uint16_t BiosPort(const SerialPort& s) {
    return static_cast<uint16_t>(s.portNumber - 1);
}

// Inline: the handler takes it once for every byte sent. `base` is the port's base address.
[[gnu::always_inline]] inline void TransmitStep(SerialLink link, uint16_t base) {
    SerialPort& s = link.serial;
    Platform& p = link.platform;
    if (s.txBusy) return;
    s.txBusy = true;
    if (InAt(p, base, kLsr) & 0x20) {
        if (s.tx.count > 0 && !s.outputPaused && (s.ignoreCts || (InAt(p, base, kMsr) & 0x10)))
            OutAt(p, base, kData, Take(s.tx));
    }
    s.txBusy = false;
}

void Kick(SerialLink link);

// RTS low while the receive ring is nearly full, up again once the reader has taken it down
// (UART mode; callers hold interrupts off).
void HoldRts(SerialLink link) {
    link.serial.rtsHeld = true;
    Out(link, kMcr, In(link, kMcr) & 0xFD);
}
void ReleaseRts(SerialLink link) {
    if (!link.serial.rtsHeld) return;
    link.serial.rtsHeld = false;
    if (UartMode(link.serial)) Out(link, kMcr, In(link, kMcr) | 0x02);
}

void ReceiveStep(SerialLink link) {
    SerialPort& s = link.serial;
    uint8_t lsr = In(link, kLsr);
    if (lsr & 0x1E) {
        In(link, kData);  // a byte with a line error is thrown away
        return;
    }
    if (!(lsr & 0x01)) return;
    uint8_t b = In(link, kData);
    // A caller on seven bits may send parity in the eighth: the byte is examined as the reader
    // will take it, so that Ctrl-K, the pause character and 227 keep their meaning.
    if (s.stripHighBit) b &= 0x7F;
    if (s.outputPaused) {
        // Any byte resumes output, and is never seen by the reader.
        s.outputPaused = false;
        Kick(link);
        return;
    }
    if (b == s.pauseChar) {
        s.outputPaused = true;
        return;
    }
    if (b == kCtrlK) {
        Empty(s.rx);
        Empty(s.tx);
        s.abortRequested = true;
        ReleaseRts(link);
        return;
    }
    if (b == CarrierLostCode) return;           // the caller can never send it
    if (s.rx.count >= kSerialRingSize) return;  // a caller who ignores RTS loses it
    Store(s.rx, b);
    if (s.rx.count >= kReceiveHoldLevel && !s.rtsHeld) HoldRts(link);
}

// Queues a text in the transmit ring, a byte at a time as far as the handler can tell: the
// bytes go in, in order, and those that find the ring full are dropped. A text is at most 255
// bytes and the caller's wait leaves at most 2700 queued, so the drop only guards a text longer
// than any the channel sends. Storing is no interrupt point, so the handler could only run
// between two bytes when the end of a byte's critical section delivers an interrupt that was
// pending already; then the bytes go in one critical section each, as that would show. Otherwise
// nothing can run while they are stored, and one critical section around two block copies
// stores them all.
void Queue(SerialLink link, std::string_view text) {
    SerialPort& s = link.serial;
    Platform& p = link.platform;
    if (text.empty()) return;
    if (InterruptsEnabled(p) && p.interrupts.pendingCount > 0) {
        for (unsigned char c : text) {
            Critical off(link);
            if (s.tx.count < kSerialRingSize) Store(s.tx, c);
        }
        return;
    }
    Critical off(link);
    SerialRing& r = s.tx;
    std::size_t n = text.size();
    const std::size_t room = static_cast<std::size_t>(kSerialRingSize - r.count);
    if (n > room) n = room;
    const std::size_t toEnd = static_cast<std::size_t>(kSerialRingSize - r.head);
    const std::size_t first = n < toEnd ? n : toEnd;
    std::memcpy(r.bytes + r.head, text.data(), first);
    std::memcpy(r.bytes, text.data() + first, n - first);
    const std::size_t head = r.head + n;
    r.head = static_cast<int>(head >= kSerialRingSize ? head - kSerialRingSize : head);
    r.count += static_cast<int>(n);
}

// Starts transmission when the transmitter is idle (no transmitter interrupt will come by
// itself then), resumes output after CTS returns, and picks up anything an interrupt missed.
void Kick(SerialLink link) {
    SerialPort& s = link.serial;
    if (s.tx.count == 0 || !UartMode(s)) return;
    Critical off(link);
    ReceiveStep(link);
    TransmitStep(link, s.basePort);
}

void SerialInterrupt(void* context) {
    SerialPort& s = *static_cast<SerialPort*>(context);
    SerialLink link{*s.handlerPlatform, s};
    const uint16_t base = s.basePort;  // set up before the handler is installed
    for (;;) {
        uint8_t iir = InAt(link.platform, base, kIir);
        if (iir & 0x01) break;
        switch ((iir >> 1) & 0x03) {
            case 1:
                TransmitStep(link, base);
                break;
            case 2:
                ReceiveStep(link);
                break;
            default:
                In(link, kMsr);  // modem or line status: not enabled, read to clear
                break;
        }
    }
    outportb(link.platform, kPicCommand, 0x20);
}

// Takes one received byte, if there is one, into the receive ring. A reader gets every byte as
// it came. While output runs, the caller's Ctrl-K is the one byte examined: it empties the ring
// and marks the abort, as in UART mode, so that it stops the output the moment it is seen
// instead of waiting behind the display for the next key read.
void BiosPoll(SerialLink link, bool duringOutput = false) {
    SerialPort& s = link.serial;
    // A full ring takes nothing: the byte waits in the UART, and the line holds those behind it.
    if (s.rx.count >= kSerialRingSize) return;
    if (!(BiosSerial(link.platform, 3, 0, BiosPort(s)).ah & 0x01)) return;
    uint8_t b = BiosSerial(link.platform, 2, 0, BiosPort(s)).al;
    if (duringOutput && b == kCtrlK) {
        Empty(s.rx);
        s.abortRequested = true;
        return;
    }
    if (s.rx.count < kSerialRingSize) Store(s.rx, b);
}

// BIOS mode: whether the line can take a byte now (the status shows the holding register empty,
// and CTS up where a modem is there), so that a stalled line is sent to without a wait.
bool BiosLineHasRoom(SerialLink link) {
    BiosComResult status = BiosSerial(link.platform, 3, 0, BiosPort(link.serial));
    return (status.ah & 0x20) && (!(status.al & 0x20) || (status.al & 0x10));
}

// A byte sent through the BIOS timed out (it waited kBiosComTimeoutMs and was lost): once no
// byte has left for kSerialStallMs, the line is stalled until one does.
void NoteBiosTimeOut(SerialLink link) {
    SerialPort& s = link.serial;
    int64_t now = PlatformMilliseconds(link.platform);
    if (s.biosStallSinceMs < 0) s.biosStallSinceMs = now - kBiosComTimeoutMs;
    if (now - s.biosStallSinceMs >= kSerialStallMs) s.biosStalled = true;
}

// BIOS mode, the line stalled: a byte is sent only when the line has room, and is dropped
// otherwise; one that leaves ends the stall, and the bytes after it are sent as usual.
void BiosSendStalled(SerialLink link, std::string_view text) {
    SerialPort& s = link.serial;
    for (unsigned char c : text) {
        if (s.biosStalled && !BiosLineHasRoom(link)) continue;
        if (BiosSerial(link.platform, 1, c, BiosPort(s)).ah & 0x80) {
            NoteBiosTimeOut(link);
            continue;
        }
        s.biosStallSinceMs = -1;
        s.biosStalled = false;
    }
}

bool UartCarrier(SerialLink link) {
    return In(link, kMsr) & 0x80;
}

// Waits while more than `level` bytes are queued. Ends on carrier loss, or when no byte has
// left for kSerialStallMs: a paused output is resumed once, then what is left is dropped, so
// that a later wait starts from an empty ring and queueing can never overflow it.
void WaitForOutput(SerialLink link, int level) {
    SerialPort& s = link.serial;
    if (!UartMode(s)) return;
    Platform& p = link.platform;
    if (s.outputGivenUp) {
        Critical off(link);
        Empty(s.tx);
        return;
    }
    EnableInterrupts(p);
    int lastCount = s.tx.count;
    int64_t lastProgress = PlatformMilliseconds(p);
    while (s.tx.count > level) {
        Kick(link);
        if (s.tx.count <= level) break;
        int64_t now = PlatformMilliseconds(p);
        bool stalled = false;
        if (s.tx.count < lastCount) {
            lastCount = s.tx.count;
            lastProgress = now;
        } else if (now - lastProgress >= (EndRequested(p) ? kEndingStallMs : kSerialStallMs)) {
            stalled = true;
        }
        if (stalled && s.outputPaused) {
            s.outputPaused = false;
            lastProgress = now;
            continue;
        }
        if (stalled || !UartCarrier(link)) {
            if (stalled && EndRequested(p)) s.outputGivenUp = true;
            Critical off(link);
            Empty(s.tx);
            s.outputPaused = false;
            break;
        }
        GiveUpTimeSlice(link.platform);
    }
}

// The set-up step, both modes (the whole open in BIOS mode).
void SetUp(SerialLink link) {
    SerialPort& s = link.serial;
    s.outputPaused = false;
    if (s.portNumber != 0) {
        uint16_t base = 0;
        uint16_t irq = 0;
        if (SerialPortAddress(link, s.portNumber, base, irq)) {
            s.basePort = base;
            s.irq = irq;
            s.vector = static_cast<uint8_t>(0x08 + irq);
            s.irqMask = static_cast<uint8_t>(1u << irq);
        } else {
            s.portNumber = 0;
        }
    }
    Empty(s.rx);
    Empty(s.tx);
    s.rtsHeld = false;
    s.biosStallSinceMs = -1;
    s.biosStalled = false;
    if (s.portNumber != 0) RaiseDtrRts(link);
}

void UartOpen(SerialLink link) {
    SerialPort& s = link.serial;
    Platform& p = link.platform;
    SetUp(link);
    if (s.portNumber == 0) return;
    s.savedVector = GetInterruptVector(p, s.vector);
    s.handlerPlatform = &p;
    SetInterruptVector(p, s.vector, InterruptVector{SerialInterrupt, &s});
    s.handlerInstalled = true;
    DisableInterrupts(p);
    s.savedLcr = In(link, kLcr);
    s.savedMcr = In(link, kMcr);
    s.savedIer = In(link, kIer);
    s.savedPicMask = inportb(p, kPicMask);
    if (!EnvFlagOn(link.platform, "NO16550")) Out(link, kFcr, 0xC1);
    Out(link, kLcr, s.savedLcr & 0x7F);
    Out(link, kMcr, In(link, kMcr) | 0x08);
    Out(link, kIer, 0x03);
    outportb(p, kPicMask, static_cast<uint8_t>(inportb(p, kPicMask) & ~s.irqMask));
    EnableInterrupts(p);
    // Whatever arrived while the port was being opened is discarded.
    DisableInterrupts(p);
    Empty(s.rx);
    EnableInterrupts(p);
}

void UartClose(SerialLink link) {
    SerialPort& s = link.serial;
    Platform& p = link.platform;
    if (s.basePort == 0xFFFF || !s.handlerInstalled) return;
    SerialDrain(link);
    DisableInterrupts(p);
    SetInterruptVector(p, s.vector, s.savedVector);
    Out(link, kLcr, s.savedLcr);
    Out(link, kMcr, s.savedMcr);
    Out(link, kIer, s.savedIer);
    // Only this line's bit of the mask goes back to what it was.
    uint8_t mask = inportb(p, kPicMask);
    outportb(p, kPicMask, static_cast<uint8_t>((mask & ~s.irqMask) | (s.savedPicMask & s.irqMask)));
    if (!EnvFlagOn(link.platform, "NO16550")) Out(link, kFcr, 0x00);
    EnableInterrupts(p);
    s.handlerInstalled = false;
    s.rtsHeld = false;  // the MCR as found has RTS up
    s.handlerPlatform = nullptr;
    s.savedVector = InterruptVector{};
}

}  // namespace

uint8_t ComPortNumber(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ') ++start;
    if (line.size() < start + 4) return 0;
    int c = static_cast<unsigned char>(line[start + 3]);
    if (c == 'E') return 0;
    int n = c - '0';
    return n >= 1 && n <= 8 ? static_cast<uint8_t>(n) : 0;
}

bool SerialPortAddress(SerialLink link, uint8_t portNumber, uint16_t& base, uint16_t& irq) {
    if (portNumber < 1 || portNumber > 8) return false;
    auto number = [&](const char* name) -> uint16_t {
        std::optional<std::string> v = GetEnv(link.platform, name);
        return v ? TextToWord(*v) : 0;
    };
    base = number("COMBASE");
    if (base == 0) base = kPortTable[portNumber].base;
    irq = number("COMIRQ");
    if (irq == 0) irq = kPortTable[portNumber].irq;
    // Only the first 8259 is handled.
    return base != 0 && irq != 0 && irq <= 7;
}

void OpenSerialPort(SerialLink link, const SerialLineSettings& settings) {
    SerialPort& s = link.serial;
    s.portNumber = settings.portNumber;
    s.ignoreCts = settings.ignoreCts;
    s.longHangUpWait = settings.longHangUpWait;
    if (s.biosMode)
        SetUp(link);
    else
        UartOpen(link);
}

void CloseSerialPort(SerialLink link) {
    if (!link.serial.biosMode) UartClose(link);
    link.serial.biosMode = true;
}

bool SerialByteReady(SerialLink link) {
    SerialPort& s = link.serial;
    if (s.portNumber == 0) return false;
    if (s.biosMode)
        BiosPoll(link);
    else
        Kick(link);
    return s.rx.count > 0;
}

uint8_t SerialReadByte(SerialLink link) {
    SerialPort& s = link.serial;
    if (s.portNumber == 0) return CarrierLostCode;
    if (s.biosMode) {
        for (;;) {
            bool carrier = CarrierPresent(link);  // polls the BIOS for a byte first
            if (s.rx.count > 0) break;
            if (!carrier) return CarrierLostCode;
            GiveUpTimeSlice(link.platform);
        }
        return Take(s.rx);  // no bit is stripped in this mode
    }
    while (s.rx.count == 0) {
        if (!UartCarrier(link)) {
            s.outputPaused = false;
            Kick(link);
            return CarrierLostCode;
        }
        GiveUpTimeSlice(link.platform);
    }
    uint8_t b = 0;
    {
        Critical off(link);
        b = Take(s.rx);
        if (s.rtsHeld && s.rx.count <= kReceiveResumeLevel) ReleaseRts(link);
    }
    return s.stripHighBit ? static_cast<uint8_t>(b & 0x7F) : b;
}

void SerialSendText(SerialLink link, std::string_view text) {
    SerialPort& s = link.serial;
    s.pauseChar = 0x13;
    if (s.portNumber == 0 || s.outputGivenUp) return;
    if (s.biosMode) {
        if (s.biosStalled) {
            BiosSendStalled(link, text);
        } else {
            // Each byte waits in the BIOS for the line; a byte that goes costs only the call.
            bool timedOut = false;
            for (std::size_t i = 0; i < text.size(); ++i) {
                timedOut =
                    BiosSerial(link.platform, 1, static_cast<uint8_t>(text[i]), BiosPort(s)).ah &
                    0x80;
                if (!timedOut) continue;
                if (EndRequested(link.platform)) {
                    s.outputGivenUp = true;
                    return;
                }
                NoteBiosTimeOut(link);
                if (s.biosStalled) {
                    BiosSendStalled(link, text.substr(i + 1));
                    break;
                }
            }
            // A text whose last byte left ends a run of time-outs.
            if (!timedOut && s.biosStallSinceMs >= 0) s.biosStallSinceMs = -1;
        }
        // Nothing else reads the port while output runs: one look per text finds the caller's
        // Ctrl-K within a few lines (unless the ring is full: then the Ctrl-K waits its turn).
        BiosPoll(link, true);
        return;
    }
    if (s.tx.count > kSendThreshold) WaitForOutput(link, kThrottleLevel);
    Queue(link, text);
    Kick(link);
}

void SerialDrain(SerialLink link) {
    WaitForOutput(link, 0);
}

void SerialThrottle(SerialLink link) {
    // Every line end throttles. With no more than the level queued, interrupts on and nothing
    // pending, the wait would do nothing at all: it is not entered.
    const SerialPort& s = link.serial;
    Platform& p = link.platform;
    if (s.tx.count <= kThrottleLevel && !s.outputGivenUp && InterruptsEnabled(p) &&
        p.interrupts.pendingCount == 0)
        return;
    WaitForOutput(link, kThrottleLevel);
}

bool CarrierPresent(SerialLink link) {
    SerialPort& s = link.serial;
    if (s.portNumber == 0) return true;
    if (s.biosMode) {
        BiosPoll(link);
        return BiosSerial(link.platform, 3, 0, BiosPort(s)).al & 0x80;
    }
    return UartCarrier(link);
}

void LowerDtr(SerialLink link) {
    if (link.serial.portNumber == 0 || link.serial.basePort == 0xFFFF) return;
    Out(link, kMcr, In(link, kMcr) & 0xFE);
}

void RaiseDtrRts(SerialLink link) {
    if (link.serial.portNumber == 0 || link.serial.basePort == 0xFFFF) return;
    Out(link, kMcr, In(link, kMcr) | 0x03);
}

void SetPauseChar(SerialLink link, uint8_t c) {
    link.serial.pauseChar = c;
}

void SerialEmptyRings(SerialLink link) {
    Critical off(link);
    Empty(link.serial.rx);
    Empty(link.serial.tx);
    ReleaseRts(link);
}

bool SerialTakeAbort(SerialLink link) {
    Critical off(link);
    bool requested = link.serial.abortRequested;
    link.serial.abortRequested = false;
    return requested;
}

void HangUp(SerialLink link) {
    SerialDrain(link);
    WaitMilliseconds(link.platform, link.serial.longHangUpWait ? 5000 : 500);
    LowerDtr(link);
    WaitMilliseconds(link.platform, 500);
}

Text255 ReadModemReply(SerialLink link) {
    SerialDrain(link);
    const int32_t start = SecondsSinceMidnight(link.platform);
    Text255 partial;
    for (;;) {
        int32_t now = SecondsSinceMidnight(link.platform);
        if (now - start > 5 || now < start) return Text255("?");
        if (!SerialByteReady(link)) {
            GiveUpTimeSlice(link.platform);
            continue;
        }
        uint8_t b = SerialReadByte(link);
        if (b >= 32 && b <= 126) {
            partial.AppendByte(b);
        } else if (b == 10) {
            if (partial.Size() >= 2) return partial;
            partial.Clear();  // a line of fewer than two characters is dropped
        }
    }
}

void GoOffHook(SerialLink link, Console con, std::string_view offHookCommand) {
    // A modem that never stops talking must not keep the door: each reading loop takes at most
    // this many replies (every reply ends within 5 seconds).
    constexpr int kMostReplies = 16;
    if (link.serial.portNumber == 0) return;
    LocalWrite(con, "Going Off-Hook ...");
    RaiseDtrRts(link);
    for (int attempt = 1;; ++attempt) {
        if (SerialByteReady(link)) ReadModemReply(link);
        if (CarrierPresent(link)) {
            LowerDtr(link);
            WaitMilliseconds(link.platform, 500);
            RaiseDtrRts(link);
            WaitMilliseconds(link.platform, 200);
        }
        SerialSendText(link, "\r");
        Text255 reply;
        for (int n = 0; n < kMostReplies; ++n) {
            reply = ReadModemReply(link);
            if (reply[0] == '?') break;
        }
        Text255 command = offHookCommand;
        command.Append('\r');
        SerialSendText(link, command.View());
        for (int n = 0; n < kMostReplies; ++n) {
            reply = ReadModemReply(link);
            if (reply[0] != 'A') break;
        }
        LocalWrite(con, reply.View());
        LocalWrite(con, " ");
        if (reply == "OK" || reply[0] == '?' || attempt > 5) break;
    }
    LocalWriteLine(con, "");
}

}  // namespace kelbra
