// Giving up the processor while the door waits: the one way the door waits.
//
// The idle step watches a short list of host descriptors, the door's sources (the local
// keyboard, the caller's endpoint, a listening socket, a child process, a printer pipe that has
// no room), and sleeps until one of them is ready or the next timed check is due: the caller's
// cap, or a deadline of the platform's own (the rest of a key sequence that has not arrived).
// What arrived is taken at once: keyboard bytes go into the keyboard queue, and a source that
// names an interrupt vector raises it, so the driver behind the vector takes its data without
// the idle step knowing the driver. A waiting door never spins on a ready descriptor: a source
// whose vector is still pending, or that has hung up, is not watched again until it is served.
//
// The simulated form moves the simulated clock one step per call, whatever the cap, and only
// looks at the sources without waiting.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace kelbra {

enum class IdleSourceKind : uint8_t {
    Keyboard,  // the host terminal's input; the idle step reads it into the keyboard queue
    Caller,    // the caller's endpoint
    Listener,  // a socket awaiting the caller's connection
    Child,     // a child process (a pidfd, readable once the child has ended)
    Printer,   // a printer pipe the door waits to have room in
};

constexpr int kNoVector = -1;

// A source without a vector is for a wait loop of its owner (the printer's), which looks at
// IdleSourceEvents after every step and removes the source when it is done.
struct IdleSource {
    bool inUse = false;
    IdleSourceKind kind = IdleSourceKind::Caller;
    int fd = -1;
    short events = 0;        // POLLIN, POLLOUT
    int vector = kNoVector;  // the interrupt raised when the source is ready
    bool ownsFd = false;     // closed when the source is removed (a child's pidfd)
    bool hungUp = false;     // reported a hang-up or an error: no longer watched
    short revents = 0;       // what the last step saw on it
};

struct IdleSources {
    static constexpr int kMaxSources = 8;
    IdleSource list[kMaxSources];
    // The longest one step sleeps when its caller names no deadline: a loop that polls for
    // something no descriptor reports (another node's lock).
    int32_t pollMilliseconds = 50;

    IdleSources() = default;
    IdleSources(const IdleSources&) = delete;
    IdleSources& operator=(const IdleSources&) = delete;
    ~IdleSources();
};

struct Platform;

// Adds a descriptor to watch; returns its slot, or -1 when the list is full.
int AddIdleSource(Platform& p, IdleSourceKind kind, int fd, short events, int vector = kNoVector);
// Watches a child process until it ends (through a pidfd the list owns); slot, or -1.
int AddChildSource(Platform& p, pid_t child, int vector = kNoVector);
void RemoveIdleSource(Platform& p, int slot);
// The first slot of that kind, or -1.
int FindIdleSource(Platform& p, IdleSourceKind kind);
// What the last idle step saw on the slot (poll's revents), 0 for a free slot.
short IdleSourceEvents(Platform& p, int slot);

// One idle step. The real form sleeps at most capMilliseconds (at least a millisecond), or at
// most pollMilliseconds when the cap is negative, and less when a platform deadline is nearer;
// it returns early when a source is ready. The screen is brought up to date before it sleeps.
void PlatformIdle(Platform& p, int32_t capMilliseconds = -1);
// An idle step with a zero timeout: takes whatever the sources have ready, never sleeps, never
// moves the simulated clock.
void PlatformLook(Platform& p);

}  // namespace kelbra
