// The conversation channel: the one output path of the door. Everything the caller sees passes
// SendText, which also feeds the local screen, the debug capture, the printer and the record of
// the current line, and counts lines for paging.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace kelbra {

struct Door;

enum class Colour : uint8_t { Default, Red, Green, Yellow, Blue, Magenta, Cyan, White, Gray };

struct ChannelState {
    Text<12> colourTable[9];  // SGR parameters; entry 0 is replaced by the board's default colour
    // "^K" is being shown: an abort taken while it goes out cuts the output at the same place,
    // so it is shown by that same "^K" and not by one more level of output inside it.
    bool showingAbort = false;
};

// The conversation state's module defaults (debug capture marked closed, serial rings emptied).
void ChannelDefaults(Door& door);

void SendText(Door& door, std::string_view text);
void SendChar(Door& door, uint8_t c);
void NewLine(Door& door);
void DisplayPlain(Door& door, std::string_view text);
void DisplayPlainLine(Door& door, std::string_view text);
void DisplayText(Door& door, std::string_view text);
void DisplayLine(Door& door, std::string_view text);
void Beep(Door& door);
void SendSpaces(Door& door, int count);
void EraseLine(Door& door, uint16_t extra);
void PositionCursor(Door& door, int column, int row);
// The clear screen every screen of the door begins with: erase, then home the cursor.
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
void ClearScreen(Door& door);
void ClearToEol(Door& door);
Text<30> ColourSequence(Door& door, std::string_view parameters);
Text<20> ColourText(Door& door, Colour colour);
void SendDefaultColour(Door& door);
// code is the value of the two hexadecimal digits of an @X code (0x00 to 0xFF).
Text<30> ColourFromCode(Door& door, uint8_t code);
void PrintText(Door& door, std::string_view text);
void InterruptInput(Door& door);
// The local keyboard gave 0: the scan code that follows is read and goes to the sysop's key hook
// (dropped when none is set, so that half an extended key never stays queued); it is returned.
uint8_t ExtendedLocalKey(Door& door);
// Ctrl-K: the serial rings are emptied, lineCounter marks the abort for the next SendText, and
// what the caller typed ahead (typeAhead, pendingInput) is dropped.
void AbortOutput(Door& door);
// The caller's Ctrl-K, which the serial driver saw and acted on in its interrupt handler: the
// conversation's part of the abort follows here.
void TakeCallerAbort(Door& door);

}  // namespace kelbra
