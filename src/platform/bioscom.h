// The BIOS serial service (interrupt 14h) over the same virtual UARTs: polled, no interrupts.
//
// DX selects the port, 0 to 3 for the UARTs at 3F8h, 2F8h, 3E8h and 2E8h (the BIOS data area's
// list); any other DX has no port and every function reports a time-out. The functions:
//   1 send AL: waits for CTS (while the modem shows DSR) and an empty transmit holding
//     register, then writes AL; AH is the
//     line status, with bit 7 set when the wait timed out (the byte is then not sent);
//   2 receive: waits for a received byte; AL is the byte, AH the line status error bits
//     (1 to 4), or bit 7 on a time-out;
//   3 status: AH the line status register, AL the modem status register.
// A wait lasts at most kBiosComTimeoutMs on the platform clock, in idle steps. Function 0 (set
// the line's parameters) leaves the line as it is and reports the status as function 3 does.
#pragma once

#include <cstdint>

namespace kelbra {

constexpr int32_t kBiosComTimeoutMs = 1000;

struct BiosComResult {
    uint8_t ah = 0;
    uint8_t al = 0;
};

struct Platform;

BiosComResult BiosSerial(Platform& p, uint8_t function, uint8_t al, uint16_t dx);

}  // namespace kelbra
