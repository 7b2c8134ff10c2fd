// The statistics file on disk: creating it, finding and appending players, saving a visit, the
// winners bulletin pair, and several nodes appending at the same moment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "door/door.h"
#include "door/pcboard.h"
#include "door/session.h"
#include "game/play.h"
#include "game/records.h"
#include "harness/game_fixture.h"
#include "harness/screen.h"
#include "support/bytes.h"

namespace kelbra {

namespace {

// The record as raw bytes, for building test files and for comparing every byte rather than single
// fields.
std::string Bytes(const PlayerRecord& r) {
    return std::string(reinterpret_cast<const char*>(r.bytes), playerrec::kSize);
}

// Reads the file again on each call, so it shows what was saved and not what the game holds in
// memory. If the file ends before the record does, the result is a record as constructed, and the
// copy stays within the bytes read.
PlayerRecord Stored(const GameFixture& f, uint32_t number) {
    std::string bytes = f.t.ReadFile("kelbra.usr");
    PlayerRecord r;
    if (bytes.size() >= (number + 1) * playerrec::kSize)
        std::memcpy(r.bytes, bytes.data() + number * playerrec::kSize, playerrec::kSize);
    return r;
}

// The division drops a torn tail: 68 bytes count as 1 record. A test that cares about the tail has
// to check the size of the file as well.
std::size_t StoredCount(const GameFixture& f) {
    return f.t.ReadFile("kelbra.usr").size() / playerrec::kSize;
}

PlayerRecord Player(std::string_view name, int32_t played, int32_t won, int32_t points) {
    PlayerRecord r = NewPlayerRecord(name, "12-21-26");
    SetRecordGamesPlayed(r, played);
    SetRecordGamesWon(r, won);
    SetRecordPoints(r, points);
    return r;
}

const DateTime kToday{2026, 12, 22, 10, 5, 0, 0};

}  // namespace

// The sysop's record goes in first, without a date, and the caller takes number 1, so the file is
// 2 x 48 = 96 bytes.
TEST(StatisticsFile, FirstRunCreatesTheSysopRecordAndAppendsTheCaller) {
    GameFixture f;
    SetSimulatedTime(f.t->platform, kToday);
    FindPlayerRecord(*f.t, f.game);
    ASSERT_EQ(StoredCount(f), 2u);
    EXPECT_EQ(f.t.ReadFile("kelbra.usr").size(), 96u);
    EXPECT_EQ(Bytes(Stored(f, 0)), Bytes(NewPlayerRecord("SYSOP", "")));
    EXPECT_EQ(Bytes(Stored(f, 1)), Bytes(NewPlayerRecord("JOHN DOE", "12-22-26")));
    EXPECT_EQ(f.game.playerNumber, 1u);
    EXPECT_EQ(Bytes(f.game.player), Bytes(Stored(f, 1)));
}

// Numbers count from 0, so a caller added behind a lone first record gets 1 and makes it 2
// records. A name is compared as it is stored, cut to 24 characters. The damaged length byte C8h
// (200) is read as 24 too, so that record still matches.
TEST(StatisticsFile, WhoIsFoundWhere) {
    struct Case {
        const char* what;
        std::string fullName;
        std::string existing;  // the file before the visit (absent when "-")
        uint32_t number;
        std::size_t records;
    } cases[] = {
        {"the sysop at the console uses the first record", "SYSOP", "-", 0, 1},
        {"an empty name is the sysop's", "", "-", 0, 1},
        {"an empty file left behind gets the sysop's record first", "JOHN DOE", "", 1, 2},
        {"so does a file holding only a torn record", "JOHN DOE", std::string(20, 'Z'), 1, 2},
        {"the sysop finds the record put first for him", "SYSOP", "", 0, 1},
        {"a known player is found", "BOB",
         Bytes(Player("SYSOP", 0, 0, 0)) + Bytes(Player("BOB", 1, 0, 0)) +
             Bytes(Player("CAROL", 1, 1, 0)),
         1, 3},
        {"names are compared exactly", "bob", Bytes(Player("BOB", 1, 0, 0)), 1, 2},
        {"25 characters match the stored 24", "ABCDEFGHIJKLMNOPQRSTUVWXY",
         Bytes(Player("SYSOP", 0, 0, 0)) + Bytes(Player("ABCDEFGHIJKLMNOPQRSTUVWX", 4, 1, 50)), 1,
         2},
        {"a name of seven characters", "ANN LEE",
         Bytes(Player("SYSOP", 0, 0, 0)) + Bytes(Player("ANN LEX", 1, 0, 0)) +
             Bytes(Player("ANN LEE", 1, 0, 0)),
         2, 3},
        {"names alike in their last eight characters", "JAVIER SMITH",
         Bytes(Player("SYSOP", 0, 0, 0)) + Bytes(Player("XAVIER SMITH", 1, 0, 0)) +
             Bytes(Player("JAVIER SMITH", 1, 0, 0)),
         2, 3},
        {"a damaged length byte reads as 24 characters", "ABCDEFGHIJKLMNOPQRSTUVWXY",
         Bytes(Player("SYSOP", 0, 0, 0)) + std::string(1, '\xC8') +
             Bytes(Player("ABCDEFGHIJKLMNOPQRSTUVWX", 4, 1, 50)).substr(1),
         1, 2},
        {"a torn last record is written over", "NEW",
         Bytes(Player("SYSOP", 0, 0, 0)) + std::string(20, 'Z'), 1, 2},
    };
    for (const Case& c : cases) {
        GameFixture f;
        if (c.existing != "-") f.t.WriteFile("kelbra.usr", c.existing);
        f.t->caller.fullName = std::string_view(c.fullName);
        FindPlayerRecord(*f.t, f.game);
        EXPECT_EQ(f.game.playerNumber, c.number) << c.what;
        EXPECT_EQ(StoredCount(f), c.records) << c.what;
        // The count alone would not show a torn tail. One whole record and 20 stray bytes (68)
        // must become 96, with the new record starting at 48 and not behind the tail.
        EXPECT_EQ(f.t.ReadFile("kelbra.usr").size(), c.records * playerrec::kSize) << c.what;
        std::string expectedName = c.fullName.empty() ? "SYSOP" : c.fullName.substr(0, 24);
        EXPECT_EQ(RecordName(Stored(f, c.number)), expectedName) << c.what;
        EXPECT_EQ(RecordName(f.game.player), expectedName) << c.what;
        // A file without a whole record gets the sysop's first, whoever comes.
        if (c.existing == "-" || c.existing.size() < playerrec::kSize) {
            EXPECT_EQ(Bytes(Stored(f, 0)), Bytes(NewPlayerRecord("SYSOP", ""))) << c.what;
        }
    }
}

TEST(StatisticsFile, SaveAddsTheVisitToTheValuesFoundAtItsStart) {
    GameFixture f;
    SetSimulatedTime(f.t->platform, kToday);
    f.t.WriteFile("kelbra.usr", Bytes(Player("SYSOP", 0, 0, 0)) +
                                    Bytes(Player("JOHN DOE", 10, 2, 400)) +
                                    Bytes(Player("CAROL", 1, 1, 0)));
    FindPlayerRecord(*f.t, f.game);
    // DailyLimit, which counts the visit, is not called here, so the count is set by hand; the
    // save must write it as it stands.
    SetRecordPlaysToday(f.game.player, 2);

    // Another node saves the same player meanwhile; the visit that ends last decides.
    GameFixture other;
    FindPlayerRecord(*other.t, other.game);
    other.game.state.gamesPlayed = 5;
    SavePlayerRecord(*other.t, other.game);

    f.game.state.gamesPlayed = 3;
    f.game.state.gamesWon = 1;
    f.game.state.sessionPoints = -30;
    SavePlayerRecord(*f.t, f.game);

    // These are 10 + 3 games, 2 + 1 won and 400 - 30 points; a visit that lost points lowers the
    // total.
    PlayerRecord expected = Player("JOHN DOE", 13, 3, 370);
    SetRecordDate(expected, "12-22-26");
    SetRecordPlaysToday(expected, 2);
    EXPECT_EQ(Bytes(Stored(f, 1)), Bytes(expected));
    EXPECT_EQ(RecordName(Stored(f, 2)), "CAROL");
    EXPECT_EQ(StoredCount(f), 3u);
}

// A damaged record near the 32-bit limit: the visit's games and points stop at the limit
// instead of turning the totals negative.
TEST(StatisticsFile, SaveStopsAtTheLimitOfTheCounters) {
    GameFixture f;
    SetSimulatedTime(f.t->platform, kToday);
    // The games have no room left, the wins have room for 1 and the points for 100, so adding 3, 3
    // and 1500 would pass INT32_MAX each time.
    f.t.WriteFile("kelbra.usr",
                  Bytes(Player("SYSOP", 0, 0, 0)) +
                      Bytes(Player("JOHN DOE", INT32_MAX, INT32_MAX - 1, INT32_MAX - 100)));
    FindPlayerRecord(*f.t, f.game);
    f.game.state.gamesPlayed = 3;
    f.game.state.gamesWon = 3;
    f.game.state.sessionPoints = 1500;
    SavePlayerRecord(*f.t, f.game);
    PlayerRecord stored = Stored(f, 1);
    EXPECT_EQ(RecordGamesPlayed(stored), INT32_MAX);
    EXPECT_EQ(RecordGamesWon(stored), INT32_MAX);
    EXPECT_EQ(RecordPoints(stored), INT32_MAX);

    // Now the lower limit: INT32_MIN + 10 - 90 would fall below it. The file holds a single
    // record, so the player is number 0, and the state is set again because the same fixture was
    // used above.
    f.t.WriteFile("kelbra.usr", Bytes(Player("JOHN DOE", 1, 0, INT32_MIN + 10)));
    FindPlayerRecord(*f.t, f.game);
    f.game.state.gamesPlayed = 1;
    f.game.state.gamesWon = 0;
    f.game.state.sessionPoints = -90;
    SavePlayerRecord(*f.t, f.game);
    EXPECT_EQ(RecordPoints(Stored(f, 0)), INT32_MIN);
}

// A visit that runs past midnight counts for the day it began: it is saved with that date, so
// the next day's first visit starts the count afresh instead of inheriting the old day's.
TEST(StatisticsFile, VisitPastMidnightCountsForTheDayItBegan) {
    // Two visits are already counted for 12-22. DailyLimit adds the third in memory and
    // SavePlayerRecord writes it, so the calls have to come in the order find, limit, save.
    PlayerRecord john = Player("JOHN DOE", 2, 0, 0);
    SetRecordDate(john, "12-22-26");
    SetRecordPlaysToday(john, 2);
    GameFixture f;
    f.t.WriteFile("kelbra.usr", Bytes(john));
    SetSimulatedTime(f.t->platform, DateTime{2026, 12, 22, 23, 58, 0, 0});
    FindPlayerRecord(*f.t, f.game);
    DailyLimit(*f.t, f.game);
    // Midnight passes between DailyLimit and the save. A save dated by the clock at this point
    // would store 12-23, and the 3 would then count against the new day.
    SetSimulatedTime(f.t->platform, DateTime{2026, 12, 23, 0, 4, 0, 0});
    f.game.state.gamesPlayed = 1;
    SavePlayerRecord(*f.t, f.game);
    EXPECT_EQ(RecordDate(Stored(f, 0)), "12-22-26");
    EXPECT_EQ(RecordPlaysToday(Stored(f, 0)), 3);

    // The next visit, on the same statistics file.
    SetSimulatedTime(f.t->platform, DateTime{2026, 12, 23, 10, 0, 0, 0});
    FindPlayerRecord(*f.t, f.game);
    EXPECT_EQ(f.game.playerNumber, 0u);
    DailyLimit(*f.t, f.game);  // returns: the visit is not refused
    // The stored date, 12-22, differs from today's 12-23, so the count restarts at 1 instead of
    // going on to 4.
    EXPECT_EQ(RecordPlaysToday(f.game.player), 1);
}

// Forked processes stand for the nodes, each with a door of its own on one shared directory. Each
// adds eight players in turn, so the searches, appends and saves of the six can interleave; a lost
// or doubled append shows in the final size or in the names.
TEST(StatisticsFile, NodesAppendingAtTheSameMomentGetRecordsOfTheirOwn) {
    GameFixture f;
    f.t.WriteFile("kelbra.usr", Bytes(Player("SYSOP", 0, 0, 0)));
    constexpr int kNodes = 6;
    constexpr int kPlayersEach = 8;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t pids[kNodes];
    for (int node = 0; node < kNodes; ++node) {
        pids[node] = fork();
        ASSERT_GE(pids[node], 0);
        if (pids[node] == 0) {
            // The pipe carries no data: the read below returns when the last write end is closed.
            // If the child kept its own copy open, that read would wait for ever.
            close(gate[1]);
            char go;
            (void)!read(gate[0], &go, 1);  // all nodes start together
            auto door = std::make_unique<Door>();
            InitSimulatedPlatform(*door);
            door->platform.files.currentDirectory = f.t.doorDir.string();
            RunModuleDefaults(*door, {"kelbra.cnf", "../pcb", "LOCAL"});
            // The simulated clock runs through a lock wait at once; wait as long as it takes.
            door->files.lockWaitMilliseconds = 1 << 30;
            auto game = std::make_unique<Game>();
            int bad = 0;
            for (int i = 0; i < kPlayersEach; ++i) {
                std::string name = "NODE" + std::to_string(node) + " PLAYER" + std::to_string(i);
                door->caller.fullName = std::string_view(name);
                FindPlayerRecord(*door, *game);
                // The number of games marks whose save a record holds: node 0 writes 1, node 5
                // writes 6.
                game->state.gamesPlayed = static_cast<int16_t>(node + 1);
                SavePlayerRecord(*door, *game);
                if (RecordName(game->player) != name) ++bad;
            }
            // _exit runs no destructors or exit handlers, so the fixture and the test run stay the
            // parent's. The code is the number of wrong names, at most 8, which fits an exit
            // status.
            _exit(bad);
        }
    }
    close(gate[0]);
    close(gate[1]);  // opens the gate
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::string bytes = f.t.ReadFile("kelbra.usr");
    // That is 1 + 6 x 8 = 49 records. Together with the 48 different names counted below, it shows
    // that no append was lost or doubled.
    ASSERT_EQ(bytes.size(), (1u + kNodes * kPlayersEach) * playerrec::kSize);
    std::map<std::string, int> seen;
    for (std::size_t n = 1; n < bytes.size() / playerrec::kSize; ++n) {
        PlayerRecord r = Stored(f, static_cast<uint32_t>(n));
        // Character 4, right behind "NODE", is the node's number, which is one digit as long as
        // there are at most ten nodes.
        std::string name(RecordName(r));
        ++seen[name];
        // Each record holds its own node's save, never a mix.
        int node = name[4] - '0';
        EXPECT_EQ(RecordGamesPlayed(r), node + 1) << name;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNodes * kPlayersEach));
}

// Files of many blocks, with the DOS memory the scans may take ample or short: the player is
// found in place, and the winners table is the one that entering every record in turn gives.
TEST(StatisticsFile, LargeFilesReadInBlocks) {
    // A record is 48 bytes, so 1365 of them make 65,520, the most whole records that fit below
    // 64K; twice that leaves no shorter block at the end. A paragraph is 16 bytes: 0x6000 of them
    // are 384K, 0x2000 are 128K, 0x400 are 16K, 0x180 are 6K, and a single one is less than a
    // record.
    struct Case {
        const char* what;
        uint32_t records;
        uint32_t paragraphs;  // DOS memory
        std::size_t tornTail;
    } cases[] = {
        {"many blocks", 7000, 0x6000, 0},
        {"many blocks and a torn tail", 7000, 0x6000, 30},
        {"an exact number of blocks", 2816 * 2, 0x6000, 0},
        {"blocks of a 16-bit size", 3000, 0x2000, 0},
        {"an exact number of blocks of a 16-bit size", 1365 * 2, 0x2000, 0},
        {"a DOS block smaller than the largest", 3000, 0x400, 0},
        {"DOS memory for the stack block only", 3000, 0x180, 0},
        {"no DOS memory to spare", 3000, 1, 17},
    };
    for (const Case& c : cases) {
        GameFixture f;
        f.t->platform.memory.paragraphs = c.paragraphs;
        std::string file;
        WinnersTable expected;
        ClearWinners(expected);
        uint32_t random = 7;
        for (uint32_t n = 0; n < c.records; ++n) {
            // The fixed starting value gives the same file on every run. Wins range from -10 to
            // 49, so among thousands of records many tie, and equal records have to enter the
            // expected table in file order.
            random = random * 1103515245u + 12345u;
            int32_t won = static_cast<int32_t>((random >> 16) % 60) - 10;
            // The points equal the record's number, so they tell later which record was really
            // loaded.
            PlayerRecord r = Player("P" + std::to_string(n), 100, won, static_cast<int32_t>(n));
            InsertWinner(expected, r);
            file += Bytes(r);
        }
        file += std::string(c.tornTail, 'T');
        f.t.WriteFile("kelbra.usr", file);

        f.t->caller.fullName = std::string_view("P" + std::to_string(c.records - 2));
        FindPlayerRecord(*f.t, f.game);
        EXPECT_EQ(f.game.playerNumber, c.records - 2) << c.what;
        EXPECT_EQ(RecordPoints(f.game.player), static_cast<int32_t>(c.records - 2)) << c.what;

        WriteWinnersBulletin(*f.t, f.game);
        ASSERT_EQ(f.game.winners.count, expected.count) << c.what;
        for (int i = 0; i < expected.count; ++i)
            EXPECT_EQ(Bytes(f.game.winners.entries[i]), Bytes(expected.entries[i])) << c.what;
        // Neither the search nor the bulletin may keep a DOS block once it has returned.
        EXPECT_EQ(f.t->platform.memory.blocks.size(), 0u) << c.what << ": memory given back";
    }
}

// CAROL leads with two wins although she has the fewest points. BOB and ALICE have one win each,
// and BOB, with more points from fewer games, comes first. The sysop's record, with nothing
// played, is left out, which makes the count 3.
TEST(WinnersBulletin, WrittenAsAPairFromTheWholeFile) {
    GameFixture f;
    SetSimulatedTime(f.t->platform, kToday);
    f.t.WriteFile("kelbra.usr",
                  Bytes(Player("SYSOP", 0, 0, 0)) + Bytes(Player("ALICE", 3, 1, 120)) +
                      Bytes(Player("BOB", 1, 1, 500)) + Bytes(Player("CAROL", 4, 2, 40)));
    f.game.config.bulletinFile = "blt7";
    WriteWinnersBulletin(*f.t, f.game);
    std::string plain = f.t.ReadFile("blt7");
    std::string colour = f.t.ReadFile("blt7g");
    EXPECT_EQ(plain.find("\x1b[40m\x1b[2J\x1b[H\x1b[0m\r\nDate: 12-22-26"), 0u);
    EXPECT_NE(plain.find("Time: 10:05\r\n"), std::string::npos);
    std::size_t carol = plain.find("\r\nCAROL"), bob = plain.find("\r\nBOB"),
                alice = plain.find("\r\nALICE");
    EXPECT_LT(carol, bob);
    EXPECT_LT(bob, alice);
    // npos is the largest value, so together with the two comparisons above this proves that all
    // three names were found.
    EXPECT_NE(alice, std::string::npos);
    EXPECT_EQ(plain.find("SYSOP"), std::string::npos);
    EXPECT_NE(colour.find("\x1b[0;1;32mCAROL"), std::string::npos);
    EXPECT_EQ(f.game.winners.count, 3);

    // Written again, the table is built afresh rather than added to.
    WriteWinnersBulletin(*f.t, f.game);
    EXPECT_EQ(f.t.ReadFile("blt7"), plain);
}

TEST(FinalScore, WinnersListOnlyForYes) {
    struct Case {
        const char* answer;
        bool shown;
    } cases[] = {{"y\r\r", true}, {"Y\r\r", true}, {"\r", false}, {"n\r", false}};
    for (const Case& c : cases) {
        GameFixture f;
        f.t.WriteFile("kelbra.usr",
                      Bytes(Player("SYSOP", 0, 0, 0)) + Bytes(Player("ALICE", 3, 1, 120)));
        f.game.state.sessionPoints = -30;
        f.Keys("\r");
        // The Enter queued above is used up before the question, so the answer begins here; an
        // Enter alone counts as no.
        f.Keys(c.answer);
        ShowFinalScore(*f.t, f.game);
        std::string out = f.Output();
        // "Well JOHN you have won a total of -30 points" (44 characters) centred in 79.
        EXPECT_NE(out.find("\x1b[10;1f\x1b[0;1;31m" + std::string(17, ' ') +
                           "Well JOHN you have won a total of -30 points\r\n"),
                  std::string::npos);
        EXPECT_NE(out.find("Would you like you see the list of winners (Y/n) "), std::string::npos);
        EXPECT_EQ(Count(out, "Kelbra Statistics"), c.shown ? 1 : 0) << c.answer;
        // The bulletin pair is written whatever the answer, as the list shown on screen is a
        // separate choice.
        EXPECT_TRUE(f.t.FileExists("blt99"));
        EXPECT_TRUE(f.t.FileExists("blt99g"));
    }
}

TEST(UpperName, CapitalsOnlyForAToZAndAtMost40) {
    EXPECT_EQ(UpperName("y").Str(), "Y");
    // The byte 81h is outside a to z and passes unchanged. The literal is split behind it because
    // "be" would be read as more hex digits of the escape.
    EXPECT_EQ(UpperName("John \x81"
                        "ber-9")
                  .Str(),
              "JOHN \x81"
              "BER-9");
    EXPECT_EQ(UpperName(std::string(50, 'a')).Str(), std::string(40, 'A'));
}

namespace {

// A game file that is there but cannot be used ends the visit with the run-time error line that
// the BBS's log readers know, and the name of the file after it, on the sysop's screen, in
// "$door.err" and in the caller log.
TEST(RuntimeErrors, NameTheFileTheyConcern) {
    struct Case {
        const char* file;
        const char* line;  // the second "$door.err" line
    };
    const Case cases[] = {
        // A directory where the statistics file should be.
        {"kelbra.usr", " Runtime error: 5 PC=0001:0010 FN=kelbra.usr"},
        // A translation file that is there but cannot be opened.
        {"ZELXMORE", " Runtime error: 2 PC=0000:0000 FN=ZELXMORE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VisitBoard b;
        if (std::string_view(c.file) == "kelbra.usr") {
            std::filesystem::create_directory(b.t.doorDir / c.file);
        } else {
            b.t.WriteFile(c.file, "0 X DISP-NEWS\r\n");
            b.beforeVisit = [&](Door& d) {
                ForceDosResult(d.platform, DosCall::Open, c.file, 5, 1000);
            };
        }
        // A word at the first prompt, for the translation to look up.
        VisitBoard::Result r = b.Visit("X\r\r\r\r");
        EXPECT_EQ(r.exitCode, 99);
        std::vector<std::string> err = FileLines(b.t, "$door.err");
        ASSERT_EQ(err.size(), 2u);
        EXPECT_EQ(err[1], c.line);
        EXPECT_NE(ScreenText(*b.t).find(std::string(c.line).substr(1)), std::string::npos)
            << ScreenText(*b.t);
        std::vector<std::string> log = FileLines(b.t, "../pcb/CALLER");
        ASSERT_FALSE(log.empty());
        bool logged = false;
        for (const std::string& l : log) logged |= l.find(c.line + 1) != std::string::npos;
        EXPECT_TRUE(logged);
    }
}

}  // namespace

namespace {

// The bulletin's write fails for a full disk in the door directory at the end of a visit: the
// door ends with its fatal error, and still hands PCBOARD.SYS and the USERS record back (they are
// rewritten in place and need no new space), with the caller blanked out of PCBOARD.SYS and the
// log-off done when the session was forced to end just before.
TEST(FatalEnd, HandsTheBbsFilesBack) {
    struct Case {
        const char* what;
        const char* keys;
        bool forced;
    };
    const Case cases[] = {
        {"the caller still on", "\r\rq\r\r\r", false},
        // Nothing typed at the last Press (Enter): the keyboard time-out ends the session there.
        {"the session forced to end", "\r\rq\r", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisitBoard b;
        b.beforeVisit = [](Door& d) {
            for (const char* name : {"blt99$", "blt99g$"}) ForceDiskFull(d.platform, name, 0, 10);
        };
        VisitBoard::Result r = b.Visit(c.keys);
        EXPECT_EQ(r.exitCode, 99) << r.output;
        std::vector<std::string> err = FileLines(b.t, "$door.err");
        ASSERT_EQ(err.size(), 2u);
        EXPECT_TRUE(err[1].starts_with(" Error: WRITE FAILURE, FN=blt99")) << err[1];

        std::string sys = b.t.ReadFile("../pcb/PCBOARD.SYS");
        ASSERT_GE(sys.size(), 128u);
        std::string users = b.t.ReadFile("../pcb/USERS");
        ASSERT_GE(users.size(), 400u);
        if (c.forced) {
            EXPECT_EQ(sys.substr(9, 119), std::string(119, ' ')) << "nobody logged in";
            EXPECT_EQ(users.substr(users::kLastTimeOn.offset, 5), "10:00") << "the log-off";
            bool minutesLogged = false;
            for (const std::string& l : FileLines(b.t, "../pcb/CALLER"))
                minutesLogged |= l.find("Minutes Used: ") != std::string::npos;
            EXPECT_TRUE(minutesLogged);
        } else {
            // The caller goes on at the BBS with the minutes the door worked out (10:05).
            EXPECT_EQ(sys.substr(84, 8), "JOHN DOE");
            EXPECT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(sys.data()) + pcbsys::kMinutesLeft),
                      55);
        }
    }
}

}  // namespace

}  // namespace kelbra
