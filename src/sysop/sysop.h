// The sysop's function keys, chat and node messages, as far as the rest of the door calls them.
#pragma once

#include <cstdint>

#include "support/dosfile.h"

struct Door;

struct SysopState {
    bool inputFileActive = false;
    DosTextFile inputFile;
};

// Gives the door its hooks into this module: the sysop's keys and the chat requests.
void InstallSysopHooks(Door& door);
void SysopKeyHook(Door& door);
void DispatchSysopKey(Door& door, uint8_t scanCode);
void CheckChatRequests(Door& door);
// The next key of the sysop's input file while one is being fed; at its end the file is closed,
// the feeding stops and the result is false.
bool NextInputFileKey(Door& door, uint8_t& key);
