// The host terminal: the sysop's screen and keyboard are the Linux terminal the door runs in.
//
// Output: the 80-column cell screen is drawn with ANSI sequences (PC attributes as colours, code
// page 437 as the same glyphs in UTF-8) on the terminal's alternate screen, so that the shell's
// screen comes back untouched when the door ends. Only cells that changed since the last drawing
// are sent, in one write. Input: the terminal is raw (no echo, no signals from Ctrl-C or Ctrl-\,
// no flow control), and its escape sequences become PC keys: 0 followed by the scan code.
//
// The terminal is given back on every way out: RestoreVideo from main (also after a fatal end),
// and the handler for the signals that end the process (signals.cpp holds what it needs). It can
// also be lent out and taken back (SuspendVideo, ResumeVideo) while a child process runs on it.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/idle.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/video.h"

namespace kelbra {

namespace {

// PC colour number (low three bits of an attribute) to the ANSI colour number.
constexpr uint8_t kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
const char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
// How long the rest of a key sequence may take to follow its ESC.
constexpr int kSequenceWaitMilliseconds = 30;

termios RawMode(const termios& t) {
    termios raw = t;
    // IGNBRK: a break (the nearest thing to Ctrl-Break) is ignored, not read as a key.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_iflag |= IGNBRK;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool LocaleIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        for (const char* s = v; *s; ++s) {
            if ((s[0] == 'U' || s[0] == 'u') && (s[1] == 'T' || s[1] == 't') &&
                (s[2] == 'F' || s[2] == 'f'))
                return true;
        }
        return false;
    }
    return true;  // nothing set: today's terminals speak UTF-8
}

void MeasureTerminal(VideoConsole& v) {
    winsize ws{};
    if (ioctl(v.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) {
        v.hostRows = ws.ws_row;
        v.hostColumns = ws.ws_col > 0 ? ws.ws_col : kVideoColumns;
    } else {
        v.hostRows = v.rows;
        v.hostColumns = kVideoColumns;
    }
}
// Output collected for one write.
struct Out {
    int fd = -1;
    char buf[8192];
    size_t n = 0;
    void Flush() {
        WriteFully(fd, buf, n);
        n = 0;
    }
    void Put(const char* s, size_t len) {
        if (n + len > sizeof buf) Flush();
        std::memcpy(buf + n, s, len);
        n += len;
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }
    void PutNumber(int v) {
        char tmp[12];
        int i = 0;
        do {
            tmp[i++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        char rev[12];
        for (int j = 0; j < i; ++j) rev[j] = tmp[i - 1 - j];
        Put(rev, static_cast<size_t>(i));
    }
    void MoveTo(int row, int column) {  // 1-based terminal position
        Put("\x1b[");
        PutNumber(row);
        Put(";");
        PutNumber(column);
        Put("H");
    }
    void Attribute(uint8_t attr) {
        uint8_t fg = attr & 0x0F;
        uint8_t bg = (attr >> 4) & 0x07;
        Put("\x1b[0;");
        PutNumber(fg < 8 ? 30 + kPcToAnsi[fg] : 90 + kPcToAnsi[fg - 8]);
        Put(";");
        PutNumber(40 + kPcToAnsi[bg]);
        if (attr & 0x80) Put(";5");
        Put("m");
    }
    void Glyph(uint8_t ch, bool utf8) {
        uint16_t u = kCp437[ch];
        char s[3];
        if (!utf8) {
            s[0] = (ch >= 32 && ch < 127) ? static_cast<char>(ch) : (ch == 0 ? ' ' : '?');
            Put(s, 1);
        } else if (u < 0x80) {
            s[0] = static_cast<char>(u);
            Put(s, 1);
        } else if (u < 0x800) {
            s[0] = static_cast<char>(0xC0 | (u >> 6));
            s[1] = static_cast<char>(0x80 | (u & 0x3F));
            Put(s, 2);
        } else {
            s[0] = static_cast<char>(0xE0 | (u >> 12));
            s[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            s[2] = static_cast<char>(0x80 | (u & 0x3F));
            Put(s, 3);
        }
    }
};

uint8_t UnicodeToCp437(uint32_t u) {
    if (u < 0x80) return static_cast<uint8_t>(u);
    int pc = Cp437FromUnicode(u);
    return pc < 0 ? 0 : static_cast<uint8_t>(pc);
}
// The Linux console and rxvt send Shift-F1 to Shift-F10 as the keys after F10 (F11 to F20 on a
// VT220, whose numbers skip 27 and 30); xterm and tmux send a modifier instead, and F11 and F12
// of the PC keyboard, which the door does not use, arrive as Shift-F1 and Shift-F2.
uint8_t ShiftedFunctionKey(int number, int modifier) {
    constexpr int kNumbers[10] = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    if (modifier != 1) return 0;
    for (int i = 0; i < 10; ++i)
        if (kNumbers[i] == number) return static_cast<uint8_t>(scan::kShiftF1 + i);
    return 0;
}
// The scan code of a CSI or SS3 key sequence; 0 for one that is not a PC key.
uint8_t SequenceScan(bool linuxFKey, bool ss3, const int* params, int count, uint8_t final) {
    int number = count > 0 ? params[0] : 1;
    int modifier = count > 1 ? params[1] : 1;
    if (ss3 && count == 1) modifier = params[0];  // older xterms: ESC O 2 R for Shift-F3
    int fkey = 0;                                 // 1..10
    if (linuxFKey) {
        if (final >= 'A' && final <= 'E') return static_cast<uint8_t>(scan::kF1 + (final - 'A'));
        return 0;
    }
    switch (final) {
        case 'A':
            return scan::kUp;
        case 'B':
            return scan::kDown;
        case 'C':
            return scan::kRight;
        case 'D':
            return scan::kLeft;
        case 'H':
            return scan::kHome;
        case 'F':
            return scan::kEnd;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            fkey = final - 'P' + 1;
            break;
        case '~':
            switch (number) {
                case 1:
                case 7:
                    return scan::kHome;
                case 4:
                case 8:
                    return scan::kEnd;
                case 2:
                    return scan::kInsert;
                case 3:
                    return scan::kDelete;
                case 5:
                    return scan::kPgUp;
                case 6:
                    return scan::kPgDn;
                case 11:
                case 12:
                case 13:
                case 14:
                case 15:
                    fkey = number - 10;
                    break;
                case 17:
                case 18:
                case 19:
                case 20:
                case 21:
                    fkey = number - 11;
                    break;
                default:
                    return ShiftedFunctionKey(number, modifier);
            }
            break;
        default:
            return 0;
    }
    // xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
    int mods = modifier - 1;
    if (mods & 4) return static_cast<uint8_t>(scan::kCtrlF1 + fkey - 1);
    if (mods & 2) return static_cast<uint8_t>(scan::kAltF1 + fkey - 1);
    if (mods & 1) return static_cast<uint8_t>(scan::kShiftF1 + fkey - 1);
    return static_cast<uint8_t>(scan::kF1 + fkey - 1);
}
// Makes keys of the bytes at the front of `pending`; returns the bytes used, 0 when more bytes
// are needed to decide (only when `final` is false).
int TranslateOne(Platform& p, const uint8_t* b, int n, bool final) {
    uint8_t c = b[0];
    if (c != 27) {
        if (c < 0x80) {
            if (c == 127)
                KeyboardPush(p, 8);  // the PC's backspace key gives 8
            else if (c != 0)
                KeyboardPush(p, c);
            return 1;
        }
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (len == 1) return 1;  // a stray continuation byte
        if (n < len) return final ? n : 0;
        uint32_t u = c & (0x3F >> (len - 1));
        for (int i = 1; i < len; ++i) {
            if ((b[i] & 0xC0) != 0x80) return i;  // broken: drop what was read
            u = (u << 6) | (b[i] & 0x3F);
        }
        uint8_t pc = UnicodeToCp437(u);
        if (pc >= 32) KeyboardPush(p, pc);
        return len;
    }
    if (n == 1) {
        if (!final) return 0;
        KeyboardPush(p, 27);
        return 1;
    }
    uint8_t next = b[1];
    if (next == '[' || next == 'O') {
        int i = 2;
        bool linuxFKey = false;
        if (next == '[' && i < n && b[i] == '[') {
            linuxFKey = true;
            ++i;
        }
        int params[4] = {0, 0, 0, 0};
        int count = 0;
        bool digit = false;
        for (; i < n; ++i) {
            uint8_t d = b[i];
            if (d >= '0' && d <= '9') {
                if (count < 4 && params[count] < 1000)
                    params[count] = params[count] * 10 + (d - '0');
                digit = true;
            } else if (d == ';') {
                if (count < 4) ++count;
                digit = false;
            } else if (d >= 0x40 && d <= 0x7E) {
                if (digit && count < 4) ++count;
                uint8_t scan = SequenceScan(linuxFKey, next == 'O', params, count, d);
                if (scan) KeyboardPushExtended(p, scan);
                return i + 1;
            } else if (d < 0x20 || d > 0x7E) {
                return i;  // not a key sequence after all: drop it
            }
        }
        if (!final && n < 16) return 0;
        return n;  // an unfinished or overlong sequence is dropped
    }
    uint8_t upper = (next >= 'a' && next <= 'z') ? static_cast<uint8_t>(next - 32) : next;
    if (upper >= 'A' && upper <= 'Z') {
        KeyboardPushExtended(p, scan::kAltLetter[upper - 'A']);
        return 2;
    }
    KeyboardPush(p, 27);
    return 1;
}
void ReadTerminal(Platform& p) {
    VideoConsole& v = p.video;
    uint8_t buf[256];
    for (;;) {
        ssize_t r = read(v.inFd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        TranslateTerminalInput(p, buf, static_cast<int>(r), false);
        if (r < static_cast<ssize_t>(sizeof buf)) break;
    }
}
void ApplyRawMode(VideoConsole& v) {
    termios raw = RawMode(v.savedTermios);
    tcsetattr(v.inFd, TCSANOW, &raw);
    WriteFully(v.outFd, kEnterScreen, sizeof kEnterScreen - 1);
}
// Claims the terminal: the crash signals give it back from now on, raw mode, the alternate
// screen, a full drawing at the next presentation, and its input watched by the idle step.
void TakeTerminal(Platform& p) {
    VideoConsole& v = p.video;
    HoldTerminal(v.inFd, v.outFd, v.savedTermios, kLeaveScreen, sizeof kLeaveScreen - 1);
    ApplyRawMode(v);
    v.hostTerminal = true;
    v.fullRedraw = true;
    if (FindIdleSource(p, IdleSourceKind::Keyboard) < 0)
        AddIdleSource(p, IdleSourceKind::Keyboard, v.inFd, POLLIN);
}
// Stops watching the terminal's input; bytes still waiting for the rest of a sequence are final.
void StopReadingKeys(Platform& p) {
    RemoveIdleSource(p, FindIdleSource(p, IdleSourceKind::Keyboard));
    p.keyboard.pendingDueMs = 0;
    if (p.keyboard.pendingCount > 0) TranslateTerminalInput(p, nullptr, 0, true);
}
void WriteKeptText(VideoConsole& v) {
    if (!v.keepTextOnExit) return;
    auto blank = [&](int r, int from) {
        for (int c = from; c < kVideoColumns; ++c)
            if (v.Row(r)[c].ch != ' ' && v.Row(r)[c].ch != 0) return false;
        return true;
    };
    int last = v.rows - 1;
    while (last >= 0 && blank(last, 0)) --last;
    Out out;
    out.fd = v.outFd;
    for (int r = 0; r <= last; ++r) {
        int end = kVideoColumns;
        while (end > 0 && blank(r, end - 1)) --end;
        for (int c = 0; c < end; ++c) out.Glyph(v.Row(r)[c].ch, v.utf8);
        out.Put("\r\n");
    }
    out.Flush();
}
}  // namespace
void TranslateTerminalInput(Platform& p, const uint8_t* bytes, int count, bool final) {
    Keyboard& k = p.keyboard;
    constexpr int kRoom = static_cast<int>(sizeof k.pending);
    int i = 0;
    for (;;) {
        while (i < count && k.pendingCount < kRoom) k.pending[k.pendingCount++] = bytes[i++];
        bool noMore = final && i >= count;
        while (k.pendingCount > 0) {
            int used =
                TranslateOne(p, k.pending, k.pendingCount, noMore || k.pendingCount == kRoom);
            if (used == 0) break;
            std::memmove(k.pending, k.pending + used, static_cast<size_t>(k.pendingCount - used));
            k.pendingCount -= used;
        }
        if (i >= count) break;
    }
}
void InitVideo(Platform& p, bool hostTerminal) {
    p.video.hostTerminal = false;
    if (!hostTerminal) return;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    AttachTerminal(p, STDIN_FILENO, STDOUT_FILENO);
}

bool AttachTerminal(Platform& p, int inFd, int outFd) {
    VideoConsole& v = p.video;
    if (tcgetattr(inFd, &v.savedTermios) != 0) return false;
    v.termiosSaved = true;
    v.inFd = inFd;
    v.outFd = outFd;
    v.utf8 = LocaleIsUtf8();
    TakeTerminal(p);
    MeasureTerminal(v);
    SetVideoRows(p, v.hostRows);
    v.lastPresentMs = MonotonicMilliseconds();
    return true;
}

void KeepTextOnExit(Platform& p, bool keep) {
    p.video.keepTextOnExit = keep;
}

void RestoreVideo(Platform& p) {
    VideoConsole& v = p.video;
    v.suspended = false;  // lent out: it is back as found already
    if (!v.hostTerminal) return;
    v.hostTerminal = false;
    // The kept text is written before the terminal's own modes return, so that its line ends
    // go out exactly as written.
    GiveTerminalBack([](void* context) { WriteKeptText(*static_cast<VideoConsole*>(context)); },
                     &v);
    StopReadingKeys(p);
}
void DetachVideo(Platform& p) {
    // The terminal is going to someone else (or has gone): the door's screen is not theirs.
    p.video.keepTextOnExit = false;
    RestoreVideo(p);
}
void LoseTerminal(Platform& p) {
    p.video.hungUp = true;
    DetachVideo(p);
}
bool TerminalHungUp(const Platform& p) {
    return p.video.hungUp;
}
bool SysopScreenSeen(const Platform& p) {
    return p.simulated || p.video.hostTerminal;
}
void WriteStandardErrorIfUnseen(Platform& p, std::string_view text) {
    if (SysopScreenSeen(p)) return;
    struct stat err {};
    if (fstat(STDERR_FILENO, &err) != 0) return;
    if (p.stdioOwner == StdioOwner::Caller) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
            struct stat st {};
            if (fstat(fd, &st) == 0 && st.st_dev == err.st_dev && st.st_ino == err.st_ino) return;
        }
    }
    WriteFully(STDERR_FILENO, text.data(), text.size());
}
void SuspendVideo(Platform& p) {
    VideoConsole& v = p.video;
    if (!v.hostTerminal) return;
    v.hostTerminal = false;
    v.suspended = true;
    GiveTerminalBack();
    StopReadingKeys(p);
}
void ResumeVideo(Platform& p) {
    VideoConsole& v = p.video;
    if (!v.suspended) return;
    v.suspended = false;
    TakeTerminal(p);
    // Whatever the child left on the screen, and a size it may have changed, are unknown.
    TakeResized();
    TakeContinued();
    v.fullRedraw = true;
    PresentVideo(p);
}
void PresentVideo(Platform& p) {
    VideoConsole& v = p.video;
    if (!v.hostTerminal) {
        v.changed = false;
        v.bellPending = false;
        return;
    }
    if (TakeContinued()) {
        ApplyRawMode(v);
        v.fullRedraw = true;
    }
    if (TakeResized()) v.fullRedraw = true;
    if (v.fullRedraw) MeasureTerminal(v);
    int columns = v.hostColumns;
    if (!v.changed && !v.fullRedraw && !v.bellPending) return;
    Out out;
    out.fd = v.outFd;
    out.Put("\x1b[?25l");
    bool full = v.fullRedraw;
    if (full) out.Put("\x1b[0m\x1b[2J");
    int top = v.rows > v.hostRows ? v.rows - v.hostRows : 0;
    int width = columns < kVideoColumns ? columns : kVideoColumns;
    int attr = -1;
    for (int r = top; r < v.rows; ++r) {
        int at = -1;  // the terminal's column after the last cell written on this row
        for (int c = 0; c < width; ++c) {
            const VideoCell& cell = v.Row(r)[c];
            VideoCell& shown = v.shown[r][c];
            if (!full && cell.ch == shown.ch && cell.attr == shown.attr) continue;
            if (at != c) out.MoveTo(r - top + 1, c + 1);
            if (cell.attr != attr) {
                out.Attribute(cell.attr);
                attr = cell.attr;
            }
            out.Glyph(cell.ch, v.utf8);
            shown = cell;
            at = c + 1;
        }
    }
    out.Put("\x1b[0m");
    if (v.bellPending) out.Put("\a");
    if (v.cursorRow >= top && v.cursorRow < v.rows && v.cursorColumn < width) {
        out.MoveTo(v.cursorRow - top + 1, v.cursorColumn + 1);
        out.Put("\x1b[?25h");
    }
    out.Flush();
    v.changed = false;
    v.fullRedraw = false;
    v.bellPending = false;
    v.lastPresentMs = MonotonicMilliseconds();
}

void PresentVideoSoon(Platform& p) {
    VideoConsole& v = p.video;
    if (!v.hostTerminal || !v.changed) return;
    if (MonotonicMilliseconds() - v.lastPresentMs >= 40) PresentVideo(p);
}

void PumpKeyboard(Platform& p) {
    VideoConsole& v = p.video;
    if (!v.hostTerminal) return;
    ReadTerminal(p);
    Keyboard& k = p.keyboard;
    int64_t now = MonotonicMilliseconds();
    // An ESC alone may be the ESC key or the start of a sequence whose rest is on its way: the
    // rest gets a short while (the idle step's next deadline), then what came is final.
    if (k.pendingCount == 0)
        k.pendingDueMs = 0;
    else if (k.pendingDueMs == 0)
        k.pendingDueMs = now + kSequenceWaitMilliseconds;
    k.lastCheckMs = now;
}
int32_t KeyboardMillisecondsToDeadline(Platform& p) {
    Keyboard& k = p.keyboard;
    if (!p.video.hostTerminal || k.pendingCount == 0 || k.pendingDueMs == 0) return -1;
    int64_t left = k.pendingDueMs - MonotonicMilliseconds();
    return left > 0 ? static_cast<int32_t>(left) : 0;
}
void FinishDueKeys(Platform& p) {
    if (KeyboardMillisecondsToDeadline(p) != 0) return;
    p.keyboard.pendingDueMs = 0;
    TranslateTerminalInput(p, nullptr, 0, true);
}

}  // namespace kelbra
