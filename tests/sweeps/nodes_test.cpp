// The real door program on a multi-node board (tests/harness/node_door.h). Killed with SIGKILL
// at seeded random moments of a visit, it leaves every file whole: the statistics file holds its
// records with the caller's old or new, the bulletin pair is the old or the new pair (or, killed
// between its two exchanges, the new plain list beside the old colour one until the next rewrite),
// PCBOARD.SYS and USERS are the old or the new files, and the next visit runs as usual on what it
// left. Sixteen
// doors playing at once on one door directory, one USERS file and one caller log lose, merge and
// tear nothing: every player's record counts every visit, every USERS record is its own caller's,
// and every log line is there, whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/records.h"
#include "harness/game_fixture.h"
#include "harness/node_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

std::string Bytes(const PlayerRecord& r) {
    return std::string(reinterpret_cast<const char*>(r.bytes), playerrec::kSize);
}

PlayerRecord RecordAt(const std::string& file, std::size_t i) {
    PlayerRecord r;
    std::memcpy(r.bytes, file.data() + i * playerrec::kSize, playerrec::kSize);
    return r;
}

// A bulletin with its time of day masked.
std::string Masked(std::string bulletin) {
    std::size_t at = bulletin.find("Time: ");
    if (at != std::string::npos && at + 11 <= bulletin.size()) bulletin.replace(at + 6, 5, "hh:mm");
    return bulletin;
}

struct BoardFiles {
    std::string stats, plain, colour, pcbSys, users;
};

BoardFiles Snapshot(const NodeBoard& b) {
    return BoardFiles{b.Read("door/kelbra.usr"), b.Read("door/blt99"), b.Read("door/blt99g"),
                      b.Read("node0/PCBOARD.SYS"), b.Read("pcb/USERS")};
}

void Restore(const NodeBoard& b, const BoardFiles& f) {
    auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream out(b.root / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    put("door/kelbra.usr", f.stats);
    put("door/blt99", f.plain);
    put("door/blt99g", f.colour);
    put("node0/PCBOARD.SYS", f.pcbSys);
    put("pcb/USERS", f.users);
}

TEST(KilledDoor, LeavesEveryFileWholeAndTheNextVisitRuns) {
    NodeBoard b("killed", 2);
    {
        PlayerRecord sysop = NewPlayerRecord("SYSOP", "");
        PlayerRecord other = NewPlayerRecord(NodeBoard::PlayerName(1), "01-01-26");
        SetRecordGamesPlayed(other, 7);
        SetRecordGamesWon(other, 2);
        PlayerRecord own = NewPlayerRecord(NodeBoard::PlayerName(0), "01-01-26");
        SetRecordGamesPlayed(own, 3);
        std::ofstream(b.doorDir / "kelbra.usr", std::ios::binary)
            << Bytes(sysop) + Bytes(own) + Bytes(other);
        std::ofstream(b.doorDir / "blt99", std::ios::binary) << "OLD PLAIN LIST\r\n";
        std::ofstream(b.doorDir / "blt99g", std::ios::binary) << "OLD COLOUR LIST\r\n";
    }
    const BoardFiles before = Snapshot(b);
    NodeVisitResult clean = RunNodeVisit(b, 0, NodeVisit{});
    ASSERT_EQ(clean.exitCode, 0) << clean.received;
    const BoardFiles after = Snapshot(b);
    ASSERT_EQ(RecordGamesPlayed(RecordAt(after.stats, 1)), 4);

    // Each kill comes a seeded random time after one of the caller's answers, so it lands inside
    // the visit: at a prompt, or in the file work that follows an answer (the last two answers
    // are followed by the record's save and the bulletin's rewrite).
    std::mt19937 random(20261222);  // the same moments every run
    std::uniform_int_distribution<int> answer(0, 5);
    std::uniform_int_distribution<int64_t> delay(0, 40'000);
    constexpr int kKills = 30;
    int killedMidVisit = 0, betweenExchanges = 0;
    for (int i = 0; i < kKills; ++i) {
        Restore(b, before);
        for (const char* work : {"door/blt99$", "door/blt99g$"}) fs::remove(b.root / work);
        NodeVisit visit;
        visit.killAfterAnswer = answer(random);
        visit.killAfterMicroseconds = delay(random);
        SCOPED_TRACE("killed " + std::to_string(visit.killAfterMicroseconds) + " us after answer " +
                     std::to_string(visit.killAfterAnswer));
        NodeVisitResult r = RunNodeVisit(b, 0, visit);
        ASSERT_FALSE(r.timedOut);
        if (r.exitCode == -1) {
            ++killedMidVisit;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.received;
        }
        const BoardFiles got = Snapshot(b);
        EXPECT_TRUE(got.stats == before.stats || got.stats == after.stats)
            << "the statistics file: " << got.stats.size() << " bytes";
        const bool oldPair = got.plain == before.plain && got.colour == before.colour;
        const bool newPair =
            Masked(got.plain) == Masked(after.plain) && Masked(got.colour) == Masked(after.colour);
        // Two names cannot change in one step: a kill between the two exchanges leaves the new
        // plain list beside the old colour one, each whole, the work files holding the other
        // halves. The next rewrite puts the pair right (checked at the end).
        const bool between = Masked(got.plain) == Masked(after.plain) &&
                             got.colour == before.colour && b.Read("door/blt99$") == before.plain &&
                             Masked(b.Read("door/blt99g$")) == Masked(after.colour);
        betweenExchanges += between ? 1 : 0;
        EXPECT_TRUE(oldPair || newPair || between)
            << "a bulletin pair of one old and one new list:\n"
            << got.plain << "\n"
            << got.colour << "\nexit " << r.exitCode;
        EXPECT_TRUE(got.pcbSys == before.pcbSys || got.pcbSys == after.pcbSys);
        EXPECT_TRUE(got.users == before.users || got.users == after.users);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(killedMidVisit, kKills / 2) << "most kills land inside a visit";
    // The next visit runs on whatever the last kill left, work files and all.
    NodeVisitResult next = RunNodeVisit(b, 0, NodeVisit{});
    EXPECT_EQ(next.exitCode, 0) << next.received;
    EXPECT_EQ(Masked(b.Read("door/blt99")), Masked(after.plain));
    EXPECT_EQ(Masked(b.Read("door/blt99g")), Masked(after.colour));
    std::printf("[ kills    ] %d kills, %d inside a visit, %d between the bulletin exchanges\n",
                kKills, killedMidVisit, betweenExchanges);
}

// Each node's visits: played ones, and a caller who hangs up at the title (which the door logs).
struct NodePlan {
    std::vector<bool> hangUps;
    int Played() const {
        int n = 0;
        for (bool h : hangUps) n += h ? 0 : 1;
        return n;
    }
};

TEST(ManyNodes, SixteenDoorsAtOnceLoseNoRecordAndNoLogLine) {
    constexpr int kNodes = 16;
    NodeBoard b("nodes", kNodes);
    const std::string usersBefore = b.Read("pcb/USERS");
    std::vector<NodePlan> plans(kNodes);
    for (int k = 0; k < kNodes; ++k) plans[k].hangUps = {false, k % 3 == 0, false, k % 4 == 1};
    std::vector<std::vector<NodeVisitResult>> results(kNodes);
    std::vector<std::thread> threads;
    for (int k = 0; k < kNodes; ++k) {
        threads.emplace_back([&, k] {
            for (bool hangUp : plans[k].hangUps) {
                NodeVisit v;
                v.hangUpAtTitle = hangUp;
                results[k].push_back(RunNodeVisit(b, k, v));
            }
        });
    }
    for (std::thread& t : threads) t.join();

    int hangUps = 0;
    for (int k = 0; k < kNodes; ++k) {
        for (const NodeVisitResult& r : results[k])
            EXPECT_EQ(r.exitCode, 0)
                << NodeBoard::PlayerName(k) << (r.timedOut ? " timed out" : "");
        hangUps += static_cast<int>(plans[k].hangUps.size()) - plans[k].Played();
    }

    const std::string stats = b.Read("door/kelbra.usr");
    ASSERT_EQ(stats.size() % playerrec::kSize, 0u) << "a torn record";
    ASSERT_EQ(stats.size() / playerrec::kSize, 1u + kNodes) << "the sysop and one per player";
    EXPECT_EQ(RecordName(RecordAt(stats, 0)), "SYSOP");
    std::map<std::string, PlayerRecord> byName;
    for (std::size_t i = 1; i <= kNodes; ++i) {
        PlayerRecord r = RecordAt(stats, i);
        EXPECT_TRUE(byName.emplace(std::string(RecordName(r)), r).second)
            << RecordName(r) << " twice";
    }
    for (int k = 0; k < kNodes; ++k) {
        auto it = byName.find(NodeBoard::PlayerName(k));
        ASSERT_NE(it, byName.end()) << NodeBoard::PlayerName(k) << " lost";
        EXPECT_EQ(RecordGamesPlayed(it->second), plans[k].Played()) << it->first;
        EXPECT_EQ(RecordPlaysToday(it->second), plans[k].Played()) << it->first;
    }

    // Each USERS record is its own caller's: only the log-off fields of a hung-up caller change.
    const std::string users = b.Read("pcb/USERS");
    ASSERT_EQ(users.size(), usersBefore.size());
    for (std::size_t i = 0; i < users.size(); ++i) {
        const std::size_t at = i % 400;
        const bool logoffField = (at >= 87 && at < 98) || at == 183 || at == 184;
        if (!logoffField) {
            ASSERT_EQ(users[i], usersBefore[i]) << "USERS byte " << i;
        }
    }

    // A hang-up writes four whole lines to the shared caller log, one of them naming the caller.
    std::vector<std::string> lines;
    {
        const std::string log = b.Read("pcb/CALLER");
        std::size_t from = 0;
        for (std::size_t end; (end = log.find("\r\n", from)) != std::string::npos; from = end + 2)
            lines.push_back(log.substr(from, end - from));
        EXPECT_EQ(from, log.size()) << "the log ends in a whole line";
    }
    EXPECT_EQ(lines.size(), 4u * hangUps);
    for (const std::string& line : lines) EXPECT_EQ(line.size(), 62u) << line;
    std::string log = b.Read("pcb/CALLER");
    for (int k = 0; k < kNodes; ++k)
        EXPECT_EQ(Count(log, NodeBoard::PlayerName(k) + " Off Abnormally"),
                  static_cast<int>(plans[k].hangUps.size()) - plans[k].Played());
    EXPECT_EQ(Count(log, "Carrier Lost"), hangUps);

    EXPECT_NE(b.Read("door/blt99").find("No Winners yet!!!!"), std::string::npos);
    EXPECT_NE(b.Read("door/blt99g").find("No Winners yet!!!!"), std::string::npos);
    EXPECT_FALSE(fs::exists(b.doorDir / "blt99$"));
}

}  // namespace

}  // namespace kelbra
