// Everything the door expected of the PC and DOS, in one record per run. Each service has a real
// Linux form and a simulated form for tests, chosen when the Door is built.
#pragma once

#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/idle.h"
#include "platform/interrupts.h"
#include "platform/line.h"
#include "platform/memory.h"
#include "platform/pic.h"
#include "platform/printer.h"
#include "platform/uart.h"
#include "platform/video.h"

namespace kelbra {

// Who has standard input and output in a real run: the sysop's terminal (the door draws its
// screen there when it is a terminal), or the caller, whose line is bound to them (the screen is
// then headless). Decided before the platform is set up, so the terminal is never claimed first.
enum class StdioOwner : uint8_t { SysopTerminal, Caller };

struct Platform {
    bool simulated = true;
    StdioOwner stdioOwner = StdioOwner::SysopTerminal;
    Clock clock;
    Interrupts interrupts;
    IdleSources idle;
    Environment env;
    HostFiles files;
    DosMemory memory;
    Printer printer;
    VideoConsole video;
    Keyboard keyboard;
    // The emulated serial hardware and its line, which the UART register cache copies: read
    // through ->, changed through UartsToChange, PicToChange and LineToChange (uart.h).
    CachedByUart<CallerLine> line;
    CachedByUart<Uarts> uarts;
    CachedByUart<Pic> pic;
    // An end request made from inside the run (RequestEnd: a test's, or the line's finding of a
    // hung-up terminal); the signal handlers keep a real signal's.
    int innerEndSignal = 0;
};

inline CachedByUart<Uarts>& PlatformUarts(Platform& p) {
    return p.uarts;
}

inline CachedByUart<Pic>& PlatformPic(Platform& p) {
    return p.pic;
}

inline CachedByUart<CallerLine>& PlatformLine(Platform& p) {
    return p.line;
}

// Sets up the simulated form for a test: the simulated clock, a headless screen, an environment
// of its own.
void InitSimulatedPlatform(Platform& p);

inline void DisableInterrupts(Platform& p) {
    p.interrupts.enabled = false;
}

inline void EnableInterrupts(Platform& p) {
    p.interrupts.enabled = true;
    if (p.interrupts.pendingCount > 0) DeliverPendingInterrupts(p);
}

inline bool InterruptsEnabled(Platform& p) {
    return p.interrupts.enabled;
}

}  // namespace kelbra
