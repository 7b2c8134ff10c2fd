// Display files and help topics: the sysop's text files with graphics, language and security
// variants, colour codes, macros and paging, and help files that answer topics.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

struct Door;

enum class DisplayMode : uint8_t { Standard, Help, Simple };

struct DisplayState {
    // Filled in with the display-file state.
};

// The display-file state's module defaults.
void DisplayDefaults(Door& door);

void DisplayFile(Door& door, std::string_view name);
void DisplayHelpFile(Door& door, std::string_view name);
void DisplayFileInMode(Door& door, std::string_view name, DisplayMode mode);
void DisplayRequestedFile(Door& door, std::string_view name);
// The variant of name that exists (graphics, language, security); empty when none does.
Text<64> ResolveDisplayFile(Door& door, std::string_view name);
