// One file operation of a whole visit fails, for every operation from the first to the last: the
// file layer counts the operations of a clean visit, then each visit fails the k-th one in one
// way (not found, access denied, a lock held, or a write to a full disk). Whatever fails, the door
// ends with 0 or 99 on its own (the simulated clock's cap catches a hang), $door.err says why when
// it gives up, and what the BBS and the game keep is whole: the statistics file holds every record
// it held, the caller's own one old or new (or, for a new player, not yet counted), never torn or
// twice; the bulletin pair is the old pair or the new pair; PCBOARD.SYS and USERS are the old
// files or the new ones. A door that ends with 0 has done the whole visit: it must not have lost a
// write on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game/records.h"
#include "harness/game_fixture.h"
#include "platform/dosfs.h"

namespace kelbra {

namespace {

namespace fs = std::filesystem;

// Title, help declined, a game quit at once, the score, the winners list shown, the closing.
constexpr const char* kVisitKeys = "\r\rq\r\ry\r\r";
constexpr const char* kCaller = "JOHN DOE";
constexpr const char* kMissing = "<missing>";

// What the statistics file holds before the visit.
enum class Stats { Known, NewPlayer, NoFile };

enum class Fault { NotFound, AccessDenied, LockHeld, DiskFull };

struct Case {
    Stats stats;
    Fault fault;
    uint16_t room = 0;  // DiskFull: the bytes a write still stores
};

std::string Describe(const Case& c) {
    static const char* const kStats[] = {"KnownPlayer", "NewPlayer", "NoStatisticsFile"};
    static const char* const kFaults[] = {"NotFound", "AccessDenied", "LockHeld", "DiskFull"};
    std::string name =
        std::string(kStats[static_cast<int>(c.stats)]) + "_" + kFaults[static_cast<int>(c.fault)];
    if (c.fault == Fault::DiskFull) name += std::to_string(c.room);
    return name;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << Describe(c);
}

std::string Bytes(const PlayerRecord& r) {
    return std::string(reinterpret_cast<const char*>(r.bytes), playerrec::kSize);
}

PlayerRecord Player(std::string_view name, int32_t played, int32_t won, int32_t points,
                    std::string_view date, int16_t plays) {
    PlayerRecord r = NewPlayerRecord(name, date);
    SetRecordGamesPlayed(r, played);
    SetRecordGamesWon(r, won);
    SetRecordPoints(r, points);
    SetRecordPlaysToday(r, plays);
    return r;
}

// The files the sweep looks at, as they stand.
struct Files {
    std::string stats, plain, colour, pcbSys, users;
};

std::string ReadOrMissing(const VisitBoard& b, const std::string& name) {
    return b.t.FileExists(name) ? b.t.ReadFile(name) : kMissing;
}

Files Snapshot(const VisitBoard& b) {
    return Files{ReadOrMissing(b, "kelbra.usr"), ReadOrMissing(b, "blt99"),
                 ReadOrMissing(b, "blt99g"), ReadOrMissing(b, "../pcb/PCBOARD.SYS"),
                 ReadOrMissing(b, "../pcb/USERS")};
}

// A bulletin with its time of day masked: a visit that paused over a reported error writes the
// same list a few seconds later.
std::string Masked(std::string bulletin) {
    std::size_t at = bulletin.find("Time: ");
    if (at != std::string::npos && at + 11 <= bulletin.size()) bulletin.replace(at + 6, 5, "hh:mm");
    return bulletin;
}

// USERS after the door logged the caller off: the same records, the caller's first one changed
// only in the fields a log-off keeps (last date and time on, minutes used today).
bool LoggedOffUsers(const std::string& got, const std::string& old) {
    if (got.size() != old.size() || got.size() < 2 * 400) return false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const bool logoffField = (i >= 87 && i < 98) || i == 183 || i == 184;
        if (got[i] != old[i] && !logoffField) return false;
    }
    return true;
}

struct Sweep {
    VisitBoard b;
    Files before;
    Files after;                        // after a clean visit
    std::set<std::string> statsStates;  // every whole state the statistics file may be left in
    std::string forcedPcbSys;           // as a visit that loses its caller leaves it
    std::vector<CountedDosCall> calls;  // the clean visit's counted calls
    uint64_t idleSteps = 0;

    explicit Sweep(Stats stats) {
        b.board.users.push_back(UserFields{});
        b.board.users.back().fullName = "JANE ROE";
        b.board.users.back().city = "SHELBYVILLE, IL";
        WriteTestBoard(b.t, b.board);
        const PlayerRecord sysop = NewPlayerRecord("SYSOP", "");
        const PlayerRecord alice = Player("ALICE", 9, 3, 1200, "12-20-26", 1);
        const PlayerRecord old = Player(kCaller, 4, 1, 310, "12-21-26", 2);
        const PlayerRecord bob = Player("BOB", 5, 2, 800, "12-22-26", 3);
        if (stats == Stats::Known)
            b.t.WriteFile("kelbra.usr", Bytes(sysop) + Bytes(alice) + Bytes(old) + Bytes(bob));
        if (stats == Stats::NewPlayer)
            b.t.WriteFile("kelbra.usr", Bytes(sysop) + Bytes(alice) + Bytes(bob));
        if (stats != Stats::NoFile) {
            b.t.WriteFile("blt99", "OLD PLAIN LIST\r\n");
            b.t.WriteFile("blt99g", "\x1b[0;1;32mOLD COLOUR LIST\r\n");
        }
        before = Snapshot(b);

        b.beforeVisit = [](Door& d) { d.platform.files.logOperations = true; };
        VisitBoard::Result clean = Visit();
        b.beforeVisit = nullptr;
        EXPECT_EQ(clean.exitCode, 0);
        after = Snapshot(b);
        calls = b.t->platform.files.log;
        idleSteps = b.t->platform.clock.idleSteps;
        b.hangUpAfterRead = 1;
        Visit();
        b.hangUpAfterRead = -1;
        forcedPcbSys = ReadOrMissing(b, "../pcb/PCBOARD.SYS");
        EXPECT_NE(forcedPcbSys, after.pcbSys);

        // The caller's record as the visit saves it, and as a new player's lookup appends it.
        const std::size_t own = stats == Stats::Known ? 2 : stats == Stats::NewPlayer ? 3 : 1;
        EXPECT_EQ(after.stats.size(), (own + (stats == Stats::Known ? 2 : 1)) * playerrec::kSize);
        const std::string saved = after.stats.substr(own * playerrec::kSize, playerrec::kSize);
        PlayerRecord savedRecord;
        std::memcpy(savedRecord.bytes, saved.data(), std::min<std::size_t>(saved.size(), 48));
        const std::string fresh = Bytes(NewPlayerRecord(kCaller, RecordDate(savedRecord)));
        statsStates.insert(before.stats);
        statsStates.insert(after.stats);
        if (stats == Stats::NewPlayer) statsStates.insert(before.stats + fresh);
        if (stats == Stats::NoFile) {
            const std::string sysopBytes = Bytes(sysop);
            statsStates.insert("");
            statsStates.insert(sysopBytes);
            statsStates.insert(sysopBytes + fresh);
        }
        EXPECT_EQ(saved.compare(0, 9, std::string("\x08JOHN DOE")), 0);
    }

    void Restore() {
        auto put = [&](const std::string& name, const std::string& bytes) {
            if (bytes == kMissing)
                fs::remove(b.t.doorDir / name);
            else
                b.t.WriteFile(name, bytes);
        };
        put("kelbra.usr", before.stats);
        put("blt99", before.plain);
        put("blt99g", before.colour);
        put("../pcb/PCBOARD.SYS", before.pcbSys);
        put("../pcb/USERS", before.users);
        for (const char* made : {"$door.err", "blt99$", "blt99g$"}) fs::remove(b.t.doorDir / made);
    }

    VisitBoard::Result Visit() {
        Restore();
        return b.Visit(kVisitKeys);
    }
};

std::string CallName(DosCall call) {
    static const char* const kNames[] = {"open", "create", "read",   "write", "seek",
                                         "lock", "delete", "rename", "write"};
    return kNames[static_cast<int>(call)];
}

class FileFaultSweep : public ::testing::TestWithParam<Case> {};

TEST_P(FileFaultSweep, EveryOperationOfAVisit) {
    const Case c = GetParam();
    Sweep s(c.stats);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the clean visit";
    ASSERT_GT(s.calls.size(), 20u);
    const uint64_t cap = s.idleSteps * 2 + 20'000;

    std::vector<std::string> faults;
    int swept = 0;
    for (uint64_t k = 1; k <= s.calls.size(); ++k) {
        const CountedDosCall& call = s.calls[k - 1];
        if (c.fault == Fault::DiskFull && call.call != DosCall::Write) continue;
        ++swept;
        s.b.beforeVisit = [&](Door& d) {
            d.platform.clock.idleStepLimit = cap;
            switch (c.fault) {
                case Fault::NotFound:
                    ForceDosResultAt(d.platform, k, kDosFileNotFound);
                    break;
                case Fault::AccessDenied:
                    ForceDosResultAt(d.platform, k, kDosAccessDenied);
                    break;
                case Fault::LockHeld:
                    ForceDosResultAt(d.platform, k, kDosLockViolation);
                    break;
                case Fault::DiskFull:
                    ForceDiskFullAt(d.platform, k, c.room);
                    break;
            }
        };
        const std::string where =
            "operation " + std::to_string(k) + " (" + CallName(call.call) + " " + call.name + "): ";
        VisitBoard::Result r;
        try {
            r = s.Visit();
        } catch (const std::exception& e) {
            faults.push_back(where + e.what());
            continue;
        }
        const Files got = Snapshot(s.b);
        auto fault = [&](const std::string& what) { faults.push_back(where + what); };

        if (r.exitCode != 0 && r.exitCode != 99) fault("exit code " + std::to_string(r.exitCode));
        if (r.exitCode == 99) {
            std::string err = ReadOrMissing(s.b, "$door.err");
            if (err == kMissing || err.size() < 4 || Count(err, "\r\n") != 2)
                fault("ended with 99 and $door.err does not say why: " + err);
        }
        if (got.stats.size() % playerrec::kSize != 0 && got.stats != kMissing)
            fault("a torn statistics record (" + std::to_string(got.stats.size()) + " bytes)");
        else if (!s.statsStates.count(got.stats == kMissing ? "" : got.stats) &&
                 got.stats != s.before.stats)
            fault("the statistics file lost, merged or doubled a record (" +
                  std::to_string(got.stats.size() / playerrec::kSize) + " records)");
        const bool oldPair = got.plain == s.before.plain && got.colour == s.before.colour;
        const bool newPair = Masked(got.plain) == Masked(s.after.plain) &&
                             Masked(got.colour) == Masked(s.after.colour);
        if (!oldPair && !newPair) fault("the bulletin pair is neither the old nor the new pair");
        // A missing screen file puts the scripted caller's keys out of step with the prompts, so
        // the caller may time out: the door then logs the caller off itself, which is a whole
        // state of its own.
        const bool forced = got.pcbSys == s.forcedPcbSys;
        if (got.pcbSys != s.before.pcbSys && got.pcbSys != s.after.pcbSys && !forced)
            fault("PCBOARD.SYS is neither the old nor the new file");
        if (got.users != s.before.users && got.users != s.after.users &&
            !(forced && LoggedOffUsers(got.users, s.before.users)))
            fault("USERS is neither the old nor the new file");
        if (r.exitCode == 0 && !forced && (got.stats != s.after.stats || !newPair))
            fault("ended with 0 but the visit's record or bulletin was not written");
    }
    EXPECT_GT(swept, 0);
    std::string list;
    for (std::size_t i = 0; i < faults.size() && i < 25; ++i) list += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << swept << " points:" << list;
    std::printf("[ sweep    ] %s: %d points, %zu counted operations in a clean visit\n",
                Describe(c).c_str(), swept, s.calls.size());
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Stats st : {Stats::Known, Stats::NewPlayer, Stats::NoFile}) {
        for (Fault f : {Fault::NotFound, Fault::AccessDenied, Fault::LockHeld})
            cases.push_back(Case{st, f});
        // Nothing stored, a record's first field, most of the PCBOARD.SYS image.
        for (uint16_t room : {0, 30, 100}) cases.push_back(Case{st, Fault::DiskFull, room});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Each, FileFaultSweep, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return Describe(info.param);
                         });

}  // namespace

}  // namespace kelbra
