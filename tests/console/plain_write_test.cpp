// LocalWritePlain puts runs of glyphs into the cells at once; these cases hold it to the
// byte-at-a-time rules over many generated texts, cursors and windows.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "harness/screen.h"
#include "harness/test_door.h"

namespace kelbra {

namespace {

// One byte at a time: bell, backspace, LF and CR act as on a PC console, every other byte is
// one cell at the cursor, and the window scrolls when a line feed passes its last row.
void WriteByteByByte(Door& door, std::string_view text) {
    LocalConsole& c = door.console;
    auto lineFeed = [&] {
        int bottom = c.windowBottom - 1;
        if (c.cursorRow >= bottom) {
            ScrollUp(door.platform, 0, bottom, c.textAttr);
            c.cursorRow = static_cast<uint8_t>(bottom);
        } else {
            ++c.cursorRow;
        }
    };
    for (char byte : text) {
        uint8_t ch = static_cast<uint8_t>(byte);
        if (ch == 7) {
            door.platform.video.bellPending = true;
        } else if (ch == 8) {
            if (c.cursorColumn > 0) --c.cursorColumn;
        } else if (ch == 10) {
            lineFeed();
        } else if (ch == 13) {
            c.cursorColumn = 0;
        } else {
            PutCell(door.platform, c.cursorColumn, c.cursorRow, ch, c.textAttr);
            if (++c.cursorColumn >= kVideoColumns) {
                c.cursorColumn = 0;
                lineFeed();
            }
        }
    }
    SetVideoCursor(door.platform, c.cursorColumn, c.cursorRow);
}

std::string GeneratedText(std::mt19937& random) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const char kControls[] = {7, 8, 10, 13, 0, 9, 12, 27};  // the last four are glyphs
    std::string text;
    int pieces = pick(30);
    for (int i = 0; i < pieces; ++i) {
        if (pick(3) == 0)
            text += kControls[pick(8)];
        else
            text +=
                std::string(1 + pick(pick(4) == 0 ? 200 : 20), static_cast<char>(32 + pick(224)));
    }
    return text;
}

TEST(LocalWritePlain, SameAsByteByByte) {
    std::mt19937 random(11);
    // One pair of doors for all texts: each text starts from the screen the last one left.
    TestDoor a;
    TestDoor b;
    for (int n = 0; n < 2000; ++n) {
        std::string text = GeneratedText(random);
        uint8_t bottom = static_cast<uint8_t>(1 + random() % 25);
        uint8_t column = static_cast<uint8_t>(random() % kVideoColumns);
        uint8_t row = static_cast<uint8_t>(random() % bottom);
        uint8_t attr = static_cast<uint8_t>(random());
        for (TestDoor* t : {&a, &b}) {
            SetTextWindow(**t, bottom);
            (*t)->console.cursorColumn = column;
            (*t)->console.cursorRow = row;
            (*t)->console.textAttr = attr;
            (*t)->platform.video.changed = false;
            (*t)->platform.video.bellPending = false;
        }
        LocalWritePlain(*a, text);
        WriteByteByByte(*b, text);
        SCOPED_TRACE("window of " + std::to_string(bottom) + " rows, cursor " +
                     std::to_string(column) + "," + std::to_string(row));
        const VideoConsole& va = a->platform.video;
        const VideoConsole& vb = b->platform.video;
        ASSERT_TRUE(SameCells(va, vb)) << text;
        ASSERT_EQ(a->console.cursorColumn, b->console.cursorColumn) << text;
        ASSERT_EQ(a->console.cursorRow, b->console.cursorRow) << text;
        ASSERT_EQ(va.cursorColumn, vb.cursorColumn) << text;
        ASSERT_EQ(va.cursorRow, vb.cursorRow) << text;
        ASSERT_EQ(va.bellPending, vb.bellPending) << text;
        ASSERT_EQ(va.changed, vb.changed) << text;
    }
}

}  // namespace

}  // namespace kelbra
