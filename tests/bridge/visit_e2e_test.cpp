// The real bridge and the real door on a copy of the sample board, as a BBS runs them: the
// caller is one end of a socket pair, the bridge inherits the other (as DOOR32.SYS's socket
// handle, or as standard input and output for DOOR.SYS), and the test plays the caller. Like
// the door's own end-to-end tests these run on the wall clock, so every wait has a deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/bridge_call.h"
#include "harness/host_files.h"
#include "harness/pty_door.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCallerHandle = 9;  // the socket handle DOOR32.SYS names

std::string Door32(int comm, int handle, const std::string& level = "30",
                   const std::string& user = "7") {
    return std::to_string(comm) + "\r\n" + std::to_string(handle) +
           "\r\n38400\r\nA Test BBS 1.0\r\n" + user + "\r\nAnn Example\r\nAnnie\r\n" + level +
           "\r\n45\r\n1\r\n2\r\n";
}

std::vector<std::string> Door32Args() {
    return {"door32.sys", "--template", "bridge/PCBOARD.DAT.template", "--", KELBRA_BINARY,
            "kelbra.cnf", "node2"};
}

}  // namespace

// Two calls of one BBS user over a DOOR32.SYS socket handle. The first ends with the caller
// hanging up at the board, so the door's forced log-off counts the minutes of the day into the
// USERS record; the second finds that record again and plays a whole visit.
TEST(BridgeVisit, SocketHandleTwoCallsOfOneUser) {
    SampleCopy sample("bridge-visits");
    const fs::path& dir = sample.dir;
    // Comm type 1: the handle is passed to the door as it is (no telnet on this line).
    WriteHostFile(dir / "door32.sys", Door32(1, kCallerHandle));

    int minutesToday = 0;
    {
        BridgeCall call(dir, Door32Args(), BridgeLink::Handle, kCallerHandle);
        ASSERT_GT(call.pid, 0);
        ASSERT_TRUE(call.WaitForText("Press (Enter) to continue:")) << call.Plain();
        call.Type("\r");
        ASSERT_TRUE(call.WaitForText("Do you need help?")) << call.Plain();
        call.Type("\r");
        ASSERT_TRUE(call.WaitForText("Enter the number to Strike out")) << call.Plain();
        call.HangUp();
        EXPECT_EQ(call.Exit(), 0) << HostFileBytes(dir / "bridge.err");
        std::string users = HostFileBytes(dir / "node2/USERS");
        ASSERT_EQ(users.size(), 400u);
        EXPECT_EQ(users.substr(0, 25), "ANN EXAMPLE              ");
        minutesToday = LE16At(users, 183);
        EXPECT_GE(minutesToday, 1);
        // The door blanked PCBOARD.SYS for the BBS: the caller is gone.
        EXPECT_EQ(HostFileBytes(dir / "node2/PCBOARD.SYS").substr(84, 25), std::string(25, ' '));
        EXPECT_NE(HostFileBytes(dir / "bridge.log")
                      .find("node 2 user 7 ANN EXAMPLE (DOOR32.SYS): door "
                            "exit 0"),
                  std::string::npos)
            << HostFileBytes(dir / "bridge.log");
        EXPECT_NE(HostFileBytes(dir / "bridge.log").find("caller gone"), std::string::npos);
    }
    {
        BridgeCall call(dir, Door32Args(), BridgeLink::Handle, kCallerHandle);
        ASSERT_GT(call.pid, 0);
        ASSERT_TRUE(call.WaitForText("Press (Enter) to continue:")) << call.Plain();
        // The record the door starts on is the one the first call left.
        std::string users = HostFileBytes(dir / "node2/USERS");
        ASSERT_EQ(users.size(), 400u);
        EXPECT_EQ(LE16At(users, 183), minutesToday);
        EXPECT_EQ(static_cast<unsigned char>(users[107]), 30);
        call.seen = 0;
        PlayVisit(call, "ANN");
        EXPECT_EQ(call.Exit(), 0) << HostFileBytes(dir / "bridge.err");
        // A normal end: the caller stays logged in for the BBS, with the minutes the door left.
        std::string sys = HostFileBytes(dir / "node2/PCBOARD.SYS");
        EXPECT_EQ(sys.substr(84, 25), "ANN EXAMPLE              ");
        EXPECT_LE(LE16At(sys, 109), 45);
    }
    // The game kept the player by the name the bridge gave.
    EXPECT_NE(HostFileBytes(dir / "kelbra.usr")
                  .find("\x0b"
                        "ANN EXAMPLE"),
              std::string::npos);
}

// SIGTERM to the bridge (a BBS ending the node) reaches the door, which ends the session in
// order; the bridge returns the door's code.
TEST(BridgeVisit, TerminationIsPassedOn) {
    SampleCopy sample("bridge-term");
    const fs::path& dir = sample.dir;
    WriteHostFile(dir / "door32.sys", Door32(1, kCallerHandle));
    BridgeCall call(dir, Door32Args(), BridgeLink::Handle, kCallerHandle);
    ASSERT_GT(call.pid, 0);
    ASSERT_TRUE(call.WaitForText("Press (Enter) to continue:")) << call.Plain();
    kill(call.pid, SIGTERM);
    EXPECT_EQ(call.Exit(), 0) << HostFileBytes(dir / "bridge.err");
    EXPECT_EQ(HostFileBytes(dir / "node2/PCBOARD.SYS").substr(84, 25), std::string(25, ' '));
}

// DOOR.SYS with the caller on standard input and output: the time left goes back into
// DOOR.SYS, and the password is found nowhere but on its own line.
TEST(BridgeVisit, DoorSysOnStandardInputAndOutput) {
    SampleCopy sample("bridge-doorsys");
    const fs::path& dir = sample.dir;
    std::string doorSys;
    for (int line = 1; line <= 52; ++line) {
        std::string v = "0";
        if (line == 1) v = "COM1:";
        if (line == 4) v = "3";
        if (line == 10) v = "Bob $Sample$";
        if (line == 14) v = "HUNTER2SECRET";
        if (line == 15) v = "40";
        if (line == 18) v = "3600";
        if (line == 19) v = "60";
        if (line == 20) v = "GR";
        if (line == 26) v = "9";
        doorSys += v + "\n";
    }
    WriteHostFile(dir / "DOOR.SYS", doorSys);
    BridgeCall call(dir,
                    {"DOOR.SYS", "--template", "bridge/PCBOARD.DAT.template", "--", KELBRA_BINARY,
                     "kelbra.cnf", "node3"},
                    BridgeLink::StdioSocket);
    ASSERT_GT(call.pid, 0);
    ASSERT_TRUE(call.WaitForText("Press (Enter) to continue:")) << call.Plain();
    call.HangUp();
    EXPECT_EQ(call.Exit(), 0) << HostFileBytes(dir / "bridge.err");

    std::string back = HostFileBytes(dir / "DOOR.SYS");
    std::size_t line14 = 0;
    for (int i = 0; i < 13; ++i) line14 = doorSys.find('\n', line14) + 1;
    std::size_t line15 = doorSys.find('\n', line14) + 1;
    EXPECT_EQ(back.substr(0, line15), doorSys.substr(0, line15));
    std::vector<std::string> lines;
    std::istringstream in(back);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[14], "40");
    int minutes = std::stoi(lines[18]);
    EXPECT_GE(minutes, 59);
    EXPECT_LE(minutes, 60);
    EXPECT_EQ(lines[17], std::to_string(minutes * 60));

    EXPECT_EQ(HostFileBytes(dir / "node3/USERS").substr(0, 25), "BOB _SAMPLE_             ");
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename() == "DOOR.SYS") continue;
        EXPECT_EQ(HostFileBytes(e.path()).find("HUNTER2"), std::string::npos) << e.path();
    }
}

// Drop files the bridge cannot use: exit code 99, the reason on standard error, and no door.
TEST(BridgeVisit, RefusedDropFilesStartNoDoor) {
    struct Case {
        std::string door32;
        const char* reason;
    };
    const Case cases[] = {
        {Door32(2, 200), "descriptor 200 is not open in this process"},
        {Door32(1, kCallerHandle, "99999"), "line 8 (security level): \"99999\""},
        {Door32(1, kCallerHandle).substr(0, 20), "DOOR32.SYS ends after line"},
    };
    for (const Case& c : cases) {
        SampleCopy sample("bridge-refused");
        const fs::path& dir = sample.dir;
        WriteHostFile(dir / "door32.sys", c.door32);
        BridgeCall call(dir, Door32Args(), BridgeLink::Handle, kCallerHandle);
        ASSERT_GT(call.pid, 0);
        EXPECT_EQ(call.Exit(), 99);
        std::string err = HostFileBytes(dir / "bridge.err");
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("the door was not started"), std::string::npos) << err;
        EXPECT_NE(HostFileBytes(dir / "bridge.log").find(c.reason), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "node2" / "PCBOARD.SYS"));
        EXPECT_TRUE(call.raw.empty());
    }
}
