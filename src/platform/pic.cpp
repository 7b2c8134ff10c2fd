// The virtual 8259: mask, requests, in-service bits and the end of interrupt.
#include "platform/pic.h"

#include "platform/platform.h"

namespace kelbra {

namespace {

constexpr uint8_t kVectorBase = 0x08;

}  // namespace

uint8_t PicRead(Platform& p, uint16_t port) {
    const Pic& pic = *p.pic;
    if (port == 0x21) return pic.imr;
    return pic.readIsr ? pic.isr : pic.irr;
}

void PicWrite(Platform& p, uint16_t port, uint8_t value) {
    Pic& pic = PicToChange(p);
    if (port == 0x21) {
        pic.imr = value;
    } else if (value == 0x20) {
        // Non-specific: the highest-priority level in service ends.
        for (int i = 0; i < 8; ++i) {
            if (pic.isr & (1u << i)) {
                pic.isr = static_cast<uint8_t>(pic.isr & ~(1u << i));
                break;
            }
        }
    } else if ((value & 0xF8) == 0x60) {
        pic.isr = static_cast<uint8_t>(pic.isr & ~(1u << (value & 7)));
    } else if ((value & 0x18) == 0x08) {
        // OCW3: bit 1 set selects the read register, bit 0 which one.
        if (value & 0x02) pic.readIsr = (value & 0x01) != 0;
    }
    // Initialisation words and rotation commands are not modelled: the BIOS set the chip up.
    PicEvaluate(p);
}

void PicSetLine(Platform& p, uint8_t irq, bool level) {
    if (irq > 7) return;
    Pic& pic = PicToChange(p);
    uint8_t bit = static_cast<uint8_t>(1u << irq);
    bool before = pic.lines & bit;
    if (level == before) return;
    if (PicSettled(pic)) {
        if (!level) return PicSettledLineFalls(pic, bit);
        if (PicSettledLineRises(pic, bit)) return;
        return PicEvaluate(p);
    }
    if (level) {
        pic.lines |= bit;
        pic.irr |= bit;
    } else {
        pic.lines = static_cast<uint8_t>(pic.lines & ~bit);
        pic.irr = static_cast<uint8_t>(pic.irr & ~bit);
    }
    PicEvaluate(p);
}

void PicEvaluate(Platform& p) {
    Pic& pic = PicToChange(p);
    // The requests that may be delivered, lowest number (highest priority) first.
    uint8_t waiting = static_cast<uint8_t>(pic.irr & ~pic.imr);
    while (waiting) {
        uint8_t bit = static_cast<uint8_t>(waiting & -waiting);
        // This level or a higher one is in service: nothing below it is taken.
        if (pic.isr & (bit | (bit - 1))) break;
        int level = __builtin_ctz(bit);
        uint8_t vector = static_cast<uint8_t>(kVectorBase + level);
        waiting = static_cast<uint8_t>(waiting & ~bit);
        if (!GetInterruptVector(p, vector).handler) continue;
        pic.irr = static_cast<uint8_t>(pic.irr & ~bit);
        pic.isr |= bit;
        // Nothing else can be taken now: a higher level would have been taken first (or has no
        // handler), and this one in service holds back every lower one.
        pic.settledState = PicState(pic);
        RaiseInterrupt(p, vector);
        return;
    }
    pic.settledState = PicState(pic);
}

}  // namespace kelbra
