// The sysop's chat. Each key is read with GetKey, so the caller's line, the sysop's other keys
// and the session guards work as everywhere else; whoever typed a key decides its colour, and
// only the sysop's ESC ends the chat. Words wrap by the local cursor column: a word begun after a
// blank beyond column 68 starts a new line, and so does any key beyond column 78.
#include "sysop/chat.h"

#include "console/console.h"
#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/guards.h"
#include "door/input.h"
#include "door/lines.h"
#include "door/pcboard.h"

namespace kelbra {

namespace {

constexpr int kWordWrapColumn = 68;
constexpr int kLastColumn = 78;
constexpr char kRubOut[] = "\x08 \x08";

void ShowKey(Door& door, uint8_t key, uint8_t previous) {
    int x = LocalWhereX(door);
    switch (key) {
        case 10:
        case 26:
        case 27:
        case AbortKey:  // a Ctrl-K abort, not a typed key
        case NoKey:
            return;
        case ' ':
            if (x > kLastColumn)
                NewLine(door);
            else
                SendChar(door, ' ');
            return;
        case 8:
        case 127:
            if (x > 1) DisplayPlain(door, kRubOut);
            return;
        case 13:
            NewLine(door);
            return;
        default:
            if ((previous == ' ' && x > kWordWrapColumn) || x > kLastColumn) NewLine(door);
            SendChar(door, key);
            return;
    }
}

}  // namespace

void SysopChat(Door& door) {
    DoorSession& s = door.session;
    if (s.chatActive) return;
    s.chatActive = true;
    PutFlag(door.caller.pcbSysImage, pcbsys::kDisplay, true);
    NewLine(door);
    NewLine(door);
    LocalWrite(door, "Press (ESC) to exit chat mode.  ");
    LogMessage(door, "Sysop CHAT active at @SYSTIME@", true);
    DisplayFile(door, door.session.displayNames.chat.View());
    uint8_t key = '?';
    for (;;) {
        s.lineCounter = lines::kTopOfPage;  // chat never stops at a More: prompt
        SetActivity(door, '7');
        uint8_t previous = key;
        // Keys waiting in the type-ahead were typed at the local keyboard (during output) or
        // placed there by a key macro: the sysop's, whoever typed last on the line.
        bool typedAhead = !s.typeAhead.Empty();
        key = GetKey(door);
        bool fromCaller = door.input.keyFromCaller && !typedAhead;
        DisplayText(door, fromCaller ? "$WHITE$" : "$GREEN$");
        ShowKey(door, key, previous);
        if ((key == 27 && !fromCaller) || key == CarrierLostCode) break;
    }
    NewLine(door);
    LogMessage(door, "Sysop CHAT ended at @SYSTIME@", true);
    NewLine(door);
    s.chatActive = false;
    s.sysopReturned = true;
}

}  // namespace kelbra
