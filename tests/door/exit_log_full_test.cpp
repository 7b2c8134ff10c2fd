// A caller log that cannot take a line (a full disk). During the session that is a run-time
// failure, as any failed write is; at the exit the lines of the forced log-off are dropped
// instead, so that the BBS still gets PCBOARD.SYS and the USERS record back and does not carry on
// with a caller who is gone. Either way the caller log keeps whole lines only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "harness/pcb_files.h"
#include "harness/test_door.h"
#include "support/ends.h"

namespace {

TEST(CallerLogFull, OnlyTheSessionProperEndsAsARunTimeFailure) {
    struct Case {
        const char* what;
        bool logDuringSession;  // a guard logs a line while the session runs
        int exitCode;
        bool writtenBack;  // PCBOARD.SYS blanked and the USERS record updated by the log-off
    };
    const Case cases[] = {
        {"a line logged during the session", true, 99, false},
        {"the forced log-off's lines at the exit", false, 0, true},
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
                if (c.logDuringSession) LogMessage(*t, "Carrier Lost ...", true);
                t->session.forcedExit = true;
                ExitDoor(*t);
            } catch (const RuntimeFailure& failure) {
                RuntimeFailureHook(*t, failure);
            }
        });
        EXPECT_EQ(code, c.exitCode);

        std::string sys = t.ReadFile("../pcb/PCBOARD.SYS");
        ASSERT_EQ(sys.size(), sysBefore.size());
        EXPECT_EQ(sys.substr(9, 119) == std::string(119, ' '), c.writtenBack)
            << "the caller blanked out of PCBOARD.SYS";
        std::string users = t.ReadFile("../pcb/USERS");
        ASSERT_EQ(users.size(), usersBefore.size());
        EXPECT_EQ(users.substr(users::kLastTimeOn, 5) == "10:00", c.writtenBack)
            << "the log-off's time on in the USERS record";
        EXPECT_EQ(t.ReadFile("../pcb/CALLER").size() % 64, 0u) << "no part of a line is left";
        if (c.exitCode == 99) {
            std::vector<std::string> err = FileLines(t, "$door.err");
            ASSERT_EQ(err.size(), 2u);
            EXPECT_EQ(err[1], " Runtime error: 101 PC=0004:0101");
        }
    }
}

}  // namespace
