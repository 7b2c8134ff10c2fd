// Macro expansion: "$RED$", "@USER@", "$5W$" and the rest of the vocabulary, expanded in place.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

struct Door;

void ExpandMacros(Door& door, Text255& line);
// The kilobytes the caller may still download today (0 to 65535).
uint16_t KBytesLeft(Door& door);
// The colour sequence of an "@X" code (four characters: "@X", background digit, foreground
// digit, upper-case hexadecimal); empty for a shorter or invalid code and for a caller without
// ANSI. "@X00" still saves the local colour for a later "@XFF".
Text<30> ColourCodeText(Door& door, std::string_view code);
