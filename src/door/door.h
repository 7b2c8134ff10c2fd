// Door: the door layer's meeting point, holding the kit's records of one run and the platform.
// Every operation from the door layer up takes it first; the layers below take only their own
// records, and the Door hands each of them its view (below). There are no mutable globals, so a
// test builds a fresh Door per case.
#pragma once

#include "console/console.h"
#include "door/channel.h"
#include "door/display.h"
#include "door/guards.h"
#include "door/input.h"
#include "door/inputfile.h"
#include "door/pcboard.h"
#include "door/prompts.h"
#include "door/session.h"
#include "door/status.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "support/dosfile.h"
#include "support/helpers.h"
#include "support/trace.h"

namespace kelbra {

struct Door;

// The door layer's calls into the layers above it, set once at start-up (InstallSysopHooks).
// A hook left unset means the door runs without that service. The context is the record the
// hooks' module keeps outside the Door (the sysop's), handed back to each hook.
struct DoorHooks {
    // An extended local key arrived: carries out its scan code.
    void (*sysopKey)(Door&, uint8_t scanCode, void* context) = nullptr;
    // The line editor starts: a pending chat request is answered first.
    void (*chatRequests)(Door&, void* context) = nullptr;
    void* context = nullptr;
};

struct Door {
    Platform platform;
    DoorSession session;
    StartState start;
    PromptState prompts;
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
    DoorHooks hooks;

    // What the layers below the door see of it. A door-layer call such as LocalWrite(door, text)
    // hands the console only its own record and the platform; the lower layer's signature says
    // which records that is.
    //
    // The conversions are implicit on purpose. The door layer and the layers above it hand the
    // Door down in several hundred calls (about 180 in the door layer alone); spelling the view
    // at each one, LocalWrite(ConsoleOf(door), text), would repeat what the callee's declaration
    // already states and would not narrow what the call may touch, since the view is made from
    // the same Door either way. What a call hands down is read from the callee's first parameter:
    // Platform&, Console, FileAccess or SerialLink (see DEVELOPING.md, Layers). A call that needs
    // one record rather than a view names it (door.platform, door.console) as before.
    //
    // The conversions need a mutable Door, so a call that hands the Door to a lower layer takes
    // Door&, even a query: reading the clock goes through the platform (and the minute cache in
    // GuardState), the carrier check polls the line, a colour sequence is remembered as the last
    // one sent. A call that only reads the Door's records takes const Door&.
    operator Platform&() { return platform; }
    operator Console() { return {platform, console}; }
    operator FileAccess() { return {platform, files, trace, console}; }
    operator SerialLink() { return {platform, serial}; }
};

// Sets up the platform for a real run (wall clock, host files, the host terminal when standard
// input is one); a test's is InitSimulatedPlatform (platform/platform.h).
void InitRealPlatform(Door& door);
// Puts the host terminal back as it was found; safe to call more than once.
void RestorePlatform(Door& door);

}  // namespace kelbra
