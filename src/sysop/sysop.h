// The sysop's function keys, chat and node messages, as far as the rest of the door calls them.
#pragma once

#include <cstdint>

struct Door;

struct SysopState {
    bool chatActive = false;
};

void SysopKeyHook(Door& door);
void DispatchSysopKey(Door& door, uint8_t scanCode);
void CheckChatRequests(Door& door);
