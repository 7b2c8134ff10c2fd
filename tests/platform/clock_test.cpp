/*
 * Checks the platform clock by setting a simulated time, moving it by hundredths of a second or by
 * idle steps, and reading it back as a date, a stamp and a BIOS tick count. Each test builds its
 * own TestDoor, so no clock state passes between them. The last test turns simulation off and
 * reads the host's time instead.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "harness/test_door.h"

namespace kelbra {

TEST(SimulatedClock, AdvancesAcrossMidnightMonthsAndYears) {
    struct Case {
        DateTime from;
        int32_t hundredths;
        DateTime to;
    };
    // 360000 hundredths are one hour and 8640000 one day, so the February rows cross midnight in
    // leap years (1992, 2000) and in a common one (1991).
    const Case cases[] = {
        {{1991, 4, 1, 12, 0, 0, 0}, 6150, {1991, 4, 1, 12, 1, 1, 50}},
        {{1991, 4, 1, 23, 59, 59, 99}, 1, {1991, 4, 2, 0, 0, 0, 0}},
        {{1991, 4, 30, 23, 59, 59, 50}, 100, {1991, 5, 1, 0, 0, 0, 50}},
        {{1992, 2, 28, 23, 0, 0, 0}, 360000, {1992, 2, 29, 0, 0, 0, 0}},
        {{1991, 2, 28, 23, 0, 0, 0}, 360000, {1991, 3, 1, 0, 0, 0, 0}},
        {{2000, 2, 28, 23, 0, 0, 0}, 360000, {2000, 2, 29, 0, 0, 0, 0}},
        {{1999, 12, 31, 23, 59, 59, 95}, 10, {2000, 1, 1, 0, 0, 0, 5}},
        {{1991, 4, 1, 0, 0, 0, 0}, 3 * 8640000, {1991, 4, 4, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TestDoor t;
        SetSimulatedTime(t->platform, c.from);
        ClockNowStamp(t->platform);  // the stamp is kept from here on, not worked out again
        AdvanceSimulatedClock(t->platform, c.hundredths);
        const DateTime& n = ClockNow(t->platform);
        EXPECT_EQ((std::array{n.year, n.month, n.day, n.hour, n.minute, n.second, n.hundredths}),
                  (std::array{c.to.year, c.to.month, c.to.day, c.to.hour, c.to.minute, c.to.second,
                              c.to.hundredths}));
        // The stamp carried through the advance must equal one worked out afresh from the expected
        // date.
        EXPECT_EQ(ClockNowStamp(t->platform), ClockStamp(c.to));
    }
}

TEST(SimulatedClock, BiosTicksCountAboutEighteenASecondAndWrapAtMidnight) {
    TestDoor t;
    SetSimulatedTime(t->platform, DateTime{1991, 4, 1, 0, 0, 0, 0});
    EXPECT_EQ(BiosTicks(t->platform), 0u);
    SetSimulatedTime(t->platform, DateTime{1991, 4, 1, 1, 0, 0, 0});
    EXPECT_EQ(BiosTicks(t->platform), 65543u);  // 0x1800B0 ticks a day / 24
    SetSimulatedTime(t->platform, DateTime{1991, 4, 1, 0, 0, 10, 0});
    // 10 s of 86400 is 1573040 * 10 / 86400 = 182.06, cut to 182.
    EXPECT_EQ(BiosTicks(t->platform), 182u);
    SetSimulatedTime(t->platform, DateTime{1991, 4, 1, 23, 59, 59, 99});
    EXPECT_LT(BiosTicks(t->platform), 0x1800B0u);
    AdvanceSimulatedClock(t->platform, 1);
    EXPECT_EQ(BiosTicks(t->platform), 0u);
}

TEST(SimulatedClock, IdleStepsAdvanceItAndARunawayWaitFails) {
    TestDoor t;
    SetSimulatedTime(t->platform, DateTime{1991, 4, 1, 12, 0, 0, 0});
    // The limit counts idle steps: three pass and the fourth throws.
    t->platform.clock.idleStepLimit = 3;
    PlatformIdle(t->platform);
    PlatformIdle(t->platform);
    PlatformIdle(t->platform);
    EXPECT_EQ(ClockNow(t->platform).hundredths, 15);
    EXPECT_THROW(PlatformIdle(t->platform), std::runtime_error);
}

TEST(RealClock, ReadsTheWallClock) {
    TestDoor t;
    t->platform.clock.simulated = false;
    DateTime n = ClockNow(t->platform);
    // Only bounds can be checked here, and a host clock set before 2020 fails.
    EXPECT_GE(n.year, 2020);
    EXPECT_LT(n.hundredths, 100);
}

}  // namespace kelbra
