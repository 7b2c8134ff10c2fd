// The interrupt vector table and the interrupt flag, delivered synchronously on the main flow.
#include "platform/interrupts.h"

#include "platform/platform.h"

namespace kelbra {

namespace {

// Runs one handler as the CPU would: interrupts disabled while it runs, restored after it.
void Run(Platform& p, uint8_t vector) {
    Interrupts& ints = p.interrupts;
    InterruptVector entry = ints.vectors[vector];
    if (!entry.handler) return;
    ints.enabled = false;
    entry.handler(entry.context);
    ints.enabled = true;
}

}  // namespace

void SetInterruptVector(Platform& p, uint8_t vector, InterruptVector entry) {
    p.interrupts.vectors[vector] = entry;
    PicToChange(p).settledState =
        Pic::kUnsettled;  // a request left for want of a handler may go now
}

InterruptVector GetInterruptVector(Platform& p, uint8_t vector) {
    return p.interrupts.vectors[vector];
}

void RaiseInterrupt(Platform& p, uint8_t vector) {
    Interrupts& ints = p.interrupts;
    if (!ints.enabled) {
        const uint64_t bit = uint64_t{1} << (vector & 63);
        uint64_t& word = ints.pending[vector >> 6];
        if (!(word & bit)) {
            word |= bit;
            ++ints.pendingCount;
        }
        return;
    }
    Run(p, vector);
    DeliverPendingInterrupts(p);  // what the handler raised while it ran
}

bool InterruptPending(Platform& p, uint8_t vector) {
    return (p.interrupts.pending[vector >> 6] >> (vector & 63)) & 1;
}

void DeliverPendingInterrupts(Platform& p) {
    Interrupts& ints = p.interrupts;
    // A handler may raise vectors again (or disable interrupts for good): look again from the
    // lowest after every one.
    while (ints.enabled && ints.pendingCount > 0) {
        int w = 0;
        while (w < 4 && !ints.pending[w]) ++w;
        if (w == 4) {
            ints.pendingCount = 0;
            return;
        }
        const int bit = __builtin_ctzll(ints.pending[w]);
        ints.pending[w] &= ~(uint64_t{1} << bit);
        --ints.pendingCount;
        Run(p, static_cast<uint8_t>(w * 64 + bit));
    }
}

}  // namespace kelbra
