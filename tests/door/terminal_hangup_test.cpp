// A terminal that hangs up while GetKey waits. When it is the caller's only line (no port and no
// line bound; in a local test the sysop at the terminal is the caller) the caller is gone: the
// wait ends as for a lost carrier. Otherwise the terminal was only the sysop's, and the session
// goes on.
#include <gtest/gtest.h>

#include <string>

#include "harness/screen.h"
#include "harness/test_door.h"

namespace kelbra {

namespace {

TEST(TerminalHangUp, EndsTheWaitOnlyWhenTheTerminalIsTheCallersLine) {
    struct Case {
        const char* what;
        bool localMode;
        bool lineBound;
        uint8_t modeLetter;
        bool ends;
        bool logged;  // "Carrier Lost ..." shown and logged
    };
    const Case cases[] = {
        {"a remote caller on a board with no port", false, false, '-', true, true},
        {"the same with the mode letter N", false, false, 'N', true, true},
        {"a mode letter that is not told of lost carriers", false, false, 'G', true, false},
        {"a local test (its sysop is its caller)", true, false, 'K', true, false},
        {"a caller on a bound line", false, true, '-', false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        ReadyForKeys(*t);
        DoorSession& s = t->session;
        s.localMode = c.localMode;
        s.localConnection = c.localMode;
        s.modeLetter = c.modeLetter;
        if (c.lineBound) t.ConnectCaller();
        savestr(*t, t->helpers, t->board.callerLogFile, "CALLER");
        TypeKeysAfter(*t, 3, "x");  // a key that only a session that goes on reads
        LoseTerminal(t->platform);

        uint8_t key = GetKey(*t);
        EXPECT_EQ(key == CarrierLostCode, c.ends);
        EXPECT_EQ(s.forcedExit, c.ends);
        std::string log = t.FileExists("CALLER") ? t.ReadFile("CALLER") : "";
        EXPECT_EQ(log.find("      Carrier Lost ...") != std::string::npos, c.logged) << log;
    }
}

}  // namespace

}  // namespace kelbra
