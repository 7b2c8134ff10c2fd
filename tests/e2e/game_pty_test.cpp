// A whole visit on the real program, as a sysop tries it at the console: the door runs in a
// pseudo-terminal on a copy of the sample board, the test reads the screen it draws and types
// like a caller: help declined, one game struck at and quit, no second game, the final score
// and the winners list. Afterwards the statistics file and the bulletin pair are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Enough of a terminal for what the door draws: cursor addressing, clearing, UTF-8 glyphs.
struct Screen {
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;
    std::vector<std::vector<std::string>> cells =
        std::vector<std::vector<std::string>>(kRows, std::vector<std::string>(kColumns, " "));
    int row = 0, column = 0;
    enum { Normal, Escape, Csi } state = Normal;
    std::string params;
    std::string glyph;
    int glyphLeft = 0;
    std::string raw;  // every byte received

    void Put(const std::string& g) {
        if (row >= 0 && row < kRows && column >= 0 && column < kColumns) cells[row][column] = g;
        if (column < kColumns - 1) ++column;
    }
    std::vector<int> Numbers() const {
        std::vector<int> out;
        std::string p = params;
        if (!p.empty() && p[0] == '?') return out;
        std::stringstream s(p);
        std::string item;
        while (std::getline(s, item, ';')) out.push_back(item.empty() ? 0 : std::stoi(item));
        return out;
    }
    void Clear(int fromRow, int fromColumn, int toRow) {
        for (int r = fromRow; r <= toRow && r < kRows; ++r)
            for (int c = (r == fromRow ? fromColumn : 0); c < kColumns; ++c) cells[r][c] = " ";
    }
    void Control(char final) {
        std::vector<int> n = Numbers();
        auto arg = [&](std::size_t i, int d) { return i < n.size() && n[i] > 0 ? n[i] : d; };
        switch (final) {
            case 'H':
            case 'f':
                row = arg(0, 1) - 1;
                column = arg(1, 1) - 1;
                break;
            case 'J':
                if (!n.empty() && n[0] == 2)
                    Clear(0, 0, kRows - 1);
                else
                    Clear(row, column, kRows - 1);
                break;
            case 'K':
                Clear(row, column, row);
                break;
            case 'A':
                row -= arg(0, 1);
                break;
            case 'B':
                row += arg(0, 1);
                break;
            case 'C':
                column += arg(0, 1);
                break;
            case 'D':
                column -= arg(0, 1);
                break;
            case 'G':
                column = arg(0, 1) - 1;
                break;
            default:
                break;  // colours and modes do not change the text
        }
        if (row < 0) row = 0;
        if (row >= kRows) row = kRows - 1;
        if (column < 0) column = 0;
        if (column >= kColumns) column = kColumns - 1;
    }
    void Feed(const char* data, std::size_t n) {
        raw.append(data, n);
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char b = static_cast<unsigned char>(data[i]);
            if (state == Escape) {
                state = b == '[' ? Csi : Normal;
                params.clear();
                continue;
            }
            if (state == Csi) {
                if (b >= 0x40 && b <= 0x7E) {
                    Control(static_cast<char>(b));
                    state = Normal;
                } else {
                    params += static_cast<char>(b);
                }
                continue;
            }
            if (glyphLeft > 0 && (b & 0xC0) == 0x80) {
                glyph += static_cast<char>(b);
                if (--glyphLeft == 0) Put(glyph);
                continue;
            }
            glyphLeft = 0;
            if (b == 0x1B)
                state = Escape;
            else if (b == '\r')
                column = 0;
            else if (b == '\n')
                row = row < kRows - 1 ? row + 1 : row;
            else if (b == '\b')
                column = column > 0 ? column - 1 : 0;
            else if (b < 0x20)
                continue;
            else if (b < 0x80)
                Put(std::string(1, static_cast<char>(b)));
            else {
                glyph = std::string(1, static_cast<char>(b));
                glyphLeft = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
            }
        }
    }
    std::string Row(int r) const {  // from 1
        std::string s;
        for (const std::string& g : cells[r - 1]) s += g;
        return s;
    }
    // The glyphs from column to column + count - 1 of a row (both from 1).
    std::string Cells(int r, int c, int count) const {
        std::string s;
        for (int i = 0; i < count; ++i) s += cells[r - 1][c - 1 + i];
        return s;
    }
    std::string Text() const {
        std::string s;
        for (int r = 1; r <= kRows; ++r) s += Row(r) + "\n";
        return s;
    }
    bool Shows(const std::string& text) const { return Text().find(text) != std::string::npos; }
};

struct Door {
    pid_t pid = -1;
    int fd = -1;
    Screen screen;
    bool ended = false;

    // Reads what the door draws until the predicate holds or the time is up.
    bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || ended) return done();
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) {
                ended = true;  // the door has closed its side
                continue;
            }
            screen.Feed(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    bool WaitForText(const std::string& text, int seconds = 20) {
        return WaitFor([&] { return screen.Shows(text); }, seconds);
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The exit code, once the door has ended (waiting at most the given time).
    int Exit(int seconds = 20) {
        WaitFor([] { return false; }, seconds / 2);  // drains the rest of the output
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) screen.Feed(buf, static_cast<std::size_t>(n));
            }
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Door() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int32_t Le32(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return static_cast<int32_t>(v);
}

std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%m-%d-%y", &tm);
    return buf;
}

}  // namespace

TEST(GamePty, WholeVisitAtTheConsole) {
    fs::path dir = fs::temp_directory_path() / ("kelbra-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(fs::path(KELBRA_SOURCE_DIR) / "sample", dir, fs::copy_options::recursive);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{dir};

    Door door;
    winsize ws{};
    ws.ws_row = Screen::kRows;
    ws.ws_col = Screen::kColumns;
    door.pid = forkpty(&door.fd, nullptr, nullptr, &ws);
    ASSERT_GE(door.pid, 0);
    if (door.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        setenv("TERM", "xterm", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("ZELDEBUG");
        execl(KELBRA_BINARY, "kelbra", "kelbra.cnf", "pcb", "LOCAL", static_cast<char*>(nullptr));
        _exit(121);
    }

    ASSERT_TRUE(door.WaitForText("Version 2.8")) << door.screen.Text();
    EXPECT_TRUE(door.screen.Shows("Nine tiles, two dice")) << door.screen.Text();
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.screen.Text();
    door.Type("\r");

    ASSERT_TRUE(door.WaitForText("Do you need help?  (y/N)")) << door.screen.Text();
    door.Type("\r");

    // The board: the tiles of the sample board under their columns, the dice boxes, a roll.
    ASSERT_TRUE(door.WaitForText("Enter the number to Strike out")) << door.screen.Text();
    ASSERT_TRUE(
        door.WaitFor([&] { return door.screen.Row(13).find("Left ") != std::string::npos; }));
    EXPECT_EQ(door.screen.Cells(3, 7, 5), "│ 1 │") << door.screen.Text();
    EXPECT_EQ(door.screen.Cells(3, 72, 4), "│ 9│") << door.screen.Text();
    EXPECT_EQ(door.screen.Cells(10, 25, 1), "┌");
    EXPECT_EQ(door.screen.Cells(16, 57, 1), "┘");
    std::string leftRow = door.screen.Row(13);
    int left = std::stoi(leftRow.substr(leftRow.find("Left ") + 5));
    ASSERT_GE(left, 2);
    ASSERT_LE(left, 12);

    // Strike one tile of the roll: the whole amount when one tile covers it, else the 9.
    int tile = left <= 9 ? left : 9;
    door.Type(std::to_string(tile) + "\r");
    int column = tile == 1 ? 7 : 16 + (tile - 2) * 8;
    ASSERT_TRUE(door.WaitFor([&] { return door.screen.Cells(2, column, 4) == "░░░░"; }))
        << door.screen.Text();
    ASSERT_TRUE(door.WaitForText("Total Points: 10")) << door.screen.Text();
    door.Type("q\r");

    // The sample board allows three games a visit: the summary, then no second game.
    ASSERT_TRUE(door.WaitForText("Do you want to play again?  (Y/n)")) << door.screen.Text();
    EXPECT_TRUE(door.screen.Shows("Points for last game:   10"));
    EXPECT_TRUE(door.screen.Shows("Points Deducted:        -80"));
    EXPECT_TRUE(door.screen.Shows("Points this session:    -70"));
    door.Type("n\r");

    ASSERT_TRUE(door.WaitForText("Well SYSOP you have won a total of -70 points"))
        << door.screen.Text();
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.screen.Text();
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText("Would you like you see the list of winners (Y/n)"))
        << door.screen.Text();
    door.Type("y\r");
    ASSERT_TRUE(door.WaitForText("Kelbra Statistics")) << door.screen.Text();
    EXPECT_TRUE(door.WaitForText("No Winners yet!!!!")) << door.screen.Text();
    EXPECT_TRUE(door.screen.Shows("User Name                     Games Played   Games Won"));
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.screen.Text();
    door.Type("\r");

    ASSERT_TRUE(door.WaitForText("Thank you for playing")) << door.screen.Text();
    EXPECT_TRUE(door.WaitForText("Brought to you by Kelbra Sample Board"));
    EXPECT_EQ(door.Exit(), 0);
    // The sysop's terminal is given back: the door leaves its alternate screen.
    EXPECT_NE(door.screen.raw.rfind("\x1b[?1049l"), std::string::npos);

    // The sysop at the console plays on the first record of the new statistics file.
    std::string usr = ReadFile(dir / "kelbra.usr");
    ASSERT_EQ(usr.size(), 48u);
    EXPECT_EQ(usr.substr(0, 6), "\x05SYSOP");
    EXPECT_EQ(Le32(usr, 25), 1);  // games played
    EXPECT_EQ(Le32(usr, 29), 0);  // games won
    EXPECT_EQ(usr.substr(33, 9), "\x08" + Today());
    EXPECT_EQ(usr[42], 1);          // visits with play today
    EXPECT_EQ(Le32(usr, 44), -70);  // points
    std::string plain = ReadFile(dir / "blt99");
    EXPECT_NE(plain.find("Kelbra Statistics"), std::string::npos);
    EXPECT_EQ(plain.substr(plain.size() - 33), std::string(15, ' ') + "No Winners yet!!!!");
    EXPECT_NE(ReadFile(dir / "blt99g").find("\x1b[0;1;36m Kelbra Statistics"), std::string::npos);
}
