// The local screen: the sysop's view of the session on the emulated video adapter, with an ANSI
// interpreter so that it shows what the caller sees, a text window that keeps the two status rows
// out of scrolling, and the local keyboard.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelbra {

struct Platform;

struct LocalConsole {
    uint8_t lastTextRow = 23;
    bool directVideo = true;
    uint8_t textAttr = 0x07;
    uint8_t savedColour = 0x07;
    uint8_t ansiFg = 7;
    uint8_t ansiBg = 0;
    bool inSequence = false;
    uint8_t params[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    uint16_t paramCount = 0;
    uint8_t accumulator = 0;
    bool digitSeen = false;
    // The character after ESC is taken as "[" unexamined; set while that character is still to
    // come in the next piece.
    bool skipNext = false;
    uint8_t savedCursorX = 1;
    uint8_t savedCursorY = 1;
    // The text window: columns 1 to 80, rows 1 to windowBottom (screen rows, from 1).
    uint8_t windowBottom = 25;
    // Where the next character goes, 0-based on the whole screen. The hardware cursor follows
    // it, except after HideCursor until the next write or move.
    uint8_t cursorColumn = 0;
    uint8_t cursorRow = 0;
    // A cursor sequence has placed the cursor since the door's line editor or More: prompt last
    // looked: they clear it, and the More: prompt then counts from the row actually reached.
    bool cursorPlaced = false;
};

// What the console's operations work on: its own record and the platform's screen and keyboard.
struct Console {
    Platform& platform;
    LocalConsole& console;
};

// The local console's module defaults (rows from the start-up rule, colours).
void ConsoleDefaults(Console con);

// The local keyboard is the platform's.
uint8_t LocalReadKey(Platform& p);
bool LocalKeyPressed(Platform& p);
// Both put the cursor at the top left of the new window, as the PC's window call did; callers
// that care put it back themselves.
void SetTextWindow(Console con, uint8_t lastRow);
void FullWindow(Console con);
void LocalGotoXY(Console con, int column, int row);
uint8_t LocalWhereX(Console con);
uint8_t LocalWhereY(Console con);
void LocalClearScreen(Console con);
void LocalClearEol(Console con);
void HideCursor(Console con);
void NormalColour(Console con);
void ReverseColour(Console con);
void BlinkReverseColour(Console con);
void SaveAttr(Console con);
void RestoreAttr(Console con);
// The local console's standard output stream: every piece goes through the ANSI interpreter. A
// sequence cut between two pieces is completed by the next one.
void LocalWrite(Console con, std::string_view text);
void LocalWriteLine(Console con, std::string_view text);  // text, CR, LF
// Writes text at the cursor as it stands, with no sequences interpreted: CR, LF, backspace and
// bell act as on a PC console, every other byte shows its glyph; the window scrolls at its end.
void LocalWritePlain(Console con, std::string_view text);
// The PC's text rows reported at start-up: lastTextRow + 2.
int ScreenRows(Platform& p);

}  // namespace kelbra
