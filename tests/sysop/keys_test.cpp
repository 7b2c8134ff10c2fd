// The sysop keys so far: the status line's views.
#include <gtest/gtest.h>

#include "harness/screen.h"
#include "harness/test_door.h"

namespace {

TEST(SysopKeys, EachKeySelectsItsStatusView) {
    struct Case {
        uint8_t scan;
        int mode;
        const char* row1Start;  // the first row of the view
    };
    const Case cases[] = {
        {0x47, 1, "  Alt-  N=Next"},  // Home
        {0x49, 2, "       M   "},     // PgUp, no conferences beyond 0
        {0x51, 3, "  "},              // PgDn
        {0x3B, 0, " ("},              // F1: not a key of its own
        {0x44, 0, " ("},              // F10 until chat exists
        {0x00, 0, " ("},
    };
    for (const Case& c : cases) {
        TestDoor t;
        Door& d = *t;
        ReadyForKeys(d);
        DrawStatusLine(d, 1);
        TypeExtended(d, c.scan);
        ASSERT_EQ(LocalReadKey(d), 0);
        SysopKeyHook(d);
        EXPECT_EQ(d.status.statusMode, c.mode) << int(c.scan);
        EXPECT_EQ(ScreenRow(d, 24).substr(0, std::string(c.row1Start).size()), c.row1Start)
            << int(c.scan);
        EXPECT_EQ(d.platform.keyboard.count, 0);
    }
}

TEST(SysopKeys, PgUpAgainShowsTheNextPage) {
    TestDoor t;
    Door& d = *t;
    ReadyForKeys(d);
    d.board.highestConference = 100;
    for (int expected : {0, 70, 0}) {
        DispatchSysopKey(d, 0x49);
        EXPECT_EQ(d.status.areasFirst, expected);
    }
}

}  // namespace
