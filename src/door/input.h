// Key and line input: ReadKey waits for one key from the local type-ahead, the sysop's input
// file, the local keyboard or the caller, running the session guards while it waits, and gives
// it decoded (a caller's cursor and function keys are one key each, never typed text); GetKey is
// the same wait giving a character code; EditLine is the line editor every answer goes through.
#pragma once

#include <cstdint>

#include "door/keys.h"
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
    // The caller's bytes on their way to keys: a sequence may span two reads, and even two
    // waits.
    KeyDecoder decoder;
    // Input calls made after forcedExit was set; GetKey ends a door that keeps asking.
    int32_t inputCallsAfterEnd = 0;
};

// One key. A character (KeyType::Character) is a typed character or one of GetKey's codes:
// CarrierLostCode when the session must end, AbortKey when output was aborted or interrupted,
// NoKey for nothing to process (a local key 227, an extended local key that is no key). A local
// extended key is carried out by the sysop's keys first, then given as its key (the local Up
// adds five minutes and is also Up); a caller's decoded keys never reach the sysop's keys.
Key ReadKey(Door& door);
// ReadKey as a character code: every decoded key that is no character is NoKey, so that a caller
// who only reads characters never sees the bytes of a key sequence.
uint8_t GetKey(Door& door);
void EditLine(Door& door, Text255& line, int maxLength, bool echo);
void GetLine(Door& door, Text255& line, int maxLength);
void SetActivity(Door& door, uint8_t code);

}  // namespace kelbra
