// The title, help and closing screens: the answers to the help and play questions, the sysop's
// files shown as they stand or announced when missing, and the closing texts.
#include "game/screens.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/game_fixture.h"
#include "support/ends.h"

namespace kelbra {

TEST(OfferHelp, HelpOnlyWhenAskedAndPlayUnlessDeclined) {
    struct Case {
        const char* keys;
        bool helpShown;
        bool quit;
    } cases[] = {
        {"\r", false, false},      {"n\r", false, false},     {"N\r", false, false},
        {"y\r\r\r", true, false},  {"Y\r\rN\r", true, true},  {"?\r\rn\r", true, true},
        {"y\r\rx\r", true, false}, {"y\r\ry\r", true, false},
    };
    for (const Case& c : cases) {
        GameFixture f;
        f.t.WriteFile("kelbra.hlp", "RULES $RED$\r\nLINE 2\r\n");
        f.Keys(c.keys);
        OfferHelp(*f.t, f.game);
        std::string out = f.Output();
        EXPECT_EQ(out.find("\x1b[2J\x1b[H\x1b[10;1f\x1b[0;1;31mDo you need help?  (y/N) "), 0u)
            << c.keys;
        EXPECT_EQ(Count(out, "RULES $RED$\r\nLINE 2\r\n"), c.helpShown ? 1 : 0) << c.keys;
        EXPECT_EQ(Count(out, "\x1b[0;1;33mDo you want to play (Y/n)  "), c.helpShown ? 1 : 0)
            << c.keys;
        EXPECT_EQ(f.game.state.quit, c.quit) << c.keys;
        EXPECT_EQ(f.t.UnreadKeys(), 0u) << c.keys;
    }
}

TEST(ScreenFiles, MissingTitleOrHelpIsAnnouncedAndTheVisitGoesOn) {
    GameFixture f;
    f.Keys("k\r");
    ShowTitleScreen(*f.t);
    std::string out = f.Output();
    EXPECT_EQ(out.find("KELBRA1.SCR   Not found\r\n\r\n\r\n"), 0u);
    EXPECT_NE(out.find("Version 2.8"), std::string::npos);
    EXPECT_EQ(f.t.UnreadKeys(), 0u);

    f.Keys("y\rk\r\r");
    OfferHelp(*f.t, f.game);
    out = f.Output();
    EXPECT_NE(out.find("\x1b[2J\x1b[HKELBRA.HLP   Not found\r\n"), std::string::npos);
    EXPECT_NE(out.find("Do you want to play (Y/n)  "), std::string::npos);
    EXPECT_FALSE(f.game.state.quit);
}

TEST(TitleScreen, FileThenCentredCreditsThenEnter) {
    GameFixture f;
    f.t.WriteFile("kelbra1.scr", "\x1b[2JTITLE");
    f.Keys("\r");
    ShowTitleScreen(*f.t);
    std::string out = f.Output();
    // The file is not preceded by a clear screen of the door's own.
    EXPECT_EQ(out.find("\x1b[2JTITLE\r\n\r\n\r\n\x1b[0;1;33m"), 0u);
    // "Version 2.8" (11 characters) centred in 79: 34 blanks.
    EXPECT_NE(out.find("\x1b[0;1;36m" + std::string(34, ' ') + "Version 2.8\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Press (Enter) to continue:"), std::string::npos);
}

TEST(ClosingScreen, BoardNameInBothPlaces) {
    struct Case {
        std::string bbsName;
        std::string brought;  // the centred line as sent
        std::string returning;
    } cases[] = {
        {"Test Board", std::string(25, ' ') + "Brought to you by Test Board\r\n",
         "\x1b[0;1;33mReturning you back to  \x1b[0;1;37mTest Board\r\n"},
        {"", std::string(30, ' ') + "Brought to you by \r\n",
         "\x1b[0;1;33mReturning you back to  \x1b[0;1;37m\r\n"},
        {std::string(70, 'B'), "Brought to you by " + std::string(61, 'B') + "\r\n",
         "\x1b[0;1;33mReturning you back to  \x1b[0;1;37m" + std::string(70, 'B') + "\r\n"},
        // A name is shown as it stands, not expanded as macros.
        {"@USER@", std::string(27, ' ') + "Brought to you by @USER@\r\n",
         "\x1b[0;1;33mReturning you back to  \x1b[0;1;37m@USER@\r\n"},
    };
    for (const Case& c : cases) {
        GameFixture f;
        f.game.config.bbsName = std::string_view(c.bbsName);
        ShowClosingScreen(*f.t, f.game);
        std::string out = f.Output();
        EXPECT_EQ(out.find("\x1b[2J\x1b[H\x1b[0;1;31m" + std::string(29, ' ') +
                           "Thank you for playing\r\n"),
                  0u);
        EXPECT_NE(out.find("\x1b[0;1;32m" + c.brought), std::string::npos) << c.bbsName;
        EXPECT_NE(out.find("\r\n\r\n\r\n\r\n\r\n\x1b[0;1;32mClosing the Door! " + c.returning),
                  std::string::npos)
            << c.bbsName;
    }
}

// The screen files are read in blocks of 4096 bytes: lines that cross a block come out whole, a
// Ctrl-Z in a later block still ends the file, and a failed read is a run-time failure that
// leaves no file open.
TEST(ScreenFiles, ReadInBlocks) {
    std::string lines;
    for (int i = 100; i < 400; ++i)
        lines += "Title line " + std::to_string(i) + "\r\n";  // 4800 bytes
    GameFixture f;
    f.t.WriteFile("kelbra1.scr", lines +
                                     "\x1a"
                                     "Hidden\r\n");
    ShowTextFile(*f.t, kTitleScreenFile, "KELBRA1.SCR   Not found");
    EXPECT_EQ(f.Output(), lines);

    f.t.WriteFile("kelbra1.scr", lines);
    int16_t free = -1;  // the handle the screen file gets
    ASSERT_TRUE(dos_open(*f.t, "kelbra1.scr", kDosRead, free).Ok());
    ASSERT_TRUE(dos_close(*f.t, free).Ok());
    ForceDosResult(f.t->platform, DosCall::Read, "kelbra1.scr", 30, 1);
    try {
        ShowTextFile(*f.t, kTitleScreenFile, "KELBRA1.SCR   Not found");
        ADD_FAILURE() << "a failed read is a run-time failure";
    } catch (const RuntimeFailure& failure) {
        EXPECT_EQ(failure.number, 100);
    }
    int16_t next = -1;
    ASSERT_TRUE(dos_open(*f.t, "kelbra1.scr", kDosRead, next).Ok());
    EXPECT_EQ(next, free) << "the screen file was closed";
    EXPECT_TRUE(dos_close(*f.t, next).Ok());
}

// The game's text files are read a run at a time; the lines are those of the plain rule, a byte
// at a time: LF ends a line, CR is dropped, a line keeps 255 bytes, Ctrl-Z ends the file, and
// the byte that makes 4096 taken in one line ends the file too. The files mix runs of every
// length that matters (the 255 kept, the 4096-byte blocks and bound), of letters or of
// CRs, with line ends.
TEST(ScreenFiles, LinesAreThoseOfTheByteAtATimeRule) {
    struct ByteAtATime {
        std::string s;
        std::size_t pos = 0;
        bool stopped = false;
        bool AtEnd() const { return stopped || pos >= s.size() || s[pos] == '\x1a'; }
        std::string Line() {
            std::string line;
            for (uint32_t taken = 0; !AtEnd();) {
                char c = s[pos++];
                if (c == '\n') break;
                if (++taken == 4096) {
                    stopped = true;
                    break;
                }
                if (c != '\r' && line.size() < 255) line += c;
            }
            return line;
        }
    };
    const std::size_t runs[] = {0,   1,   7,    254,  255,  256,  511,
                                512, 513, 4094, 4095, 4096, 4097, 9000};
    const char* ends[] = {"\r\n", "\n", "\r", "\r\r\n", "", "\n\n", "\x1a"};
    uint32_t seed = 1;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    GameFixture f;
    for (int file = 0; file < 150; ++file) {
        std::string content;
        for (uint32_t piece = 0, pieces = 1 + next(12); piece < pieces; ++piece) {
            std::size_t run = next(3) == 0 ? runs[next(std::size(runs))] : next(90);
            const bool returns = next(4) == 0;  // a run of CRs with a letter now and then
            for (std::size_t i = 0; i < run; ++i)
                content += (next(40) == 0) != returns ? '\r' : static_cast<char>('a' + next(26));
            const char* end = ends[next(std::size(ends))];
            if (*end == '\x1a' && next(3) != 0) end = "\r\n";  // a Ctrl-Z now and then
            content += end;
        }
        SCOPED_TRACE("file " + std::to_string(file) + ", " + std::to_string(content.size()) +
                     " bytes");
        f.t.WriteFile("lines.txt", content);
        ByteAtATime expected{content};
        GameTextFile g;
        ASSERT_TRUE(OpenGameText(*f.t, g, "lines.txt"));
        Text255 line;
        int n = 0;
        do {
            ReadGameTextLine(*f.t, g, line);
            ASSERT_EQ(line.Str(), expected.Line()) << "line " << n;
            ++n;
        } while (!GameTextAtEnd(*f.t, g) && !expected.AtEnd());
        EXPECT_TRUE(GameTextAtEnd(*f.t, g));
        EXPECT_TRUE(expected.AtEnd());
        CloseGameText(*f.t, g);
    }
}

}  // namespace kelbra
