// The scripted caller line: when typed bytes arrive, and where the caller hangs up.
#include "platform/line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/test_door.h"

namespace kelbra {

namespace {

// Collects the text in pieces of at most four bytes, so anything longer has to be joined from
// several reads. A count of zero or below ends the loop, so an empty result can mean that nothing
// is due yet or that the line is down.
std::string ReadAll(Platform& p) {
    std::string s;
    uint8_t buf[4];
    for (int n; (n = LineRead(p, buf, sizeof buf)) > 0;)
        s.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    return s;
}

// Returns how many bytes the line took, which is fewer than offered when a hang-up point falls
// inside the write.
int Write(Platform& p, std::string_view bytes) {
    return LineWrite(p, reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
}

int64_t Now(Platform& p) {
    return ClockStamp(ClockNow(p));
}

TEST(ScriptedLine, NothingBoundTakesAndGivesNothing) {
    TestDoor t;
    Platform& p = t->platform;
    EXPECT_FALSE(LineBound(p));
    EXPECT_FALSE(LineConnected(p));
    EXPECT_EQ(Write(p, "abc"), 0);
    EXPECT_EQ(ReadAll(p), "");
}

// Bytes arrive once the clock reaches their time, earliest first; bytes of the same moment keep
// the order they were typed in, even when typed after later ones.
TEST(ScriptedLine, TypedBytesArriveWhenDueInTimeOrder) {
    TestDoor t;
    Platform& p = t->platform;
    BindScriptedLine(p);
    LineType(p, Now(p) + 200, "late");
    LineType(p, Now(p), "ab");
    LineType(p, Now(p) + 100, "mid");
    LineType(p, Now(p), "c");
    EXPECT_EQ(ReadAll(p), "abc");
    // Bytes not yet due count as unread: three of "mid" and four of "late".
    EXPECT_EQ(LineUnread(p), 7u);
    AdvanceSimulatedClock(p, 100);
    LineType(p, Now(p), "!");  // typed now, after "mid" of the same moment
    EXPECT_EQ(ReadAll(p), "mid!");
    // 100 + 99 is 199, one short of the moment "late" is due.
    AdvanceSimulatedClock(p, 99);
    EXPECT_EQ(ReadAll(p), "");
    AdvanceSimulatedClock(p, 1);
    EXPECT_EQ(ReadAll(p), "late");
    EXPECT_EQ(LineUnread(p), 0u);
}

TEST(ScriptedLine, HangUpPoints) {
    struct Case {
        const char* what;
        // Both points count bytes over the whole case, not per write: with 4, "abc" leaves room
        // for one byte, so "def" is cut to "d" and "g" gets 0.
        int64_t afterReceived;  // -1: never
        int64_t afterRead;
        std::vector<std::string> writes;
        std::vector<int> taken;
        std::string read;  // what the door reads of "xyz", typed now
        bool connected;
    };
    const Case cases[] = {
        {"no hang-up", -1, -1, {"abc", "de"}, {3, 2}, "xyz", true},
        {"the write that reaches the point is cut",
         4,
         -1,
         {"abc", "def", "g"},
         {3, 1, 0},
         "",
         false},
        {"a point met exactly by a write", 3, -1, {"abc", "d"}, {3, 0}, "", false},
        {"at once", 0, -1, {"a"}, {0}, "", false},
        {"after two keys read: the third never arrives", -1, 2, {}, {}, "xy", false},
        {"after no key read", -1, 0, {"a"}, {0}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        Platform& p = t->platform;
        BindScriptedLine(p);
        LineType(p, Now(p), "xyz");
        if (c.afterReceived >= 0) LineHangUpAfterReceived(p, c.afterReceived);
        if (c.afterRead >= 0) LineHangUpAfterRead(p, c.afterRead);
        std::vector<int> taken;
        // The writes come before the read, so a point they reach also costs the door the "xyz"
        // that was already due. With only a read point above zero the line is still up here, and
        // the read itself brings it down.
        for (const std::string& w : c.writes) taken.push_back(Write(p, w));
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(ReadAll(p), c.read);
        EXPECT_EQ(LineConnected(p), c.connected);
    }
}

TEST(ScriptedLine, AHungUpLineStaysDown) {
    TestDoor t;
    Platform& p = t->platform;
    BindScriptedLine(p);
    LineType(p, Now(p), "k");
    EXPECT_EQ(Write(p, "ab"), 2);
    LineHangUp(p);
    EXPECT_FALSE(LineConnected(p));
    EXPECT_EQ(Write(p, "cd"), 0);
    // The "k" was due before the hang-up but had not been read, and it is lost with the line. What
    // the caller had already received stays on record.
    EXPECT_EQ(ReadAll(p), "");
    EXPECT_EQ(p.line->received, "ab");
}

}  // namespace

}  // namespace kelbra
