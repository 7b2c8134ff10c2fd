// The interrupt vector table: handlers run at once on the main flow when interrupts are enabled,
// wait while they are disabled, and are delivered in vector order when they are enabled again.
#include "platform/interrupts.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/test_door.h"

namespace kelbra {

namespace {

// Each vector's handler appends its letter (and '-' when it ran with interrupts enabled, which
// a handler never should).
struct Log {
    Platform* p = nullptr;
    std::string order;
    int raiseInside = -1;  // a vector the next handler raises while it runs
};
struct Entry {
    Log* log;
    char letter;
};
void Handler(void* context) {
    auto* e = static_cast<Entry*>(context);
    e->log->order += e->letter;
    if (InterruptsEnabled(*e->log->p)) e->log->order += '-';
    if (e->log->raiseInside >= 0) {
        int v = e->log->raiseInside;
        e->log->raiseInside = -1;
        RaiseInterrupt(*e->log->p, static_cast<uint8_t>(v));
        e->log->order += '.';  // the raised one has not run yet
    }
}

struct InterruptTable : ::testing::Test {
    TestDoor t;
    Platform& p = t->platform;
    Log log{&p, {}, -1};
    Entry a{&log, 'a'}, b{&log, 'b'}, c{&log, 'c'};
    InterruptTable() {
        SetInterruptVector(p, 0x08, {Handler, &a});
        SetInterruptVector(p, 0x0B, {Handler, &b});
        SetInterruptVector(p, 0x0C, {Handler, &c});
    }
};

TEST_F(InterruptTable, SetAndGet) {
    InterruptVector v = GetInterruptVector(p, 0x0B);
    EXPECT_EQ(v.handler, &Handler);
    EXPECT_EQ(v.context, &b);
    EXPECT_EQ(GetInterruptVector(p, 0xFF).handler, nullptr);
}

TEST_F(InterruptTable, RaisedWhileEnabledRunsAtOnce) {
    EXPECT_TRUE(InterruptsEnabled(p));
    RaiseInterrupt(p, 0x0C);
    EXPECT_EQ(log.order, "c");
    EXPECT_TRUE(InterruptsEnabled(p)) << "enabled again after the handler";
    RaiseInterrupt(p, 0x42);  // no handler: dropped
    EXPECT_FALSE(InterruptPending(p, 0x42));
}

TEST_F(InterruptTable, RaisedWhileDisabledWaitsAndIsDeliveredInVectorOrder) {
    DisableInterrupts(p);
    RaiseInterrupt(p, 0x0C);
    RaiseInterrupt(p, 0x08);
    RaiseInterrupt(p, 0x0C);  // once is enough: still one pending
    EXPECT_EQ(log.order, "");
    EXPECT_TRUE(InterruptPending(p, 0x0C));
    DeliverPendingInterrupts(p);
    EXPECT_EQ(log.order, "") << "not while disabled";
    EnableInterrupts(p);
    EXPECT_EQ(log.order, "ac");
    EXPECT_FALSE(InterruptPending(p, 0x0C));
}

TEST_F(InterruptTable, RaisedInsideAHandlerRunsAfterItReturns) {
    log.raiseInside = 0x0B;
    RaiseInterrupt(p, 0x0C);
    EXPECT_EQ(log.order, "c.b");
}

}  // namespace

}  // namespace kelbra
