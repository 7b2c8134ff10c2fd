// The sysop's keys. So far only the status line's views: Home, PgUp and PgDn select modes 1, 2
// and 3, every other extended key redraws mode 0.
#include "sysop/sysop.h"

#include "door/door.h"
#include "door/errors.h"
#include "platform/keys.h"

namespace {

int StatusModeFor(uint8_t scanCode) {
    switch (scanCode) {
        case scan::kHome:
            return 1;
        case scan::kPgUp:
            return 2;
        case scan::kPgDn:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

void SysopKeyHook(Door& door) {
    DispatchSysopKey(door, LocalReadKey(door));
}

void DispatchSysopKey(Door& door, uint8_t scanCode) {
    CountInputError(door, 0);
    DrawStatusLine(door, StatusModeFor(scanCode));
}

void CheckChatRequests(Door&) {}
