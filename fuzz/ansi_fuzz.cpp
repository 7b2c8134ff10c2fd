// The local screen's ANSI interpreter: any bytes through LocalWrite. The cursor never leaves the
// text window, nothing is written outside the screen, the parameter count stays within its ten,
// and a text written in pieces leaves the screen exactly as the whole text written at once does
// (a sequence cut between two pieces is completed by the next one).
//
// Header: byte 0 the screen's height (25 to 50 rows), byte 1 whether the two status rows are kept
// out of the window, byte 2 the seed of the piece lengths. One section: the bytes written.
#include <cstring>
#include <memory>

#include "door/door.h"
#include "fuzz_door.h"
#include "harness/screen.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "ansi";
constexpr std::size_t kHeader = 3;

std::unique_ptr<Door> ScreenDoor(const fuzz::Input& in) {
    auto door = std::make_unique<Door>();
    InitSimulatedPlatform(*door);
    SetVideoRows(door->platform, kVideoMinRows + in.Byte(0) % (kVideoMaxRows - kVideoMinRows + 1));
    ConsoleDefaults(*door);
    if (in.Byte(1) & 1) SetTextWindow(*door, door->console.lastTextRow);
    return door;
}

void RequireInWindow(Door& door, const char* when) {
    const LocalConsole& c = door.console;
    const VideoConsole& v = door.platform.video;
    fuzz::Require(c.cursorColumn < kVideoColumns, kTarget,
                  std::string("cursor column outside the screen ") + when);
    fuzz::Require(c.cursorRow < c.windowBottom, kTarget,
                  std::string("cursor row outside the window ") + when);
    fuzz::Require(c.windowBottom <= v.rows, kTarget, "window taller than the screen");
    fuzz::Require(c.paramCount <= 10, kTarget, "more than ten parameters");
    fuzz::Require(v.cursorColumn >= 0 && v.cursorColumn < kVideoColumns && v.cursorRow >= 0 &&
                      v.cursorRow <= v.rows,
                  kTarget, std::string("hardware cursor outside the screen ") + when);
}

bool SameScreen(Door& a, Door& b) {
    const VideoConsole& x = a.platform.video;
    const VideoConsole& y = b.platform.video;
    if (!SameCells(x, y)) return false;
    const LocalConsole& c = a.console;
    const LocalConsole& d = b.console;
    return c.cursorColumn == d.cursorColumn && c.cursorRow == d.cursorRow &&
           c.textAttr == d.textAttr && c.inSequence == d.inSequence &&
           c.savedCursorX == d.savedCursorX && c.savedCursorY == d.savedCursorY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    std::string text;
    for (std::size_t i = 0; i < in.sections.size(); ++i) {
        if (i > 0) text += fuzz::kSplit;
        text += in.sections[i];
    }

    auto whole = ScreenDoor(in);
    LocalWrite(*whole, text);
    RequireInWindow(*whole, "after the whole text");

    auto pieces = ScreenDoor(in);
    uint32_t state = in.Byte(2) * 2654435761u + 1;
    std::string_view rest = text;
    while (!rest.empty()) {
        state = state * 1103515245u + 12345u;
        std::size_t n = 1 + (state >> 16) % 9;
        if (n > rest.size()) n = rest.size();
        LocalWrite(*pieces, rest.substr(0, n));
        RequireInWindow(*pieces, "after a piece");
        rest.remove_prefix(n);
    }
    fuzz::Require(SameScreen(*whole, *pieces), kTarget,
                  "the text written in pieces left another screen than the whole text");
    return 0;
}
