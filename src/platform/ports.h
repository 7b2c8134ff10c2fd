// Port I/O: the IN and OUT instructions, reaching the virtual UARTs and the 8259 at 20h/21h.
//
// Every access is an interrupt point: first what the UARTs' lines have done since the last one
// is taken in (which may run an interrupt handler at once, when interrupts are enabled), then the
// access itself. A port nothing answers at reads FFh, and a write to it is lost.
//
// The serial driver makes several accesses for every byte it sends, so the common ones are
// written out here to be compiled into it: when the interrupt point has nothing to do (no pass
// of the line's UART due, the 8259 settled) and the line's UART is steady, an access to it goes
// straight to its register (UartQuickRead, UartQuickWrite). Anything else takes the whole way
// (PortRead, PortWrite), which does exactly the same in general. A driver that passes its UART's
// base and the register apart (UartRegisterRead, UartRegisterWrite) gets the one register's quick
// form, decoded by a comparison of the base.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace kelbra {

uint8_t PortRead(Platform& p, uint16_t port);
void PortWrite(Platform& p, uint16_t port, uint8_t value);

// Whether the quick forms may take an access to the line's UART at base: its UART is steady, the
// 8259 settled and no pass is due, all in quickBase.
inline bool PortsQuick(const Platform& p, int base) {
    return base == p.uarts.quickBase;
}

inline uint8_t inportb(Platform& p, uint16_t port) {
    Uarts& all = p.uarts;
    const unsigned offset = static_cast<unsigned>(port - all.quickBase);
    uint8_t value = 0;
    if (offset < 8 && UartQuickRead(p.pic, *all.lineUart, offset, value)) return value;
    return PortRead(p, port);
}

// A non-specific end of interrupt while the line's UART is steady (the 8259 settled), when the
// 8259 then has no request it could take: the level in service ends, and that is all.
inline bool PortsQuickEndOfInterrupt(Platform& p) {
    Pic& pic = p.pic;
    if (p.uarts.quickBase < 0 || pic.isr == 0 || (pic.irr & ~pic.imr)) return false;
    pic.isr = static_cast<uint8_t>(pic.isr & (pic.isr - 1));  // the highest priority in service
    pic.settledState = PicState(pic);
    UartQuickPic(*p.uarts.lineUart, pic);
    return true;
}

inline void outportb(Platform& p, uint16_t port, uint8_t value) {
    Uarts& all = p.uarts;
    if (port == 0x20 && value == 0x20 && PortsQuickEndOfInterrupt(p)) return;
    const unsigned offset = static_cast<unsigned>(port - all.quickBase);
    if (offset < 8) {
        if (const int taken = UartQuickWrite(p.pic, *all.lineUart, offset, value)) {
            if (taken == 2) UartQuickTakeRequest(p);
            return;
        }
    }
    PortWrite(p, port, value);
}

// inportb and outportb of register reg (0 to 7) of the UART at base, for a driver that keeps the
// two apart: where reg is a constant, the quick form is the one register's, with one comparison
// of the base to decode it.
inline uint8_t UartRegisterRead(Platform& p, uint16_t base, unsigned reg) {
    uint8_t value = 0;
    if (PortsQuick(p, base) && UartQuickRead(p.pic, *p.uarts.lineUart, reg, value)) return value;
    return PortRead(p, static_cast<uint16_t>(base + reg));
}

inline void UartRegisterWrite(Platform& p, uint16_t base, unsigned reg, uint8_t value) {
    if (PortsQuick(p, base)) {
        if (const int taken = UartQuickWrite(p.pic, *p.uarts.lineUart, reg, value)) {
            if (taken == 2) UartQuickTakeRequest(p);
            return;
        }
    }
    PortWrite(p, static_cast<uint16_t>(base + reg), value);
}

}  // namespace kelbra
