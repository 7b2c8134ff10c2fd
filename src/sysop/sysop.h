// The sysop's console: the function keys of the local keyboard and what they start (chat, the
// shell, the node list, the input file, the debug capture), and the chat requests of other
// nodes. The door reaches this module only through door.hooks, set by InstallSysopHooks. Its
// record lives outside the Door, beside it, as the game's does.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/pcboard.h"

namespace kelbra {

struct Door;

struct SysopState {
    // Chat requests are looked for until the first one has been shown: one per run.
    bool chatRequestsOn = true;
    // Seconds since midnight of the last look into the node status file.
    int32_t lastRequestCheck = 0;
};

// Gives the door its hooks into this module: the sysop's keys and the chat requests, which keep
// their state in sysop (it must outlive the door's run).
void InstallSysopHooks(Door& door, SysopState& sysop);
// The keyboard gave 0: reads the scan code that follows and carries it out.
void SysopKeyHook(Door& door);
// Carries out one extended key, then redraws the status line in the view the key selects
// (Home, PgUp and PgDn their own views, every other key the caller's).
void DispatchSysopKey(Door& door, uint8_t scanCode);

// F2: the caller's USERS record gets security level 0 and the session ends; nothing in a local
// session.
void LockOut(Door& door);
// A PCBOARD.SYS flag field: "-1" becomes " 0", anything else "-1".
void ToggleFlagField(uint8_t* record, FlagField field);
// The sysop flag of PCBOARD.SYS: the letter becomes a blank, anything else the letter.
void ToggleSysopFlag(Door& door, uint8_t letter);
// Alt-I: stops a file being fed, or asks for a file whose characters become typed keys.
void InputFromFile(Door& door);
// Alt-B: one line on the local screen with the free memory figures.
void MemoryReportLine(Door& door);

}  // namespace kelbra
