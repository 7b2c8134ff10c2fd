// The sysop's function keys, chat and node messages, as far as the rest of the door calls them.
#pragma once

#include <cstdint>

struct Door;

// Nothing yet: the sysop's keys keep no state between calls.
struct SysopState {};

// Gives the door its hooks into this module: the sysop's keys and the chat requests.
void InstallSysopHooks(Door& door);
void SysopKeyHook(Door& door);
void DispatchSysopKey(Door& door, uint8_t scanCode);
void CheckChatRequests(Door& door);
