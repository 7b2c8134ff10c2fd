// The idle step. A real door blocks in poll() on its sources until one is ready or the nearest
// deadline is due, so that waiting costs no CPU; a simulated door moves its clock one step, and
// fails loudly when it has waited implausibly long (a test waiting for input that never comes).
#include "platform/idle.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/platform.h"
#include "platform/video.h"

namespace kelbra {

namespace {

constexpr short kHangUp = POLLHUP | POLLERR | POLLNVAL;

// Sleeps in poll() for at most timeout milliseconds (0: only looks) and hands out what the
// sources have ready.
void Step(Platform& p, int timeout) {
    // What the sources report may change what the serial line's UART shows, and whether the
    // line can take a batch it did not take before.
    UartSourcesPolled(p);
    IdleSource* list = p.idle.list;
    pollfd fds[IdleSources::kMaxSources];
    int slotOf[IdleSources::kMaxSources];
    nfds_t n = 0;
    for (int i = 0; i < IdleSources::kMaxSources; ++i) {
        IdleSource& s = list[i];
        if (!s.inUse) continue;
        s.revents = 0;
        if (s.hungUp || s.fd < 0) continue;
        // A vector not yet delivered (interrupts disabled) has not been served: watching its
        // source again would only wake the step at once, over and over.
        if (s.vector >= 0 && InterruptPending(p, static_cast<uint8_t>(s.vector))) continue;
        slotOf[n] = i;
        fds[n++] = pollfd{s.fd, s.events, 0};
    }
    int r = poll(n ? fds : nullptr, n, timeout);
    if (r <= 0) return;  // time-out, or a signal: the caller looks again either way
    for (nfds_t j = 0; j < n; ++j) {
        if (!fds[j].revents) continue;
        IdleSource& s = list[slotOf[j]];
        // A handler run for an earlier source may have changed the list.
        if (!s.inUse || s.fd != fds[j].fd) continue;
        s.revents = fds[j].revents;
        if (s.kind == IdleSourceKind::Keyboard) {
            // A terminal that has gone away (hang-up, error) stays "readable" for ever: the
            // door goes on headless rather than waking up at once on every later step, and
            // learns of the loss from the flag LoseTerminal sets.
            if (s.revents & kHangUp)
                LoseTerminal(p);
            else
                PumpKeyboard(p);
            continue;
        }
        if (s.revents & kHangUp) s.hungUp = true;
        if (s.vector >= 0) RaiseInterrupt(p, static_cast<uint8_t>(s.vector));
    }
}

int Shorter(int timeout, int32_t deadline) {
    return deadline >= 0 && deadline < timeout ? static_cast<int>(deadline) : timeout;
}

bool AnySource(const Platform& p) {
    for (const IdleSource& s : p.idle.list)
        if (s.inUse) return true;
    return false;
}

}  // namespace

IdleSources::~IdleSources() {
    for (IdleSource& s : list)
        if (s.inUse && s.ownsFd && s.fd >= 0) close(s.fd);
}

int AddIdleSource(Platform& p, IdleSourceKind kind, int fd, short events, int vector) {
    for (int i = 0; i < IdleSources::kMaxSources; ++i) {
        IdleSource& s = p.idle.list[i];
        if (s.inUse) continue;
        s = IdleSource{};
        s.inUse = true;
        s.kind = kind;
        s.fd = fd;
        s.events = events;
        s.vector = vector >= 0 && vector < 256 ? vector : kNoVector;
        return i;
    }
    return -1;
}

int AddChildSource(Platform& p, pid_t child, int vector) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (fd < 0) return -1;
    int slot = AddIdleSource(p, IdleSourceKind::Child, fd, POLLIN, vector);
    if (slot < 0) {
        close(fd);
        return -1;
    }
    p.idle.list[slot].ownsFd = true;
    return slot;
}

void RemoveIdleSource(Platform& p, int slot) {
    if (slot < 0 || slot >= IdleSources::kMaxSources) return;
    IdleSource& s = p.idle.list[slot];
    if (s.inUse && s.ownsFd && s.fd >= 0) close(s.fd);
    s = IdleSource{};
}

int FindIdleSource(Platform& p, IdleSourceKind kind) {
    for (int i = 0; i < IdleSources::kMaxSources; ++i)
        if (p.idle.list[i].inUse && p.idle.list[i].kind == kind) return i;
    return -1;
}

short IdleSourceEvents(Platform& p, int slot) {
    if (slot < 0 || slot >= IdleSources::kMaxSources || !p.idle.list[slot].inUse) return 0;
    return p.idle.list[slot].revents;
}

void PlatformIdle(Platform& p, int32_t capMilliseconds) {
    UartIdlePoint(p);
    DeliverPendingInterrupts(p);
    if (p.clock.simulated) {
        if (p.clock.idleStepLimit != 0 && p.clock.idleSteps >= p.clock.idleStepLimit)
            throw std::runtime_error("simulated clock ran away: the door idled " +
                                     std::to_string(p.clock.idleSteps) +
                                     " steps without getting what it waited for");
        ++p.clock.idleSteps;
        AdvanceSimulatedClock(p, p.clock.idleStepHundredths);
        if (AnySource(p)) Step(p, 0);
        return;
    }
    // The sysop's screen is brought up to date before the door goes to sleep on it.
    PresentVideo(p);
    int timeout = p.idle.pollMilliseconds > 0 ? p.idle.pollMilliseconds : 1;
    if (capMilliseconds >= 0) timeout = capMilliseconds > 0 ? capMilliseconds : 1;
    timeout = Shorter(timeout, KeyboardMillisecondsToDeadline(p));
    Step(p, timeout);
    FinishDueKeys(p);
}

void PlatformLook(Platform& p) {
    UartIdlePoint(p);
    DeliverPendingInterrupts(p);
    if (AnySource(p)) Step(p, 0);
    FinishDueKeys(p);
}

}  // namespace kelbra
