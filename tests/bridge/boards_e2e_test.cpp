// The real bridge and door on the drop files today's boards write (fixtures/), each with the
// caller where that board puts it: a whole visit plays, no byte of the telnet protocol and
// nothing of the sysop's screen reaches the caller, and the sysop's keys typed by the caller
// (cursor keys, F5 for the shell) do nothing but feed the game.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/bridge_call.h"
#include "harness/host_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

struct Board {
    const char* name;
    const char* fixture;
    BridgeLink link;
    std::vector<std::string> options;  // before "--"
    const char* firstName;
    const char* speed = "38400";  // PCBOARD.SYS's connect speed
};

const Board kBoards[] = {
    {"SynchronetSocketDoor32", "sbbs-DOOR32.SYS", BridgeLink::Handle, {}, "JOHN"},
    {"SynchronetStdioDoor32", "sbbs-DOOR32.SYS.stdio", BridgeLink::Pty, {}, "JOHN"},
    {"MysticDoor32", "mystic-door32.sys", BridgeLink::Pty, {}, "JOHN"},
    {"SynchronetStdioDoorSys", "sbbs-DOOR.SYS.52", BridgeLink::Pty, {}, "JQP"},
    {"SynchronetSocketDoorSys", "sbbs-DOOR.SYS.52", BridgeLink::Handle, {"--com", "fd:5"}, "JQP"},
    {"SynchronetShortDoorSys", "sbbs-DOOR.SYS.short", BridgeLink::Pty, {}, "JQP"},
    {"MysticDoorSys", "mystic-DOOR.SYS", BridgeLink::Pty, {}, "JOHN"},
    // ENiGMA½'s menu entries: the bridge's arguments as its "args" give them.
    {"EnigmaSocketDoorSys",
     "enigma-DOOR.SYS",
     BridgeLink::Port,
     {"--alias", "--com", "tcp:127.0.0.1:{srvPort}"},
     "JQP",
     "57600"},
    {"EnigmaStdioDoorSys", "enigma-DOOR.SYS", BridgeLink::Pty, {"--alias"}, "JQP", "57600"},
    // 115200, more than the PCBoard files hold, is given as 38400 without a log line.
    {"EnigmaSocketDoor32",
     "enigma-door32.sys",
     BridgeLink::Port,
     {"--alias", "--com", "tcp:127.0.0.1:{srvPort}"},
     "JQP"},
};

// Up, Up, Up (the sysop's +5 minutes), then F5 (the sysop's shell) and a command for it, as an
// xterm sends them. To the game they are keys the line editor has no use for and two typed
// letters ("to", the answer's most); ESC erases them and 1 strikes tile 1.
const char kSysopKeys[] =
    "\x1b[A\x1b[A\x1b[A\x1b[15~touch pwned\x1b"
    "1\r";

class BoardVisit : public ::testing::TestWithParam<Board> {};

TEST_P(BoardVisit, AWholeVisitWithTheCallerWhereTheBoardPutsIt) {
    const Board& board = GetParam();
    SampleCopy sample(std::string("bridge-board-") + board.name);
    const fs::path& dir = sample.dir;
    std::string drop =
        HostFileBytes(fs::path(KELBRA_SOURCE_DIR) / "tests/bridge/fixtures" / board.fixture);
    ASSERT_FALSE(drop.empty()) << board.fixture;
    WriteHostFile(dir / "DROP", drop);
    std::vector<std::string> args = {"DROP", "--template", "bridge/PCBOARD.DAT.template"};
    args.insert(args.end(), board.options.begin(), board.options.end());
    for (const char* w : {"--", KELBRA_BINARY, "kelbra.cnf", "node3"}) args.push_back(w);
    BridgeCall call(dir, args, board.link, 5);
    ASSERT_GT(call.pid, 0);

    ASSERT_TRUE(call.WaitForText("Press (Enter) to continue:")) << call.Plain();
    if (board.link == BridgeLink::Pty) {
        // The node's terminal is raw while the door has it, whatever mode the board left.
        termios t{};
        ASSERT_EQ(tcgetattr(call.caller, &t), 0);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    }
    call.Type("\r");
    ASSERT_TRUE(call.WaitForText("Do you need help?")) << call.Plain();
    call.Type("\r");
    PlayFromStrikePrompt(call, board.firstName, kSysopKeys);
    EXPECT_EQ(call.Exit(), 0) << HostFileBytes(dir / "bridge.err");

    EXPECT_FALSE(fs::exists(dir / "pwned")) << "the caller reached the sysop's shell";
    EXPECT_EQ(call.Plain().find("pwned"), std::string::npos) << "a shell echoed the command";
    EXPECT_EQ(call.raw.find("\x1b[?1049h"), std::string::npos) << "the sysop's screen was drawn";
    EXPECT_EQ(call.Plain().find("F5=DOS"), std::string::npos) << "the sysop's status rows";
    EXPECT_EQ(call.raw.find('\xff'), std::string::npos) << "telnet bytes reached the caller";
    // The caller plays as a caller on a line, with the time the drop file gives.
    std::string sys = HostFileBytes(dir / "node3/PCBOARD.SYS");
    EXPECT_EQ(sys.substr(18, 5), board.speed);
    std::string log = HostFileBytes(dir / "bridge.log");
    EXPECT_EQ(log.find("taken as"), std::string::npos) << log;
    EXPECT_NE(log.find("door exit 0"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardVisit, ::testing::ValuesIn(kBoards),
                         [](const ::testing::TestParamInfo<Board>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace kelbra
