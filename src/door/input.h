// Key and line input: GetKey waits for one key from the local type-ahead, the sysop's input
// file, the local keyboard or the caller, running the session guards while it waits; EditLine is
// the line editor every answer goes through.
#pragma once

#include <cstdint>

#include "serial/serial.h"
#include "support/text.h"

namespace kelbra {

struct Door;

constexpr uint8_t NoKey = 255;
// The input calls a door may make after the session had to end before the kit ends it.
constexpr int32_t kInputCallsAfterEnd = 64;
constexpr uint8_t AbortKey = 11;

// What key input keeps between calls; a wait's clock and the line editor's saved prompt live for
// one call only, and the fields other modules read too are in DoorSession.
struct InputState {
    // Cleared by a key from the local keyboard or the input file, set whenever a wait reaches the
    // caller's line.
    bool keyFromCaller = false;
};

uint8_t GetKey(Door& door);
void EditLine(Door& door, Text255& line, int maxLength, bool echo);
void GetLine(Door& door, Text255& line, int maxLength);
void SetActivity(Door& door, uint8_t code);

}  // namespace kelbra
