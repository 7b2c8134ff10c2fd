#include "platform/printer.h"

#include <gtest/gtest.h>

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
