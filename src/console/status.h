// The sysop's two-row status line at the bottom of the local screen, in its four modes.
#pragma once

#include <cstdint>

#include "support/text.h"

struct Door;

struct StatusLine {
    uint8_t statusMode = 0;
    uint16_t areasFirst = 0;
    Text<76> ruler = "      M.........1.........2.........3.........4.........5.........6.........";
};

void DrawStatusLine(Door& door, int mode);
void OpenStatusLine(Door& door);
void CloseStatusLine(Door& door);
