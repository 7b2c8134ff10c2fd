// The serial driver. The main flow and the interrupt handler share the rings, outputPaused and
// pauseChar; the main flow disables interrupts around every change of a ring (one character at a
// time when queueing), around taking a byte and around the transmitter kick. The transmit step
// is reached from the handler and from the kick; txBusy keeps it from running twice at once.
#include "serial/serial.h"

#include "door/door.h"
#include "platform/bioscom.h"
#include "platform/ports.h"
#include "platform/signals.h"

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

uint8_t In(Door& door, uint16_t reg) {
    return UartRegisterRead(door.platform, door.serial.basePort, reg);
}
void Out(Door& door, uint16_t reg, uint8_t value) {
    UartRegisterWrite(door.platform, door.serial.basePort, reg, value);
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
    explicit Critical(Door& door) : p(door.platform), wasEnabled(InterruptsEnabled(p)) {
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

void TransmitStep(Door& door) {
    SerialPort& s = door.serial;
    if (s.txBusy) return;
    s.txBusy = true;
    if (In(door, kLsr) & 0x20) {
        if (s.tx.count > 0 && !s.outputPaused && (s.ignoreCts || (In(door, kMsr) & 0x10)))
            Out(door, kData, Take(s.tx));
    }
    s.txBusy = false;
}

void Kick(Door& door);

void ReceiveStep(Door& door) {
    SerialPort& s = door.serial;
    uint8_t lsr = In(door, kLsr);
    if (lsr & 0x1E) {
        In(door, kData);  // a byte with a line error is thrown away
        return;
    }
    if (!(lsr & 0x01)) return;
    uint8_t b = In(door, kData);
    // A caller on seven bits may send parity in the eighth: the byte is examined as the reader
    // will take it, so that Ctrl-K, the pause character and 227 keep their meaning.
    if (s.stripHighBit) b &= 0x7F;
    if (s.outputPaused) {
        // Any byte resumes output, and is never seen by the reader.
        s.outputPaused = false;
        Kick(door);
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
        return;
    }
    if (b == CarrierLostCode) return;  // the caller can never send it
    if (s.rx.count >= kSerialRingSize) return;
    Store(s.rx, b);
}

// Starts transmission when the transmitter is idle (no transmitter interrupt will come by
// itself then), resumes output after CTS returns, and picks up anything an interrupt missed.
void Kick(Door& door) {
    SerialPort& s = door.serial;
    if (s.tx.count == 0 || !UartMode(s)) return;
    Critical off(door);
    ReceiveStep(door);
    TransmitStep(door);
}

void SerialInterrupt(void* context) {
    Door& door = *static_cast<Door*>(context);
    for (;;) {
        uint8_t iir = In(door, kIir);
        if (iir & 0x01) break;
        switch ((iir >> 1) & 0x03) {
            case 1:
                TransmitStep(door);
                break;
            case 2:
                ReceiveStep(door);
                break;
            default:
                In(door, kMsr);  // modem or line status: not enabled, read to clear
                break;
        }
    }
    outportb(door.platform, kPicCommand, 0x20);
}

// Takes one received byte, if there is one, into the receive ring. A reader gets every byte as
// it came. While output runs, the caller's Ctrl-K is the one byte examined: it empties the ring
// and marks the abort, as in UART mode, so that it stops the output the moment it is seen
// instead of waiting behind the display for the next key read.
void BiosPoll(Door& door, bool duringOutput = false) {
    SerialPort& s = door.serial;
    if (!(BiosSerial(door.platform, 3, 0, BiosPort(s)).ah & 0x01)) return;
    uint8_t b = BiosSerial(door.platform, 2, 0, BiosPort(s)).al;
    if (duringOutput && b == kCtrlK) {
        Empty(s.rx);
        s.abortRequested = true;
        return;
    }
    if (s.rx.count < kSerialRingSize) Store(s.rx, b);
}

bool UartCarrier(Door& door) {
    return In(door, kMsr) & 0x80;
}

// Waits while more than `level` bytes are queued. Ends on carrier loss, or when no byte has
// left for kSerialStallMs: a paused output is resumed once, then what is left is dropped, so
// that a later wait starts from an empty ring and queueing can never overflow it.
void WaitForOutput(Door& door, int level) {
    SerialPort& s = door.serial;
    if (!UartMode(s)) return;
    Platform& p = door.platform;
    if (s.outputGivenUp) {
        Critical off(door);
        Empty(s.tx);
        return;
    }
    EnableInterrupts(p);
    int lastCount = s.tx.count;
    int64_t lastProgress = PlatformMilliseconds(p);
    while (s.tx.count > level) {
        Kick(door);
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
        if (stalled || !UartCarrier(door)) {
            if (stalled && EndRequested(p)) s.outputGivenUp = true;
            Critical off(door);
            Empty(s.tx);
            s.outputPaused = false;
            break;
        }
        GiveUpTimeSlice(door);
    }
}

// The set-up step, both modes (the whole open in BIOS mode).
void SetUp(Door& door) {
    SerialPort& s = door.serial;
    s.outputPaused = false;
    if (s.portNumber != 0) {
        uint16_t base = 0;
        uint16_t irq = 0;
        if (SerialPortAddress(door, s.portNumber, base, irq)) {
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
    if (s.portNumber != 0) RaiseDtrRts(door);
}

void UartOpen(Door& door) {
    SerialPort& s = door.serial;
    Platform& p = door.platform;
    SetUp(door);
    if (s.portNumber == 0) return;
    s.savedVector = GetInterruptVector(p, s.vector);
    SetInterruptVector(p, s.vector, InterruptVector{SerialInterrupt, &door});
    s.handlerInstalled = true;
    DisableInterrupts(p);
    s.savedLcr = In(door, kLcr);
    s.savedMcr = In(door, kMcr);
    s.savedIer = In(door, kIer);
    s.savedPicMask = inportb(p, kPicMask);
    if (!EnvFlagOn(door, "NO16550")) Out(door, kFcr, 0xC1);
    Out(door, kLcr, s.savedLcr & 0x7F);
    Out(door, kMcr, In(door, kMcr) | 0x08);
    Out(door, kIer, 0x03);
    outportb(p, kPicMask, static_cast<uint8_t>(inportb(p, kPicMask) & ~s.irqMask));
    EnableInterrupts(p);
    // Whatever arrived while the port was being opened is discarded.
    DisableInterrupts(p);
    Empty(s.rx);
    EnableInterrupts(p);
}

void UartClose(Door& door) {
    SerialPort& s = door.serial;
    Platform& p = door.platform;
    if (s.basePort == 0xFFFF || !s.handlerInstalled) return;
    SerialDrain(door);
    DisableInterrupts(p);
    SetInterruptVector(p, s.vector, s.savedVector);
    Out(door, kLcr, s.savedLcr);
    Out(door, kMcr, s.savedMcr);
    Out(door, kIer, s.savedIer);
    // Only this line's bit of the mask goes back to what it was.
    uint8_t mask = inportb(p, kPicMask);
    outportb(p, kPicMask, static_cast<uint8_t>((mask & ~s.irqMask) | (s.savedPicMask & s.irqMask)));
    if (!EnvFlagOn(door, "NO16550")) Out(door, kFcr, 0x00);
    EnableInterrupts(p);
    s.handlerInstalled = false;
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

bool SerialPortAddress(Door& door, uint8_t portNumber, uint16_t& base, uint16_t& irq) {
    if (portNumber < 1 || portNumber > 8) return false;
    auto number = [&](const char* name) -> uint16_t {
        std::optional<std::string> v = GetEnv(door.platform, name);
        return v ? TextToWord(*v) : 0;
    };
    base = number("COMBASE");
    if (base == 0) base = kPortTable[portNumber].base;
    irq = number("COMIRQ");
    if (irq == 0) irq = kPortTable[portNumber].irq;
    // Only the first 8259 is handled.
    return base != 0 && irq != 0 && irq <= 7;
}

void OpenSerialPort(Door& door, const SerialLineSettings& settings) {
    SerialPort& s = door.serial;
    s.portNumber = settings.portNumber;
    s.ignoreCts = settings.ignoreCts;
    s.longHangUpWait = settings.longHangUpWait;
    if (s.biosMode)
        SetUp(door);
    else
        UartOpen(door);
}

void CloseSerialPort(Door& door) {
    if (!door.serial.biosMode) UartClose(door);
    door.serial.biosMode = true;
}

bool SerialByteReady(Door& door) {
    SerialPort& s = door.serial;
    if (s.portNumber == 0) return false;
    if (s.biosMode)
        BiosPoll(door);
    else
        Kick(door);
    return s.rx.count > 0;
}

uint8_t SerialReadByte(Door& door) {
    SerialPort& s = door.serial;
    if (s.portNumber == 0) return CarrierLostCode;
    if (s.biosMode) {
        for (;;) {
            bool carrier = CarrierPresent(door);  // polls the BIOS for a byte first
            if (s.rx.count > 0) break;
            if (!carrier) return CarrierLostCode;
            GiveUpTimeSlice(door);
        }
        return Take(s.rx);  // no bit is stripped in this mode
    }
    while (s.rx.count == 0) {
        if (!UartCarrier(door)) {
            s.outputPaused = false;
            Kick(door);
            return CarrierLostCode;
        }
        GiveUpTimeSlice(door);
    }
    uint8_t b = 0;
    {
        Critical off(door);
        b = Take(s.rx);
    }
    return s.stripHighBit ? static_cast<uint8_t>(b & 0x7F) : b;
}

void SerialSendText(Door& door, std::string_view text) {
    SerialPort& s = door.serial;
    s.pauseChar = 0x13;
    if (s.portNumber == 0 || s.outputGivenUp) return;
    if (s.biosMode) {
        for (unsigned char c : text) {
            bool timedOut = BiosSerial(door.platform, 1, c, BiosPort(s)).ah & 0x80;
            if (timedOut && EndRequested(door.platform)) {
                s.outputGivenUp = true;
                return;
            }
        }
        // Nothing else reads the port while output runs: one look per text finds the caller's
        // Ctrl-K within a few lines. A full ring is not read into, so no typed byte is lost.
        if (s.rx.count < kSerialRingSize) BiosPoll(door, true);
        return;
    }
    if (s.tx.count > kSendThreshold) WaitForOutput(door, kThrottleLevel);
    for (unsigned char c : text) {
        Critical off(door);
        // A text is at most 255 bytes and the wait above leaves at most 2700 queued; the test
        // only guards a text longer than any the channel sends.
        if (s.tx.count < kSerialRingSize) Store(s.tx, c);
    }
    Kick(door);
}

void SerialDrain(Door& door) {
    WaitForOutput(door, 0);
}

void SerialThrottle(Door& door) {
    WaitForOutput(door, kThrottleLevel);
}

bool CarrierPresent(Door& door) {
    SerialPort& s = door.serial;
    if (s.portNumber == 0) return true;
    if (s.biosMode) {
        BiosPoll(door);
        return BiosSerial(door.platform, 3, 0, BiosPort(s)).al & 0x80;
    }
    return UartCarrier(door);
}

void LowerDtr(Door& door) {
    if (door.serial.portNumber == 0 || door.serial.basePort == 0xFFFF) return;
    Out(door, kMcr, In(door, kMcr) & 0xFE);
}

void RaiseDtrRts(Door& door) {
    if (door.serial.portNumber == 0 || door.serial.basePort == 0xFFFF) return;
    Out(door, kMcr, In(door, kMcr) | 0x03);
}

void SetPauseChar(Door& door, uint8_t c) {
    door.serial.pauseChar = c;
}

void SerialEmptyRings(Door& door) {
    Critical off(door);
    Empty(door.serial.rx);
    Empty(door.serial.tx);
}

bool SerialTakeAbort(Door& door) {
    Critical off(door);
    bool requested = door.serial.abortRequested;
    door.serial.abortRequested = false;
    return requested;
}

void HangUp(Door& door) {
    SerialDrain(door);
    WaitMilliseconds(door, door.serial.longHangUpWait ? 5000 : 500);
    LowerDtr(door);
    WaitMilliseconds(door, 500);
}

Text255 ReadModemReply(Door& door) {
    SerialDrain(door);
    const int32_t start = SecondsSinceMidnight(door);
    Text255 partial;
    for (;;) {
        int32_t now = SecondsSinceMidnight(door);
        if (now - start > 5 || now < start) return Text255("?");
        if (!SerialByteReady(door)) {
            GiveUpTimeSlice(door);
            continue;
        }
        uint8_t b = SerialReadByte(door);
        if (b >= 32 && b <= 126) {
            partial.AppendByte(b);
        } else if (b == 10) {
            if (partial.Size() >= 2) return partial;
            partial.Clear();  // a line of fewer than two characters is dropped
        }
    }
}

void GoOffHook(Door& door, std::string_view offHookCommand) {
    // A modem that never stops talking must not keep the door: each reading loop takes at most
    // this many replies (every reply ends within 5 seconds).
    constexpr int kMostReplies = 16;
    if (door.serial.portNumber == 0) return;
    LocalWrite(door, "Going Off-Hook ...");
    RaiseDtrRts(door);
    for (int attempt = 1;; ++attempt) {
        if (SerialByteReady(door)) ReadModemReply(door);
        if (CarrierPresent(door)) {
            LowerDtr(door);
            WaitMilliseconds(door, 500);
            RaiseDtrRts(door);
            WaitMilliseconds(door, 200);
        }
        SerialSendText(door, "\r");
        Text255 reply;
        for (int n = 0; n < kMostReplies; ++n) {
            reply = ReadModemReply(door);
            if (reply[0] == '?') break;
        }
        Text255 command = offHookCommand;
        command.Append('\r');
        SerialSendText(door, command.View());
        for (int n = 0; n < kMostReplies; ++n) {
            reply = ReadModemReply(door);
            if (reply[0] != 'A') break;
        }
        LocalWrite(door, reply.View());
        LocalWrite(door, " ");
        if (reply == "OK" || reply[0] == '?' || attempt > 5) break;
    }
    LocalWriteLine(door, "");
}
