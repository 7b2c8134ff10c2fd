// Whole visits of the game on one board: what is saved, when the daily limit refuses, the
// play-again question, the early ends, and that a cut-off visit saves nothing.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "harness/game_fixture.h"
#include "harness/screen.h"
#include "platform/keys.h"
#include "sysop/sysop.h"

namespace kelbra {

namespace {

// Title, help declined, a game quit at once, the score screen, no winners list.
constexpr const char* kQuickVisit = "\r\rq\r\r\r";

const char kLimit1[] =
    "Sorry you have exceeded the number of times a user may play this game per day";
const char kLimit2[] = "This limit was set by your SYSOP";
const char kLimit3[] = "Please try again tomorrow ";

}  // namespace

TEST(Visit, CompletedVisitIsSavedAndEndsThroughTheClosingScreen) {
    VisitBoard b;
    b.board.users[0].flags = 0xFF;
    WriteTestBoard(b.t, b.board);
    VisitBoard::Result r = b.Visit(kQuickVisit);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(b.t->session.programName.Str(), "Kelbra98");
    EXPECT_NE(r.output.find("TITLE\r\n"), std::string::npos);
    EXPECT_NE(r.output.find("Do you need help?"), std::string::npos);
    EXPECT_NE(r.output.find("\x1b[2J\x1b[HBOARD\r\n"), std::string::npos);
    EXPECT_NE(r.output.find("Well JOHN you have won a total of 0 points"), std::string::npos);
    EXPECT_NE(r.output.find("Thank you for playing"), std::string::npos);
    EXPECT_EQ(Count(r.output, "Do you want to play again?"), 0);

    ASSERT_EQ(b.StoredRecords(), 2u);
    PlayerRecord rec = b.StoredRecord(1);
    EXPECT_EQ(RecordName(rec), "JOHN DOE");
    EXPECT_EQ(RecordGamesPlayed(rec), 1);
    EXPECT_EQ(RecordGamesWon(rec), 0);
    EXPECT_EQ(RecordPoints(rec), 0);
    EXPECT_EQ(RecordDate(rec), "12-22-26");
    EXPECT_EQ(RecordPlaysToday(rec), 1);
    EXPECT_TRUE(b.t.FileExists("blt99"));
    EXPECT_TRUE(b.t.FileExists("blt99g"));

    // The USERS record goes back with the bit of value 4 in byte 392 cleared.
    std::string users = b.t.ReadFile("../pcb/USERS");
    ASSERT_GE(users.size(), 400u);
    EXPECT_EQ(static_cast<uint8_t>(users[392]), 0xFB);
}

TEST(Visit, ClearingTheBoardWinsAndIsCounted) {
    VisitBoard b;
    b.when = {2026, 12, 22, 10, 12, 0, 0};  // every roll of this visit is 5 and 4
    VisitBoard::Result r = b.Visit("\r\r9\r8\r1\r7\r2\r6\r3\r5\r4\rk\r\r");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("Congratulations you have cleared the entire board!!!"),
              std::string::npos);
    EXPECT_NE(r.output.find("You have won a total of 500 points"), std::string::npos);
    PlayerRecord rec = b.StoredRecord(1);
    EXPECT_EQ(RecordGamesPlayed(rec), 1);
    EXPECT_EQ(RecordGamesWon(rec), 1);
    EXPECT_EQ(RecordPoints(rec), 500);
    EXPECT_NE(b.t.ReadFile("blt99").find("JOHN DOE"), std::string::npos);
}

TEST(Visit, DailyLimitAcrossDates) {
    VisitBoard b;
    for (int visit = 1; visit <= 3; ++visit) {
        VisitBoard::Result r = b.Visit(kQuickVisit);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(Count(r.output, kLimit1), 0) << visit;
        EXPECT_EQ(RecordPlaysToday(b.StoredRecord(1)), visit);
    }
    VisitBoard::Result refused = b.Visit("\r\r");
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_NE(
        refused.output.find("\x1b[2J\x1b[H\x1b[10;0f\x1b[0;1;32m" + std::string(kLimit1) +
                            "\r\n\x1b[0;1;32m" + kLimit2 + "\r\n\x1b[0;1;33m" + kLimit3 + "\r\n"),
        std::string::npos);
    EXPECT_NE(refused.output.find("Thank you for playing"), std::string::npos);
    EXPECT_EQ(Count(refused.output, "Do you need help?"), 0);
    EXPECT_EQ(RecordPlaysToday(b.StoredRecord(1)), 3);
    EXPECT_EQ(RecordGamesPlayed(b.StoredRecord(1)), 3);

    b.when.day = 23;
    VisitBoard::Result nextDay = b.Visit(kQuickVisit);
    EXPECT_EQ(Count(nextDay.output, kLimit1), 0);
    EXPECT_EQ(RecordPlaysToday(b.StoredRecord(1)), 1);
    EXPECT_EQ(RecordDate(b.StoredRecord(1)), "12-23-26");
    EXPECT_EQ(RecordGamesPlayed(b.StoredRecord(1)), 4);
}

// A damaged daily count of today: the largest count stays refused instead of wrapping around,
// and a negative one counts as no visit yet.
TEST(Visit, DamagedDailyCountNeitherWrapsNorGrantsVisits) {
    struct Case {
        int16_t stored;
        bool refused;
        int16_t after;
    } cases[] = {{INT16_MAX, true, INT16_MAX}, {-5, false, 1}, {INT16_MIN, false, 1}};
    for (const Case& c : cases) {
        VisitBoard b;
        PlayerRecord sysop = NewPlayerRecord("SYSOP", "");
        PlayerRecord john = NewPlayerRecord("JOHN DOE", "12-22-26");
        SetRecordPlaysToday(john, c.stored);
        b.t.WriteFile("kelbra.usr",
                      std::string(reinterpret_cast<const char*>(sysop.bytes), playerrec::kSize) +
                          std::string(reinterpret_cast<const char*>(john.bytes), playerrec::kSize));
        VisitBoard::Result r = b.Visit(c.refused ? "\r\r" : kQuickVisit);
        EXPECT_EQ(r.exitCode, 0) << c.stored;
        EXPECT_EQ(Count(r.output, kLimit1), c.refused ? 1 : 0) << c.stored;
        EXPECT_EQ(RecordPlaysToday(b.StoredRecord(1)), c.refused ? c.stored : c.after) << c.stored;
    }
}

TEST(Visit, EarlyEndsAndCutOffVisitsDoNotCount) {
    struct Case {
        const char* what;
        char graphics;
        const char* keys;
        bool closingScreen;
    } cases[] = {
        {"declines to play after the help", 'Y', "\ry\r\rn\r", true},
        {"declines ANSI", 'N', "n\r", true},
        // No more keys in the middle of a game: the keyboard time-out ends the door.
        {"cut off during a game", 'Y', "\r\r", false},
        {"cut off at the title", 'Y', "", false},
    };
    for (const Case& c : cases) {
        VisitBoard b;
        b.board.sys.graphics = c.graphics;
        WriteTestBoard(b.t, b.board);
        VisitBoard::Result r = b.Visit(c.keys);
        EXPECT_EQ(r.exitCode, 0) << c.what;
        EXPECT_EQ(Count(r.output, "Thank you for playing"), c.closingScreen ? 1 : 0) << c.what;
        PlayerRecord rec = b.StoredRecord(1);
        EXPECT_EQ(RecordPlaysToday(rec), 0) << c.what;
        EXPECT_EQ(RecordGamesPlayed(rec), 0) << c.what;
        EXPECT_FALSE(b.t.FileExists("blt99")) << c.what;
    }
}

TEST(Visit, AnsiIsSwitchedOnUnlessDeclined) {
    VisitBoard b;
    b.board.sys.graphics = 'N';
    WriteTestBoard(b.t, b.board);
    VisitBoard::Result r = b.Visit(std::string("\r") + kQuickVisit);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("This door requires ANSI graphics to work properly\r\n\r\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("Do you want ANSI Graphics ? (Y/n)  "), std::string::npos);
    EXPECT_TRUE(b.t->session.ansiGraphics);
    EXPECT_NE(r.output.find("\x1b[0;1;32mEnter the number to Strike out"), std::string::npos);
    EXPECT_EQ(RecordGamesPlayed(b.StoredRecord(1)), 1);
}

TEST(Visit, PlayAgainQuestionBetweenGamesOnly) {
    struct Case {
        const char* games;
        const char* keys;
        int questions;
        int played;
    } cases[] = {
        {"3", "\r\rq\r\rq\rn\r\r\r", 2, 2},
        {"3", "\r\rq\rN\r\r\r", 1, 1},
        {"3", "\r\rq\ry\rq\r\rq\r\r\r", 2, 3},
        {"2", "\r\rq\r\rq\r\r\r", 1, 2},
        {"1", kQuickVisit, 0, 1},
    };
    for (const Case& c : cases) {
        VisitBoard b("JOHN DOE", GameConfigFile("Test Board", c.games, "", "3"));
        VisitBoard::Result r = b.Visit(c.keys);
        EXPECT_EQ(r.exitCode, 0) << c.keys;
        EXPECT_EQ(Count(r.output, "Do you want to play again?  (Y/n)  "), c.questions) << c.keys;
        EXPECT_EQ(Count(r.output, "Points for last game:   0\r\n"), c.questions) << c.keys;
        EXPECT_EQ(RecordGamesPlayed(b.StoredRecord(1)), c.played) << c.keys;
    }
}

// The sysop's F8 at each of the visit's questions: the caller's screen ends with ZELDUMP and
// whatever the end of the session itself sends; the game draws nothing more (no turn over the
// board, no closing screen). A visit that was complete before the F8 is still saved, with its
// bulletin.
TEST(Visit, AfterF8NothingMoreIsDrawnThanTheDisconnect) {
    struct Case {
        const char* where;
        const char* keys;
        bool saved;
    } cases[] = {
        {"the title", "", false},
        {"the help question, y typed", "\ry", false},
        {"the help's Press (Enter)", "\ry\r", false},
        {"the play question, n typed", "\ry\r\rn", false},
        {"the board", "\r\r", false},
        {"the board's redisplay prompt", "\r\rR\r", false},
        {"the final score", "\r\rq\r", true},
        {"the winners question", "\r\rq\r\r", true},
        {"the winners question, y typed", "\r\rq\r\ry", true},
        {"the winners list's Press (Enter)", "\r\rq\r\ry\r", true},
    };
    const std::string dump = "THROWN OFF BY THE SYSOP\r\n";
    std::string ending;  // what the end of the session sends, the same after every question
    for (const Case& c : cases) {
        VisitBoard b;
        b.t.WriteFile("ZELDUMP", dump);
        b.beforeVisit = [&b](Door& d) {
            InstallSysopHooks(d, b.t.sysop);
            TypeExtendedAfter(d, 5, scan::F(8));
        };
        VisitBoard::Result r = b.Visit(c.keys);
        EXPECT_EQ(r.exitCode, 0) << c.where;
        std::size_t at = r.output.find(dump);
        ASSERT_NE(at, std::string::npos) << c.where;
        std::string after = r.output.substr(at + dump.size());
        // A prompt that ends erases its own line, the empty one below ZELDUMP.
        const std::string erased = "\r\x1b[K\x1b[0;37m";
        for (std::size_t e; (e = after.find(erased)) != std::string::npos;)
            after.erase(e, erased.size());
        if (ending.empty()) ending = after;
        EXPECT_EQ(after, ending) << c.where;
        EXPECT_EQ(RecordGamesPlayed(b.StoredRecord(1)), c.saved ? 1 : 0) << c.where;
        EXPECT_EQ(b.t.FileExists("blt99"), c.saved) << c.where;
    }
    EXPECT_EQ(ending.find("\r\n\x1b[K\x1b[0;1;37mMinutes Used: "), ending.find("\r\n")) << ending;
}

}  // namespace kelbra
