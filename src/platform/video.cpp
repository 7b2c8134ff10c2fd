// The emulated video adapter's cells and the keyboard queue. Both forms (host terminal and headless)
// share all of this; terminal.cpp adds the drawing on the host terminal and its key input.
#include "platform/video.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/platform.h"

namespace kelbra {

namespace {

constexpr int64_t kLookMilliseconds = 10;
constexpr int32_t kKeyWaitMilliseconds = 1000;

bool InScreen(const VideoConsole& v, int column, int row) {
    return column >= 0 && column < kVideoColumns && row >= 0 && row < v.rows;
}

// Days since 1 January 1980 of a civil date (any later date works; the count only orders keys).
int64_t DaysSince1980(int year, int month, int day) {
    int y = year - (month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 723180;  // 723180: days from 1 March 0000 to 1 January 1980
}

void ReleaseDueKeys(Platform& p) {
    Keyboard& k = p.keyboard;
    if (k.laterCount == 0) return;
    int64_t now = ClockStamp(ClockNow(p));
    int kept = 0;
    for (int i = 0; i < k.laterCount; ++i) {
        if (k.later[i].due <= now)
            KeyboardPush(p, k.later[i].code);
        else
            k.later[kept++] = k.later[i];
    }
    k.laterCount = kept;
}

}  // namespace

int64_t ClockStamp(const DateTime& t) {
    int64_t days = DaysSince1980(t.year, t.month, t.day);
    return ((days * 24 + t.hour) * 60 + t.minute) * 6000 + t.second * 100 + t.hundredths;
}

void SetVideoRows(Platform& p, int rows) {
    VideoConsole& v = p.video;
    if (rows < kVideoMinRows) rows = kVideoMinRows;
    if (rows > kVideoMaxRows) rows = kVideoMaxRows;
    v.rows = rows;
    for (auto& row : v.cellStore)
        for (auto& cell : row) cell = VideoCell{};
    if (v.cursorRow >= rows) v.cursorRow = rows - 1;
    v.fullRedraw = true;
    v.changed = true;
}

void PutCell(Platform& p, int column, int row, uint8_t ch, uint8_t attr) {
    VideoConsole& v = p.video;
    if (!InScreen(v, column, row)) return;
    v.Row(row)[column] = VideoCell{ch, attr};
    v.changed = true;
}

void SetVideoCursor(Platform& p, int column, int row) {
    SetVideoCursor(p.video, column, row);
}

void ScrollUp(Platform& p, int top, int bottom, uint8_t attr) {
    VideoConsole& v = p.video;
    if (top < 0) top = 0;
    if (bottom >= v.rows) bottom = v.rows - 1;
    if (top > bottom) return;
    // The top row's cells become the bottom row, blanked; the rows between move up one.
    const uint8_t leaving = v.rowStore[top];
    std::memmove(&v.rowStore[top], &v.rowStore[top + 1], static_cast<size_t>(bottom - top));
    v.rowStore[bottom] = leaving;
    FillCells(p, bottom, 0, kVideoColumns - 1, attr);
}

void FillCells(Platform& p, int row, int fromColumn, int toColumn, uint8_t attr) {
    VideoConsole& v = p.video;
    if (row < 0 || row >= v.rows) return;
    if (fromColumn < 0) fromColumn = 0;
    if (toColumn >= kVideoColumns) toColumn = kVideoColumns - 1;
    VideoCell* cells = v.Row(row);
    for (int c = fromColumn; c <= toColumn; ++c) cells[c] = VideoCell{' ', attr};
    v.changed = true;
}

bool KeyboardHasKey(Platform& p) {
    Keyboard& k = p.keyboard;
    ReleaseDueKeys(p);
    if (k.count == 0 && p.video.hostTerminal) {
        // Output asks on every text it sends; a look costs a system call, so one in a few
        // milliseconds is enough for keys to feel immediate.
        int64_t now = MonotonicMilliseconds();
        if (now - k.lastCheckMs >= kLookMilliseconds) {
            k.lastCheckMs = now;
            PlatformLook(p);
        } else {
            FinishDueKeys(p);
        }
    }
    return k.count > 0;
}

uint8_t KeyboardRead(Platform& p) {
    Keyboard& k = p.keyboard;
    while (!KeyboardHasKey(p)) {
        if (!p.video.hostTerminal) return 0;
        // Nothing timed waits here; the cap only bounds a step no input ends.
        PlatformIdle(p, kKeyWaitMilliseconds);
    }
    uint8_t c = k.queue[k.head];
    k.head = (k.head + 1) % Keyboard::kQueueSize;
    --k.count;
    return c;
}

void KeyboardPush(Platform& p, uint8_t c) {
    Keyboard& k = p.keyboard;
    if (k.count >= Keyboard::kQueueSize) return;  // a full PC keyboard buffer drops the key too
    k.queue[(k.head + k.count) % Keyboard::kQueueSize] = c;
    ++k.count;
}

void KeyboardPushExtended(Platform& p, uint8_t scanCode) {
    // Both halves or neither: a lone 0 would make the next ordinary key read as a scan code.
    if (p.keyboard.count > Keyboard::kQueueSize - 2) return;
    KeyboardPush(p, 0);
    KeyboardPush(p, scanCode);
}

void KeyboardPushLater(Platform& p, int64_t due, uint8_t c) {
    Keyboard& k = p.keyboard;
    if (k.laterCount >= Keyboard::kLaterSize) return;
    k.later[k.laterCount++] = ScriptedKey{due, c};
}

}  // namespace kelbra
