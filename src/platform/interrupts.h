// The PC's interrupt vectors: 256 entries of handler and context, and the interrupt flag.
//
// The platform calls back into the door only through this table. RaiseInterrupt runs the
// vector's handler at once, on the main flow, when interrupts are enabled; otherwise the vector
// stays pending and is delivered as soon as interrupts are enabled again, or at the next idle
// step. Nothing is ever delivered from another thread or from a signal handler, so the door's
// critical sections (interrupts disabled around a change of a shared ring) stay exact.
//
// As on the PC, a handler runs with interrupts disabled: a vector raised meanwhile waits until
// the handler returns. Pending vectors are delivered lowest number first.
#pragma once

#include <cstdint>

namespace kelbra {

using InterruptHandler = void (*)(void* context);

struct InterruptVector {
    InterruptHandler handler = nullptr;  // none: a raised vector is dropped
    void* context = nullptr;
};

struct Interrupts {
    InterruptVector vectors[256];
    bool enabled = true;
    uint64_t pending[4] = {};  // a bit for each vector raised while interrupts were disabled
    int pendingCount = 0;
};

struct Platform;

void SetInterruptVector(Platform& p, uint8_t vector, InterruptVector entry);
InterruptVector GetInterruptVector(Platform& p, uint8_t vector);
// CLI and STI. Enabling delivers whatever became pending while interrupts were disabled. The
// driver's critical sections take them for every byte it queues, so they are inline
// (platform/platform.h defines them): a flag, and a call only when something is pending.
inline void DisableInterrupts(Platform& p);
inline void EnableInterrupts(Platform& p);
inline bool InterruptsEnabled(Platform& p);
void RaiseInterrupt(Platform& p, uint8_t vector);
bool InterruptPending(Platform& p, uint8_t vector);
// Runs the pending vectors' handlers when interrupts are enabled (the idle step calls this).
void DeliverPendingInterrupts(Platform& p);

}  // namespace kelbra
