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

struct Pic {
    uint8_t imr = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade and IRQ 6 unmasked
    uint8_t irr = 0;
    uint8_t isr = 0;
    uint8_t lines = 0;     // the request inputs' levels
    bool readIsr = false;  // OCW3 selected the ISR for reads of port 20h
    // What the last evaluation that took nothing saw: requests, mask and in-service bits
    // (PicState), and the interrupt table's count of changes. While both are as they were, an
    // interrupt point has nothing to take.
    uint32_t settledState = 0xFFFFFFFF;
    uint32_t settledVectors = 0;
};

inline uint32_t PicState(const Pic& pic) {
    return pic.irr | static_cast<uint32_t>(pic.imr) << 8 | static_cast<uint32_t>(pic.isr) << 16;
}

// Whether nothing has changed since an evaluation that took nothing.
inline bool PicSettled(const Pic& pic, uint32_t vectorChanges) {
    return PicState(pic) == pic.settledState && vectorChanges == pic.settledVectors;
}

struct Platform;

uint8_t PicRead(Platform& p, uint16_t port);
void PicWrite(Platform& p, uint16_t port, uint8_t value);
// An interrupt request input changes level.
void PicSetLine(Platform& p, uint8_t irq, bool level);
// Takes what may be taken now (after a mask change, an end of interrupt, a new request, a
// handler installed).
void PicEvaluate(Platform& p);
