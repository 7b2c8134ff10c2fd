// The sysop keys so far: the status line's views.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include "harness/screen.h"
#include "harness/test_door.h"

namespace {

TEST(SysopKeys, EachKeySelectsItsStatusView) {
    struct Case {
        uint8_t scan;
        StatusMode mode;
        const char* row1Start;  // the first row of the view
    };
    const Case cases[] = {
        {scan::kHome, StatusMode::Legend, "  Alt-  N=Next"},
        {scan::kPgUp, StatusMode::Areas, "       M   "},  // no conferences beyond 0
        {scan::kPgDn, StatusMode::Contacts, "  "},
        {scan::F(1), StatusMode::Caller, " ("},   // not a key of its own
        {scan::F(10), StatusMode::Caller, " ("},  // until chat exists
        {0x00, StatusMode::Caller, " ("},
    };
    for (const Case& c : cases) {
        TestDoor t;
        Door& d = *t;
        ReadyForKeys(d);
        DrawStatusLine(d, StatusMode::Legend);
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
        DispatchSysopKey(d, scan::kPgUp);
        EXPECT_EQ(d.status.areasFirst, expected);
    }
}

}  // namespace
