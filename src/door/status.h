// The sysop's two-row status line at the bottom of the local screen, in its four modes.
#pragma once

#include <cstdint>

#include "support/text.h"

namespace kelbra {

struct Door;

// The status line's views, numbered as the sysop's keys select them.
enum class StatusMode : uint8_t {
    Caller = 0,    // the caller and the session
    Legend = 1,    // the sysop's keys
    Areas = 2,     // the conference areas, a page at a time
    Contacts = 3,  // the caller's contact details
};

struct StatusLine {
    StatusMode statusMode = StatusMode::Caller;
    uint16_t areasFirst = 0;
    Text<76> ruler = "      M.........1.........2.........3.........4.........5.........6.........";
};

void DrawStatusLine(Door& door, StatusMode mode);
void OpenStatusLine(Door& door);
void CloseStatusLine(Door& door);

}  // namespace kelbra
