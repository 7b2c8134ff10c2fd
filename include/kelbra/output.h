// Output to the caller, the local screen and the capture file, through the kit's one output path.
// Texts are code page 437. DisplayText and its kin expand the macro vocabulary ($RED$, @USER@,
// @X0E colour codes ...); the Plain calls send their text as it is.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

namespace kelbra {

struct Door;

void DisplayText(Door& door, std::string_view text);
// DisplayText, then the line end.
void DisplayLine(Door& door, std::string_view text);
void DisplayPlain(Door& door, std::string_view text);
void DisplayPlainLine(Door& door, std::string_view text);
// Ends the line, counts it for the More: prompt and checks the carrier.
void NewLine(Door& door);
void ClearScreen(Door& door);
void ClearToEol(Door& door);
// Column 1..80, row 1..24, for a caller with ANSI; nothing for one without.
void PositionCursor(Door& door, int column, int row);
void SendDefaultColour(Door& door);
void Beep(Door& door);
void SendSpaces(Door& door, int count);

// A display file with its graphics, language and security variants, colour codes, macros and the
// More: prompt after each screenful; a missing file shows nothing.
void DisplayFile(Door& door, std::string_view name);
// "Press (Enter) to continue:" and a wait for Enter.
void PressEnter(Door& door);

// Print's engine: the format text is expanded as DisplayText expands it, each replacement field
// is formatted and sent as it is.
void PrintFormatted(Door& door, fmt::string_view format, fmt::format_args args);

// Typed formatting with {} fields: Print(door, "$GREEN$Hello {}! {} points", name, points).
// The format text takes the colour and macro codes as DisplayText does; the arguments are never
// read as macros, so a caller's name cannot carry @-codes in; numbers print at their full width.
// A format text that does not match its arguments does not compile.
template <typename... Args>
void Print(Door& door, fmt::format_string<Args...> format, Args&&... args) {
    PrintFormatted(door, fmt::string_view(format), fmt::make_format_args(args...));
}
// Print, then the line end.
template <typename... Args>
void PrintLine(Door& door, fmt::format_string<Args...> format, Args&&... args) {
    PrintFormatted(door, fmt::string_view(format), fmt::make_format_args(args...));
    NewLine(door);
}

}  // namespace kelbra
