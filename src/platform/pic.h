// The PC's first 8259 interrupt controller: command port 20h, mask port 21h, IRQ 0 to 7 on
// vectors 08h to 0Fh.
//
// Inputs are edge-triggered: a rising request sets its IRR bit, a request that falls before it
// is taken clears it again. The highest-priority unmasked request (lowest number) with nothing of
// equal or higher priority in service is taken: its ISR bit is set and its vector raised in the
// interrupt table, which runs the handler at once or when interrupts are enabled. The handler
// ends it with an end of interrupt (20h non-specific, 60h + n specific). A vector with no handler
// installed is not taken, so a request nobody serves never blocks the line.
#pragma once

#include <cstdint>
#include <cstring>

namespace kelbra {

struct Pic {
    // The four bytes of PicState, in this order.
    uint8_t imr = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade and IRQ 6 unmasked
    uint8_t irr = 0;
    uint8_t isr = 0;
    uint8_t lines = 0;     // the request inputs' levels
    bool readIsr = false;  // OCW3 selected the ISR for reads of port 20h
    // What the last evaluation that took nothing saw: mask, requests, in-service bits and inputs
    // (PicState). While they are as they were, an interrupt point has nothing to take. Setting an
    // interrupt vector unsettles it (a request left for want of a handler may be taken now).
    uint32_t settledState = kUnsettled;
    static constexpr uint32_t kUnsettled = 0xFFFFFFFF;  // no state of the chip reads so
};

inline uint32_t PicState(const Pic& pic) {
    uint32_t state = 0;
    std::memcpy(&state, &pic.imr, sizeof state);
    return state;
}

// Whether nothing has changed since an evaluation that took nothing.
inline bool PicSettled(const Pic& pic) {
    return PicState(pic) == pic.settledState;
}

// An input of a settled 8259 falls: its request is withdrawn, which makes none of the others
// deliverable, so the 8259 stays settled.
inline void PicSettledLineFalls(Pic& pic, uint8_t bit) {
    pic.lines = static_cast<uint8_t>(pic.lines & ~bit);
    pic.irr = static_cast<uint8_t>(pic.irr & ~bit);
    pic.settledState = PicState(pic);
}

// An input of a settled 8259 rises. True when the new request cannot be taken now (masked, or
// this level or a higher one in service), the 8259 settled again; false when PicEvaluate must
// look.
inline bool PicSettledLineRises(Pic& pic, uint8_t bit) {
    pic.lines |= bit;
    pic.irr |= bit;
    if (!(pic.imr & bit) && !(pic.isr & static_cast<uint8_t>(bit | (bit - 1)))) return false;
    pic.settledState = PicState(pic);
    return true;
}

// The 8259 takes state (PicState), which its caller knows to be settled: an input's request
// withdrawn, or a new one it cannot take now (masked, or this level or a higher one in service).
inline void PicSettleAt(Pic& pic, uint32_t state) {
    std::memcpy(&pic.imr, &state, sizeof state);
    pic.settledState = state;
}

// The inputs in mask (their irr and lines bits in PicState) rise with a request the 8259 may
// take: PicEvaluate must look.
inline void PicRise(Pic& pic, uint32_t mask) {
    PicSettleAt(pic, PicState(pic) | mask);
    pic.settledState = Pic::kUnsettled;
}

// The irr and lines bits of input bit, as in PicState.
inline uint32_t PicEdgeMask(uint8_t bit) {
    Pic pic;
    std::memset(&pic.imr, 0, 4);
    pic.irr = bit;
    pic.lines = bit;
    return PicState(pic);
}

struct Platform;

uint8_t PicRead(Platform& p, uint16_t port);
void PicWrite(Platform& p, uint16_t port, uint8_t value);
// An interrupt request input changes level.
void PicSetLine(Platform& p, uint8_t irq, bool level);
// Takes what may be taken now (after a mask change, an end of interrupt, a new request, a
// handler installed).
void PicEvaluate(Platform& p);

}  // namespace kelbra
