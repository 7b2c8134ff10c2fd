// The real door in a pseudo-terminal, as a sysop runs it at the console: the screen it draws
// (read back through a small terminal model), the status line on the bottom two rows, keys typed
// there reaching the door, and the terminal given back when the door is told to end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness/pcb_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

struct ConsoleDoor : ::testing::Test {
    SampleCopy sample{std::string("pty-") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::unique_ptr<PtyDoor> door;

    void Start(std::vector<std::string> args = {"kelbra.cnf", "pcb", "LOCAL"}, int rows = 25) {
        door =
            std::make_unique<PtyDoor>(PtyDoor::Options{sample.dir, std::move(args), rows, 80, {}});
        ASSERT_TRUE(door->Started());
    }
    bool RowHas(int row, const std::string& text) { return door->Screen().RowHas(row, text); }
};

TEST_F(ConsoleDoor, StatusLineKeysEchoAndTheTerminalComesBack) {
    termios before{};
    Start();
    ASSERT_EQ(tcgetattr(door->Terminal(), &before), 0);

    // The status line in its normal view on the bottom two rows.
    ASSERT_TRUE(door->WaitFor([&] { return RowHas(24, "(Local)") && RowHas(25, "(Home)=Help"); }))
        << door->Dump();
    EXPECT_NE(door->Received().find("\x1b[?1049h"), std::string::npos) << "alternate screen";
    EXPECT_NE(door->Received().find("\x1b[0;30;47m"), std::string::npos)
        << "status rows in reverse video";

    // Home, PgDn and PgUp as the terminal sends them switch the view; another key brings the
    // normal view back.
    door->Type("\x1b[H");
    ASSERT_TRUE(door->WaitFor([&] {
        return RowHas(24, "N=Next  X=Exit") && RowHas(25, "F10=Chat");
    })) << door->Dump();
    door->Type("\x1b[6~");
    ASSERT_TRUE(door->WaitFor([&] { return RowHas(24, "E/D:") && RowHas(25, "C1:"); }))
        << door->Dump();
    door->Type("\x1b[5~");
    ASSERT_TRUE(door->WaitFor([&] { return RowHas(25, "Areas:"); })) << door->Dump();
    door->Type("\x1bOQ");  // F2 in a local session: nothing but the normal view
    ASSERT_TRUE(door->WaitFor([&] { return RowHas(25, "(Home)=Help"); })) << door->Dump();

    // A typed character is echoed where the cursor stands, and backspace takes it away.
    door->Type("z");
    ASSERT_TRUE(door->WaitFor([&] { return door->Screen().CellBeforeCursor() == "z"; }))
        << door->Dump();
    int column = door->Screen().CursorColumn();
    door->Type("\x7f");
    ASSERT_TRUE(door->WaitFor([&] { return door->Screen().CursorColumn() == column - 1; }))
        << door->Dump();

    // Ctrl-C does not stop the door.
    door->Type("\x03");
    EXPECT_FALSE(door->WaitForExit(1));

    // Told to end, the door ends the session in order (exit code 0, the BBS's files written
    // back) and gives the terminal back as it found it.
    door->Signal(SIGTERM);
    ASSERT_TRUE(door->WaitForExit(10));
    EXPECT_EQ(door->ExitCode(), 0) << "status " << door->Status();
    EXPECT_NE(door->Received().find("\x1b[?1049l"), std::string::npos)
        << "left the alternate screen";
    termios after{};
    if (tcgetattr(door->Terminal(), &after) == 0) {
        EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG));
        EXPECT_EQ(after.c_iflag & (ICRNL | IXON), before.c_iflag & (ICRNL | IXON));
    }
}

TEST_F(ConsoleDoor, TheUsageTextStaysReadableAfterTheDoorEnds) {
    Start({});
    ASSERT_TRUE(door->WaitForText("Press (Enter)")) << door->Dump();
    door->Type("\r");  // no need to sit out the pause
    ASSERT_TRUE(door->WaitForExit(10));
    const std::string& received = door->Received();
    size_t left = received.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(received.find("Usage:", left), std::string::npos) << received;
}

TEST_F(ConsoleDoor, ATallerTerminalKeepsTheStatusLineAtItsBottom) {
    Start({"kelbra.cnf", "pcb", "LOCAL"}, 43);
    ASSERT_TRUE(door->WaitFor([&] { return RowHas(42, "(Local)") && RowHas(43, "(Home)=Help"); }))
        << door->Dump();
}

// Started by a BBS without a terminal (standard input and output not a terminal) for a caller at
// the board's console, the door still ends the session in order when it is told to end: exit code
// 0 and the session's files closed, not death by the signal. The debug capture file appearing
// shows that the session has started.
TEST(HeadlessDoor, TerminateEndsTheSessionInOrder) {
    SampleCopy sample("headless");
    const fs::path& dir = sample.dir;
    PcbSysFields atTheConsole = LoggedOnNow();
    atTheConsole.connectSpeed = "Local";
    std::ofstream(dir / "pcb" / "PCBOARD.SYS", std::ios::binary) << MakePcbSys(atTheConsole);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("ZELDEBUG", "ON", 1);
        setenv("CAPFILE", "CAPTURE.OUT", 1);
        if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) _exit(126);
        execl(KELBRA_BINARY, KELBRA_BINARY, "kelbra.cnf", "pcb", nullptr);
        _exit(127);
    }
    auto captured = [&] {
        std::ifstream in(dir / "CAPTURE.OUT", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!fs::exists(dir / "CAPTURE.OUT") && std::chrono::steady_clock::now() < deadline)
        poll(nullptr, 0, 20);
    EXPECT_TRUE(fs::exists(dir / "CAPTURE.OUT"));
    kill(pid, SIGTERM);
    int status = 0;
    bool reaped = false;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!(reaped = waitpid(pid, &status, WNOHANG) == pid) &&
           std::chrono::steady_clock::now() < deadline)
        poll(nullptr, 0, 20);
    // A door still running at the deadline is killed, and fails the check below.
    if (!reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The capture file was closed in order: everything up to the title's prompt reached it.
    EXPECT_NE(captured().find("Press (Enter) to continue:"), std::string::npos);
}

}  // namespace

}  // namespace kelbra
