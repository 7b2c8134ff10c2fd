// The sysop's keys. So far only the status line's views: Home, PgUp and PgDn select modes 1, 2
// and 3, every other extended key redraws mode 0. The input file that Alt-I feeds to GetKey is
// read here too.
#include "sysop/sysop.h"

#include "door/door.h"
#include "door/errors.h"
#include "platform/keys.h"

namespace {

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

}  // namespace

void InstallSysopHooks(Door& door) {
    door.hooks.sysopKey = SysopKeyHook;
    door.hooks.chatRequests = CheckChatRequests;
}

void SysopKeyHook(Door& door) {
    DispatchSysopKey(door, LocalReadKey(door));
}

void DispatchSysopKey(Door& door, uint8_t scanCode) {
    CountInputError(door, 0);
    DrawStatusLine(door, StatusModeFor(scanCode));
}

void CheckChatRequests(Door&) {}

bool NextInputFileKey(Door& door, uint8_t& key) {
    SysopState& s = door.sysop;
    DosTextFile& f = s.inputFile;
    if (!s.inputFileActive) return false;
    if (f.mode == TextMode::Input && f.bufferPos >= f.bufferEnd) {
        int16_t n = dos_read(door, f.handle, f.buffer, sizeof f.buffer);
        f.bufferPos = 0;
        f.bufferEnd = n > 0 ? static_cast<uint16_t>(n) : 0;
    }
    // A Ctrl-Z ends a text file, as everywhere else in the kit: an editor's end mark is not a key.
    if (f.mode != TextMode::Input || f.bufferPos >= f.bufferEnd || f.buffer[f.bufferPos] == 26) {
        if (f.mode != TextMode::Closed) TextClose(door, f);
        s.inputFileActive = false;
        return false;
    }
    key = f.buffer[f.bufferPos++];
    return true;
}
