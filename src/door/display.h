// Display files and help topics: the sysop's text files with graphics, language and security
// variants, colour codes, macros and paging, and help files that answer topics.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace kelbra {

struct Door;

// How the lines of a display are handled: Standard with macros and control lines, Simple for the
// log-off screen (every line expanded, no control lines), Help with the topic dialogue.
enum class DisplayMode : uint8_t { Standard = 1, Simple = 2, Help = 4 };

// A display keeps its state for the one call it lives in; nothing is carried between displays.
struct DisplayState {
    // Set while a forced log-off shows the board's log-off screen: the session is ending with
    // forcedExit set, and only a lost carrier may stop that screen at a More: check.
    bool logoffScreen = false;
};

// The display-file state's module defaults.
void DisplayDefaults(Door& door);

void DisplayFile(Door& door, std::string_view name);
void DisplayHelpFile(Door& door, std::string_view name);
void DisplayFileInMode(Door& door, std::string_view name, DisplayMode mode);
void DisplayRequestedFile(Door& door, std::string_view name);
// The variant of name that exists (graphics, language, security); empty when none does.
Text<64> ResolveDisplayFile(Door& door, std::string_view name);

}  // namespace kelbra
