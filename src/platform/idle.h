// Giving up the processor while the door waits.
//
// The real form blocks in poll() on the door's input sources (the local keyboard, the caller's
// endpoint) for a short time and returns early when input arrives; whatever arrived is moved
// into the platform's own queues so that a waiting door never spins on a readable descriptor.
// The simulated form advances the simulated clock by one step.
#pragma once

#include <cstdint>

struct IdleSources {
    int keyboardFd = -1;  // host terminal input, -1 when headless
    int callerFd = -1;    // caller endpoint input, -1 when none
    int32_t pollMilliseconds = 50;
};

struct Platform;

// One idle step. In the real form it sleeps at most pollMilliseconds, and at most
// capMilliseconds when that is given (a wait that ends sooner than a whole step).
void PlatformIdle(Platform& p, int32_t capMilliseconds = -1);
