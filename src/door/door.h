// Door: all state of one run, the kit's records and the platform. Every operation takes it first.
// There are no mutable globals, so a test builds a fresh Door per case.
#pragma once

#include "console/console.h"
#include "door/channel.h"
#include "door/display.h"
#include "door/guards.h"
#include "door/input.h"
#include "door/inputfile.h"
#include "door/pcboard.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "support/dosfile.h"
#include "support/helpers.h"
#include "support/trace.h"
#include "sysop/sysop.h"

struct Door;

// The door layer's calls into the layers above it, set once at start-up (InstallSysopHooks).
// A hook left unset means the door runs without that service.
struct DoorHooks {
    // An extended local key arrived: reads the scan code that follows and carries it out.
    void (*sysopKey)(Door&) = nullptr;
    // The line editor starts: a pending chat request is answered first.
    void (*chatRequests)(Door&) = nullptr;
};

struct Door {
    Platform platform;
    DoorSession session;
    ChannelState channel;
    InputState input;
    InputFileState inputFile;
    CallerInfo caller;
    BoardConfig board;
    LineFile lineFile;
    GuardState guards;
    DisplayState display;
    FileLayer files;
    TraceOutput trace;
    HelperState helpers;
    SerialPort serial;
    LocalConsole console;
    StatusLine status;
    SysopState sysop;
    DoorHooks hooks;
};

// Sets up the platform for a real run (wall clock, host files, the host terminal when standard
// input is one) or for a test (simulated clock, headless console, the door's own environment).
void InitRealPlatform(Door& door);
void InitSimulatedPlatform(Door& door);
// Puts the host terminal back as it was found; safe to call more than once.
void RestorePlatform(Door& door);
