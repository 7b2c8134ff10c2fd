// The sysop's keys. Every extended key of the local keyboard comes here, from SendText between
// pieces of output or from GetKey while it waits: the key's action runs (a table by scan code),
// then the status line is drawn again in the view the key selects.
#include "platform/keys.h"

#include <cstddef>

#include "console/console.h"
#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/guards.h"
#include "door/inputfile.h"
#include "door/pcboard.h"
#include "door/prompts.h"
#include "door/status.h"
#include "support/dosfile.h"
#include "support/helpers.h"
#include "sysop/chat.h"
#include "sysop/nodes.h"
#include "sysop/shell.h"
#include "sysop/sysop.h"

namespace kelbra {

namespace {

constexpr int32_t kTimeStep = 300;  // seconds the arrow keys add or take
constexpr int32_t kSmallTimeStep = 60;

StatusMode StatusModeFor(uint8_t scanCode) {
    switch (scanCode) {
        case scan::kHome:
            return StatusMode::Legend;
        case scan::kPgUp:
            return StatusMode::Areas;
        case scan::kPgDn:
            return StatusMode::Contacts;
        default:
            return StatusMode::Caller;
    }
}

void Disconnect(Door& door) {
    LogMessage(door, "Automatic Disconnect Completed!", false);
    DisplayFile(door, door.session.displayNames.dump.View());
    door.session.forcedExit = true;
}

void Chat(Door& door) {
    // Inside chat the key reaches here through chat's own GetKey: it changes nothing at all.
    if (door.session.chatActive) return;
    SysopChat(door);
    InterruptInput(door);
}

void NodeList(Door& door) {
    ShowNodeList(door);
    InterruptInput(door);
}

void MoreTime(Door& door) {
    AdjustTime(door, kTimeStep);
}

// Five minutes less while five or more are left, else one.
void LessTime(Door& door) {
    int16_t left = GetInt16(door.caller.pcbSysImage, pcbsys::kMinutesLeft);
    AdjustTime(door, left >= 5 ? -kTimeStep : -kSmallTimeStep);
}

void DebugCapture(Door& door) {
    if (door.trace.debugCaptureOpen)
        CloseDebugCapture(door);
    else
        OpenDebugCapture(door);
}

// Printer echo on also takes the caller's colour away, for the door and for the BBS after it:
// the printer would print the colour sequences.
void PrinterEcho(Door& door) {
    DoorSession& s = door.session;
    s.printerEcho = !s.printerEcho;
    if (!s.printerEcho) return;
    s.ansiGraphics = false;
    PutByte(door.caller.pcbSysImage, pcbsys::kGraphics, 'N');
}

template <FlagField F>
void Toggle(Door& door) {
    ToggleFlagField(door.caller.pcbSysImage, F);
}

template <uint8_t Letter>
void SysopFlag(Door& door) {
    ToggleSysopFlag(door, Letter);
}

void Nothing(Door&) {}

struct KeyAction {
    uint8_t scan;
    void (*run)(Door&);
};

constexpr KeyAction kKeys[] = {
    {scan::F(2), LockOut},
    {scan::F(3), Toggle<pcbsys::kPrinter>},
    {scan::F(4), Toggle<pcbsys::kPageBell>},
    {scan::F(5), DosShell},
    {scan::F(7), Toggle<pcbsys::kCallerAlarm>},
    {scan::F(8), Disconnect},
    {scan::F(9), Toggle<pcbsys::kDisplay>},
    {scan::F(10), Chat},
    {scan::kUp, MoreTime},
    {scan::kDown, LessTime},
    {scan::Alt('B'), MemoryReportLine},
    {scan::Alt('F'), DebugCapture},
    {scan::Alt('I'), InputFromFile},
    {scan::Alt('M'), NodeList},
    {scan::Alt('N'), SysopFlag<'N'>},
    {scan::Alt('P'), PrinterEcho},
    {scan::Alt('X'), SysopFlag<'X'>},
    {scan::kHome, Nothing},
    {scan::kPgUp, Nothing},
    {scan::kPgDn, Nothing},
};

// Shift-F1 to Shift-F10: the board's function-key macro and a carriage return become the keys
// typed next.
void KeyMacro(Door& door, int number) {
    Text128& typeAhead = door.session.typeAhead;
    typeAhead = door.board.functionKeyMacros[number].View();
    typeAhead.AppendByte(13);
}

void RunKey(Door& door, uint8_t scanCode) {
    if (scanCode >= scan::ShiftF(1) && scanCode <= scan::ShiftF(10)) {
        KeyMacro(door, scanCode - scan::ShiftF(1) + 1);
        return;
    }
    for (const KeyAction& k : kKeys) {
        if (k.scan != scanCode) continue;
        k.run(door);
        return;
    }
}

}  // namespace

void InstallSysopHooks(Door& door, SysopState& sysop) {
    door.hooks.sysopKey = [](Door& d, uint8_t scanCode, void*) { DispatchSysopKey(d, scanCode); };
    door.hooks.chatRequests = [](Door& d, void* context) {
        CheckChatRequests(d, *static_cast<SysopState*>(context));
    };
    door.hooks.context = &sysop;
}

void SysopKeyHook(Door& door) {
    DispatchSysopKey(door, LocalReadKey(door));
}

void DispatchSysopKey(Door& door, uint8_t scanCode) {
    CountInputError(door, 0);
    RunKey(door, scanCode);
    DrawStatusLine(door, StatusModeFor(scanCode));
}

void LockOut(Door& door) {
    if (door.session.localConnection) return;
    PutByte(door.caller.userRecord, users::kSecurityLevel, 0);
    LogMessage(door, "Automatic Lock-Out completed!", true);
    door.session.forcedExit = true;
}

void ToggleFlagField(uint8_t* record, FlagField field) {
    PutFlag(record, field, !FlagOn(record, field));
}

void ToggleSysopFlag(Door& door, uint8_t letter) {
    uint8_t* sys = door.caller.pcbSysImage;
    PutByte(sys, pcbsys::kNextCallFlag,
            GetByte(sys, pcbsys::kNextCallFlag) == letter ? static_cast<uint8_t>(' ') : letter);
}

// The question is asked in the middle of whatever the door was reading: the answer the caller
// had begun is kept, and the line editor that was interrupted draws its prompt again.
void InputFromFile(Door& door) {
    if (door.inputFile.active) {
        StopInputFile(door);
        return;
    }
    DoorSession& s = door.session;
    Text255 pending = s.pendingInput;
    Text128 word = s.currentWord;
    NewLine(door);
    Ask(door, "Input from what file:", "(Enter)=none? ");
    Text255 name = s.pendingInput;
    TrimLeft(name);
    TrimRight(name);
    if (!name.Empty() && !s.forcedExit) StartInputFile(door, name.View());
    s.pendingInput = pending;
    s.currentWord = word;
    InterruptInput(door);
}

// "[A<free system memory>/B<overlay buffer>/R<overlay retry area>/T<overlay traps>/L<overlay
// loads>]<stack position>/<free heap>": the door loads no overlays and has no segmented stack,
// so those figures are 0.
void MemoryReportLine(Door& door) {
    Text80 line = "[A";
    line += NumberText(dos_maxavail(door));
    line += "/B0/R0/T0/L0]0/";
    line += NumberText(door.helpers.heapFree);
    LocalWriteLine(door, line.View());
}

}  // namespace kelbra
