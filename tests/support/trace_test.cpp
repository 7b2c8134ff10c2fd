/*
 * Checks where a trace line goes: to the capture file while that is open, otherwise to the local
 * screen, and nowhere when the capture write fails.
 */
#include "support/trace.h"

#include <gtest/gtest.h>

#include "harness/screen.h"
#include "harness/test_door.h"

namespace kelbra {

TEST(TraceOutput, LocalScreenOrCaptureFile) {
    TestDoor t;
    WriteTraceLine(*t, "to the screen");
    EXPECT_EQ(ScreenText(*t), "to the screen");

    dos_assign(*t, t->trace.capture, "DEBUG.OUT");
    ASSERT_TRUE(TextOpenWrite(*t, t->trace.capture).Ok());
    // The test never clears this flag: closing the file is enough to send the next line back to
    // the screen.
    t->trace.debugCaptureOpen = true;
    WriteTraceLine(*t, "to the file");
    ASSERT_TRUE(TextClose(*t, t->trace.capture).Ok());
    EXPECT_EQ(t.ReadFile("DEBUG.OUT"), "to the file\r\n");
    WriteTraceLine(*t, "closed: the screen again");
    EXPECT_EQ(ScreenText(*t), "to the screen\nclosed: the screen again");
}

TEST(TraceOutput, AFailingCaptureWriteDoesNotReportThroughItself) {
    TestDoor t;
    dos_assign(*t, t->trace.capture, "DEBUG.OUT");
    ASSERT_TRUE(TextOpenWrite(*t, t->trace.capture).Ok());
    t->trace.debugCaptureOpen = true;
    ForceDosResult(t->platform, DosCall::Write, "DEBUG.OUT", 29, 100);
    // 128 bytes fill the capture's buffer, so the line's own write fails.
    WriteTraceLine(*t, std::string(130, 'x'));
    EXPECT_EQ(t.ReadFile("DEBUG.OUT"), "") << "the write failed";
    // The failure leaves no line here either; reporting it through WriteTraceLine would run into
    // the same failing file again.
    EXPECT_EQ(ScreenText(*t), "");
}

}  // namespace kelbra
