// Everything the door expected of the PC and DOS, in one record per run. Each service has a real
// Linux form and a simulated form for tests, chosen when the Door is built.
#pragma once

#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/idle.h"
#include "platform/line.h"
#include "platform/memory.h"
#include "platform/printer.h"
#include "platform/video.h"

struct Platform {
    bool simulated = true;
    Clock clock;
    IdleSources idle;
    Environment env;
    HostFiles files;
    DosMemory memory;
    Printer printer;
    VideoConsole video;
    Keyboard keyboard;
    CallerLine line;
};
