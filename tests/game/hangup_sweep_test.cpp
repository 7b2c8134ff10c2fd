// A caller lost at every point of a whole visit: after each byte the door sends and after each
// key it reads. Whatever the point, the door ends in order, the caller has received exactly what
// an uninterrupted visit sends up to there, and the statistics and USERS files are whole: the
// visit either counts in full or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/game_fixture.h"

namespace kelbra {

namespace {

// Title, help declined, a game quit at once, the score screen, no winners list.
constexpr const char* kQuickVisit = "\r\rq\r\r\r";

struct Outcome {
    int exitCode = -1;
    std::string received;
    std::size_t statsSize = 0;
    std::size_t usersSize = 0;
    int16_t playsToday = -1;
    int32_t gamesPlayed = -1;
    std::string name;
};

// Every visit starts on the board as it was first written: fresh PCBoard files, no statistics.
Outcome VisitCutAt(VisitBoard& b, int64_t afterReceived, int64_t afterRead) {
    WriteTestBoard(b.t, b.board);
    for (const char* made : {"kelbra.usr", "blt99", "blt99g"})
        std::filesystem::remove(b.t.doorDir / made);
    b.hangUpAfterReceived = afterReceived;
    b.hangUpAfterRead = afterRead;
    VisitBoard::Result r = b.Visit(kQuickVisit);
    Outcome o;
    o.exitCode = r.exitCode;
    o.received = r.output;
    o.statsSize = b.t.ReadFile("kelbra.usr").size();
    o.usersSize = b.t.ReadFile("../pcb/USERS").size();
    if (b.StoredRecords() >= 2) {
        PlayerRecord rec = b.StoredRecord(1);
        o.playsToday = RecordPlaysToday(rec);
        o.gamesPlayed = RecordGamesPlayed(rec);
        o.name = std::string(RecordName(rec));
    }
    return o;
}

void ExpectWhole(const Outcome& o, const Outcome& full) {
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.statsSize % playerrec::kSize, 0u) << "a torn statistics record";
    EXPECT_EQ(o.usersSize, full.usersSize);
    if (o.statsSize / playerrec::kSize >= 2) {
        EXPECT_EQ(o.name, "JOHN DOE");
        bool none = o.playsToday == 0 && o.gamesPlayed == 0;
        bool counted = o.playsToday == 1 && o.gamesPlayed == 1;
        EXPECT_TRUE(none || counted) << o.playsToday << " plays, " << o.gamesPlayed << " games";
    }
}

TEST(HangUpSweep, AfterEveryByteSent) {
    VisitBoard b;
    Outcome full = VisitCutAt(b, -1, -1);
    ASSERT_EQ(full.exitCode, 0);
    ASSERT_EQ(full.playsToday, 1);
    for (std::size_t k = 0; k < full.received.size(); ++k) {
        SCOPED_TRACE("hung up after " + std::to_string(k) + " bytes");
        Outcome o = VisitCutAt(b, static_cast<int64_t>(k), -1);
        EXPECT_EQ(o.received, full.received.substr(0, k));
        ExpectWhole(o, full);
        if (::testing::Test::HasFailure()) break;  // one point is enough to see the fault
    }
}

TEST(HangUpSweep, AfterEveryKeyRead) {
    VisitBoard b;
    Outcome full = VisitCutAt(b, -1, -1);
    std::string keys = kQuickVisit;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE("hung up after " + std::to_string(k) + " keys");
        Outcome o = VisitCutAt(b, -1, static_cast<int64_t>(k));
        EXPECT_EQ(full.received.compare(0, o.received.size(), o.received), 0)
            << "the caller got what an uninterrupted visit sends, up to the hang-up";
        ExpectWhole(o, full);
    }
}

}  // namespace

}  // namespace kelbra
