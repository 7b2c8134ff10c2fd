// A caller log that cannot take a line (a full disk under the PCBoard directory). The line is
// dropped, during the session as at the exit, and the sysop is told once: the BBS still gets
// PCBOARD.SYS and the USERS record back (rewritten in place, they need no new space) and does not
// carry on with a caller who is gone. The caller log keeps whole lines only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "harness/pcb_files.h"
#include "harness/screen.h"
#include "harness/test_door.h"
#include "support/ends.h"

namespace kelbra {

namespace {

TEST(CallerLogFull, NeverStopsTheWriteBack) {
    struct Case {
        const char* what;
        bool lostDuringSession;  // the caller hangs up and the carrier check logs it
    };
    const Case cases[] = {
        {"a lost caller's line during the session", true},
        {"the forced log-off's lines at the exit", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        TestBoard board;
        board.sys.logonMinute = 600;
        board.sys.logonTime = "10:00";
        WriteTestBoard(t, board);
        SetSimulatedTime(t->platform, DateTime{2026, 12, 22, 10, 29, 0, 0});
        std::string sysBefore = t.ReadFile("../pcb/PCBOARD.SYS");
        std::string usersBefore = t.ReadFile("../pcb/USERS");

        int code = ExitCodeOf([&] {
            try {
                RunModuleDefaults(*t, BoardArgs());
                StartDoor(*t);
                // Every write to the log from here on stores only 10 of its 64 bytes.
                ForceDiskFull(t->platform, "CALLER", 10, 100);
                if (c.lostDuringSession) {
                    t.ConnectCaller();
                    t.HangUpAfterReceived(0);
                    CheckCarrier(*t);
                    EXPECT_TRUE(t->session.forcedExit);
                    LogMessage(*t, "A second line", false);
                    // The sysop is told, once, where the lost line would have been.
                    std::string screen = ScreenText(*t);
                    std::size_t told =
                        screen.find("Caller log line lost (disk full?): ../pcb/CALLER");
                    EXPECT_NE(told, std::string::npos) << screen;
                    EXPECT_EQ(screen.find("line lost", told + 20), std::string::npos) << screen;
                }
                t->session.forcedExit = true;
                ExitDoor(*t);
            } catch (const RuntimeFailure& failure) {
                RuntimeFailureHook(*t, failure);
            }
        });
        EXPECT_EQ(code, 0);

        std::string sys = t.ReadFile("../pcb/PCBOARD.SYS");
        ASSERT_EQ(sys.size(), sysBefore.size());
        EXPECT_EQ(sys.substr(9, 119), std::string(119, ' '))
            << "the caller blanked out of PCBOARD.SYS";
        std::string users = t.ReadFile("../pcb/USERS");
        ASSERT_EQ(users.size(), usersBefore.size());
        EXPECT_EQ(users.substr(users::kLastTimeOn, 5), "10:00")
            << "the log-off's time on in the USERS record";
        EXPECT_EQ(t.ReadFile("../pcb/CALLER").size() % 64, 0u) << "no part of a line is left";
        EXPECT_FALSE(t.FileExists("$door.err")) << "no fatal error";
    }
}

}  // namespace

}  // namespace kelbra
