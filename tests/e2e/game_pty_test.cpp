// A whole visit on the real program, as a sysop tries it at the console: the door runs in a
// pseudo-terminal on a copy of the sample board, the test reads the screen it draws and types
// like a caller: help declined, one game struck at and quit, no second game, the final score
// and the winners list. Afterwards the statistics file and the bulletin pair are checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/host_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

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
    SampleCopy sample("e2e");
    const fs::path& dir = sample.dir;
    PtyDoor door({dir, {"kelbra.cnf", "pcb", "LOCAL"}, 25, 80, {}});
    ASSERT_TRUE(door.Started());
    const TerminalModel& screen = door.Screen();

    ASSERT_TRUE(door.WaitForText("Version 2.8")) << screen.Text();
    EXPECT_TRUE(screen.Shows("Nine tiles, two dice")) << screen.Text();
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << screen.Text();
    door.Type("\r");

    ASSERT_TRUE(door.WaitForText("Do you need help?  (y/N)")) << screen.Text();
    door.Type("\r");

    // The board: the tiles of the sample board under their columns, the dice boxes, a roll.
    ASSERT_TRUE(door.WaitForText("Enter the number to Strike out")) << screen.Text();
    ASSERT_TRUE(door.WaitFor([&] { return screen.Row(13).find("Left ") != std::string::npos; }));
    EXPECT_EQ(screen.Cells(3, 7, 5), "│ 1 │") << screen.Text();
    EXPECT_EQ(screen.Cells(3, 72, 4), "│ 9│") << screen.Text();
    EXPECT_EQ(screen.Cells(10, 25, 1), "┌");
    EXPECT_EQ(screen.Cells(16, 57, 1), "┘");
    std::string leftRow = screen.Row(13);
    int left = std::stoi(leftRow.substr(leftRow.find("Left ") + 5));
    ASSERT_GE(left, 2);
    ASSERT_LE(left, 12);

    // Strike one tile of the roll: the whole amount when one tile covers it, else the 9.
    int tile = left <= 9 ? left : 9;
    door.Type(std::to_string(tile) + "\r");
    int column = tile == 1 ? 7 : 16 + (tile - 2) * 8;
    ASSERT_TRUE(door.WaitFor([&] { return screen.Cells(2, column, 4) == "░░░░"; }))
        << screen.Text();
    ASSERT_TRUE(door.WaitForText("Total Points: 10")) << screen.Text();
    door.Type("q\r");

    // The sample board allows three games a visit: the summary, then no second game.
    ASSERT_TRUE(door.WaitForText("Do you want to play again?  (Y/n)")) << screen.Text();
    EXPECT_TRUE(screen.Shows("Points for last game:   10"));
    EXPECT_TRUE(screen.Shows("Points Deducted:        -80"));
    EXPECT_TRUE(screen.Shows("Points this session:    -70"));
    door.Type("n\r");

    ASSERT_TRUE(door.WaitForText("Well SYSOP you have won a total of -70 points")) << screen.Text();
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << screen.Text();
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText("Would you like you see the list of winners (Y/n)"))
        << screen.Text();
    door.Type("y\r");
    ASSERT_TRUE(door.WaitForText("Kelbra Statistics")) << screen.Text();
    EXPECT_TRUE(door.WaitForText("No Winners yet!!!!")) << screen.Text();
    EXPECT_TRUE(screen.Shows("User Name                     Games Played   Games Won"));
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << screen.Text();
    door.Type("\r");

    ASSERT_TRUE(door.WaitForText("Thank you for playing")) << screen.Text();
    EXPECT_TRUE(door.WaitForText("Brought to you by Kelbra Sample Board"));
    EXPECT_EQ(door.Exit(), 0);
    // The sysop's terminal is given back: the door leaves its alternate screen.
    EXPECT_NE(door.Received().rfind("\x1b[?1049l"), std::string::npos);

    // The sysop at the console plays on the first record of the new statistics file.
    std::string usr = HostFileBytes(dir / "kelbra.usr");
    ASSERT_EQ(usr.size(), 48u);
    EXPECT_EQ(usr.substr(0, 6), "\x05SYSOP");
    EXPECT_EQ(LE32At(usr, 25), 1);  // games played
    EXPECT_EQ(LE32At(usr, 29), 0);  // games won
    EXPECT_EQ(usr.substr(33, 9), "\x08" + Today());
    EXPECT_EQ(usr[42], 1);            // visits with play today
    EXPECT_EQ(LE32At(usr, 44), -70);  // points
    std::string plain = HostFileBytes(dir / "blt99");
    EXPECT_NE(plain.find("Kelbra Statistics"), std::string::npos);
    EXPECT_EQ(plain.substr(plain.size() - 33), std::string(15, ' ') + "No Winners yet!!!!");
    EXPECT_NE(HostFileBytes(dir / "blt99g").find("\x1b[0;1;36m Kelbra Statistics"),
              std::string::npos);
}

}  // namespace kelbra
