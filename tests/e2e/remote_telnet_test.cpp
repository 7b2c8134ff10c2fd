// A remote test session on the real program, set up as scripts/remote sets it up: a copy of the
// sample board readied by kelbra_remote_board (the sample caller's PCBOARD.SYS, COM1 on line 52
// of PCBOARD.DAT), the door started with KELBRA_COM1=listen: on a free port and its sysop's
// screen in a pseudo-terminal. A telnet client of the test's own, on the telnet library's client
// side, connects and plays a game as a caller at a code page 437 terminal would.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/pcboard.h"
#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/pty_door.h"
#include "harness/telnet_client.h"
#include "harness/terminal_model.h"
#include "platform/utf8line.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// Runs kelbra_remote_board on a PCBoard directory; its exit code.
int ReadyBoard(const fs::path& pcb, const std::vector<std::string>& extra = {}) {
    std::string tool = KELBRA_REMOTE_BOARD;
    std::vector<std::string> args = {tool, pcb.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port nobody listens on now, of the system's choosing.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
    close(fd);
    return ntohs(a.sin_port);
}

int TryConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

// The caller: a telnet client in character mode that tells its size and type, at a terminal that
// shows code page 437 (its screen is a terminal model fed the glyphs of the bytes received).
struct TelnetCaller : TelnetClient {
    TerminalModel screen{25, 80};
    Utf8Encoder glyphs;

    explicit TelnetCaller(int socket) : TelnetClient(socket, 80, 25, "ANSI") {
        onData = [this](std::string_view piece) {
            std::vector<uint8_t> utf8(piece.size() * kUtf8MostPerByte);
            int n = Utf8Encode(glyphs, reinterpret_cast<const uint8_t*>(piece.data()),
                               static_cast<int>(piece.size()), utf8.data());
            screen.Feed(std::string_view(reinterpret_cast<const char*>(utf8.data()),
                                         static_cast<std::size_t>(n)));
        };
    }
};

// Waits (reading the sysop's screen meanwhile, so that the door is never held by it) until the
// caller's screen shows `text`.
bool CallerSees(PtyDoor& door, TelnetCaller& caller, std::string_view text) {
    return door.WaitFor([&] {
        caller.Take();
        return caller.screen.Shows(text);
    });
}

}  // namespace

// The readied board differs from the sample only in the files a remote session needs. Its
// caller has a USERS record of its own, after the sysop's, which stays as it was.
TEST(RemoteBoard, TheSampleCallersFilesAreWhatTheMakersProduce) {
    SampleCopy sample("remote-files");
    fs::path pcb = sample.dir / "pcb";
    ASSERT_EQ(ReadyBoard(pcb, {"21:07"}), 0);
    std::string sys = HostFileBytes(pcb / "PCBOARD.SYS");
    EXPECT_EQ(sys, MakePcbSys(SampleCaller(21 * 60 + 7)));
    EXPECT_EQ(HostFileBytes(pcb / "PCBOARD.DAT"), MakePcbDat("pcb/", {{52, "COM1"}}));
    std::string sampleUsers = HostFileBytes(fs::path(KELBRA_SOURCE_DIR) / "sample/pcb/USERS");
    std::string usersFile = HostFileBytes(pcb / "USERS");
    ASSERT_EQ(usersFile.size(), 2u * users::kRecordSize);
    EXPECT_EQ(usersFile.substr(0, users::kRecordSize), sampleUsers) << "the sysop's record";
    EXPECT_EQ(usersFile.substr(users::kRecordSize), MakeUserRecord(SampleCallerUser()));

    ASSERT_EQ(sys.size(), pcbsys::kImageSize);
    const auto* image = reinterpret_cast<const uint8_t*>(sys.data());
    const auto* sysop = reinterpret_cast<const uint8_t*>(usersFile.data());
    const auto* caller = sysop + users::kRecordSize;
    EXPECT_EQ(GetInt16(image, pcbsys::kUserRecord), 2);
    EXPECT_EQ(TrimmedText(image, pcbsys::kFullName), TrimmedText(caller, users::kFullName));
    EXPECT_NE(TrimmedText(image, pcbsys::kFullName), TrimmedText(sysop, users::kFullName));
    EXPECT_EQ(FieldText(image, pcbsys::kLogonTime), "21:07");
    EXPECT_EQ(GetInt16(image, pcbsys::kLogonMinute), 21 * 60 + 7);
    EXPECT_EQ(GetByte(image, pcbsys::kGraphics), 'Y');

    // Readied twice (scripts/remote on a copy already used), the caller keeps record 2.
    ASSERT_EQ(ReadyBoard(pcb, {"21:08"}), 0);
    EXPECT_EQ(HostFileBytes(pcb / "USERS").size(), 2u * users::kRecordSize);

    EXPECT_NE(ReadyBoard(pcb, {"25:00"}), 0) << "not a time of day";
}

TEST(RemoteTelnet, ACallerPlaysAGameOverTelnet) {
    SampleCopy sample("remote");
    const fs::path& dir = sample.dir;
    ASSERT_EQ(ReadyBoard(dir / "pcb"), 0);
    int port = FreePort();
    PtyDoor door({dir,
                  {"kelbra.cnf", "pcb"},
                  25,
                  80,
                  {{"KELBRA_COM1", "listen:127.0.0.1:" + std::to_string(port)}}});
    ASSERT_TRUE(door.Started());
    int fd = -1;
    ASSERT_TRUE(door.WaitFor([&] { return (fd = TryConnect(port)) >= 0; })) << door.Dump();
    TelnetCaller caller(fd);
    const TerminalModel& screen = caller.screen;

    ASSERT_TRUE(CallerSees(door, caller, "Press (Enter) to continue:")) << screen.Text();
    EXPECT_EQ(caller.doorWill, (std::vector<int>{TELNET_TELOPT_ECHO, TELNET_TELOPT_SGA}));
    caller.Type("\r\n");
    ASSERT_TRUE(CallerSees(door, caller, "Do you need help?  (y/N)")) << screen.Text();
    caller.Type("\r\n");

    // The board in code page 437, the tiles under their columns, and a roll.
    ASSERT_TRUE(CallerSees(door, caller, "Enter the number to Strike out")) << screen.Text();
    ASSERT_TRUE(door.WaitFor([&] {
        caller.Take();
        return screen.Row(13).find("Left ") != std::string::npos;
    }));
    EXPECT_EQ(screen.Cells(3, 7, 5), "│ 1 │") << screen.Text();
    EXPECT_EQ(screen.Cells(3, 72, 4), "│ 9│") << screen.Text();
    std::string leftRow = screen.Row(13);
    int left = std::stoi(leftRow.substr(leftRow.find("Left ") + 5));
    ASSERT_GE(left, 2);
    ASSERT_LE(left, 12);

    int tile = left <= 9 ? left : 9;
    caller.Type(std::to_string(tile) + "\r\n");
    int column = tile == 1 ? 7 : 16 + (tile - 2) * 8;
    ASSERT_TRUE(door.WaitFor([&] {
        caller.Take();
        return screen.Cells(2, column, 4) == "░░░░";
    })) << screen.Text();
    ASSERT_TRUE(CallerSees(door, caller, "Total Points: 10")) << screen.Text();
    // The sysop's screen is drawn at the door's idle points, a moment after the caller's bytes.
    EXPECT_TRUE(door.WaitForText("Total Points: 10")) << "the sysop's screen shows the session";
    caller.Type("q\r\n");

    ASSERT_TRUE(CallerSees(door, caller, "Do you want to play again?  (Y/n)")) << screen.Text();
    caller.Type("n\r\n");
    ASSERT_TRUE(CallerSees(door, caller, "Well TEST you have won a total of -70 points"))
        << screen.Text();
    ASSERT_TRUE(CallerSees(door, caller, "Press (Enter) to continue:")) << screen.Text();
    caller.Type("\r\n");
    ASSERT_TRUE(CallerSees(door, caller, "Would you like you see the list of winners (Y/n)"))
        << screen.Text();
    caller.Type("n\r\n");
    // The closing screen goes by quickly: it is looked for in what the caller received.
    ASSERT_TRUE(door.WaitFor([&] {
        caller.Take();
        return caller.data.find("Brought to you by Kelbra Sample Board") != std::string::npos;
    })) << screen.Text();
    EXPECT_NE(caller.data.find("Thank you for playing"), std::string::npos);
    EXPECT_EQ(door.Exit(), 0) << door.Dump();
    EXPECT_TRUE(door.WaitFor([&] {
        caller.Take();
        return caller.closed;
    })) << "the door hangs the caller up at the end";

    std::string usr = HostFileBytes(dir / "kelbra.usr");
    // The sysop's record comes first in a new statistics file; the caller's is the next.
    ASSERT_EQ(usr.size(), 96u);
    EXPECT_EQ(usr.substr(0, 6), "\x05SYSOP");
    EXPECT_EQ(usr.substr(48, 12), "\x0bTEST CALLER");
}

}  // namespace kelbra
