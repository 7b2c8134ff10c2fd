// The caller's byte stream through the serial driver's receive step: a scripted caller on COM1
// types single bytes, bursts longer than the FIFO and the 3000-byte ring, the pause character,
// Ctrl-K and 227, each at its moment on the simulated clock, while the door polls and reads,
// sends text between reads (so that output pauses and resumes), waits for its output to leave
// and idles. Both modes of the driver, UART and BIOS. The driver runs alone, on its own record
// and a simulated platform: no door is built for an input, and one rig, made new after every
// input, serves them all.
//
// What holds: the bytes the door reads are the caller's bytes in the order typed, some of them
// dropped, none made up; in UART mode 227 comes out of SerialReadByte only once the carrier is
// gone, and Ctrl-K (and, while the pause character stays Ctrl-S, Ctrl-S) never comes out; the
// rings never hold more than 3000 bytes and their counts agree with their ends; and every wait
// ends (the simulated clock's step cap turns one that does not into a fault).
//
// Header: flags (bit 0 BIOS mode, bit 1 no 16550 FIFO, bit 2 strip the high bit, bit 3 ignore
// CTS, bit 4 the caller hangs up once the port has taken every typed byte, bit 5 the caller
// hangs up after receiving 16 * byte 1 bytes). Section 0: the caller's events, two bytes each:
// what (low two bits: a byte, a burst of 16 * v + 1 bytes taken from section 1 in turn, a pause
// of 4 * v hundredths before the next event, a special byte: v % 4 picks Ctrl-S, Ctrl-K, 227,
// FFh) and v. Section 1: the bytes of bursts. Section 2: the door's actions, two bytes each: the
// action (low three bits) and its argument.
#include <string>
#include <vector>

#include "fuzz_door.h"
#include "harness/serial_rig.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "serial/serial.h"
#include "support/helpers.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "receive";
constexpr std::size_t kHeader = 2;
constexpr std::size_t kMostEvents = 256;
// Every place of a ring's ends with every count it can hold is reached within twice the ring's
// size of stored bytes (and the FIFO's 16): a longer script, which a hang-up at the end reads
// through byte by byte, only comes round to states it has had.
constexpr std::size_t kMostTyped = 2 * kSerialRingSize + 400;
constexpr std::size_t kMostActions = 256;
constexpr int kMostWaits = 16;  // drains and throttles, each up to a minute on the clock

constexpr uint8_t kCtrlS = 0x13;
constexpr uint8_t kCtrlK = 0x0B;

// Checked after every action: a message is made only for a ring that breaks.
void RequireRing(const SerialRing& r, const char* which) {
    if (r.count < 0 || r.count > kSerialRingSize)
        fuzz::Broken(kTarget, std::string(which) + " ring holds " + std::to_string(r.count));
    if (r.head < 0 || r.head >= kSerialRingSize || r.tail < 0 || r.tail >= kSerialRingSize)
        fuzz::Broken(kTarget, std::string(which) + " ring's ends outside it");
    if ((r.tail + r.count) % kSerialRingSize != r.head)
        fuzz::Broken(kTarget, std::string(which) + " ring's count disagrees with its ends");
}

struct Reader {
    SerialLink d;
    bool uart;
    bool strip;
    const std::string& typed;
    std::size_t matched = 0;        // typed bytes the reads have gone past
    bool pauseCharChanged = false;  // the door once set a pause character other than Ctrl-S

    void Check(uint8_t b) {
        // Only a 227 asks whether the carrier is still there.
        const bool carrier = b != CarrierLostCode || CarrierPresent(d);
        if (uart) {
            fuzz::Require(b != CarrierLostCode || !carrier, kTarget,
                          "227 read while the carrier is up");
            fuzz::Require(b != kCtrlK, kTarget, "Ctrl-K delivered to the reader");
            fuzz::Require(b != kCtrlS || pauseCharChanged, kTarget,
                          "the pause character delivered to the reader");
        }
        if (b == CarrierLostCode && !carrier) return;  // the carrier's end, not a typed byte
        while (matched < typed.size()) {
            auto t = static_cast<uint8_t>(typed[matched++]);
            if (uart && strip) t &= 0x7F;
            if (t == b) return;
        }
        fuzz::Broken(kTarget, "read the byte " + std::to_string(b) +
                                  ", which the caller did not type there");
    }
    uint8_t Read() {
        uint8_t b = SerialReadByte(d);
        Check(b);
        return b;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    const uint8_t flags = in.Byte(0);
    const bool bios = (flags & 1) != 0;
    const bool hangsUpAtEnd = (flags & 16) != 0;

    // One rig for every input, made new again as the input ends (whichever way it ends), so that
    // its memory is not allocated afresh per input and the input frees what it allocated (an
    // input that keeps memory makes the fuzzer look for a leak, at great cost).
    static SerialRig rig;
    struct Renew {
        SerialRig& rig;
        ~Renew() { rig.Reset(); }
    } renew{rig};
    SerialLink d = rig;
    d.platform.clock.idleStepLimit = fuzz::kIdleStepLimit;
    if (flags & 2) SetEnv(d.platform, "NO16550", "ON");
    d.serial.biosMode = bios;
    rig.Connect();
    LineToChange(d.platform).typed.reserve(kMostTyped);
    d.serial.stripHighBit = (flags & 4) != 0;
    d.serial.ignoreCts = (flags & 8) != 0;
    if (flags & 32) LineHangUpAfterReceived(d.platform, 16 * static_cast<int64_t>(in.Byte(1)));

    // The caller's script, every event's bytes appended to what was typed before.
    static std::string typed;
    typed.clear();
    typed.reserve(kMostTyped);
    std::string_view events = in.Section(0);
    std::string_view burst = in.Section(1);
    std::size_t burstAt = 0;
    int64_t due = ClockStamp(ClockNow(d.platform));
    for (std::size_t i = 0; i + 1 < events.size() && i / 2 < kMostEvents; i += 2) {
        const uint8_t what = static_cast<uint8_t>(events[i]) & 3;
        const uint8_t v = static_cast<uint8_t>(events[i + 1]);
        const std::size_t start = typed.size();
        switch (what) {
            case 0:
                typed += static_cast<char>(v);
                break;
            case 1:
                for (int k = 0; k < 16 * v + 1; ++k) {
                    typed += burst.empty() ? static_cast<char>('a' + k % 26)
                                           : burst[burstAt++ % burst.size()];
                }
                break;
            case 2:
                due += 4 * v;
                break;
            default: {
                static constexpr char kSpecial[] = {kCtrlS, kCtrlK, '\xE3', '\xFF'};
                typed += kSpecial[v % 4];
                break;
            }
        }
        if (typed.size() > kMostTyped) {
            typed.resize(start);
            break;
        }
        rig.Type(due, std::string_view(typed).substr(start));
    }
    if (hangsUpAtEnd) LineHangUpAfterRead(d.platform, static_cast<int64_t>(typed.size()));

    Reader reader{d, !bios, d.serial.stripHighBit, typed};
    std::string_view actions = in.Section(2);
    int waits = 0;
    auto checkRings = [&] {
        RequireRing(d.serial.rx, "receive");
        RequireRing(d.serial.tx, "transmit");
    };
    for (std::size_t i = 0; i + 1 < actions.size() && i / 2 < kMostActions; i += 2) {
        const uint8_t action = static_cast<uint8_t>(actions[i]) & 7;
        const uint8_t arg = static_cast<uint8_t>(actions[i + 1]);
        switch (action) {
            case 0:
                for (int n = 0; n <= arg && SerialByteReady(d); ++n) reader.Read();
                break;
            case 1:
                // A read that waits: only when the caller's hang-up is sure to end it.
                if (hangsUpAtEnd || SerialByteReady(d)) reader.Read();
                break;
            case 2: {
                char text[255];
                for (int k = 0; k < arg; ++k)
                    text[k] = static_cast<char>(k % 2 ? 0xFF - k : ' ' + k % 95);
                SerialSendText(d, std::string_view(text, arg));
                break;
            }
            case 3:
                for (int n = 0; n <= arg % 64; ++n) GiveUpTimeSlice(d);
                break;
            case 4:
                if (waits++ < kMostWaits) {
                    if (arg & 1)
                        SerialDrain(d);
                    else
                        SerialThrottle(d);
                }
                break;
            case 5:
                SetPauseChar(d, arg & 1 ? 0xFF : kCtrlS);
                reader.pauseCharChanged = reader.pauseCharChanged || (arg & 1);
                break;
            case 6:
                SerialTakeAbort(d);
                break;
            default:
                PlatformLook(d.platform);
                break;
        }
        checkRings();
    }

    // A caller who hangs up at the end: what the port took in before is read (a byte still in
    // the FIFO may come after a first 227), then the carrier's end for good.
    if (hangsUpAtEnd) {
        for (std::size_t n = 0; n <= typed.size() + 32; ++n) {
            uint8_t b = reader.Read();
            checkRings();
            if (b == CarrierLostCode && !CarrierPresent(d) && !SerialByteReady(d)) break;
        }
        fuzz::Require(!CarrierPresent(d) && SerialReadByte(d) == CarrierLostCode, kTarget,
                      "reads go on after the caller hung up and everything was read");
    }
    SerialDrain(d);
    checkRings();
    return 0;
}
