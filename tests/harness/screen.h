// Screen dumps and a scripted local keyboard for tests of anything that shows on the sysop's
// screen or reads local keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"

namespace kelbra {

// Row `row` (from 1) of the local screen as 80 code page 437 bytes.
std::string ScreenRow(Door& door, int row);
// The whole screen as text: rows without their trailing blanks, joined by "\n", with the empty
// rows at the bottom left out.
std::string ScreenText(Door& door);
// Whether two screens hold the same cells, row by row.
bool SameCells(const VideoConsole& a, const VideoConsole& b);
// The attribute of one cell (column and row from 1).
uint8_t CellAttr(Door& door, int column, int row);
// The attributes of one row as 80 pairs of hex digits ("07070770...").
std::string AttrRow(Door& door, int row);

struct ScreenPos {
    int column = 0;
    int row = 0;
    bool operator==(const ScreenPos&) const = default;
};
// Where the next character goes on the local screen (from 1, whole-screen rows).
ScreenPos ScreenCursor(Door& door);
// Where the hardware cursor stands (from 1; a row beyond the screen means hidden).
ScreenPos HardwareCursor(Door& door);

// Keys typed at the local keyboard, now or once the simulated clock has moved on.
void TypeKeys(Door& door, std::string_view keys);
void TypeExtended(Door& door, uint8_t scanCode);
void TypeKeysAfter(Door& door, int seconds, std::string_view keys);
void TypeExtendedAfter(Door& door, int seconds, uint8_t scanCode);

// Makes output reach the local screen (the PCBOARD.SYS display field "-1") and bells reach the
// caller (the caller-alarm field "-1"), as a freshly started local session has them.
void ShowLocalOutput(Door& door);
// A door ready to show output and take keys, without the files of a whole start-up: the local
// console and the conversation state at their defaults, and a caller (PCBOARD.SYS image) who
// logged on just now with an hour to go, display and alarm on, no modem.
void ReadyForKeys(Door& door);
// Sets a two-character PCBOARD.SYS flag field on ("-1") or off (" 0").
void SetPcbFlag(Door& door, int offset, bool on);

}  // namespace kelbra
