// Key and line input: GetKey waits for one key from the local type-ahead, the sysop's input
// file, the local keyboard or the caller, running the session guards while it waits; EditLine is
// the line editor every answer goes through.
#pragma once

#include <cstdint>

#include "support/text.h"

struct Door;

constexpr uint8_t CarrierLostCode = 227;
constexpr uint8_t NoKey = 255;
constexpr uint8_t AbortKey = 11;

// GetKey and the line editor keep nothing between calls: a wait's clock and the editor's saved
// prompt live for one call, and the session fields they share are in DoorSession.
struct InputState {};

uint8_t GetKey(Door& door);
void EditLine(Door& door, Text255& line, int maxLength, bool echo);
void GetLine(Door& door, Text255& line, int maxLength);
void SetActivity(Door& door, uint8_t code);
