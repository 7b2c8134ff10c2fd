// The real idle step: it blocks on the input sources, and returns as soon as one has input.
#include "platform/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "harness/test_door.h"

namespace {
int64_t MillisecondsOf(Platform& p) {
    auto start = std::chrono::steady_clock::now();
    PlatformIdle(p);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}
}  // namespace

TEST(RealIdle, BlocksUntilInputOrTimeOut) {
    TestDoor t;
    Platform& p = t->platform;
    p.clock.simulated = false;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    p.idle.callerFd = fds[0];

    p.idle.pollMilliseconds = 30;
    EXPECT_GE(MillisecondsOf(p), 25) << "nothing to read: the step waits instead of spinning";

    p.idle.pollMilliseconds = 60'000;
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_LT(MillisecondsOf(p), 10'000) << "input ends the wait at once";
    close(fds[0]);
    close(fds[1]);
}

// A wait shorter than an idle step sleeps only as long as it has left.
TEST(RealIdle, AShortWaitIsNotStretchedToAWholeStep) {
    TestDoor t;
    Platform& p = t->platform;
    p.clock.simulated = false;
    p.idle.pollMilliseconds = 60'000;
    auto start = std::chrono::steady_clock::now();
    WaitMilliseconds(*t, 20);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 15);
    EXPECT_LT(ms, 10'000);
}
