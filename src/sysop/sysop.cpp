// The sysop's keys. So far only the status line's views: Home, PgUp and PgDn select modes 1, 2
// and 3, every other extended key redraws mode 0.
#include "sysop/sysop.h"

#include "console/console.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/status.h"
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
