#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness/test_door.h"

namespace kelbra {

TEST(Printer, MappedPortsAppendAndUnmappedOnesTimeOut) {
    TestDoor t;
    Platform& p = t->platform;
    EXPECT_EQ(PrinterWrite(p, 1, "x").code, kDosNotReady) << "unmapped";
    EXPECT_EQ(PrinterWrite(p, 4, "x").code, kDosNotReady) << "no such port";
    SetEnv(p, "KELBRA_LPT2", (t.doorDir / "lpt2.txt").string());
    EXPECT_TRUE(PrinterWrite(p, 2, "hello ").Ok());
    EXPECT_TRUE(PrinterWrite(p, 2, "world").Ok());
    PrinterClose(p);
    EXPECT_TRUE(PrinterWrite(p, 2, "!").Ok());
    PrinterClose(p);
    EXPECT_EQ(t.ReadFile("lpt2.txt"), "hello world!");
    SetEnv(p, "KELBRA_LPT3", (t.doorDir / "no" / "dir").string());
    EXPECT_EQ(PrinterWrite(p, 3, "x").code, kDosNotReady);
}

// A pipe whose reader has gone is a printer time-out; the write must not end the door.
TEST(Printer, APipeWhoseReaderLeftTimesOut) {
    TestDoor t;
    Platform& p = t->platform;
    const std::string fifo = (t.doorDir / "lpt1").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    SetEnv(p, "KELBRA_LPT1", fifo);
    EXPECT_TRUE(PrinterWrite(p, 1, "page 1").Ok());
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 6);
    close(reader);
    EXPECT_EQ(PrinterWrite(p, 1, "page 2").code, kDosNotReady);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no signal left waiting";
}

namespace {
// Fills a pipe until it takes no more.
void Fill(int fd) {
    char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
}
struct Drain {
    int reader = -1;
    int ticks = -1;
    static void Handler(void* context) {
        auto* d = static_cast<Drain*>(context);
        char buf[65536];
        while (read(d->reader, buf, sizeof buf) > 0) {
        }
        if (read(d->ticks, buf, sizeof buf) < 0) return;
    }
};
}  // namespace

// A pipe whose reader does not keep up holds the door in idle steps, the pipe one of the idle
// step's sources, for two seconds at most; room made meanwhile lets the bytes through.
TEST(Printer, AFullPipeIsWaitedForInIdleSteps) {
    TestDoor t;
    Platform& p = t->platform;
    const std::string fifo = (t.doorDir / "lpt1").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    SetEnv(p, "KELBRA_LPT1", fifo);
    ASSERT_TRUE(PrinterWrite(p, 1, "x").Ok());
    Fill(p.printer.fd[0]);

    SetSimulatedTime(p, DateTime{1991, 4, 1, 12, 0, 0, 0});
    EXPECT_EQ(PrinterWrite(p, 1, "page").code, kDosNotReady) << "nobody reads: a printer time-out";
    EXPECT_EQ(ClockNow(p).second, 2) << "after two seconds of idle steps";
    EXPECT_EQ(FindIdleSource(p, IdleSourceKind::Printer), -1) << "no longer watched";

    // Another source's interrupt, delivered during the wait, empties the pipe.
    int line[2];
    ASSERT_EQ(pipe(line), 0);
    Drain d{reader, line[0]};
    SetInterruptVector(p, 0x0C, {Drain::Handler, &d});
    AddIdleSource(p, IdleSourceKind::Caller, line[0], POLLIN, 0x0C);
    ASSERT_EQ(write(line[1], "!", 1), 1);
    SetSimulatedTime(p, DateTime{1991, 4, 1, 12, 0, 0, 0});
    EXPECT_TRUE(PrinterWrite(p, 1, "page").Ok());
    EXPECT_LT(ClockNow(p).second, 1);
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 4);
    close(reader);
    close(line[0]);
    close(line[1]);
}

}  // namespace kelbra
