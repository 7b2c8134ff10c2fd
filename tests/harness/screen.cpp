/*
 * Lets a test look at the sysop's screen and play the sysop's keyboard without a real console. The
 * dumps read the video cells of the door's platform and the key functions fill its keyboard queue,
 * at once or with a due time on its clock. Rows and columns count from 1 here and from 0 in the
 * door's structures. ReadyForKeys prepares the state that the other functions then act on.
 */
#include "harness/screen.h"

#include <cstring>

#include "harness/pcb_files.h"
#include "platform/clock.h"

namespace kelbra {

std::string ScreenRow(Door& door, int row) {
    std::string s(kVideoColumns, ' ');
    // A row outside the screen gives 80 blanks, not an error.
    if (row < 1 || row > door.platform.video.rows) return s;
    for (int c = 0; c < kVideoColumns; ++c) {
        uint8_t ch = door.platform.video.Row(row - 1)[c].ch;
        s[c] = static_cast<char>(ch == 0 ? ' ' : ch);
    }
    return s;
}

std::string ScreenText(Door& door) {
    std::string out;
    std::string pendingRows;
    for (int r = 1; r <= door.platform.video.rows; ++r) {
        std::string row = ScreenRow(door, r);
        // In a blank row nothing is found, and npos + 1 wraps to 0, so the whole row is erased.
        row.erase(row.find_last_not_of(' ') + 1);
        if (r > 1) pendingRows += "\n";
        pendingRows += row;
        // Line breaks wait in `pendingRows` until a row with text follows: rows "A", "", "B", ""
        // give "A\n\nB", and the last break is dropped.
        if (!row.empty()) {
            out += pendingRows;
            pendingRows.clear();
        }
    }
    return out;
}

uint8_t CellAttr(Door& door, int column, int row) {
    // Nothing is checked here, so both positions must lie on the screen.
    return door.platform.video.Row(row - 1)[column - 1].attr;
}

std::string AttrRow(Door& door, int row) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (int c = 1; c <= kVideoColumns; ++c) {
        uint8_t a = CellAttr(door, c, row);
        // High half first: 0x1F gives "1F".
        s += kHex[a >> 4];
        s += kHex[a & 15];
    }
    return s;
}

ScreenPos ScreenCursor(Door& door) {
    return {door.console.cursorColumn + 1, door.console.cursorRow + 1};
}

ScreenPos HardwareCursor(Door& door) {
    return {door.platform.video.cursorColumn + 1, door.platform.video.cursorRow + 1};
}

void TypeKeys(Door& door, std::string_view keys) {
    // Taken as unsigned, so characters above 127 do not turn negative.
    for (unsigned char c : keys) KeyboardPush(door.platform, c);
}

void TypeExtended(Door& door, uint8_t scanCode) {
    KeyboardPushExtended(door.platform, scanCode);
}

void TypeKeysAfter(Door& door, int seconds, std::string_view keys) {
    // The clock stamp counts hundredths of a second, so 3 seconds add 300. The keys all share one
    // due time.
    int64_t due = ClockStamp(ClockNow(door.platform)) + static_cast<int64_t>(seconds) * 100;
    for (unsigned char c : keys) KeyboardPushLater(door.platform, due, c);
}

void TypeExtendedAfter(Door& door, int seconds, uint8_t scanCode) {
    int64_t due = ClockStamp(ClockNow(door.platform)) + static_cast<int64_t>(seconds) * 100;
    // An extended key is a zero followed by its scan code, so the order of these two matters.
    KeyboardPushLater(door.platform, due, 0);
    KeyboardPushLater(door.platform, due, scanCode);
}

void SetPcbFlag(Door& door, int offset, bool on) {
    // Two bytes are written without a check, so `offset` + 1 must still lie inside the image.
    door.caller.pcbSysImage[offset] = on ? '-' : ' ';
    door.caller.pcbSysImage[offset + 1] = on ? '1' : '0';
}

void ShowLocalOutput(Door& door) {
    SetPcbFlag(door, pcbsys::kDisplay, true);
    SetPcbFlag(door, pcbsys::kCallerAlarm, true);
}

void ReadyForKeys(Door& door) {
    ConsoleDefaults(door);
    ChannelDefaults(door);
    PcbSysFields f;
    DateTime now = ClockNow(door.platform);
    // Minutes since midnight: 13:05 gives 785, and the text field beside it must name the same
    // time.
    f.logonMinute = static_cast<uint16_t>(now.hour * 60 + now.minute);
    f.logonTime =
        std::string(TwoDigits(now.hour).View()) + ":" + std::string(TwoDigits(now.minute).View());
    f.timeAllowed = 60;
    f.minutesLeft = 60;
    std::string image = MakePcbSys(f);
    // Copies as many bytes as the door's image holds, so the made record must be at least that
    // long.
    std::memcpy(door.caller.pcbSysImage, image.data(), sizeof door.caller.pcbSysImage);
    door.session.localConnection = true;
}

bool SameCells(const VideoConsole& a, const VideoConsole& b) {
    // Compares up to the largest row count, so cells below a shorter screen count too; cursors and
    // the row counts themselves do not.
    for (int r = 0; r < kVideoMaxRows; ++r)
        if (std::memcmp(a.Row(r), b.Row(r), sizeof(VideoCell) * kVideoColumns) != 0) return false;
    return true;
}

}  // namespace kelbra
