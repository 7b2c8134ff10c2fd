// The display loop takes runs of ordinary bytes from its buffer at once; these cases hold it to
// the byte-at-a-time rules over many generated files, at several buffer sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "door/display.h"
#include "door/macros.h"
#include "harness/screen.h"
#include "harness/text_fixture.h"
#include "support/bytes.h"

namespace kelbra {

namespace {

// A Standard display with paging off, one byte at a time: CR is dropped, LF ends the line,
// Ctrl-Z ends the file, "@X" and the two characters after it become their colour, a line past
// 200 characters goes out as a piece, and every line is expanded unless "$NOMACS$" said not to.
void ShowByteByByte(Door& door, std::string_view file) {
    SendDefaultColour(door);
    Text255 line;
    bool macros = true;
    auto flush = [&] {
        if (macros) ExpandMacros(door, line);
        if (line == "$NOMACS$")
            macros = !macros;
        else
            SendText(door, line.View());
        line.Clear();
    };
    for (char ch : file) {
        uint8_t c = static_cast<uint8_t>(ch);
        door.session.lastColourSequence.Clear();
        if (c == 26) break;
        if (c == 13) continue;
        if (c == 10) {
            flush();
            NewLine(door);
            continue;
        }
        line.AppendByte(c);
        std::size_t n = line.Size();
        if (n > 3 && line[n - 4] == '@' && line[n - 3] == 'X') {
            Text<4> code = line.View().substr(n - 4);
            line.Cut(n - 4);
            line += ColourCodeText(door, code.View());
        }
        if (line.Size() > 200) flush();
    }
    door.session.lastColourSequence.Clear();  // the end is a byte of its own
    flush();
    DrawStatusLine(door, StatusMode::Caller);
}

// Text with colour codes whole, cut short and in lower case, lone "@" and "X", CR and LF apart,
// macros, "$NOMACS$" lines, lines past the piece length and now and then a Ctrl-Z.
std::string GeneratedFile(std::mt19937& random) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string file;
    int pieces = 20 + pick(400);
    for (int i = 0; i < pieces; ++i) {
        switch (pick(14)) {
            case 0:
                file += "@X";
                for (int k = pick(3); k < 2; ++k) file += "0123456789ABCDEFfx@\r"[pick(20)];
                break;
            case 1:
                file += "@";
                break;
            case 2:
                file += "X";
                break;
            case 3:
                file += "\r";
                break;
            case 4:
            case 5:
                file += "\n";
                break;
            case 6:
                file += "\r\n";
                break;
            case 7:
                file += pick(2) ? "$RED$" : "@USER@";
                break;
            case 8:
                file += "\n$NOMACS$\n";
                break;
            case 9:
                file += std::string(150 + pick(150), static_cast<char>('a' + pick(26)));
                break;
            case 10:
                if (pick(8) == 0) file += "\x1a";
                break;
            default:
                file += std::string(1 + pick(12), static_cast<char>(pick(2) ? 'x' : 0xb1));
                break;
        }
    }
    return file;
}

// A caller with the local screen on, paging off, and all but `left` bytes of DOS memory taken
// (0: none taken), so that the display's buffer is a quarter of `left`.
struct LoopDoor : TextDoor {
    uint8_t* blocks[64] = {};
    int taken = 0;
    explicit LoopDoor(uint32_t left) {
        (*this)->session.pagingOff = true;
        PutFlag((*this)->caller.pcbSysImage, pcbsys::kDisplay, true);
        for (uint32_t free = dos_maxavail(**this); left > 0 && free > left && taken < 64;
             free = dos_maxavail(**this)) {
            uint32_t take = free - left;
            dos_getmem(**this, blocks[taken++], static_cast<uint16_t>(take > 65520 ? 65520 : take));
        }
    }
    ~LoopDoor() {
        for (int i = 0; i < taken; ++i) dos_freemem(**this, blocks[i]);
    }
};

TEST(DisplayLoop, SameAsByteByByte) {
    std::mt19937 random(7);
    for (uint32_t left : {0u, 64u, 160u}) {
        for (int n = 0; n < 60; ++n) {
            std::string file = GeneratedFile(random);
            SCOPED_TRACE("buffer from " + std::to_string(left) + " bytes left, file " +
                         std::to_string(n));
            LoopDoor shown(left);
            LoopDoor expected(left);
            shown.WriteFile("SCREEN", file);
            shown.Listen();
            expected.Listen();
            DisplayFile(*shown, "SCREEN");
            ShowByteByByte(*expected, file);
            ASSERT_EQ(shown.Output(), expected.Output()) << file;
            const VideoConsole& a = shown->platform.video;
            const VideoConsole& b = expected->platform.video;
            ASSERT_TRUE(SameCells(a, b)) << file;
            ASSERT_EQ(a.cursorColumn, b.cursorColumn) << file;
            ASSERT_EQ(a.cursorRow, b.cursorRow) << file;
            ASSERT_EQ(shown->console.textAttr, expected->console.textAttr) << file;
            ASSERT_EQ(shown->session.lastColourSequence, expected->session.lastColourSequence);
        }
    }
}

}  // namespace

}  // namespace kelbra
