// The real door with a remote caller, on each form a BBS hands a caller over in: one end of a
// socket pair (fd:N), a TCP connection to the door waiting on loopback (listen:), a
// pseudo-terminal or a pipe pair on standard input and output (stdio, the sysop's screen
// headless). The board is a copy of the sample with PCBoard files made by the fixture makers: a
// caller at 14400 on COM1, logged on just now. The caller plays a visit to the end, hangs up in
// mid-game, stops a long display with Ctrl-K, and floods the door before hanging up; every
// check reads the BBS's and the game's files afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "door/pcboard.h"
#include "game/records.h"
#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

const char* LinkName(CallerLink link) {
    switch (link) {
        case CallerLink::SocketPair:
            return "SocketPair";
        case CallerLink::Tcp:
            return "Tcp";
        case CallerLink::Pty:
            return "Pty";
        case CallerLink::Pipes:
            return "Pipes";
    }
    return "?";
}

// The serial method of kelbra.cnf's first line: the door drives the UART itself, or uses the
// BIOS-style services.
constexpr const char* kUart = "INTERRUPT";
constexpr const char* kBios = "BIOS";

// A copy of the sample board for a remote caller: JOHN DOE (USERS record 2, after the sysop) at
// 14400 baud on COM1, logged on this minute with an hour to go.
struct RemoteBoard {
    SampleCopy sample;
    std::string pcbSys;
    std::string sysopRecord;

    RemoteBoard(const std::string& name, const std::string& method, uint8_t pageLength = 23)
        : sample("remote-" + name) {
        PcbSysFields f = LoggedOnNow();
        f.userRecord = 2;
        pcbSys = MakePcbSys(f);
        UserFields caller;
        caller.pageLength = pageLength;
        sysopRecord = MakeUserRecord(SampleSysop());
        const fs::path pcb = sample.dir / "pcb";
        WriteHostFile(pcb / "PCBOARD.SYS", pcbSys);
        WriteHostFile(pcb / "USERS", sysopRecord + MakeUserRecord(caller));
        WriteHostFile(pcb / "PCBOARD.DAT", MakePcbDat("pcb/", {{52, "COM1"}}));
        std::string config = HostFileBytes(sample.dir / "kelbra.cnf");
        WriteHostFile(sample.dir / "kelbra.cnf", method + config.substr(config.find('\r')));
    }
    const fs::path& Dir() const { return sample.dir; }
    std::string File(const std::string& relative) const {
        return HostFileBytes(sample.dir / relative);
    }
    std::string CallerRecord() const {
        std::string users = File("pcb/USERS");
        return users.size() >= 2u * users::kRecordSize
                   ? users.substr(users::kRecordSize, users::kRecordSize)
                   : std::string();
    }
};

std::unique_ptr<RemoteDoor> StartDoor(const RemoteBoard& board, CallerLink link) {
    auto door = std::make_unique<RemoteDoor>(
        RemoteDoor::Options{board.Dir(), {"kelbra.cnf", "pcb"}, link, {}, true});
    return door;
}

// The caller from the title to a board with a fresh roll: Enter at the title, no help.
void ToTheBoard(RemoteDoor& door) {
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.Dump();
    EXPECT_TRUE(door.Screen().Shows("Version 2.8")) << door.Dump();
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText("Do you need help?  (y/N)")) << door.Dump();
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText("Enter the number to Strike out")) << door.Dump();
    ASSERT_TRUE(door.WaitFor([&] {
        return door.Screen().Row(13).find("Left ") != std::string::npos;
    })) << door.Dump();
}

// One tile of the roll struck (the whole amount when one tile covers it, else the 9), then Q:
// 10 points for the tile, 80 deducted for the eight standing.
void StrikeOneAndQuit(RemoteDoor& door) {
    const TerminalModel& screen = door.Screen();
    std::string leftRow = screen.Row(13);
    int left = std::stoi(leftRow.substr(leftRow.find("Left ") + 5));
    ASSERT_GE(left, 2);
    ASSERT_LE(left, 12);
    int tile = left <= 9 ? left : 9;
    door.Type(std::to_string(tile) + "\r");
    int column = tile == 1 ? 7 : 16 + (tile - 2) * 8;
    ASSERT_TRUE(door.WaitFor([&] { return screen.Cells(2, column, 4) == "░░░░"; })) << door.Dump();
    ASSERT_TRUE(door.WaitForText("Total Points: 10")) << door.Dump();
    door.Type("q\r");
    ASSERT_TRUE(door.WaitForText("Do you want to play again?  (Y/n)")) << door.Dump();
    EXPECT_TRUE(screen.Shows("Points this session:    -70")) << door.Dump();
    door.Type("n\r");
    ASSERT_TRUE(door.WaitForText("Well JOHN you have won a total of -70 points")) << door.Dump();
    ASSERT_TRUE(door.WaitForText("Press (Enter) to continue:")) << door.Dump();
    door.Type("\r");
    ASSERT_TRUE(door.WaitForText("Would you like you see the list of winners (Y/n)"))
        << door.Dump();
}

struct Line {
    CallerLink link;
    const char* method;
};

std::string NameOf(const Line& line) {
    return std::string(LinkName(line.link)) + (line.method == std::string(kUart) ? "Uart" : "Bios");
}

void PrintTo(const Line& line, std::ostream* out) {
    *out << NameOf(line);
}

std::string LineName(const ::testing::TestParamInfo<Line>& info) {
    return NameOf(info.param);
}

struct RemoteVisit : ::testing::TestWithParam<Line> {};

TEST_P(RemoteVisit, AWholeVisitWritesTheFilesBack) {
    RemoteBoard board(NameOf(GetParam()), GetParam().method);
    auto door = StartDoor(board, GetParam().link);
    ASSERT_TRUE(door->Started());
    ToTheBoard(*door);
    // The board as the caller's terminal shows it: the tiles under their columns, the dice.
    const TerminalModel& screen = door->Screen();
    EXPECT_EQ(screen.Cells(3, 7, 5), "│ 1 │") << door->Dump();
    EXPECT_EQ(screen.Cells(3, 72, 4), "│ 9│") << door->Dump();
    EXPECT_EQ(screen.Cells(10, 25, 1), "┌") << door->Dump();
    StrikeOneAndQuit(*door);
    std::size_t asked = door->Received().size();
    door->Type("y\r");
    ASSERT_TRUE(door->WaitForSent("Kelbra Statistics", asked)) << door->Dump();
    ASSERT_TRUE(door->WaitForSent("No Winners yet!!!!", asked)) << door->Dump();
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    std::size_t closing = door->Received().size();
    door->Type("\r");
    ASSERT_TRUE(door->WaitForSent("Thank you for playing", closing)) << door->Dump();
    ASSERT_TRUE(door->WaitForSent("Brought to you by Kelbra Sample Board", closing));
    EXPECT_EQ(door->Exit(), 0) << "status " << door->Status();

    // The caller goes back to the BBS: PCBOARD.SYS as it came, the USERS records in place.
    EXPECT_EQ(board.File("pcb/PCBOARD.SYS"), board.pcbSys);
    std::string users = board.File("pcb/USERS");
    ASSERT_EQ(users.size(), 2u * users::kRecordSize);
    EXPECT_EQ(users.substr(0, users::kRecordSize), board.sysopRecord);
    EXPECT_EQ(users.substr(users::kRecordSize, 8), "JOHN DOE");
    // The game's statistics: the caller's record after the sysop's.
    std::string usr = board.File("kelbra.usr");
    std::size_t at = usr.find("\x08JOHN DOE");
    ASSERT_NE(at, std::string::npos) << "no record for the caller";
    ASSERT_EQ(at % playerrec::kSize, 0u);
    EXPECT_EQ(LE32At(usr, at + playerrec::kGamesPlayed), 1);
    EXPECT_EQ(LE32At(usr, at + playerrec::kPoints), -70);
    EXPECT_EQ(usr[at + playerrec::kPlaysToday], 1);
    EXPECT_NE(board.File("blt99").find("Kelbra Statistics"), std::string::npos);
    EXPECT_EQ(board.File("pcb/CALLER").find("Carrier Lost"), std::string::npos);
}

// A caller who hangs up at the board is a lost carrier on every form: the door ends at once
// with exit code 0, logs the caller off and hands the BBS a blanked PCBOARD.SYS.
TEST_P(RemoteVisit, AHangUpInMidGameIsALostCarrier) {
    RemoteBoard board(std::string("hangup-") + NameOf(GetParam()), GetParam().method);
    auto door = StartDoor(board, GetParam().link);
    ASSERT_TRUE(door->Started());
    ToTheBoard(*door);
    door->HangUp();
    ASSERT_TRUE(door->WaitForExit(15)) << "the door went on after the caller had gone";
    EXPECT_EQ(door->ExitCode(), 0) << "status " << door->Status();

    std::string log = board.File("pcb/CALLER");
    EXPECT_NE(log.find("      Carrier Lost ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Minutes Used: "), std::string::npos) << log;
    EXPECT_NE(log.find("JOHN DOE Off Abnormally"), std::string::npos) << log;
    std::string sys = board.File("pcb/PCBOARD.SYS");
    ASSERT_EQ(sys.size(), static_cast<std::size_t>(pcbsys::kImageSize));
    EXPECT_EQ(sys.substr(pcbsys::kErrorCorrected.offset,
                         pcbsys::kBlankedEnd - pcbsys::kErrorCorrected.offset),
              std::string(pcbsys::kBlankedEnd - pcbsys::kErrorCorrected.offset, ' '))
        << "the caller blanked out";
    std::string caller = board.CallerRecord();
    ASSERT_FALSE(caller.empty());
    EXPECT_EQ(caller.substr(users::kLastTimeOn.offset, users::kLastTimeOn.width),
              board.pcbSys.substr(pcbsys::kLogonTime.offset, pcbsys::kLogonTime.width))
        << "the log-off bookkeeping reached USERS";
}

// The screens that begin with a clear screen, as a caller on an xterm-family terminal sees them
// (the terminal model keeps its rule: erasing the screen leaves the cursor where it was): the
// help, the winners list and the closing screen each start at the top left.
TEST(RemoteScreens, HelpWinnersAndClosingStartAtTheTopLeft) {
    RemoteBoard board("screens", kUart);
    auto door = StartDoor(board, CallerLink::SocketPair);
    ASSERT_TRUE(door->Started());
    const TerminalModel& screen = door->Screen();
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    door->Type("\r");
    ASSERT_TRUE(door->WaitForText("Do you need help?  (y/N)")) << door->Dump();
    door->Type("y\r");
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    EXPECT_EQ(screen.Row(1).find("KELBRA  -  HOW TO PLAY"), 27u) << door->Dump();
    EXPECT_EQ(screen.Row(3).find(" Nine tiles numbered 1 to 9"), 0u) << door->Dump();
    door->Type("\r");
    ASSERT_TRUE(door->WaitForText("Do you want to play (Y/n)")) << door->Dump();
    EXPECT_TRUE(screen.RowHas(10, "Do you want to play (Y/n)")) << door->Dump();
    door->Type("\r");
    ASSERT_TRUE(door->WaitForText("Enter the number to Strike out")) << door->Dump();
    EXPECT_TRUE(screen.RowHas(1, "K E L B R A")) << door->Dump();
    door->Type("q\r");
    ASSERT_TRUE(door->WaitForText("Do you want to play again?  (Y/n)")) << door->Dump();
    door->Type("n\r");
    ASSERT_TRUE(door->WaitForText("Well JOHN you have won a total of")) << door->Dump();
    EXPECT_TRUE(screen.RowHas(10, "Well JOHN you have won a total of")) << door->Dump();
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    door->Type("\r");
    ASSERT_TRUE(door->WaitForText("Would you like you see the list of winners (Y/n)"))
        << door->Dump();
    EXPECT_TRUE(screen.RowHas(5, "Hang on a second !")) << door->Dump();
    door->Type("y\r");
    ASSERT_TRUE(door->WaitForText("No Winners yet!!!!")) << door->Dump();
    EXPECT_EQ(screen.Row(2).find("Date: "), 0u) << door->Dump();
    EXPECT_TRUE(screen.RowHas(4, "Kelbra Statistics")) << door->Dump();
    EXPECT_EQ(screen.Row(6).find("User Name"), 0u) << door->Dump();
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    door->Type("\r");
    ASSERT_TRUE(door->WaitForText("Returning you back to  Kelbra Sample Board")) << door->Dump();
    EXPECT_TRUE(screen.RowHas(1, "Thank you for playing")) << door->Dump();
    EXPECT_TRUE(screen.RowHas(7, "Brought to you by Kelbra Sample Board")) << door->Dump();
    EXPECT_TRUE(screen.RowHas(13, "Closing the Door!")) << door->Dump();
    EXPECT_EQ(door->Exit(), 0) << "status " << door->Status();
}

// A caller who floods the door with input it does not read the answers to, sends the byte the
// driver reserves for a lost carrier (227) and the pause character, and hangs up: the door ends
// within seconds, logs the caller off and hands the BBS a blanked PCBOARD.SYS.
TEST_P(RemoteVisit, AFloodThenAPauseAndAHangUpEndTheDoor) {
    RemoteBoard board(std::string("flood-") + NameOf(GetParam()), GetParam().method);
    auto door = StartDoor(board, GetParam().link);
    ASSERT_TRUE(door->Started());
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    EXPECT_GT(door->Type(std::string(1 << 20, 'x'), 2), 0u);
    door->Type("\xE3", 1);
    door->Type("\x13", 1);
    door->HangUp();
    ASSERT_TRUE(door->WaitForExit(15)) << "the door went on after the caller had gone";
    EXPECT_EQ(door->ExitCode(), 0) << "status " << door->Status();
    std::string log = board.File("pcb/CALLER");
    EXPECT_NE(log.find("JOHN DOE Off Abnormally"), std::string::npos) << log;
    std::string sys = board.File("pcb/PCBOARD.SYS");
    ASSERT_EQ(sys.size(), static_cast<std::size_t>(pcbsys::kImageSize));
    EXPECT_EQ(sys.substr(pcbsys::kFullName.offset, pcbsys::kFullName.width),
              std::string(pcbsys::kFullName.width, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Links, RemoteVisit,
    ::testing::Values(Line{CallerLink::SocketPair, kUart}, Line{CallerLink::Tcp, kUart},
                      Line{CallerLink::Pty, kUart}, Line{CallerLink::Pipes, kUart},
                      Line{CallerLink::SocketPair, kBios}, Line{CallerLink::Pty, kBios}),
    LineName);

// The winners bulletin the caller sees in colour, in the variant for the caller's security level
// (20): a long file shown without More: pauses (the caller's page length is 0), as a display the
// caller may want to stop. Its lines are long, because a display of more than 998 lines without
// a pause stops by itself (the line counter reaches the range of a "No" at More:).
void WriteLongBulletin(const RemoteBoard& board, std::size_t bytes) {
    std::string line;
    while (line.size() < 4000)
        line += "\x1b[0;1;33m" + std::string(60, '=') + "\x1b[0;36m 0123456789";
    line += "\r\n";
    std::string file;
    file.reserve(bytes + line.size());
    while (file.size() < bytes) file += line;
    WriteHostFile(board.Dir() / "02099g", file);
}

// A form, the serial method, and the most bytes that may still reach the caller after the
// Ctrl-K: the driver's batch and the connection's kernel buffers, which hold a few kilobytes on
// a socket; a pseudo-terminal holds up to 64 KiB for a caller who was slow to read.
struct AbortLine {
    CallerLink link;
    const char* method;
    std::size_t mostAfter;
};

std::string AbortLineName(const AbortLine& line) {
    return std::string(LinkName(line.link)) + (line.method == std::string(kUart) ? "Uart" : "Bios");
}

void PrintTo(const AbortLine& line, std::ostream* out) {
    *out << AbortLineName(line);
}

constexpr std::size_t kSocketMostAfter = 24 * 1024;
constexpr std::size_t kTcpMostAfter = 32 * 1024;
constexpr std::size_t kPtyMostAfter = 80 * 1024;

struct RemoteAbort : ::testing::TestWithParam<AbortLine> {};

// The caller's Ctrl-K in the middle of the display stops it: what still arrives is what was
// under way (the driver's ring is emptied; the host connection's buffers are not), then "^K"
// and the prompt after the display. Without it the whole file would follow.
TEST_P(RemoteAbort, CtrlKStopsALongDisplayWithinAFewKilobytes) {
    constexpr std::size_t kDisplay = 2 << 20;
    RemoteBoard board("abort-" + AbortLineName(GetParam()), GetParam().method, 0);
    WriteLongBulletin(board, kDisplay);
    auto door = StartDoor(board, GetParam().link);
    ASSERT_TRUE(door->Started());
    ToTheBoard(*door);
    StrikeOneAndQuit(*door);
    std::size_t asked = door->Received().size();
    door->Type("y\r");
    ASSERT_TRUE(door->WaitFor([&] { return door->Received().size() > asked + 64 * 1024; }))
        << "the display did not start";
    door->Type("\x0b");
    std::size_t atAbort = door->Received().size();
    ASSERT_TRUE(door->WaitForSent("Press (Enter) to continue:", atAbort, 60));
    std::size_t after = door->Received().find("Press (Enter) to continue:", atAbort) - atAbort;
    std::size_t shown = atAbort + after - asked;
    EXPECT_LT(shown, kDisplay / 2) << "the display ran on after the Ctrl-K";
    EXPECT_LE(after, GetParam().mostAfter) << "bytes after the Ctrl-K";
    EXPECT_NE(door->Received().find("^K", atAbort), std::string::npos);
    door->Type("\r");
    EXPECT_EQ(door->Exit(), 0) << "status " << door->Status();
}

INSTANTIATE_TEST_SUITE_P(
    Links, RemoteAbort,
    ::testing::Values(AbortLine{CallerLink::SocketPair, kUart, kSocketMostAfter},
                      AbortLine{CallerLink::Tcp, kUart, kTcpMostAfter},
                      AbortLine{CallerLink::Pty, kUart, kPtyMostAfter},
                      AbortLine{CallerLink::SocketPair, kBios, kSocketMostAfter},
                      AbortLine{CallerLink::Pty, kBios, kPtyMostAfter}),
    [](const ::testing::TestParamInfo<AbortLine>& info) { return AbortLineName(info.param); });

// A display file of ordinary lines, 12,000 of about 160 bytes (a colour, 150 characters, a
// reset), asked for through the translation file at the title's prompt and answered with or
// without " NS" by a caller whose page length is 0: the caller's Ctrl-K after `abortAfter`
// bytes stops it within what the connection holds, however short the lines, in both serial
// methods. (The BIOS method, the sample's, once looked at the caller's bytes only when it read
// a key, so the whole display went out first.)
struct ShortLineAbort {
    AbortLine line;
    const char* answer;
    std::size_t abortAfter;
};

std::string ShortLineAbortName(const ShortLineAbort& c) {
    return AbortLineName(c.line) +
           (std::string(c.answer).find("NS") != std::string::npos ? "NonStop" : "PageLength0") +
           std::to_string(c.abortAfter / 1024) + "K";
}

void PrintTo(const ShortLineAbort& c, std::ostream* out) {
    *out << ShortLineAbortName(c);
}

struct RemoteShortLineAbort : ::testing::TestWithParam<ShortLineAbort> {};

TEST_P(RemoteShortLineAbort, CtrlKStopsADisplayOfOrdinaryLines) {
    const ShortLineAbort& c = GetParam();
    RemoteBoard board("shortabort-" + ShortLineAbortName(c), c.line.method, 0);
    std::string line = "\x1b[0;1;36m";
    for (int i = 0; i < 150; ++i) line += static_cast<char>('A' + i % 26);
    line += "\x1b[0m\r\n";
    std::string file;
    file.reserve(12000 * line.size());
    for (int i = 0; i < 12000; ++i) file += line;
    WriteHostFile(board.Dir() / "BIG", file);
    WriteHostFile(board.Dir() / "ZELXMORE", "0 BIG DISP-BIG\r\n");
    std::string fsec = board.File("pcb/FSEC");
    fsec.insert(fsec.find(",*.*,110,"), ",BIG,0,FREE\n");
    WriteHostFile(board.Dir() / "pcb/FSEC", fsec);
    auto door = StartDoor(board, c.line.link);
    ASSERT_TRUE(door->Started());
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    std::size_t asked = door->Received().size();
    door->Type(std::string(c.answer) + "\r");
    ASSERT_TRUE(door->WaitFor([&] { return door->Received().size() > asked + c.abortAfter; }))
        << "the display did not start";
    door->Type("\x0b");
    std::size_t atAbort = door->Received().size();
    ASSERT_TRUE(door->WaitForSent("Do you need help?", atAbort, 60));
    std::size_t cut = door->Received().find("^K", atAbort);
    ASSERT_NE(cut, std::string::npos);
    EXPECT_LE(cut - atAbort, c.line.mostAfter) << "bytes after the Ctrl-K";
    EXPECT_EQ(door->Received().find(line, cut), std::string::npos) << "the display ran on";
    door->Type("\r");
    ASSERT_TRUE(door->WaitForText("Enter the number to Strike out")) << door->Dump();
    door->HangUp();
    EXPECT_EQ(door->Exit(), 0) << "status " << door->Status();
}

constexpr AbortLine kSocketUart{CallerLink::SocketPair, kUart, kSocketMostAfter};
constexpr AbortLine kSocketBios{CallerLink::SocketPair, kBios, kSocketMostAfter};
constexpr AbortLine kTcpBios{CallerLink::Tcp, kBios, kTcpMostAfter};
constexpr AbortLine kPtyUart{CallerLink::Pty, kUart, kPtyMostAfter};
constexpr AbortLine kPtyBios{CallerLink::Pty, kBios, kPtyMostAfter};

INSTANTIATE_TEST_SUITE_P(Links, RemoteShortLineAbort,
                         ::testing::Values(ShortLineAbort{kSocketBios, "BIG NS", 12 * 1024},
                                           ShortLineAbort{kSocketBios, "BIG", 70 * 1024},
                                           ShortLineAbort{kSocketBios, "BIG NS", 300 * 1024},
                                           ShortLineAbort{kSocketBios, "BIG", 1024 * 1024},
                                           ShortLineAbort{kTcpBios, "BIG", 70 * 1024},
                                           ShortLineAbort{kPtyBios, "BIG NS", 300 * 1024},
                                           ShortLineAbort{kSocketUart, "BIG", 12 * 1024},
                                           ShortLineAbort{kPtyUart, "BIG NS", 1024 * 1024}),
                         [](const ::testing::TestParamInfo<ShortLineAbort>& info) {
                             return ShortLineAbortName(info.param);
                         });

struct RemoteWait : ::testing::TestWithParam<CallerLink> {};

// At a prompt, with the caller connected and quiet, the door sleeps until input arrives or its
// once-a-second check is due: a few wake-ups in three seconds, where a door polling its line
// every 50 ms would wake some sixty times.
TEST_P(RemoteWait, WakesOnlyForItsOnceASecondChecks) {
    RemoteBoard board(std::string("wait-") + LinkName(GetParam()), kUart);
    auto door = StartDoor(board, GetParam());
    ASSERT_TRUE(door->Started());
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    door->ReadFor(1);  // the door settles at the prompt
    long before = VoluntarySwitches(door->Pid());
    ASSERT_GE(before, 0);
    door->ReadFor(3);
    long woke = VoluntarySwitches(door->Pid()) - before;
    EXPECT_LT(woke, 15) << "voluntary context switches in 3 s";
    EXPECT_GT(woke, 0) << "the once-a-second checks still run";
    door->HangUp();
    EXPECT_TRUE(door->WaitForExit(15));
}


// After the caller hangs up the door waits out the carrier's grace and its hang-up (about two
// seconds) asleep: a TCP peer that has closed stays readable, and a door that kept watching it
// would spend those seconds polling it at full speed.
TEST_P(RemoteWait, WaitsOutAHangUpWithoutCpu) {
    RemoteBoard board(std::string("gone-") + LinkName(GetParam()), kUart);
    auto door = StartDoor(board, GetParam());
    ASSERT_TRUE(door->Started());
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    door->WaitFor([] { return false; }, 1);  // the door settles at the prompt
    double before = CpuSeconds(door->Pid());
    ASSERT_GE(before, 0);
    door->HangUp();
    door->WaitFor([] { return false; }, 1);
    double after = CpuSeconds(door->Pid());
    ASSERT_GE(after, 0) << "the door is still waiting";
    EXPECT_LT(after - before, 0.3) << "CPU seconds in the second after the hang-up";
    EXPECT_TRUE(door->WaitForExit(15));
    EXPECT_EQ(door->ExitCode(), 0) << "status " << door->Status();
}

INSTANTIATE_TEST_SUITE_P(Links, RemoteWait,
                         ::testing::Values(CallerLink::SocketPair, CallerLink::Tcp,
                                           CallerLink::Pty),
                         [](const ::testing::TestParamInfo<CallerLink>& info) {
                             return std::string(LinkName(info.param));
                         });

}  // namespace

}  // namespace kelbra
