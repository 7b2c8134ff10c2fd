// The screens around the games: the title screen, the help offer with the help file and the play
// question, and the closing screen; and the reader of the sysop's text files that the title, the
// help and the board screen are shown from.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/blockread.h"
#include "support/text.h"

namespace kelbra {

struct Door;
struct Game;

constexpr std::string_view kTitleScreenFile = "kelbra1.scr";
constexpr std::string_view kHelpFile = "kelbra.hlp";

// A text file read line by line through the file layer, in blocks of 4096 bytes: LF ends a line,
// CR is dropped, a Ctrl-Z ends the file, and the rest of a line longer than 255 characters is
// skipped; a line that runs past 4096 bytes ends the file there. A failed read closes the file
// and is a run-time failure (100).
struct GameTextFile {
    int16_t handle = -1;
    Text64 name;  // as opened, for the report of a read that fails
    uint8_t buffer[4096] = {};
    BlockReader reader;  // over buffer, pointed at it by every read
};

bool OpenGameText(Door& door, GameTextFile& f, std::string_view name);
// True when nothing more can be read (end of the file or a Ctrl-Z next).
bool GameTextAtEnd(Door& door, GameTextFile& f);
// Reads the next line; at the end of the file the line is empty.
void ReadGameTextLine(Door& door, GameTextFile& f, Text255& line);
void CloseGameText(Door& door, GameTextFile& f);

// Sends a text file line by line without macro expansion. A missing file shows notFoundLine and
// waits for one key, and the caller goes on without it.
void ShowTextFile(Door& door, std::string_view name, std::string_view notFoundLine);

// A line of a colour macro and a text centred in width (the text is not macro-expanded).
void CentredLine(Door& door, std::string_view colour, std::string_view text, int width = 79);

void ShowTitleScreen(Door& door);
// Sets the quit flag when the caller declines to play.
void OfferHelp(Door& door, Game& game);
void ShowClosingScreen(Door& door, Game& game);

}  // namespace kelbra
