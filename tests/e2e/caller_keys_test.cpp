// A remote caller's cursor, editing and function keys reach the real door as keys, on every form
// a BBS hands a caller over in and in both serial methods, with and without telnet and UTF-8: at
// the strike-out prompt an arrow, F1 or Delete then Enter asks again (the game goes on with the
// same roll, no tile struck), and a lone ESC still erases what was typed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

struct Line {
    const char* name;
    CallerLink link;
    const char* method;   // kelbra.cnf's first line
    const char* binding;  // KELBRA_COM1 in place of the link's own, or nullptr
    bool cp437;           // the caller's screen shows the door's bytes as code page 437
};

void PrintTo(const Line& line, std::ostream* out) {
    *out << line.name;
}

// The sample board with a remote caller (USERS record 2) at 14400 on COM1, logged on just now.
struct Board {
    SampleCopy sample;
    Board(const std::string& name, const std::string& method) : sample("keys-" + name) {
        MakeRemoteCallerBoard(sample, 2, method);
    }
};

struct CallerKeys : ::testing::TestWithParam<Line> {};

TEST_P(CallerKeys, KeysAtThePromptsAreNeverTypedText) {
    const Line& line = GetParam();
    Board board(line.name, line.method);
    RemoteDoor::Options options{board.sample.dir, {"kelbra.cnf", "pcb"}, line.link, {}, true};
    if (line.binding) options.env.push_back({"KELBRA_COM1", line.binding});
    RemoteDoor door(options);
    ASSERT_TRUE(door.Started());
    const TerminalModel& screen = door.Screen();

    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.Dump();
    door.Type("\x1b[B\r");
    // "y" erased by a lone ESC: the answer is empty, so no help.
    ASSERT_TRUE(door.WaitForText("Do you need help?  (y/N)")) << door.Dump();
    door.Type("y\x1b");
    door.ReadFor(1);
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText("Enter the number to Strike out")) << door.Dump();
    ASSERT_TRUE(door.WaitFor([&] { return screen.Row(13).find("Left ") != std::string::npos; }))
        << door.Dump();
    EXPECT_FALSE(screen.Shows("HOW TO PLAY")) << door.Dump();
    const std::string leftRow = screen.Row(13);
    const int left = std::stoi(leftRow.substr(leftRow.find("Left ") + 5));

    for (const char* key : {"\x1b[A", "\x1bOP", "\x1b[3~", "\x1b[15~", "\x1b[1;5D"}) {
        SCOPED_TRACE(key + 1);
        const std::size_t from = door.Received().size();
        door.Type(std::string(key) + "\r");
        ASSERT_TRUE(door.WaitForSent("Enter the number to Strike out", from)) << door.Dump();
        EXPECT_FALSE(screen.Shows("Do you want to play again?")) << door.Dump();
        EXPECT_TRUE(screen.Shows("Total Points: 0")) << door.Dump();
    }
    if (line.cp437) {
        EXPECT_NE(screen.Cells(2, 24, 4), "░░░░") << "tile 3 struck\n" << door.Dump();
    }

    // The same roll is still to be struck: a tile of it scores.
    const int tile = left <= 9 ? left : 9;
    door.Type(std::to_string(tile) + "\r");
    ASSERT_TRUE(door.WaitForText("Total Points: 10")) << door.Dump();
    door.HangUp();
    ASSERT_TRUE(door.WaitForExit(15)) << "the door went on after the caller had gone";
}

INSTANTIATE_TEST_SUITE_P(
    Links, CallerKeys,
    ::testing::Values(
        Line{"SocketPairUart", CallerLink::SocketPair, "INTERRUPT", nullptr, true},
        Line{"SocketPairBios", CallerLink::SocketPair, "BIOS", nullptr, true},
        Line{"TcpTelnetUart", CallerLink::Tcp, "INTERRUPT", nullptr, true},
        Line{"TcpTelnetBios", CallerLink::Tcp, "BIOS", nullptr, true},
        Line{"TcpPlainBios", CallerLink::Tcp, "BIOS", "listen:127.0.0.1:0,notelnet", true},
        Line{"TcpTelnetUtf8Uart", CallerLink::Tcp, "INTERRUPT", "listen:127.0.0.1:0,utf8", false},
        Line{"PtyUart", CallerLink::Pty, "INTERRUPT", nullptr, true},
        Line{"PtyBios", CallerLink::Pty, "BIOS", nullptr, true},
        Line{"PtyUtf8Bios", CallerLink::Pty, "BIOS", "stdio,utf8", false}),
    [](const ::testing::TestParamInfo<Line>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace kelbra
