// The BIOS serial service, written against the UART registers the way the PC BIOS uses them.
#include "platform/bioscom.h"

#include "platform/platform.h"
#include "platform/ports.h"

namespace kelbra {

namespace {

constexpr uint16_t kBiosPorts[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint8_t kTimeout = 0x80;

// The wait of WaitFor once the register has not shown the bits at the first look.
[[gnu::noinline]] bool WaitLonger(Platform& p, uint16_t base, unsigned reg, uint8_t mask) {
    const int64_t deadline = PlatformMilliseconds(p) + kBiosComTimeoutMs;
    for (;;) {
        int64_t left = deadline - PlatformMilliseconds(p);
        if (left <= 0) return false;
        PlatformIdle(p, static_cast<int32_t>(left));
        if ((UartRegisterRead(p, base, reg) & mask) == mask) return true;
    }
}

// Waits, in idle steps, until register reg of the UART at base shows every bit of mask; false on
// time-out. The clock is read only once there is something to wait for. The first look is compiled
// into the service: it is all a byte sent to a caller who keeps up costs.
[[gnu::always_inline]] inline bool WaitFor(Platform& p, uint16_t base, unsigned reg, uint8_t mask) {
    if ((UartRegisterRead(p, base, reg) & mask) == mask) return true;
    return WaitLonger(p, base, reg, mask);
}

// The whole service.
[[gnu::noinline]] BiosComResult Whole(Platform& p, uint8_t function, uint8_t al, uint16_t dx) {
    BiosComResult r;
    if (dx >= 4) {
        r.ah = kTimeout;
        return r;
    }
    const uint16_t base = kBiosPorts[dx];
    switch (function) {
        case 1:
            // CTS is waited for only while a modem is there (DSR): a port with nothing on it
            // takes the byte at once and loses it, instead of timing out on every byte.
            if (((UartRegisterRead(p, base, 6) & 0x20) && !WaitFor(p, base, 6, 0x10)) ||
                !WaitFor(p, base, 5, 0x20)) {
                r.ah = static_cast<uint8_t>(UartRegisterRead(p, base, 5) | kTimeout);
                r.al = al;
                return r;
            }
            UartRegisterWrite(p, base, 0, al);
            r.ah = UartRegisterRead(p, base, 5);
            r.al = al;
            return r;
        case 2:
            if (!WaitFor(p, base, 5, 0x01)) {
                r.ah = static_cast<uint8_t>((UartRegisterRead(p, base, 5) & 0x1E) | kTimeout);
                return r;
            }
            r.ah = UartRegisterRead(p, base, 5) & 0x1E;
            r.al = UartRegisterRead(p, base, 0);
            return r;
        default:
            r.ah = UartRegisterRead(p, base, 5);
            r.al = UartRegisterRead(p, base, 6);
            return r;
    }
}

}  // namespace

// A byte sent to a UART that is ready at once is the service's common case, compiled without a
// call (UartSendIfReady); otherwise the whole service runs.
BiosComResult BiosSerial(Platform& p, uint8_t function, uint8_t al, uint16_t dx) {
    BiosComResult r;
    if (function == 1 && dx < 4 && UartSendIfReady(p, kBiosPorts[dx], al, r.ah)) {
        r.al = al;
        return r;
    }
    return Whole(p, function, al, dx);
}

}  // namespace kelbra
