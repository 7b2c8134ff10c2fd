// The local console: the sysop's screen on the emulated video adapter. All text for it passes the ANSI
// interpreter here, which carries out the cursor, clear and colour sequences the caller's
// terminal would and writes the plain text between them into the cells of the text window.
#include "console/console.h"

#include <cstring>

#include "platform/env.h"
#include "platform/platform.h"
#include "platform/video.h"

namespace kelbra {

namespace {

// ANSI colour number (30-37, 40-47 minus the tens) to PC colour number.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kNormalAttr = 0x0F;
constexpr uint8_t kReverseAttr = 0x70;
constexpr uint8_t kBlinkReverseAttr = 0xF0;

void ShowCursor(Console con) {
    SetVideoCursor(con.platform.video, con.console.cursorColumn, con.console.cursorRow);
}

void LineFeed(Console con) {
    LocalConsole& c = con.console;
    int bottom = c.windowBottom - 1;
    if (c.cursorRow >= bottom) {
        ScrollUp(con.platform, 0, bottom, c.textAttr);
        c.cursorRow = static_cast<uint8_t>(bottom);
    } else {
        ++c.cursorRow;
    }
}

void SetAttributes(Console con) {
    LocalConsole& c = con.console;
    bool bold = (c.textAttr & 0x08) != 0;
    bool blink = (c.textAttr & 0x80) != 0;
    for (int i = 0; i < c.paramCount; ++i) {
        uint8_t v = c.params[i];
        if (v == 0) {
            c.ansiFg = 7;
            c.ansiBg = 0;
            bold = false;
            blink = false;
        } else if (v == 1) {
            bold = true;
        } else if (v == 5) {
            blink = true;
        } else if (v >= 30 && v <= 37) {
            c.ansiFg = kAnsiToPc[v - 30];
        } else if (v >= 40 && v <= 47) {
            c.ansiBg = kAnsiToPc[v - 40];
        }
    }
    // The monochrome adapter's reverse-video rule never applies: the host screen is in colour.
    int attr = c.ansiFg + 16 * c.ansiBg;
    if (bold) attr += 8;
    if (blink) attr += 0x80;
    c.textAttr = static_cast<uint8_t>(attr);
}

// Only a move counts as placed text: a sequence that leaves the cursor where it stands (the home
// that follows a clear screen, which has homed it already) says nothing new about the row.
void MoveCursor(Console con, int column, int row) {
    int x = LocalWhereX(con);
    int y = LocalWhereY(con);
    LocalGotoXY(con, column, row);
    if (LocalWhereX(con) != x || LocalWhereY(con) != y) con.console.cursorPlaced = true;
}

void CarryOut(Console con, uint8_t letter) {
    LocalConsole& c = con.console;
    int x = LocalWhereX(con);
    int y = LocalWhereY(con);
    int p1 = c.params[0];
    int p2 = c.params[1];
    switch (letter) {
        case 'A':
            MoveCursor(con, x, y - p1);
            break;
        case 'B':
            MoveCursor(con, x, y + p1);
            break;
        case 'C':
            MoveCursor(con, x + p1, y);
            break;
        case 'D':
            MoveCursor(con, x - p1, y);
            break;
        case 'H':
        case 'f':
            MoveCursor(con, p2, p1);
            break;
        case 'J':
            LocalClearScreen(con);
            break;
        case 'K':
            LocalClearEol(con);
            break;
        case 'm':
            SetAttributes(con);
            break;
        case 's':
            c.savedCursorX = static_cast<uint8_t>(x);
            c.savedCursorY = static_cast<uint8_t>(y);
            break;
        case 'u':
            MoveCursor(con, c.savedCursorX, c.savedCursorY);
            break;
        default:
            break;
    }
}

void StartSequence(LocalConsole& c) {
    for (auto& p : c.params) p = 1;
    c.paramCount = 0;
    c.accumulator = 0;
    c.digitSeen = false;
    c.inSequence = true;
    c.skipNext = true;
}

// Parses sequence characters from b[i]; returns the index after the last one used. The
// sequence's state is kept in locals while it is parsed and stored back when the sequence ends
// or the text does (a sequence may go on in the next piece).
size_t ParseSequence(Console con, const uint8_t* b, size_t i, size_t n) {
    LocalConsole& c = con.console;
    if (c.skipNext) {
        if (i >= n) return i;
        c.skipNext = false;
        ++i;
    }
    uint8_t accumulator = c.accumulator;
    bool digitSeen = c.digitSeen;
    uint16_t count = c.paramCount;
    while (i < n) {
        uint8_t ch = b[i++];
        if (static_cast<unsigned>(ch - '0') <= 9) {
            accumulator = static_cast<uint8_t>(accumulator * 10 + (ch - '0'));
            digitSeen = true;
        } else if (ch == ';') {
            if (count < 10) {
                ++count;
                if (digitSeen) {
                    c.params[count - 1] = accumulator;
                    digitSeen = false;
                }
                accumulator = 0;
            }
        } else if (static_cast<unsigned>((ch | 0x20) - 'a') <= 'z' - 'a') {
            if (count < 10 && digitSeen) c.params[count++] = accumulator;
            c.accumulator = accumulator;
            c.digitSeen = digitSeen;
            c.paramCount = count;
            c.inSequence = false;
            CarryOut(con, ch);
            return i;
        }
    }
    c.accumulator = accumulator;
    c.digitSeen = digitSeen;
    c.paramCount = count;
    return i;
}

}  // namespace

void ConsoleDefaults(Console con) {
    LocalConsole& c = con.console;
    auto pcb = GetEnv(con.platform, "PCB");
    auto overlay = GetEnv(con.platform, "OVCRT");
    c.directVideo =
        !((pcb && pcb->find("/BIO") != std::string::npos) || (overlay && !overlay->empty()));
    c.ansiFg = c.textAttr & 7;
    c.ansiBg = (c.textAttr >> 4) & 7;
    // The screen's height is what the display reports (the host terminal's rows); through the
    // video BIOS the door assumes 25.
    if (c.directVideo) {
        c.lastTextRow = static_cast<uint8_t>(con.platform.video.rows - 2);
    } else {
        c.lastTextRow = 23;
        if (con.platform.video.rows != kVideoMinRows) SetVideoRows(con.platform, kVideoMinRows);
    }
    FullWindow(con);
}

int ScreenRows(Platform& p) {
    return p.video.rows;
}

uint8_t LocalReadKey(Platform& p) {
    return KeyboardRead(p);
}
// Waits that poll the keyboard are also the moments to let the terminal catch up.
bool LocalKeyPressed(Platform& p) {
    PresentVideoSoon(p);
    return KeyboardHasKey(p);
}

void SetTextWindow(Console con, uint8_t lastRow) {
    LocalConsole& c = con.console;
    int rows = con.platform.video.rows;
    c.windowBottom = static_cast<uint8_t>(lastRow < 1 ? 1 : lastRow > rows ? rows : lastRow);
    c.cursorColumn = 0;
    c.cursorRow = 0;
    ShowCursor(con);
}

void FullWindow(Console con) {
    SetTextWindow(con, static_cast<uint8_t>(con.console.lastTextRow + 2));
}

void LocalGotoXY(Console con, int column, int row) {
    LocalConsole& c = con.console;
    if (column < 1) column = 1;
    if (row < 1) row = 1;
    if (column > kVideoColumns || row > c.windowBottom) return;
    c.cursorColumn = static_cast<uint8_t>(column - 1);
    c.cursorRow = static_cast<uint8_t>(row - 1);
    ShowCursor(con);
}

uint8_t LocalWhereX(Console con) {
    return static_cast<uint8_t>(con.console.cursorColumn + 1);
}
uint8_t LocalWhereY(Console con) {
    return static_cast<uint8_t>(con.console.cursorRow + 1);
}

void LocalClearScreen(Console con) {
    LocalConsole& c = con.console;
    for (int r = 0; r < c.windowBottom; ++r)
        FillCells(con.platform, r, 0, kVideoColumns - 1, c.textAttr);
    c.cursorColumn = 0;
    c.cursorRow = 0;
    ShowCursor(con);
}

void LocalClearEol(Console con) {
    LocalConsole& c = con.console;
    FillCells(con.platform, c.cursorRow, c.cursorColumn, kVideoColumns - 1, c.textAttr);
}

void HideCursor(Console con) {
    SetVideoCursor(con.platform, 0, con.console.lastTextRow + 2);
}

void NormalColour(Console con) {
    con.console.textAttr = kNormalAttr;
}
void ReverseColour(Console con) {
    con.console.textAttr = kReverseAttr;
}
void BlinkReverseColour(Console con) {
    con.console.textAttr = kBlinkReverseAttr;
}
void SaveAttr(Console con) {
    con.console.savedColour = con.console.textAttr;
}
void RestoreAttr(Console con) {
    con.console.textAttr = con.console.savedColour;
}

namespace {

// Whether one of the eight bytes at p is below 14 (the control bytes are 7, 8, 10 and 13).
bool HasByteBelow14(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr uint64_t kOnes = 0x0101010101010101u;
    return ((word - kOnes * 14) & ~word & (kOnes * 0x80)) != 0;
}

// Glyphs go into the cells a run at a time: the bytes up to the next control byte or the end of
// the row share the row and the attribute, so the row is checked once for all of them. Inline
// into LocalWrite, which hands it the text between two sequences.
[[gnu::always_inline]] inline void WritePlain(Console con, const uint8_t* b, const std::size_t n) {
    LocalConsole& c = con.console;
    Platform& p = con.platform;
    VideoConsole& v = p.video;
    auto isControl = [](uint8_t ch) { return ch <= 13 && ((1u << ch) & 0x2580u) != 0; };
    static_assert(0x2580u == (1u << 7 | 1u << 8 | 1u << 10 | 1u << 13));
    std::size_t i = 0;
    while (i < n) {
        uint8_t ch = b[i];
        if (isControl(ch)) {
            ++i;
            switch (ch) {
                case 7:
                    v.bellPending = true;
                    break;
                case 8:
                    if (c.cursorColumn > 0) --c.cursorColumn;
                    break;
                case 10:
                    LineFeed(con);
                    break;
                default:  // 13
                    c.cursorColumn = 0;
                    break;
            }
            continue;
        }
        if (c.cursorColumn >= kVideoColumns) {
            // Off the row (the cursor moves keep it on): the glyph is lost, the cursor wraps.
            PutCell(p, c.cursorColumn, c.cursorRow, ch, c.textAttr);
            ++i;
            c.cursorColumn = 0;
            LineFeed(con);
            continue;
        }
        std::size_t room = static_cast<std::size_t>(kVideoColumns - c.cursorColumn);
        const std::size_t limit = n - i < room ? n - i : room;
        std::size_t run = 1;
        while (run < limit) {
            // Eight bytes none of which is below 14 hold no control byte.
            if (run + 8 <= limit && !HasByteBelow14(b + i + run)) {
                run += 8;
                continue;
            }
            if (isControl(b[i + run])) break;
            ++run;
        }
        const std::size_t end = i + run;
        if (c.cursorRow < v.rows) {
            VideoCell* cell = v.Row(c.cursorRow) + c.cursorColumn;
            const uint8_t attr = c.textAttr;
            for (std::size_t k = 0; k < run; ++k) cell[k] = VideoCell{b[i + k], attr};
            v.changed = true;
        }
        i = end;
        c.cursorColumn = static_cast<uint8_t>(c.cursorColumn + run);
        if (c.cursorColumn >= kVideoColumns) {
            c.cursorColumn = 0;
            LineFeed(con);
        }
    }
    ShowCursor(con);
}

}  // namespace

void LocalWritePlain(Console con, std::string_view text) {
    WritePlain(con, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void LocalWrite(Console con, std::string_view text) {
    LocalConsole& c = con.console;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (c.inSequence) {
            i = ParseSequence(con, b, i, n);
            continue;
        }
        const void* esc = std::memchr(b + i, 27, n - i);
        size_t end = esc ? static_cast<size_t>(static_cast<const uint8_t*>(esc) - b) : n;
        if (end > i) WritePlain(con, b + i, end - i);
        if (!esc) break;
        StartSequence(c);
        i = end + 1;
    }
    // Whole pieces only: the terminal never shows half of what one piece drew.
    PresentVideoSoon(con.platform);
}

void LocalWriteLine(Console con, std::string_view text) {
    LocalWrite(con, text);
    LocalWrite(con, "\r\n");
}

}  // namespace kelbra
