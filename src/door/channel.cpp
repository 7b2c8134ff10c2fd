// The conversation channel. SendText hands each piece of output to every destination in a fixed
// order (caller, debug capture, printer, the record of the current line, local screen) and polls
// the local keyboard once on the way, so the sysop's keys and a local Ctrl-K work while output
// runs. Pieces are counted texts on the stack: nothing here allocates.
#include "door/channel.h"

#include <array>

#include "console/console.h"
#include "door/door.h"
#include "door/guards.h"
#include "door/lines.h"
#include "door/macros.h"
#include "door/pcboard.h"
#include "platform/printer.h"
#include "serial/serial.h"
#include "support/dosfile.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr const char* kDefaultColours[9] = {"0",      "0;1;31", "0;1;32", "0;1;33", "0;1;34",
                                            "0;1;35", "0;1;36", "0;1;37", "0"};

// The PC text attribute colour number as the pieces of an SGR parameter list.
constexpr const char* kForegroundPiece[16] = {";30",   ";34",   ";32",   ";36",   ";31",   ";35",
                                              ";33",   "",      ";1;30", ";1;34", ";1;32", ";1;36",
                                              ";1;31", ";1;35", ";1;33", ";1"};
constexpr const char* kBackgroundPiece[16] = {"",      ";44",   ";42",   ";46",   ";41",   ";45",
                                              ";43",   ";47",   ";5",    ";5;44", ";5;42", ";5;46",
                                              ";5;41", ";5;45", ";5;43", ";5;47"};

// The SGR parameter list of every colour code ("0", the foreground's pieces, the background's),
// made once: colour codes come in every line of a coloured display.
struct CodeParameters {
    char text[12];
    uint8_t len;
    std::string_view View() const { return {text, len}; }
};
constexpr std::array<CodeParameters, 256> kCodeParameters = [] {
    std::array<CodeParameters, 256> table{};
    for (int code = 0; code < 256; ++code) {
        CodeParameters& p = table[code];
        p.text[p.len++] = '0';
        for (const char* piece : {kForegroundPiece[code & 0x0F], kBackgroundPiece[code >> 4]})
            for (; *piece != 0; ++piece) p.text[p.len++] = *piece;
    }
    return table;
}();

// One look at the local keyboard between pieces of output.
void PollLocalKeyboard(Door& door) {
    if (!LocalKeyPressed(door)) return;
    uint8_t key = LocalReadKey(door);
    switch (key) {
        case 0:
            ExtendedLocalKey(door);
            break;
        case 11:  // Ctrl-K at the console aborts output as the caller's Ctrl-K does
            AbortOutput(door);
            break;
        case 227:
            break;
        default:
            door.session.typeAhead.AppendByte(key);
            break;  // full: the key is dropped
    }
}

}  // namespace

void ChannelDefaults(Door& door) {
    for (int i = 0; i < 9; ++i) door.channel.colourTable[i] = kDefaultColours[i];
    door.trace.debugCaptureOpen = false;
    SerialEmptyRings(door);
}

void SendText(Door& door, std::string_view text) {
    DoorSession& s = door.session;
    Text255 piece = text;
    TakeCallerAbort(door);
    if (AbortPending(s.lineCounter) && !door.channel.showingAbort) {
        // However many aborts arrive while "^K" goes out (each piece of it may take another
        // Ctrl-K from the line), it is shown at this one depth.
        struct Showing {
            bool& flag;
            explicit Showing(bool& f) : flag(f) { flag = true; }
            ~Showing() { flag = false; }
        } showing(door.channel.showingAbort);
        s.lineCounter = lines::kInterrupted;
        DisplayLine(door, "^K");
        if (AbortPending(s.lineCounter)) s.lineCounter = lines::kInterrupted + 1;
    }
    PollLocalKeyboard(door);
    if (piece.Empty()) return;
    if (!s.localConnection) SerialSendText(door, piece.View());
    if (door.trace.debugCaptureOpen) (void)TextWrite(door, door.trace.capture, piece.View());
    if (s.printerEcho) PrintText(door, piece.View());
    if (piece[0] == 7 && FlagOff(door.caller.pcbSysImage, pcbsys::kCallerAlarm)) piece.Erase(0, 1);
    if (!piece.Empty()) {
        if (piece[0] == 13)
            s.currentLine.Clear();
        else
            s.currentLine.Append(piece);
    }
    if (FlagOn(door.caller.pcbSysImage, pcbsys::kDisplay)) LocalWrite(door, piece.View());
}

void SendChar(Door& door, uint8_t c) {
    SendText(door, std::string_view(reinterpret_cast<const char*>(&c), 1));
}

void NewLine(Door& door) {
    SerialThrottle(door);
    CheckCarrier(door);
    SendText(door, "\r");
    SendText(door, "\n");
    // A count of lines stops at the last count: one more would read as a "No" at the More:
    // prompt and end a long display for a caller whose paging is off. Signal values count on.
    int16_t& counter = door.session.lineCounter;
    if (counter != lines::kLastCount && counter < INT16_MAX) ++counter;
}

void DisplayPlain(Door& door, std::string_view text) {
    SendText(door, text);
}

void DisplayPlainLine(Door& door, std::string_view text) {
    DisplayPlain(door, text);
    NewLine(door);
}

void DisplayText(Door& door, std::string_view text) {
    Text255 line = text;
    ExpandMacros(door, line);
    SendText(door, line.View());
}

void DisplayLine(Door& door, std::string_view text) {
    DisplayText(door, text);
    NewLine(door);
}

void Beep(Door& door) {
    SendChar(door, 7);
}

void SendSpaces(Door& door, int count) {
    if (count <= 0) return;
    Text255 blanks;
    if (count > 255) count = 255;
    for (int i = 0; i < count; ++i) blanks.AppendByte(' ');
    SendText(door, blanks.View());
}

void EraseLine(Door& door, uint16_t extra) {
    if (door.session.printerEcho) PrintText(door, "\n");
    int n = static_cast<int>(door.session.currentLine.Size());
    if (door.session.ansiGraphics) {
        DisplayPlain(door, "\r\x1b[K");
    } else {
        SendChar(door, 13);
        SendSpaces(door, (extra + n) % 256);
        SendChar(door, 13);
    }
    SendDefaultColour(door);
}

void PositionCursor(Door& door, int column, int row) {
    Text<30> seq = "\x1b[";
    seq += NumberText(row & 0xFF);
    seq.Append(";");
    seq += NumberText(column & 0xFF);
    seq.Append("f");
    SendText(door, seq.View());
}

// ESC[2J homes the cursor on a PC's ANSI driver and on BBS terminal programs, but not on
// xterm-family terminals: the home that follows puts what comes next at the top left on both.
void ClearScreen(Door& door) {
    SendText(door, kClearScreen);
}
void ClearToEol(Door& door) {
    SendText(door, "\x1b[K");
}

Text<30> ColourSequence(Door& door, std::string_view parameters) {
    Text<30> result;
    if (door.session.ansiGraphics) {
        result = "\x1b[";
        result.Append(parameters.substr(0, 30));
        result.Append("m");
    }
    door.session.lastColourSequence = result;
    return result;
}

Text<20> ColourText(Door& door, Colour colour) {
    return ColourSequence(door, door.channel.colourTable[static_cast<int>(colour)].View());
}

void SendDefaultColour(Door& door) {
    SendText(door, ColourText(door, Colour::Default).View());
}

Text<30> ColourFromCode(Door& door, uint8_t code) {
    int background = code >> 4;
    int foreground = code & 0x0F;
    if (background == 0 && foreground == 0) {
        SaveAttr(door);
        return {};
    }
    if (background == 15 && foreground == 15) {
        foreground = door.console.savedColour & 0x0F;
        background = door.console.savedColour >> 4;
    }
    return ColourSequence(door, kCodeParameters[background << 4 | foreground].View());
}

void PrintText(Door& door, std::string_view text) {
    if (door.board.printerPort == 0 || text.empty()) return;
    if (PrinterWrite(door.platform, door.board.printerPort, text)) return;
    // A printer that timed out is not tried again: printing is off, and the BBS is told so.
    PutFlag(door.caller.pcbSysImage, pcbsys::kPrinter, false);
    door.session.printerEcho = false;
}

void InterruptInput(Door& door) {
    door.session.typeAhead.Clear();
    door.session.lineCounter = lines::kInterrupted;
}

uint8_t ExtendedLocalKey(Door& door) {
    const uint8_t scanCode = LocalReadKey(door);
    if (door.hooks.sysopKey) door.hooks.sysopKey(door, scanCode, door.hooks.context);
    return scanCode;
}

namespace {

// The conversation's part of an abort: the next SendText shows "^K", and what was typed ahead is
// dropped.
void AbortConversation(Door& door) {
    door.session.lineCounter = lines::kAbortPending;
    door.session.typeAhead.Clear();
    door.session.pendingInput.Clear();
}

}  // namespace

void AbortOutput(Door& door) {
    SerialEmptyRings(door);
    AbortConversation(door);
}

void TakeCallerAbort(Door& door) {
    // The driver has emptied its rings already; bytes that came after the Ctrl-K stay.
    if (SerialTakeAbort(door)) AbortConversation(door);
}

}  // namespace kelbra
