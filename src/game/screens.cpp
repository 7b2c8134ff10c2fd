// The title, help and closing screens, and the reader of the game's text files.
//
// The title screen, the help file and the board screen are the sysop's to edit or leave out. A
// file that is missing is announced with its not-found line and a key is awaited, and the visit
// goes on without it.
#include "game/screens.h"

#include "door/channel.h"
#include "door/door.h"
#include "door/input.h"
#include "door/prompts.h"
#include "game/play.h"
#include "platform/video.h"
#include "support/blockread.h"
#include "support/dosfile.h"
#include "support/ends.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr uint16_t kFailDiskRead = 100;
constexpr uint32_t kPlaceTextRead = 0x00020010;
// The most bytes one line may take. A longer one is no line of the sysop's text files but a
// device that never ends or a binary file: the rest of the file counts as its end, so that no
// read runs on without end (the eight lines of the configuration read at most 32 KiB).
constexpr uint32_t kLongestLine = 4096;

// The next byte, or kBlockEnd at the end of the file or a Ctrl-Z.
int PeekText(Door& door, GameTextFile& f) {
    f.reader.buffer = f.buffer;
    f.reader.size = sizeof f.buffer;
    int c = BlockPeek(door, f.reader);
    if (c == kBlockEnd && f.reader.failed) {
        CloseGameText(door, f);
        door.session.failureFile = f.name;
        throw RuntimeFailure{kFailDiskRead, kPlaceTextRead};
    }
    return c;
}

}  // namespace

// The colour goes through macro expansion, the text does not: names from the caller or the
// configuration are shown as they are.
void CentredLine(Door& door, std::string_view colour, std::string_view text, int width) {
    Text255 t = text;
    CentreText(t, width);
    DisplayText(door, colour);
    DisplayPlainLine(door, t.View());
}

bool OpenGameText(Door& door, GameTextFile& f, std::string_view name) {
    DosResult opened = dos_open(door, name, kDosRead, f.handle);
    f.name = name;
    BlockStart(f.reader, f.handle, f.buffer, sizeof f.buffer, BlockSource::FileLayer, true);
    return opened.Ok();
}

bool GameTextAtEnd(Door& door, GameTextFile& f) {
    return PeekText(door, f) == kBlockEnd;
}

// The bytes before the line end go in a run at a time, as the byte-at-a-time rule has it: a CR
// is dropped, the line keeps its first 255 bytes, and the byte that makes kLongestLine taken
// ends the file instead of going in.
void ReadGameTextLine(Door& door, GameTextFile& f, Text255& line) {
    line.Clear();
    uint32_t taken = 0;
    auto append = [&line](std::string_view run) {
        for (std::size_t cr; (cr = run.find('\r')) != std::string_view::npos;
             run.remove_prefix(cr + 1))
            line.Append(run.substr(0, cr));
        line.Append(run);
    };
    while (PeekText(door, f) != kBlockEnd) {
        std::string_view run = BlockRunBefore(f.reader, '\n', kLongestLine - taken);
        if (run.empty()) {  // the line end
            BlockSkip(f.reader);
            return;
        }
        BlockTake(f.reader, run.size());
        taken += static_cast<uint32_t>(run.size());
        if (taken == kLongestLine) {
            append(run.substr(0, run.size() - 1));
            BlockStop(f.reader);  // every later look gives the end; the handle stays to close
            return;
        }
        append(run);
    }
}

void CloseGameText(Door& door, GameTextFile& f) {
    if (f.handle != -1) (void)dos_close(door, f.handle);
    f.handle = -1;
    BlockStop(f.reader);
}

void ShowTextFile(Door& door, std::string_view name, std::string_view notFoundLine) {
    GameTextFile f;
    if (!OpenGameText(door, f, name)) {
        DisplayPlainLine(door, notFoundLine);
        GetKey(door);
        return;
    }
    // At least one line is sent, so an empty file gives one empty line.
    Text255 line;
    do {
        ReadGameTextLine(door, f, line);
        DisplayPlainLine(door, line.View());
    } while (!GameTextAtEnd(door, f));
    CloseGameText(door, f);
}

void ShowTitleScreen(Door& door) {
    ShowTextFile(door, kTitleScreenFile, "KELBRA1.SCR   Not found");
    NewLine(door);
    NewLine(door);
    CentredLine(door, "$YELLOW$", "Kelbra - a game of tiles and dice by the Kelbra developers");
    CentredLine(door, "$CYAN$", "Version 2.8");
    CentredLine(door, "$WHITE$", "Kelbra Door Works, Lindmoor");
    CentredLine(door, "$RED$", "Voice 555-0142    Data 555-0199");
    NewLine(door);
    NewLine(door);
    PressEnter(door);
}

void OfferHelp(Door& door, Game& game) {
    GameState& s = game.state;
    s.quit = false;
    ClearScreen(door);
    PositionCursor(door, 1, 10);
    DisplayText(door, "$RED$Do you need help?  (y/N) ");
    GetLine(door, s.entry, 1);
    // An answer cut short by the end of the session (the sysop's F8, a lost caller) shows
    // nothing more; the main flow leaves at its next test.
    if (door.session.forcedExit) return;
    if (s.entry.Empty() || s.entry == "n" || s.entry == "N") return;

    ClearScreen(door);
    ShowTextFile(door, kHelpFile, "KELBRA.HLP   Not found");
    PressEnter(door);
    if (door.session.forcedExit) return;

    ClearScreen(door);
    PositionCursor(door, 1, 10);
    DisplayText(door, "$YELLOW$Do you want to play (Y/n)  ");
    GetLine(door, s.entry, 1);
    if (s.entry == "n" || s.entry == "N") s.quit = true;
}

void ShowClosingScreen(Door& door, Game& game) {
    ClearScreen(door);
    CentredLine(door, "$RED$", "Thank you for playing");
    CentredLine(door, "$WHITE$", "Kelbra");
    NewLine(door);
    CentredLine(door, "$YELLOW$", "Written by the Kelbra developers, December 2026");
    CentredLine(door, "$WHITE$", "Kelbra Door Works, Lindmoor");
    NewLine(door);
    Text255 brought = "Brought to you by ";
    brought.Append(game.config.bbsName);
    CentredLine(door, "$GREEN$", brought.View());
    for (int i = 0; i < 5; ++i) NewLine(door);
    DisplayText(door, "$GREEN$Closing the Door! ");
    DisplayText(door, "$YELLOW$Returning you back to  ");
    DisplayText(door, "$WHITE$");
    DisplayPlainLine(door, game.config.bbsName.View());
    // A moment to read it before the BBS takes the screen back. The sysop's screen is brought
    // up to date first: waiting alone does not draw it, and the door ends right after.
    PresentVideo(door.platform);
    WaitMilliseconds(door, 300);
}

}  // namespace kelbra
