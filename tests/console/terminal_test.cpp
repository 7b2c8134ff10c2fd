// The host terminal: its key sequences as PC keys, how the cell screen is drawn on it, and the
// terminal lent to a child process and taken back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness/test_door.h"

namespace kelbra {

namespace {

std::vector<int> QueuedKeys(Door& d) {
    std::vector<int> keys;
    while (d.platform.keyboard.count > 0) keys.push_back(KeyboardRead(d.platform));
    return keys;
}

std::vector<int> Ext(int scan) {
    return {0, scan};
}

TEST(TerminalKeys, SequencesBecomePcKeys) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> keys;
    };
    const std::vector<Case> cases = {
        {"a letter", "a", {'a'}},
        {"Enter", "\r", {13}},
        {"backspace as the PC sends it", "\x7f", {8}},
        {"Ctrl-C is only a key", "\x03", {3}},
        {"a lone ESC", "\x1b", {27}},
        {"F2 (SS3)", "\x1bOQ", Ext(0x3C)},
        {"F2 (CSI)", "\x1b[12~", Ext(0x3C)},
        {"F2 (console)", "\x1b[[B", Ext(0x3C)},
        {"F4", "\x1bOS", Ext(0x3E)},
        {"F5", "\x1b[15~", Ext(0x3F)},
        {"F6", "\x1b[17~", Ext(0x40)},
        {"F7", "\x1b[18~", Ext(0x41)},
        {"F8", "\x1b[19~", Ext(0x42)},
        {"F9", "\x1b[20~", Ext(0x43)},
        {"F10", "\x1b[21~", Ext(0x44)},
        {"Shift-F1", "\x1b[1;2P", Ext(0x54)},
        {"Shift-F3 (older SS3 form)", "\x1bO2R", Ext(0x56)},
        {"Shift-F5", "\x1b[15;2~", Ext(0x58)},
        {"Shift-F10", "\x1b[21;2~", Ext(0x5D)},
        {"Ctrl-F1 is no sysop key but a PC key", "\x1b[1;5P", Ext(0x5E)},
        {"cursor up", "\x1b[A", Ext(0x48)},
        {"cursor down (SS3)", "\x1bOB", Ext(0x50)},
        {"Home", "\x1b[H", Ext(0x47)},
        {"Home (VT)", "\x1b[1~", Ext(0x47)},
        {"Home (SS3)", "\x1bOH", Ext(0x47)},
        {"PgUp", "\x1b[5~", Ext(0x49)},
        {"PgDn", "\x1b[6~", Ext(0x51)},
        {"Alt-B",
         "\x1b"
         "b",
         Ext(0x30)},
        {"Alt-F",
         "\x1b"
         "f",
         Ext(0x21)},
        {"Alt-I", "\x1bi", Ext(0x17)},
        {"Alt-M", "\x1bm", Ext(0x32)},
        {"Alt-N", "\x1bn", Ext(0x31)},
        {"Alt-P", "\x1bp", Ext(0x19)},
        {"Alt-X, shifted", "\x1bX", Ext(0x2D)},
        {"an unknown sequence is dropped", "\x1b[99~x", {'x'}},
        {"a terminal report is dropped", "\x1b[?1;2cy", {'y'}},
        {"UTF-8 as code page 437", "\xc3\xa9\xe2\x96\x91", {0x82, 0xB0}},
        {"a character outside code page 437",
         "\xe2\x82\xac"
         "z",
         {'z'}},
        {"keys in a row", "ab\x1b[Ac", {'a', 'b', 0, 0x48, 'c'}},
    };
    for (const Case& c : cases) {
        TestDoor t;
        TranslateTerminalInput(t->platform, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                               static_cast<int>(c.bytes.size()), true);
        EXPECT_EQ(QueuedKeys(*t), c.keys) << c.name;
    }
}

// Shift-F1 to Shift-F10 and the sysop's Alt letters as common terminals send them. tmux and
// screen pass on what the terminal outside them sends (tmux in the xterm forms whatever that
// terminal is), so these are the forms to understand.
TEST(TerminalKeys, SysopKeysFromCommonTerminals) {
    struct Terminal {
        const char* name;
        std::vector<std::string> shiftF;  // Shift-F1 .. Shift-F10
    };
    const Terminal terminals[] = {
        {"xterm and tmux",
         {"\x1b[1;2P", "\x1b[1;2Q", "\x1b[1;2R", "\x1b[1;2S", "\x1b[15;2~", "\x1b[17;2~",
          "\x1b[18;2~", "\x1b[19;2~", "\x1b[20;2~", "\x1b[21;2~"}},
        {"older xterm",
         {"\x1bO2P", "\x1bO2Q", "\x1bO2R", "\x1bO2S", "\x1b[15;2~", "\x1b[17;2~", "\x1b[18;2~",
          "\x1b[19;2~", "\x1b[20;2~", "\x1b[21;2~"}},
        {"the Linux console, rxvt and screen on them",
         {"\x1b[23~", "\x1b[24~", "\x1b[25~", "\x1b[26~", "\x1b[28~", "\x1b[29~", "\x1b[31~",
          "\x1b[32~", "\x1b[33~", "\x1b[34~"}},
    };
    for (const Terminal& term : terminals) {
        for (int n = 1; n <= 10; ++n) {
            TestDoor t;
            const std::string& bytes = term.shiftF[static_cast<std::size_t>(n - 1)];
            TranslateTerminalInput(t->platform, reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<int>(bytes.size()), true);
            EXPECT_EQ(QueuedKeys(*t), Ext(0x53 + n)) << term.name << " Shift-F" << n;
        }
    }
    // Meta sends ESC first on the Linux console, in tmux and screen, and in xterm with
    // metaSendsEscape: either case of the letter.
    const std::pair<char, int> alts[] = {{'b', 0x30}, {'f', 0x21}, {'i', 0x17}, {'m', 0x32},
                                         {'n', 0x31}, {'p', 0x19}, {'x', 0x2D}};
    for (auto [letter, scanCode] : alts) {
        for (char c : {letter, static_cast<char>(letter - 32)}) {
            TestDoor t;
            const uint8_t bytes[] = {0x1b, static_cast<uint8_t>(c)};
            TranslateTerminalInput(t->platform, bytes, 2, true);
            EXPECT_EQ(QueuedKeys(*t), Ext(scanCode)) << "Alt-" << c;
        }
    }
    // The keys between them and beyond are no sysop keys.
    for (const char* other : {"\x1b[27~", "\x1b[30~", "\x1b[35~", "\x1b[23;2~"}) {
        TestDoor t;
        std::string bytes = other;
        TranslateTerminalInput(t->platform, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int>(bytes.size()), true);
        EXPECT_EQ(QueuedKeys(*t), std::vector<int>{}) << bytes.substr(1);
    }
}

TEST(TerminalKeys, ASequenceSplitAcrossReadsWaitsForItsRest) {
    TestDoor t;
    auto feed = [&](std::string_view s, bool final) {
        TranslateTerminalInput(t->platform, reinterpret_cast<const uint8_t*>(s.data()),
                               static_cast<int>(s.size()), final);
    };
    feed("\x1b[1", false);
    EXPECT_EQ(t->platform.keyboard.count, 0);
    feed(";2P", false);
    EXPECT_EQ(QueuedKeys(*t), Ext(0x54));
    feed("\x1b", false);
    EXPECT_EQ(t->platform.keyboard.count, 0);
    feed("", true);  // nothing more came: it was the ESC key
    EXPECT_EQ(QueuedKeys(*t), std::vector<int>{27});
    feed("\xc3", false);
    feed("\xa9", false);
    EXPECT_EQ(QueuedKeys(*t), std::vector<int>{0x82});
}

TEST(TerminalKeys, AFullKeyboardDropsWholeKeys) {
    TestDoor t;
    for (int i = 0; i < Keyboard::kQueueSize - 1; ++i) KeyboardPush(t->platform, 'k');
    KeyboardPushExtended(t->platform, 0x47);  // no room for both halves
    std::vector<int> keys = QueuedKeys(*t);
    EXPECT_EQ(keys.size(), static_cast<size_t>(Keyboard::kQueueSize - 1));
    EXPECT_EQ(keys.back(), 'k');
}

// Draws into a pipe as if it were the terminal.
struct Drawing : ::testing::Test {
    TestDoor t;
    VideoConsole& v = t->platform.video;
    int fds[2] = {-1, -1};
    Drawing() {
        EXPECT_EQ(pipe(fds), 0);
        v.hostTerminal = true;
        v.outFd = fds[1];
        v.hostRows = 25;
        v.hostColumns = 80;
        v.utf8 = true;
        PresentVideo(t->platform);  // the first drawing sends the whole screen
        Drained();
    }
    ~Drawing() override {
        v.hostTerminal = false;
        close(fds[0]);
        close(fds[1]);
    }
    std::string Drained() {
        std::string s;
        char buf[65536];
        for (;;) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fds[0], &set);
            timeval tv{0, 0};
            if (select(fds[0] + 1, &set, nullptr, nullptr, &tv) <= 0) break;
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }
};

TEST_F(Drawing, OnlyWhatChangedIsSentWithItsColourAndGlyph) {
    PutCell(t->platform, 0, 0, 0xDB, 0x1E);  // full block, yellow on blue
    PutCell(t->platform, 1, 0, 'A', 0x1E);
    PutCell(t->platform, 10, 4, 0x03, 0xF0);  // heart, blinking black on grey
    SetVideoCursor(t->platform, 5, 2);
    PresentVideo(t->platform);
    EXPECT_EQ(Drained(),
              "\x1b[?25l"
              "\x1b[1;1H\x1b[0;93;44m\xe2\x96\x88"
              "A"
              "\x1b[5;11H\x1b[0;30;47;5m\xe2\x99\xa5"
              "\x1b[0m\x1b[3;6H\x1b[?25h");
    PresentVideo(t->platform);
    EXPECT_EQ(Drained(), "");
}

TEST_F(Drawing, ACursorBelowTheScreenStaysHidden) {
    PutCell(t->platform, 0, 0, 'x', 0x07);
    SetVideoCursor(t->platform, 0, 25);
    PresentVideo(t->platform);
    std::string out = Drained();
    EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos);
}

TEST_F(Drawing, AShorterTerminalShowsTheBottomRows) {
    v.hostRows = 20;
    PutCell(t->platform, 0, 24, 'S', 0x70);
    PresentVideo(t->platform);
    EXPECT_NE(Drained().find("\x1b[20;1H\x1b[0;30;47mS"), std::string::npos);
}

TEST_F(Drawing, ABellIsRungAtTheNextDrawing) {
    v.bellPending = true;
    PresentVideo(t->platform);
    EXPECT_NE(Drained().find('\a'), std::string::npos);
    EXPECT_FALSE(v.bellPending);
}

// The door's terminal on a pseudo-terminal of the test's own: what the door sends, its modes,
// and keys typed at it.
struct PtyTerminal : ::testing::Test {
    TestDoor t;
    Platform& p = t->platform;
    int master = -1;
    int slave = -1;
    termios found{};
    PtyTerminal() {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        tcgetattr(slave, &found);
        p.clock.simulated = false;
        EXPECT_TRUE(AttachTerminal(p, slave, slave));
    }
    ~PtyTerminal() override {
        RestoreVideo(p);
        close(master);
        close(slave);
    }
    std::string Sent() {
        std::string s;
        char buf[65536];
        pollfd pf{master, POLLIN, 0};
        while (poll(&pf, 1, 0) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }
    tcflag_t LocalModes() {
        termios now{};
        tcgetattr(slave, &now);
        return now.c_lflag & (ICANON | ECHO | ISIG);
    }
    void Type(const char* keys) {
        ASSERT_EQ(write(master, keys, strlen(keys)), static_cast<ssize_t>(strlen(keys)));
    }
    bool HandlerSet(int sig) {
        struct sigaction sa {};
        sigaction(sig, nullptr, &sa);
        return sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN;
    }
};

TEST_F(PtyTerminal, SuspendLendsTheTerminalOutAsFoundAndResumeTakesItBack) {
    const tcflag_t cooked = found.c_lflag & (ICANON | ECHO | ISIG);
    PutCell(p, 3, 1, 'Q', 0x1E);
    PresentVideo(p);
    EXPECT_NE(Sent().find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(LocalModes(), cooked) << "raw while the door has it";

    SuspendVideo(p);
    EXPECT_NE(Sent().find("\x1b[?1049l"), std::string::npos) << "the normal screen";
    EXPECT_EQ(LocalModes(), cooked) << "the modes as found";
    EXPECT_EQ(FindIdleSource(p, IdleSourceKind::Keyboard), -1) << "its input is the child's";
    EXPECT_FALSE(HandlerSet(SIGWINCH));
    EXPECT_FALSE(HandlerSet(SIGSEGV));
    PutCell(p, 4, 1, 'R', 0x1E);  // the door's screen goes on changing meanwhile
    PresentVideo(p);
    Type("ls\n");
    PlatformIdle(p, 20);
    EXPECT_EQ(Sent(), "ls\r\n") << "only the terminal's own echo: nothing drawn";
    EXPECT_EQ(p.keyboard.count, 0) << "keys typed for the child are not the door's";

    ResumeVideo(p);
    std::string back = Sent();
    EXPECT_NE(back.find("\x1b[?1049h"), std::string::npos) << "the alternate screen again";
    EXPECT_NE(back.find("\x1b[2J"), std::string::npos) << "redrawn from a clear screen";
    EXPECT_NE(back.find("QR"), std::string::npos) << "with what changed while it was lent";
    EXPECT_NE(LocalModes(), cooked);
    EXPECT_NE(FindIdleSource(p, IdleSourceKind::Keyboard), -1);
    EXPECT_TRUE(HandlerSet(SIGWINCH));

    RestoreVideo(p);
    EXPECT_EQ(LocalModes(), cooked);
    EXPECT_FALSE(HandlerSet(SIGWINCH));
}

TEST_F(PtyTerminal, SuspendAndResumeOutOfTurnDoNothing) {
    ResumeVideo(p);  // not lent out
    Sent();
    SuspendVideo(p);
    SuspendVideo(p);
    EXPECT_EQ(Sent().size(), std::string("\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l").size());
    RestoreVideo(p);  // the door ends while the terminal is lent: it is as found already
    EXPECT_EQ(Sent(), "");
    ResumeVideo(p);
    EXPECT_EQ(Sent(), "") << "given back for good";
}

// A terminal that hangs up stays "readable" for ever: the door gives it up and goes on headless
// instead of waking at once on every later idle step.
TEST_F(PtyTerminal, ATerminalThatHangsUpIsGivenUp) {
    close(master);
    master = open("/dev/null", O_RDONLY);  // for the fixture to close
    PlatformIdle(p, 5000);
    EXPECT_FALSE(p.video.hostTerminal);
    EXPECT_EQ(FindIdleSource(p, IdleSourceKind::Keyboard), -1);
    auto start = std::chrono::steady_clock::now();
    PlatformIdle(p, 50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

// A lone ESC is the ESC key once its sequence's rest has had a short while to follow: the wait
// for a key ends at that deadline of the keyboard's own.
TEST_F(PtyTerminal, ALoneEscapeBecomesTheEscapeKeyAfterAShortWhile) {
    Sent();
    Type("\x1b");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KeyboardRead(p), 27);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    Type("\x1b[A");
    EXPECT_EQ(KeyboardRead(p), 0);
    EXPECT_EQ(KeyboardRead(p), 0x48) << "a whole sequence is one key";
}

}  // namespace

}  // namespace kelbra
