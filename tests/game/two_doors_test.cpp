// Two doors in one process at once, each on its own simulated platform and board: nothing one
// does reaches the other (no state shared between Door records), so each gives what it gives
// alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness/game_fixture.h"

namespace kelbra {

namespace {

// Title, help declined, a game quit at once, the score screen, no winners list.
constexpr const char* kQuickVisit = "\r\rq\r\r\r";
constexpr int kVisits = 40;

// kVisits visits in turn on a fresh board of the caller's, each on a fresh door, and what each
// gave.
std::vector<VisitBoard::Result> Visits(const char* caller) {
    VisitBoard b(caller);
    b.board.users[0].flags = 0xFF;
    WriteTestBoard(b.t, b.board);
    std::vector<VisitBoard::Result> results;
    for (int i = 0; i < kVisits; ++i) results.push_back(b.Visit(kQuickVisit));
    return results;
}

void ExpectSame(const std::vector<VisitBoard::Result>& alone,
                const std::vector<VisitBoard::Result>& together, const char* caller) {
    ASSERT_EQ(together.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(together[i].exitCode, alone[i].exitCode) << caller << " visit " << i;
        EXPECT_EQ(together[i].output, alone[i].output) << caller << " visit " << i;
    }
}

}  // namespace

TEST(TwoDoors, RunAtOnceInOneProcessAsEachRunsAlone) {
    const std::vector<VisitBoard::Result> john = Visits("JOHN DOE");
    const std::vector<VisitBoard::Result> jane = Visits("JANE ROE");
    ASSERT_EQ(john[0].exitCode, 0);
    ASSERT_NE(john[0].output.find("Thank you for playing"), std::string::npos);
    ASSERT_NE(john[0].output, jane[0].output) << "the two callers' visits can be told apart";
    std::vector<VisitBoard::Result> johnTogether;
    std::vector<VisitBoard::Result> janeTogether;
    std::thread other([&] { janeTogether = Visits("JANE ROE"); });
    johnTogether = Visits("JOHN DOE");
    other.join();
    ExpectSame(john, johnTogether, "JOHN DOE");
    ExpectSame(jane, janeTogether, "JANE ROE");
}

}  // namespace kelbra
