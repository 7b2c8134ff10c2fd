// The PC's text screen and keyboard: video memory as cells of character and attribute with a
// cursor, and a keyboard that delivers keys as a PC keyboard does (a character, or 0 followed by
// a scan code). The host-terminal form draws the cells on the Linux terminal the door runs in;
// the headless form keeps the cells with no terminal (tests, and callers on standard I/O).
//
// Drawing is lazy: writing a cell only marks the screen changed; PresentVideo sends what changed
// to the terminal in one write. It runs at idle points and before the door blocks, and at most
// every few tens of milliseconds while output streams, never per byte.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace kelbra {

constexpr int kVideoColumns = 80;
constexpr int kVideoMinRows = 25;
constexpr int kVideoMaxRows = 50;

struct VideoCell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

// The rows of the screen in their order on the screen: row r is kept at rowStore[r]. A scroll
// moves these numbers, not the cells.
constexpr std::array<uint8_t, kVideoMaxRows> kRowsInOrder = [] {
    std::array<uint8_t, kVideoMaxRows> order{};
    for (int r = 0; r < kVideoMaxRows; ++r) order[r] = static_cast<uint8_t>(r);
    return order;
}();

struct VideoConsole {
    int rows = kVideoMinRows;
    // The cells of screen row r (0-based, below kVideoMaxRows), kVideoColumns of them.
    VideoCell* Row(int r) { return cellStore[rowStore[r]]; }
    const VideoCell* Row(int r) const { return cellStore[rowStore[r]]; }
    VideoCell cellStore[kVideoMaxRows][kVideoColumns];
    std::array<uint8_t, kVideoMaxRows> rowStore = kRowsInOrder;
    // The hardware cursor, 0-based; a row at or beyond rows puts it off the screen (hidden).
    int cursorColumn = 0;
    int cursorRow = 0;
    // Set by every change of a cell or the cursor; cleared when the terminal shows them.
    bool changed = false;

    // The host terminal; all of this stays unused in the headless form.
    bool hostTerminal = false;
    int inFd = -1;
    int outFd = -1;
    bool utf8 = true;
    bool termiosSaved = false;
    termios savedTermios{};
    int hostRows = 0;  // the terminal's own size when it was last measured
    int hostColumns = kVideoColumns;
    bool bellPending = false;  // a bell written to the screen, rung at the next drawing
    // Whether the screen's text is written to the terminal's own screen when the door gives it
    // back: true unless the session closed its status line in order, so that a usage text or a
    // fatal error stays readable after the door has ended.
    bool keepTextOnExit = true;
    bool fullRedraw = true;  // the terminal's contents are unknown: send every cell
    bool suspended = false;  // lent to a child process (SuspendVideo) until ResumeVideo
    bool hungUp = false;     // the terminal went away (LoseTerminal); stays set for the run
    VideoCell shown[kVideoMaxRows][kVideoColumns];  // what the terminal shows now
    int64_t lastPresentMs = 0;
};

// One local key as the keyboard queue holds it; extended keys are two entries (0, scan code).
// Keys scripted for a later moment (tests) wait in `later` until the clock reaches their time.
struct ScriptedKey {
    int64_t due = 0;  // hundredths of a second on the platform clock (ClockStamp)
    uint8_t code = 0;
};

struct Keyboard {
    static constexpr int kQueueSize = 256;
    uint8_t queue[kQueueSize] = {};
    int head = 0;
    int count = 0;
    static constexpr int kLaterSize = 256;
    ScriptedKey later[kLaterSize];
    int laterCount = 0;
    // The host terminal's input bytes not yet made into keys (a sequence split across reads).
    uint8_t pending[16] = {};
    int pendingCount = 0;
    // When the pending bytes stop waiting for their rest and count as typed (monotonic
    // milliseconds); 0 while nothing waits.
    int64_t pendingDueMs = 0;
    int64_t lastCheckMs = 0;  // the last look at the terminal, for throttling the looks
};

struct Platform;
struct DateTime;

// Sets up the screen and keyboard: on the host terminal when hostTerminal is true (and standard
// input and output are a terminal), else headless.
void InitVideo(Platform& p, bool hostTerminal);
// Claims the terminal on these descriptors (InitVideo's standard input and output); false when
// inFd is no terminal, and the screen stays headless.
bool AttachTerminal(Platform& p, int inFd, int outFd);
// Moves whatever the host terminal has delivered into the keyboard queue (called by the idle
// step when the keyboard descriptor is readable, so a waiting door never spins on it).
void PumpKeyboard(Platform& p);
// The keyboard's own deadline for the idle step: milliseconds until bytes that began a key
// sequence count as typed keys without their rest (0 when due), -1 when nothing waits.
int32_t KeyboardMillisecondsToDeadline(Platform& p);
// Makes keys of the waiting bytes once their deadline is due.
void FinishDueKeys(Platform& p);
// Gives the host terminal back as it was found; safe to call more than once, and after a fatal
// error. Signals that end the process at once (SIGQUIT, SIGSEGV, ...) restore it
// too.
void RestoreVideo(Platform& p);
// Gives the terminal back for good and goes on headless (the caller turns out to be on the
// terminal itself, so the door must not draw on it).
void DetachVideo(Platform& p);
// The terminal has hung up or failed: DetachVideo, and remembered for the door, for which a
// terminal that is the caller's only line is then a lost carrier.
void LoseTerminal(Platform& p);
bool TerminalHungUp(const Platform& p);
// Whether someone can read the sysop's screen: a real run's host terminal. A simulated screen
// counts as read, so that what the sysop is shown is timed as in a real run.
bool SysopScreenSeen(const Platform& p);
// For a real run whose sysop's screen is no terminal: writes text to standard error, unless
// standard error is the caller's line (the same file as standard input or output when they are
// the caller's), where it would reach the caller's screen. Nothing in a simulated run.
void WriteStandardErrorIfUnseen(Platform& p, std::string_view text);
// Lends the terminal to a child process: the normal screen and the modes as found, the door's
// terminal signal handlers set aside, its input no longer read. ResumeVideo takes it back: raw
// mode, the alternate screen and the whole screen drawn again. Both do nothing out of turn.
void SuspendVideo(Platform& p);
void ResumeVideo(Platform& p);
// Says whether the screen's text is to stay on the terminal when the door gives it back.
void KeepTextOnExit(Platform& p, bool keep);
// Shows on the host terminal whatever changed since the last call; nothing when headless.
void PresentVideo(Platform& p);
// PresentVideo when the last one was long enough ago for a streaming screen to look live.
void PresentVideoSoon(Platform& p);

// Screen height: 25 to 50 rows. Changing it clears the screen.
void SetVideoRows(Platform& p, int rows);
void PutCell(Platform& p, int column, int row, uint8_t ch, uint8_t attr);
void SetVideoCursor(Platform& p, int column, int row);
// The same on the screen's record: inline, for the local screen's writes, which place the cursor
// after every run of text.
inline void SetVideoCursor(VideoConsole& v, int column, int row) {
    if (v.cursorColumn == column && v.cursorRow == row) return;
    v.cursorColumn = column;
    v.cursorRow = row;
    v.changed = true;
}
// Moves rows top+1..bottom up by one row (0-based, inclusive) and blanks the bottom row with attr.
void ScrollUp(Platform& p, int top, int bottom, uint8_t attr);
void FillCells(Platform& p, int row, int fromColumn, int toColumn, uint8_t attr);

// The keyboard: the next key code, and whether one is waiting. KeyboardRead waits for a key on
// the host terminal (in idle steps); on the headless form with nothing queued it returns 0 at
// once. KeyboardHasKey looks at the sources without waiting, at most every few milliseconds.
bool KeyboardHasKey(Platform& p);
uint8_t KeyboardRead(Platform& p);
// Queues keys as if typed (a test's scripted keyboard, or the host terminal's translation).
void KeyboardPush(Platform& p, uint8_t c);
void KeyboardPushExtended(Platform& p, uint8_t scanCode);
// Queues a key to arrive once the platform clock reaches `due` (see ClockStamp).
void KeyboardPushLater(Platform& p, int64_t due, uint8_t c);
// The platform clock's date and time as hundredths of a second on a running count (days since
// 1 January 1980 included), so that scripted keys can be timed across midnight.
int64_t ClockStamp(const DateTime& t);

// Host terminal input: turns terminal bytes (escape sequences, UTF-8) into PC keys and queues
// them. `final` says no more bytes are coming now, so a lone ESC is the ESC key.
void TranslateTerminalInput(Platform& p, const uint8_t* bytes, int count, bool final);

}  // namespace kelbra
