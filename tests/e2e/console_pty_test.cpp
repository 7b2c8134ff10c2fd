// The real door in a pseudo-terminal, as a sysop runs it at the console: the screen it draws
// (read back through a small terminal model), the status line on the bottom two rows, keys typed
// there reaching the door, and the terminal given back when the door is told to end.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kMaxRows = 50;
constexpr int kColumns = 80;

// Enough of a terminal to read back what the door draws: cursor positioning, clearing, colours
// (ignored) and UTF-8 text. Each cell holds one character as UTF-8.
struct TerminalModel {
    std::vector<std::vector<std::string>> cells =
        std::vector<std::vector<std::string>>(kMaxRows, std::vector<std::string>(kColumns, " "));
    int row = 0;
    int column = 0;
    std::string pending;  // an unfinished sequence or character

    void Clear() {
        for (auto& r : cells)
            for (auto& c : r) c = " ";
    }
    void Feed(const std::string& bytes) {
        pending += bytes;
        size_t i = 0;
        while (i < pending.size()) {
            unsigned char c = static_cast<unsigned char>(pending[i]);
            if (c == 0x1b) {
                if (i + 1 >= pending.size()) break;
                if (pending[i + 1] != '[') {
                    i += 2;
                    continue;
                }
                size_t j = i + 2;
                while (j < pending.size() && !(pending[j] >= 0x40 && pending[j] <= 0x7e)) ++j;
                if (j >= pending.size()) break;
                Sequence(pending.substr(i + 2, j - i - 2), pending[j]);
                i = j + 1;
            } else if (c < 0x20) {
                if (c == '\r') column = 0;
                if (c == '\n' && row < kMaxRows - 1) ++row;
                ++i;
            } else {
                size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
                if (i + len > pending.size()) break;
                if (row < kMaxRows && column < kColumns)
                    cells[row][column] = pending.substr(i, len);
                if (column < kColumns - 1) ++column;  // the door turns auto-wrap off
                i += len;
            }
        }
        pending.erase(0, i);
    }
    void Sequence(const std::string& params, char final) {
        if (final == 'H') {
            int r = 1, c = 1;
            if (sscanf(params.c_str(), "%d;%d", &r, &c) < 1) r = c = 1;
            row = r - 1;
            column = c - 1;
        } else if (final == 'J') {
            Clear();
        }
    }
    std::string Row(int r) const {  // from 1
        std::string s;
        for (const auto& c : cells[r - 1]) s += c;
        return s;
    }
    std::string CellBeforeCursor() const {
        return column > 0 ? cells[row][column - 1] : std::string();
    }
};

struct PtyDoor : ::testing::Test {
    fs::path dir;
    pid_t pid = -1;
    int master = -1;
    TerminalModel screen;
    std::string received;
    bool masterClosed = false;

    PtyDoor() {
        dir = fs::temp_directory_path() /
              ("kelbra-pty-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::copy(fs::path(KELBRA_SOURCE_DIR) / "sample", dir, fs::copy_options::recursive);
    }
    ~PtyDoor() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    int rows = 25;

    void Start(std::vector<std::string> args = {"kelbra.cnf", "pcb", "LOCAL"}) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = kColumns;
        pid = forkpty(&master, nullptr, nullptr, &ws);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm", 1);
            setenv("LANG", "C.UTF-8", 1);
            std::vector<char*> argv{const_cast<char*>(KELBRA_BINARY)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KELBRA_BINARY, argv.data());
            _exit(127);
        }
    }

    // Reads what the door draws until the condition holds or the time is up.
    bool WaitFor(const std::function<bool()>& condition, int seconds = 15) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            int wait = static_cast<int>(left.count() < 50 ? left.count() : 50);
            if (masterClosed) {
                poll(nullptr, 0, wait);  // the door has gone: only its exit is left to see
                continue;
            }
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, wait) <= 0) continue;
            char buf[8192];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) {
                masterClosed = true;
                continue;
            }
            received.append(buf, static_cast<size_t>(n));
            screen.Feed(std::string(buf, static_cast<size_t>(n)));
        }
        return true;
    }
    // Reads what the door wrote before it ended: the reaped door may still have output waiting
    // in the pseudo-terminal, which the last WaitFor did not read.
    void DrainAfterExit() {
        WaitFor([&] { return masterClosed; }, 5);
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    bool RowHas(int row, const std::string& text) {
        return screen.Row(row).find(text) != std::string::npos;
    }
    std::string Dump() {
        std::string s;
        for (int r = 1; r <= rows; ++r) s += screen.Row(r) + "\n";
        return s;
    }
};

TEST_F(PtyDoor, StatusLineKeysEchoAndTheTerminalComesBack) {
    termios before{};
    Start();
    ASSERT_EQ(tcgetattr(master, &before), 0);

    // The status line in its normal view on the bottom two rows.
    ASSERT_TRUE(WaitFor([&] { return RowHas(24, "(Local)") && RowHas(25, "(Home)=Help"); }))
        << Dump();
    EXPECT_NE(received.find("\x1b[?1049h"), std::string::npos) << "alternate screen";
    EXPECT_NE(received.find("\x1b[0;30;47m"), std::string::npos) << "status rows in reverse video";

    // Home, PgDn and PgUp as the terminal sends them switch the view; another key brings the
    // normal view back.
    Type("\x1b[H");
    ASSERT_TRUE(WaitFor([&] { return RowHas(24, "N=Next  X=Exit") && RowHas(25, "F10=Chat"); }))
        << Dump();
    Type("\x1b[6~");
    ASSERT_TRUE(WaitFor([&] { return RowHas(24, "E/D:") && RowHas(25, "C1:"); })) << Dump();
    Type("\x1b[5~");
    ASSERT_TRUE(WaitFor([&] { return RowHas(25, "Areas:"); })) << Dump();
    Type("\x1bOQ");  // F2 in a local session: nothing but the normal view
    ASSERT_TRUE(WaitFor([&] { return RowHas(25, "(Home)=Help"); })) << Dump();

    // A typed character is echoed where the cursor stands, and backspace takes it away.
    Type("z");
    ASSERT_TRUE(WaitFor([&] { return screen.CellBeforeCursor() == "z"; })) << Dump();
    int column = screen.column;
    Type("\x7f");
    ASSERT_TRUE(WaitFor([&] { return screen.column == column - 1; })) << Dump();

    // Ctrl-C does not stop the door.
    Type("\x03");
    EXPECT_FALSE(WaitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 1));

    // Told to end, the door ends the session in order (exit code 0, the BBS's files written
    // back) and gives the terminal back as it found it.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10));
    pid = -1;
    DrainAfterExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(received.find("\x1b[?1049l"), std::string::npos) << "left the alternate screen";
    termios after{};
    if (tcgetattr(master, &after) == 0) {
        EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG));
        EXPECT_EQ(after.c_iflag & (ICRNL | IXON), before.c_iflag & (ICRNL | IXON));
    }
}

TEST_F(PtyDoor, TheUsageTextStaysReadableAfterTheDoorEnds) {
    Start({});
    ASSERT_TRUE(WaitFor([&] { return Dump().find("Press (Enter)") != std::string::npos; }))
        << Dump();
    Type("\r");  // no need to sit out the pause
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10));
    pid = -1;
    DrainAfterExit();
    size_t left = received.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(received.find("Usage:", left), std::string::npos) << received;
}

TEST_F(PtyDoor, ATallerTerminalKeepsTheStatusLineAtItsBottom) {
    rows = 43;
    Start();
    ASSERT_TRUE(WaitFor([&] { return RowHas(42, "(Local)") && RowHas(43, "(Home)=Help"); }))
        << Dump();
}

// Started by a BBS without a terminal (standard input and output not a terminal), the door still
// ends the session in order when it is told to end: exit code 0 and the session's files closed,
// not death by the signal. The debug capture file appearing shows that the session has started.
TEST(HeadlessDoor, TerminateEndsTheSessionInOrder) {
    fs::path dir = fs::temp_directory_path() / ("kelbra-headless-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(fs::path(KELBRA_SOURCE_DIR) / "sample", dir, fs::copy_options::recursive);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("ZELDEBUG", "ON", 1);
        setenv("CAPFILE", "CAPTURE.OUT", 1);
        if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) _exit(126);
        execl(KELBRA_BINARY, KELBRA_BINARY, "kelbra.cnf", "pcb", "LOCAL", nullptr);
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
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        poll(nullptr, 0, 20);
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The capture file was closed in order: everything up to the title's prompt reached it.
    EXPECT_NE(captured().find("Press (Enter) to continue:"), std::string::npos);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
