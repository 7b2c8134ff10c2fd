// The real door waiting at a prompt sleeps: it wakes about once a second for its timed checks,
// not many times a second. Measured on the real binary in a pseudo-terminal, as a sysop runs it,
// by the voluntary context switches the kernel counts for it.
#include <gtest/gtest.h>
#include <signal.h>

#include "harness/pty_door.h"

namespace kelbra {

TEST(WaitingDoor, WakesOnlyAFewTimesInThreeSecondsAtItsFirstPrompt) {
    SampleCopy sample("idle");
    PtyDoor door({sample.dir, {"kelbra.cnf", "pcb", "LOCAL"}, 25, 80, {}});
    ASSERT_TRUE(door.Started());
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:", 15)) << door.Dump();
    door.ReadFor(1);  // the screen is drawn, the door settles at the prompt
    long before = VoluntarySwitches(door.Pid());
    ASSERT_GE(before, 0);
    door.ReadFor(3);
    long woke = VoluntarySwitches(door.Pid()) - before;
    // About three (once a second); a door polling every 50 ms wakes some sixty times.
    EXPECT_LT(woke, 15) << "voluntary context switches in 3 s";
    EXPECT_GT(woke, 0) << "the once-a-second checks still run";

    door.Signal(SIGTERM);
    EXPECT_EQ(door.Exit(10), 0) << "status " << door.Status();
}

}  // namespace kelbra
