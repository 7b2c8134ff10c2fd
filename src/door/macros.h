// Macro expansion: "$RED$", "@USER@", "$5W$" and the rest of the vocabulary, expanded in place.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace kelbra {

struct Door;

void ExpandMacros(Door& door, Text255& line);

// The vocabulary in its table order; the search order begins at kMacroSearchStart and ends with
// the names before it. TryMacro is one try of one name: when the name is in the line, its
// replacement is made or its action runs, and the result is true; otherwise nothing happens.
// Trying every name in turn is the plain form of ExpandMacros that tests hold it to.
constexpr int kMacroNameCount = 71;
constexpr int kMacroSearchStart = 4;
std::string_view MacroName(int index);
bool TryMacro(Door& door, Text255& line, int index);
// The kilobytes the caller may still download today (0 to 65535).
uint16_t KBytesLeft(const Door& door);
// The colour sequence of an "@X" code (four characters: "@X", background digit, foreground
// digit, upper-case hexadecimal); empty for a shorter or invalid code and for a caller without
// ANSI. "@X00" still saves the local colour for a later "@XFF".
Text<30> ColourCodeText(Door& door, std::string_view code);

}  // namespace kelbra
