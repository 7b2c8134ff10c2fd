// The idle step: it blocks on its sources until one is ready or the nearest deadline is due, hands
// a ready source to the interrupt it names, and never wakes over and over on a source nobody has
// served yet.
#include "platform/idle.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "harness/test_door.h"

namespace kelbra {

namespace {

int64_t MillisecondsOf(Platform& p, int32_t cap = -1) {
    auto start = std::chrono::steady_clock::now();
    PlatformIdle(p, cap);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void Send(const char* s) {
        EXPECT_EQ(write(fd[1], s, strlen(s)), static_cast<ssize_t>(strlen(s)));
    }
    void CloseWriter() {
        close(fd[1]);
        fd[1] = -1;
    }
};

// A driver behind an interrupt vector: counts its interrupts and takes what its pipe holds.
struct Driver {
    int fd = -1;
    int interrupts = 0;
    bool enabledInside = true;
    static void Handler(void* context) {
        auto* d = static_cast<Driver*>(context);
        ++d->interrupts;
        char buf[64];
        if (read(d->fd, buf, sizeof buf) < 0) return;
    }
};

struct RealIdle : ::testing::Test {
    TestDoor t;
    Platform& p = t->platform;
    RealIdle() { p.clock.simulated = false; }
};

TEST_F(RealIdle, BlocksUntilInputOrTimeOut) {
    Pipe caller;
    AddIdleSource(p, IdleSourceKind::Caller, caller.fd[0], POLLIN);

    p.idle.pollMilliseconds = 30;
    EXPECT_GE(MillisecondsOf(p), 25) << "nothing to read: the step waits instead of spinning";

    p.idle.pollMilliseconds = 60'000;
    caller.Send("x");
    EXPECT_LT(MillisecondsOf(p), 10'000) << "input ends the wait at once";
    EXPECT_TRUE(IdleSourceEvents(p, FindIdleSource(p, IdleSourceKind::Caller)) & POLLIN);
}

// A wait whose next check is far off sleeps until then, not one short default step.
TEST_F(RealIdle, ACapLongerThanTheDefaultStepIsSleptInFull) {
    p.idle.pollMilliseconds = 10;
    EXPECT_GE(MillisecondsOf(p, 200), 190);
}

// A wait shorter than an idle step sleeps only as long as it has left.
TEST_F(RealIdle, AShortWaitIsNotStretchedToAWholeStep) {
    p.idle.pollMilliseconds = 60'000;
    auto start = std::chrono::steady_clock::now();
    WaitMilliseconds(*t, 20);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_GE(ms, 15);
    EXPECT_LT(ms, 10'000);
}

TEST_F(RealIdle, AReadySourceRaisesItsVectorAndItsDriverTakesTheData) {
    Pipe line;
    Driver d{line.fd[0]};
    SetInterruptVector(p, 0x0C, {Driver::Handler, &d});
    AddIdleSource(p, IdleSourceKind::Caller, line.fd[0], POLLIN, 0x0C);
    line.Send("abc");
    PlatformIdle(p, 5000);
    EXPECT_EQ(d.interrupts, 1);
    EXPECT_GE(MillisecondsOf(p, 50), 40) << "served: nothing left to wake the step";
    EXPECT_EQ(d.interrupts, 1);
}

// With interrupts disabled the ready source's vector waits; the step does not spin on the source
// meanwhile, and enabling interrupts delivers it.
TEST_F(RealIdle, ASourceWhoseVectorIsPendingIsNotWatched) {
    Pipe line;
    Driver d{line.fd[0]};
    SetInterruptVector(p, 0x0C, {Driver::Handler, &d});
    AddIdleSource(p, IdleSourceKind::Caller, line.fd[0], POLLIN, 0x0C);
    line.Send("abc");
    DisableInterrupts(p);
    PlatformIdle(p, 5000);
    EXPECT_EQ(d.interrupts, 0);
    EXPECT_TRUE(InterruptPending(p, 0x0C));
    EXPECT_GE(MillisecondsOf(p, 50), 40) << "the readable source did not end the step";
    EnableInterrupts(p);
    EXPECT_EQ(d.interrupts, 1);
}

TEST_F(RealIdle, AHungUpSourceIsReportedOnceThenLeftAlone) {
    Pipe line;
    Driver d{line.fd[0]};
    SetInterruptVector(p, 0x0C, {Driver::Handler, &d});
    int slot = AddIdleSource(p, IdleSourceKind::Caller, line.fd[0], POLLIN, 0x0C);
    line.CloseWriter();
    PlatformIdle(p, 5000);
    EXPECT_EQ(d.interrupts, 1);
    EXPECT_TRUE(IdleSourceEvents(p, slot) & POLLHUP);
    EXPECT_GE(MillisecondsOf(p, 50), 40) << "a hung-up pipe stays ready for ever";
    EXPECT_EQ(d.interrupts, 1);
}

TEST_F(RealIdle, AChildSourceIsReadyWhenTheChildHasEnded) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int slot = AddChildSource(p, child, kNoVector);
    if (slot < 0) GTEST_SKIP() << "no pidfd on this kernel";
    for (int i = 0; i < 100 && !(IdleSourceEvents(p, slot) & POLLIN); ++i) PlatformIdle(p, 100);
    EXPECT_TRUE(IdleSourceEvents(p, slot) & POLLIN);
    RemoveIdleSource(p, slot);
    waitpid(child, nullptr, 0);
}

TEST(IdleSourceList, HasAFixedNumberOfSlotsThatAreReused) {
    TestDoor t;
    Platform& p = t->platform;
    for (int i = 0; i < IdleSources::kMaxSources; ++i)
        EXPECT_EQ(AddIdleSource(p, IdleSourceKind::Caller, 100 + i, POLLIN), i);
    EXPECT_EQ(AddIdleSource(p, IdleSourceKind::Printer, 200, POLLOUT), -1) << "full";
    RemoveIdleSource(p, 3);
    EXPECT_EQ(AddIdleSource(p, IdleSourceKind::Printer, 200, POLLOUT), 3);
    EXPECT_EQ(FindIdleSource(p, IdleSourceKind::Printer), 3);
    EXPECT_EQ(FindIdleSource(p, IdleSourceKind::Listener), -1);
    for (int i = 0; i < IdleSources::kMaxSources; ++i) RemoveIdleSource(p, i);
}

// The simulated form moves the clock one step per call whatever the cap, and still hands out
// what its sources have ready, without waiting.
TEST(SimulatedIdle, OneClockStepPerCallAndSourcesLookedAtWithoutWaiting) {
    TestDoor t;
    Platform& p = t->platform;
    SetSimulatedTime(p, DateTime{1991, 4, 1, 12, 0, 0, 0});
    Pipe line;
    Driver d{line.fd[0]};
    SetInterruptVector(p, 0x0C, {Driver::Handler, &d});
    AddIdleSource(p, IdleSourceKind::Caller, line.fd[0], POLLIN, 0x0C);
    PlatformIdle(p, 60'000);
    EXPECT_EQ(ClockNow(p).hundredths, p.clock.idleStepHundredths);
    EXPECT_EQ(d.interrupts, 0);
    line.Send("x");
    PlatformIdle(p, 1);
    EXPECT_EQ(ClockNow(p).hundredths, 2 * p.clock.idleStepHundredths);
    EXPECT_EQ(d.interrupts, 1);
    PlatformLook(p);
    EXPECT_EQ(ClockNow(p).hundredths, 2 * p.clock.idleStepHundredths) << "a look is no step";
}

}  // namespace

}  // namespace kelbra
