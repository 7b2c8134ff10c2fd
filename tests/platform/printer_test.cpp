#include "platform/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness/test_door.h"

TEST(Printer, MappedPortsAppendAndUnmappedOnesTimeOut) {
    TestDoor t;
    Platform& p = t->platform;
    EXPECT_FALSE(PrinterWrite(p, 1, "x")) << "unmapped";
    EXPECT_FALSE(PrinterWrite(p, 4, "x")) << "no such port";
    SetEnv(p, "KELBRA_LPT2", (t.doorDir / "lpt2.txt").string());
    EXPECT_TRUE(PrinterWrite(p, 2, "hello "));
    EXPECT_TRUE(PrinterWrite(p, 2, "world"));
    PrinterClose(p);
    EXPECT_TRUE(PrinterWrite(p, 2, "!"));
    PrinterClose(p);
    EXPECT_EQ(t.ReadFile("lpt2.txt"), "hello world!");
    SetEnv(p, "KELBRA_LPT3", (t.doorDir / "no" / "dir").string());
    EXPECT_FALSE(PrinterWrite(p, 3, "x"));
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
    EXPECT_TRUE(PrinterWrite(p, 1, "page 1"));
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 6);
    close(reader);
    EXPECT_FALSE(PrinterWrite(p, 1, "page 2"));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "no signal left waiting";
}
