// The real door's fatal errors told to a remote caller, with nobody at the sysop's screen (so no
// final pause lets the last bytes out): a session that cannot start, because a BBS file is
// missing and the door gives up while it loads them, before it would open the caller's line (the
// line is known, KELBRA_COM1 as a BBS or the bridge binds it); and a session that gives up at its
// first prompt (a translation file that cannot be read). The caller gets the error text and
// "Fatal Error!  Returning to system...", then the door ends with exit code 99.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* name;
    CallerLink link;
    const char* method;   // kelbra.cnf's first line
    const char* missing;  // the file of the PCBoard directory taken away, or ""
    const char* typed;    // at the title's prompt, or "" (the session does not get there)
    const char* shown;    // the error text the caller sees
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class FatalToTheCaller : public ::testing::TestWithParam<Case> {};

TEST_P(FatalToTheCaller, ReachesTheCaller) {
    const Case& c = GetParam();
    SampleCopy sample(std::string("fatal-caller-") + c.name);
    const fs::path pcb = sample.dir / "pcb";
    MakeRemoteCallerBoard(sample, 1, c.method);
    if (*c.missing != 0) fs::remove(pcb / c.missing);
    // A FIFO cannot be read as a translation file: the first word looked up ends the door.
    if (*c.typed != 0) {
        ASSERT_EQ(mkfifo((sample.dir / "ZELXMORE").c_str(), 0600), 0);
    }

    RemoteDoor door(RemoteDoor::Options{sample.dir, {"kelbra.cnf", "pcb"}, c.link, {}, true});
    ASSERT_TRUE(door.Started());
    if (*c.typed != 0) {
        ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.Dump();
        door.Type(c.typed);
    }
    EXPECT_TRUE(door.WaitForText("Fatal Error!  Returning to system...")) << door.Dump();
    EXPECT_TRUE(door.Screen().Shows(c.shown)) << door.Dump();
    EXPECT_EQ(door.Exit(), 99) << door.Dump();
    // The error log names the game, also for an error before the game's flow named itself.
    std::string err = HostFileBytes(sample.dir / "$door.err");
    EXPECT_NE(err.find(" in Kelbra98 3.40 of 04-01-91"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Links, FatalToTheCaller,
    ::testing::Values(
        Case{"UsersSocketPairBios", CallerLink::SocketPair, "BIOS", "USERS", "",
             "Error: [9,999] Can't open: pcb/USERS"},
        Case{"UsersSocketPairUart", CallerLink::SocketPair, "INTERRUPT", "USERS", "",
             "Error: [9,999] Can't open: pcb/USERS"},
        Case{"UsersTcpUart", CallerLink::Tcp, "INTERRUPT", "USERS", "",
             "Error: [9,999] Can't open: pcb/USERS"},
        Case{"UsersPtyBios", CallerLink::Pty, "BIOS", "USERS", "",
             "Error: [9,999] Can't open: pcb/USERS"},
        // Before PCBOARD.DAT names the board's port: the first one, which the BBS binds.
        Case{"PcbSysSocketPair", CallerLink::SocketPair, "BIOS", "PCBOARD.SYS", "",
             "Can't open: PCB\\PCBOARD.SYS"},
        Case{"PcbSysPty", CallerLink::Pty, "INTERRUPT", "PCBOARD.SYS", "",
             "Can't open: PCB\\PCBOARD.SYS"},
        // In the session: the last bytes go out before the door ends, in either method.
        Case{"InSessionSocketPairBios", CallerLink::SocketPair, "BIOS", "", "X\r",
             "Runtime error: 2 PC=0000:0000 FN=ZELXMORE"},
        Case{"InSessionTcpUart", CallerLink::Tcp, "INTERRUPT", "", "X\r",
             "Runtime error: 2 PC=0000:0000 FN=ZELXMORE"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace kelbra
