// The idle step. A real door blocks in poll() on its input sources so that waiting costs no CPU;
// a simulated door moves its clock one step, and fails loudly when it has waited implausibly long
// (a test waiting for input that never comes).
#include "platform/idle.h"

#include <poll.h>

#include <cerrno>
#include <stdexcept>

#include "door/door.h"

void PlatformIdle(Platform& p, int32_t capMilliseconds) {
    if (p.clock.simulated) {
        if (p.clock.idleStepLimit != 0 && p.clock.idleSteps >= p.clock.idleStepLimit)
            throw std::runtime_error("simulated clock ran away: the door idled " +
                                     std::to_string(p.clock.idleSteps) +
                                     " steps without getting what it waited for");
        ++p.clock.idleSteps;
        AdvanceSimulatedClock(p, p.clock.idleStepHundredths);
        return;
    }
    pollfd fds[2];
    nfds_t n = 0;
    int keyboardSlot = -1;
    if (p.idle.keyboardFd >= 0) {
        keyboardSlot = static_cast<int>(n);
        fds[n++] = pollfd{p.idle.keyboardFd, POLLIN, 0};
    }
    if (p.idle.callerFd >= 0) fds[n++] = pollfd{p.idle.callerFd, POLLIN, 0};
    // The sysop's screen is brought up to date before the door goes to sleep on it.
    PresentVideo(p);
    int timeout = p.idle.pollMilliseconds > 0 ? p.idle.pollMilliseconds : 1;
    if (capMilliseconds >= 0 && capMilliseconds < timeout)
        timeout = capMilliseconds > 0 ? capMilliseconds : 1;
    int r = poll(n ? fds : nullptr, n, timeout);
    if (r <= 0) return;  // time-out, or a signal: the caller looks again either way
    if (keyboardSlot >= 0 &&
        (fds[keyboardSlot].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        // A terminal that has gone away (hang-up, error) stays "readable" for ever: the door
        // goes on headless rather than waking up at once on every later idle step.
        if (fds[keyboardSlot].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            DetachVideo(p);
            if (p.idle.keyboardFd == fds[keyboardSlot].fd) p.idle.keyboardFd = -1;
        } else {
            PumpKeyboard(p);
        }
    }
}
