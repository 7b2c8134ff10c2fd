// The real bridge and the real door on a copy of the sample board, as a BBS runs them: the
// caller is one end of a socket pair, the bridge inherits the other (as DOOR32.SYS's socket
// handle, or as standard input and output for DOOR.SYS), and the test plays the caller. Like
// the door's own end-to-end tests these run on the wall clock, so every wait has a deadline.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge_call.h"
#include "harness/host_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

constexpr int kCallerHandle = 9;  // the socket handle DOOR32.SYS names

std::string Door32(int comm, int handle, const std::string& level = "30",
                   const std::string& user = "7") {
    return std::to_string(comm) + "\r\n" + std::to_string(handle) +
           "\r\n38400\r\nA Test BBS 1.0\r\n" + user + "\r\nAnn Example\r\nAnnie\r\n" + level +
           "\r\n45\r\n1\r\n2\r\n";
}

// A 52-line DOOR.SYS whose lines read "0" but for those given (line number, text).
std::string DoorSysWith(std::initializer_list<std::pair<int, const char*>> given) {
    std::vector<std::string> lines(52, "0");
    for (const auto& [line, text] : given) lines[line - 1] = text;
    std::string file;
    for (const std::string& line : lines) file += line + "\n";
    return file;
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
    const std::string doorSys = DoorSysWith({{1, "COM1:"},
                                             {4, "3"},
                                             {10, "Bob $Sample$"},
                                             {14, "HUNTER2SECRET"},
                                             {15, "40"},
                                             {18, "3600"},
                                             {19, "60"},
                                             {20, "GR"},
                                             {26, "9"}});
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
    // (A file refused for a later line, its handle usable, is told to the caller: below.)
    const Case cases[] = {
        {Door32(2, 200), "descriptor 200 is not open in this process"},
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

namespace {

// What a caller reached on its own connection (a BBS's port the door connects to) receives
// until `text` has come or the deadline has passed.
bool ReadUntil(int fd, const std::string& text, std::string& got, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (got.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return got.find(text) != std::string::npos;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// A loopback port waiting for the door, as a BBS that cannot hand over a socket offers one.
struct BbsPort {
    int listener = -1;
    int port = 0;
    BbsPort() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~BbsPort() { close(listener); }
    std::string Binding() const { return "tcp:127.0.0.1:" + std::to_string(port); }
    // The door's connection, within the deadline; -1 when none came.
    int Accept(int seconds = 20) const {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) != 1) return -1;
        return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

std::vector<std::string> Door32ArgsWith(std::vector<std::string> options) {
    std::vector<std::string> args = {"door32.sys", "--template", "bridge/PCBOARD.DAT.template"};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* w : {"--", KELBRA_BINARY, "kelbra.cnf", "node2"}) args.push_back(w);
    return args;
}

std::vector<std::string> DoorSysLinesOf(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(file);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

}  // namespace

namespace {

// The end of a call by an end request at the title prompt: the session ended in order, as for a
// caller the BBS takes away: exit 0, PCBOARD.SYS blanked, the USERS record written, the log-off
// lines in the caller log.
void ExpectEndedInOrder(BridgeCall& call, const fs::path& dir, const char* what) {
    EXPECT_EQ(call.Exit(), 0) << what << ": " << HostFileBytes(dir / "bridge.err");
    EXPECT_EQ(HostFileBytes(dir / "node2/PCBOARD.SYS").substr(84, 25), std::string(25, ' '))
        << what;
    EXPECT_EQ(HostFileBytes(dir / "node2/USERS").size(), 400u) << what;
    std::string log = HostFileBytes(dir / "pcb/CALLER2");
    EXPECT_NE(log.find("Minutes Used"), std::string::npos) << what << ": " << log;
    EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << what << ": " << log;
}

}  // namespace

// An end request that reaches the bridge twice (a BBS that repeats it, or SIGTERM and then the
// hang-up's SIGHUP) is passed on once: the door ends the session in order and the bridge returns
// its code.
TEST(BridgeVisit, AnEndRequestIsPassedOnOnce) {
    struct Case {
        const char* what;
        int first;
        int second;
        int gapMilliseconds;
    };
    const Case cases[] = {
        {"TERM, TERM at once", SIGTERM, SIGTERM, 0},
        {"TERM, HUP 100 ms later", SIGTERM, SIGHUP, 100},
        {"TERM, TERM 400 ms later", SIGTERM, SIGTERM, 400},
        {"HUP, HUP 900 ms later", SIGHUP, SIGHUP, 900},
    };
    for (const Case& c : cases) {
        SampleCopy sample("bridge-signals");
        const fs::path& dir = sample.dir;
        WriteHostFile(dir / "door32.sys", Door32(1, kCallerHandle));
        BridgeCall call(dir, Door32Args(), BridgeLink::Handle, kCallerHandle);
        ASSERT_GT(call.pid, 0);
        ASSERT_TRUE(call.WaitForText("Press (Enter) to continue:")) << call.Plain();
        kill(call.pid, c.first);
        if (c.gapMilliseconds > 0) poll(nullptr, 0, c.gapMilliseconds);
        kill(call.pid, c.second);
        ExpectEndedInOrder(call, dir, c.what);
    }
}

// A SIGTERM to the process group of the bridge and the door (a BBS that ends a node so) reaches
// both; the bridge passes it on once more, and the door, which absorbs a repeated end request
// while it ends the session, still ends it in order, every time.
TEST(BridgeVisit, AnEndRequestToTheProcessGroupEndsTheSessionInOrder) {
    for (int run = 0; run < 5; ++run) {
        SampleCopy sample("bridge-group");
        const fs::path& dir = sample.dir;
        WriteHostFile(dir / "door32.sys", Door32(1, kCallerHandle));
        BridgeCall call(dir, Door32Args(), BridgeLink::Handle, kCallerHandle);
        ASSERT_GT(call.pid, 0);
        ASSERT_TRUE(call.WaitForText("Press (Enter) to continue:")) << call.Plain();
        call.SignalGroup(SIGTERM);
        ExpectEndedInOrder(call, dir, ("run " + std::to_string(run)).c_str());
    }
}

// A BBS that cannot hand over a socket writes handle -1 and waits for its door on a port: with
// --com the handle is not looked at; without it the refusal says to use --com.
TEST(BridgeVisit, HandleMinusOneWithTheBbsPortNamedByCom) {
    SampleCopy sample("bridge-port");
    const fs::path& dir = sample.dir;
    WriteHostFile(dir / "door32.sys", Door32(2, -1));
    {
        BbsPort bbs;
        ASSERT_GT(bbs.port, 0);
        BridgeCall call(dir, Door32ArgsWith({"--com", bbs.Binding()}), BridgeLink::Handle,
                        kCallerHandle);
        ASSERT_GT(call.pid, 0);
        int caller = bbs.Accept();
        ASSERT_GE(caller, 0) << HostFileBytes(dir / "bridge.err");
        std::string got;
        EXPECT_TRUE(ReadUntil(caller, "Press (Enter) to continue:", got)) << got;
        close(caller);
        EXPECT_EQ(call.Exit(), 0) << HostFileBytes(dir / "bridge.err");
    }
    BridgeCall call(dir, Door32Args(), BridgeLink::Handle, kCallerHandle);
    EXPECT_EQ(call.Exit(), 99);
    std::string err = HostFileBytes(dir / "bridge.err");
    EXPECT_NE(err.find("line 2 (comm handle): \"-1\" is no descriptor number"), std::string::npos)
        << err;
    EXPECT_NE(err.find("--com"), std::string::npos) << err;
}

// A refusal's line reaches the caller too, on the connection the call would have had, and the
// bridge waits for the caller to read it (a key goes on).
TEST(BridgeVisit, ARefusalIsToldToTheCaller) {
    SampleCopy sample("bridge-tell");
    const fs::path& dir = sample.dir;
    {
        // Standard input and output: a DOOR.SYS whose name is empty.
        std::string doorSys;
        for (int line = 1; line <= 26; ++line)
            doorSys += std::string(line == 1 ? "COM1:" : line == 10 ? "" : "3") + "\n";
        WriteHostFile(dir / "DOOR.SYS", doorSys);
        BridgeCall call(dir,
                        {"DOOR.SYS", "--template", "bridge/PCBOARD.DAT.template", "--",
                         KELBRA_BINARY, "kelbra.cnf", "node3"},
                        BridgeLink::StdioSocket);
        ASSERT_TRUE(call.WaitForText("the user's name is empty; the door was not started"))
            << call.raw;
        call.Type("\r");
        EXPECT_EQ(call.Exit(5), 99);
    }
    {
        // The handle DOOR32.SYS gives, in a file refused for a later line (a level out of range):
        // the handle was read and is usable, so the refusal reaches the caller there.
        WriteHostFile(dir / "door32.sys", Door32(1, kCallerHandle, "99999"));
        BridgeCall call(dir, Door32Args(), BridgeLink::Handle, kCallerHandle);
        ASSERT_TRUE(call.WaitForText("line 8 (security level): \"99999\"")) << call.raw;
        call.Type("\r");
        EXPECT_EQ(call.Exit(5), 99);
        EXPECT_NE(HostFileBytes(dir / "bridge.err").find("line 8 (security level)"),
                  std::string::npos);
        EXPECT_NE(HostFileBytes(dir / "bridge.log").find("line 8 (security level)"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "node2" / "PCBOARD.SYS"));
    }
    {
        // The BBS's port, named by --com: a drop file with a level out of range.
        WriteHostFile(dir / "door32.sys", Door32(2, -1, "99999"));
        BbsPort bbs;
        BridgeCall call(dir, Door32ArgsWith({"--com", bbs.Binding()}), BridgeLink::Handle,
                        kCallerHandle);
        int caller = bbs.Accept();
        ASSERT_GE(caller, 0);
        std::string got;
        EXPECT_TRUE(ReadUntil(caller, "line 8 (security level)", got)) << got;
        close(caller);
        EXPECT_EQ(call.Exit(5), 99);
    }
}

// A FIFO named as the drop file is refused at once with the line a directory gets.
TEST(BridgeVisit, ADropFileThatIsNoRegularFileIsRefusedAtOnce) {
    SampleCopy sample("bridge-fifo");
    const fs::path& dir = sample.dir;
    ASSERT_EQ(mkfifo((dir / "door32.sys").c_str(), 0600), 0);
    fs::create_directory(dir / "dir.sys");
    for (const char* name : {"door32.sys", "dir.sys"}) {
        std::vector<std::string> args = Door32Args();
        args[0] = name;
        BridgeCall call(dir, args, BridgeLink::Handle, kCallerHandle);
        EXPECT_EQ(call.Exit(5), 99) << name;
        EXPECT_EQ(HostFileBytes(dir / "bridge.err"),
                  std::string("kelbra-bridge: can't read ") + name +
                      ": not a regular file; the door was not started\n");
    }
}

// A caller the door ends for time has no minutes left, and the minutes used written to the log
// are the door's own (its caller log's "Minutes Used").
TEST(BridgeVisit, ACallerEndedForTimeHasNoneLeft) {
    SampleCopy sample("bridge-time");
    const fs::path& dir = sample.dir;
    WriteHostFile(
        dir / "DOOR.SYS",
        DoorSysWith(
            {{1, "COM1:"}, {4, "3"}, {10, "Cal Timer"}, {15, "40"}, {20, "GR"}, {26, "4"}}));
    BridgeCall call(dir,
                    {"DOOR.SYS", "--template", "bridge/PCBOARD.DAT.template", "--", KELBRA_BINARY,
                     "kelbra.cnf", "node3"},
                    BridgeLink::StdioSocket);
    EXPECT_EQ(call.Exit(), 0) << HostFileBytes(dir / "bridge.err");
    std::string callerLog = HostFileBytes(dir / "pcb/CALLER3");
    ASSERT_NE(callerLog.find("Time Limit Exceeded!"), std::string::npos) << callerLog;
    std::string log = HostFileBytes(dir / "bridge.log");
    EXPECT_NE(log.find("ended at the time limit"), std::string::npos) << log;
    EXPECT_EQ(log.find("caller gone"), std::string::npos) << log;
    std::size_t at = callerLog.find("Minutes Used: ");
    ASSERT_NE(at, std::string::npos) << callerLog;
    int used = std::stoi(callerLog.substr(at + 14));
    EXPECT_NE(
        HostFileBytes(dir / "bridge.log").find(std::to_string(used) + " min used, 0 min left"),
        std::string::npos)
        << HostFileBytes(dir / "bridge.log");
    std::vector<std::string> lines = DoorSysLinesOf(HostFileBytes(dir / "DOOR.SYS"));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[17], "0");
    EXPECT_EQ(lines[18], "0");
}

// Players are kept by name: a BBS user whose name (or chosen alias) is another user's plays under
// a name made unique, with or without --alias, and the log says so.
TEST(BridgeVisit, ANameAnotherUserHoldsIsMadeUnique) {
    SampleCopy sample("bridge-names");
    const fs::path& dir = sample.dir;
    auto call = [&](const std::string& user, const std::string& alias, bool useAlias) {
        WriteHostFile(dir / "door32.sys", "1\n" + std::to_string(kCallerHandle) +
                                              "\n38400\nA BBS\n" + user + "\nAnn Example\n" +
                                              alias + "\n30\n45\n1\n2\n");
        std::vector<std::string> args = {"door32.sys", "--template", "bridge/PCBOARD.DAT.template"};
        if (useAlias) args.push_back("--alias");
        for (const char* w : {"--", "/bin/true", "kelbra.cnf", "node2"}) args.push_back(w);
        BridgeCall bridge(dir, args, BridgeLink::Handle, kCallerHandle);
        EXPECT_EQ(bridge.Exit(), 0) << HostFileBytes(dir / "bridge.err");
        return HostFileBytes(dir / "node2/USERS").substr(0, 25);
    };
    EXPECT_EQ(call("3", "Annie", false), "ANN EXAMPLE              ");
    EXPECT_EQ(call("7", "Annie", false), "ANN EXAMPLE #7           ");
    EXPECT_EQ(call("7", "Annie", false), "ANN EXAMPLE #7           ");  // and again next call
    EXPECT_EQ(call("9", "ann example", true), "ANN EXAMPLE #9           ");
    EXPECT_EQ(call("3", "Annie", false), "ANN EXAMPLE              ");
    EXPECT_NE(HostFileBytes(dir / "bridge.log")
                  .find("the name ANN EXAMPLE is user 3's: this user plays as ANN EXAMPLE #7"),
              std::string::npos)
        << HostFileBytes(dir / "bridge.log");
}

namespace {

// A DOOR32.SYS on the caller's socket handle, for a door that needs no caller.
std::string Door32Of(const std::string& user, const std::string& realName,
                     const std::string& alias) {
    return "1\n" + std::to_string(kCallerHandle) + "\n38400\nA BBS\n" + user + "\n" + realName +
           "\n" + alias + "\n30\n45\n1\n2\n";
}

// The bridge on `dropFile` with `door` (run in the door directory) for node 2; the USERS name
// it gave the door, or "refused" with the reason.
std::string NameGiven(const fs::path& dir, const std::string& dropFile, bool useAlias,
                      const std::string& door = "/bin/true") {
    std::vector<std::string> args = {dropFile, "--template", "bridge/PCBOARD.DAT.template"};
    if (useAlias) args.push_back("--alias");
    for (const std::string& w :
         {std::string("--"), door, std::string("kelbra.cnf"), std::string("node2")})
        args.push_back(w);
    std::error_code ec;
    fs::remove(dir / "node2" / "USERS", ec);
    bool doorSys = dropFile == "DOOR.SYS";
    BridgeCall bridge(dir, args, doorSys ? BridgeLink::StdioSocket : BridgeLink::Handle,
                      kCallerHandle);
    int code = bridge.Exit();
    if (code != 0) return "refused: " + HostFileBytes(dir / "bridge.err");
    std::string name = HostFileBytes(dir / "node2/USERS").substr(0, 25);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

// A BBS names one user differently in its two drop files: Synchronet's DOOR32.SYS gives the real
// name (line 6) and the alias (line 7), its DOOR.SYS the alias (line 10) and the chat handle
// (line 36). Whichever file starts the door, with or without --alias, a board user is one player:
// later calls play under the name of the first, and a handle that is another player's name
// neither makes a second player nor refuses the user. A user number the BBS gives to somebody
// new starts afresh.
TEST(BridgeVisit, OneBoardUserIsOnePlayerInEitherDropFile) {
    struct Call {
        bool doorSys;
        bool useAlias;
    };
    struct Case {
        const char* what;
        std::vector<Call> calls;
        const char* name;  // every call's
    };
    const Case cases[] = {
        {"--alias on both, DOOR32.SYS first", {{false, true}, {true, true}, {false, true}}, "EVE"},
        {"--alias on both, DOOR.SYS first",
         {{true, true}, {false, true}, {true, true}},
         "ALICE #7"},
        {"no --alias, DOOR32.SYS first", {{false, false}, {true, false}}, "EVE REAL"},
        {"--alias on DOOR32.SYS only", {{true, false}, {false, true}, {true, false}}, "EVE"},
    };
    const std::string eve32 = Door32Of("7", "Eve Real", "Eve");
    const std::string eveSys = DoorSysWith(
        {{1, "COM1:"}, {4, "2"}, {10, "Eve"}, {15, "30"}, {19, "45"}, {26, "7"}, {36, "Alice"}});
    for (const Case& c : cases) {
        SampleCopy sample("bridge-one-player");
        const fs::path& dir = sample.dir;
        // User 3 plays as ALICE, the handle user 7 chose.
        WriteHostFile(dir / "door32.sys", Door32Of("3", "Alice Real", "Alice"));
        ASSERT_EQ(NameGiven(dir, "door32.sys", true), "ALICE") << c.what;
        for (const Call& call : c.calls) {
            WriteHostFile(dir / (call.doorSys ? "DOOR.SYS" : "door32.sys"),
                          call.doorSys ? eveSys : eve32);
            EXPECT_EQ(NameGiven(dir, call.doorSys ? "DOOR.SYS" : "door32.sys", call.useAlias),
                      c.name)
                << c.what << (call.doorSys ? ": DOOR.SYS" : ": DOOR32.SYS")
                << (call.useAlias ? " --alias" : "");
        }
        // User 7 is now somebody else.
        WriteHostFile(dir / "door32.sys", Door32Of("7", "Bob New", "Bob"));
        EXPECT_EQ(NameGiven(dir, "door32.sys", true), "BOB") << c.what;
        std::string log = HostFileBytes(dir / "bridge.log");
        EXPECT_NE(log.find(std::string("the stored record was ") + c.name + "'s"),
                  std::string::npos)
            << c.what << ": " << log;
    }
    // The first call's name made unique, and the unique name taken too: the user's DOOR.SYS call
    // is still the player of the DOOR32.SYS calls, not refused.
    SampleCopy sample("bridge-one-player");
    const fs::path& dir = sample.dir;
    WriteHostFile(dir / "door32.sys", Door32Of("3", "Alice Real", "Alice"));
    ASSERT_EQ(NameGiven(dir, "door32.sys", true), "ALICE");
    WriteHostFile(dir / "door32.sys", Door32Of("4", "Al Ice", "Alice #7"));
    ASSERT_EQ(NameGiven(dir, "door32.sys", true), "ALICE #7");
    WriteHostFile(dir / "door32.sys", eve32);
    ASSERT_EQ(NameGiven(dir, "door32.sys", true), "EVE");
    WriteHostFile(dir / "DOOR.SYS", eveSys);
    EXPECT_EQ(NameGiven(dir, "DOOR.SYS", true), "EVE");
    EXPECT_NE(
        HostFileBytes(dir / "bridge.log")
            .find("user 7 EVE (DOOR.SYS): plays as EVE, the name of the user's earlier calls"),
        std::string::npos)
        << HostFileBytes(dir / "bridge.log");
}

// C1 bytes (0x80 to 0x9F; 0x9B is a terminal's CSI) in a name reach neither standard error, nor
// the log, nor the caller's refusal line: they are shown as '?', as ESC is. The door's own files
// keep the name as the BBS gave it.
TEST(BridgeVisit, ControlBytesOfANameReachNoTerminal) {
    SampleCopy sample("bridge-c1");
    const fs::path& dir = sample.dir;
    WriteHostFile(dir / "door32.sys", Door32Of("3", "Eve\x9b[2J", ""));
    ASSERT_EQ(NameGiven(dir, "door32.sys", false), "EVE\x9b[2J");
    WriteHostFile(dir / "door32.sys", Door32Of("5", "Eve\x9b[2J #9", ""));
    ASSERT_EQ(NameGiven(dir, "door32.sys", false), "EVE\x9b[2J #9");
    // User 9's name is user 3's, and the name made unique user 5's: refused, to the caller too.
    WriteHostFile(dir / "door32.sys", Door32Of("9", "Eve\x9b[2J", ""));
    BridgeCall call(dir, Door32ArgsWith({}), BridgeLink::Handle, kCallerHandle);
    ASSERT_TRUE(call.WaitForText("the user plays under another name or not at all")) << call.raw;
    call.Type("\r");
    EXPECT_EQ(call.Exit(5), 99);
    auto hasC1 = [](const std::string& text) {
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9f)
                return true;
        return false;
    };
    std::string err = HostFileBytes(dir / "bridge.err");
    std::string log = HostFileBytes(dir / "bridge.log");
    EXPECT_NE(err.find("the name EVE?[2J is user 3's, and EVE?[2J #9 is user 5's"),
              std::string::npos)
        << err;
    EXPECT_FALSE(hasC1(err)) << err;
    EXPECT_FALSE(hasC1(log)) << log;
    EXPECT_NE(log.find("user 5 EVE?[2J #9 (DOOR32.SYS): door exit 0"), std::string::npos) << log;
    EXPECT_FALSE(hasC1(call.raw)) << call.raw;
}

// A log that is no regular file is said on standard error, as the template and the store are,
// and the door still runs: the log is the sysop's record, not a reason to turn the caller away.
TEST(BridgeVisit, ALogThatIsNoRegularFileIsSaidAndTheDoorStillRuns) {
    SampleCopy sample("bridge-log");
    const fs::path& dir = sample.dir;
    ASSERT_EQ(mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    fs::create_directory(dir / "dir.log");
    WriteHostFile(dir / "door32.sys", Door32(1, kCallerHandle));
    for (const char* log : {"fifo.log", "dir.log"}) {
        BridgeCall call(dir,
                        {"door32.sys", "--template", "bridge/PCBOARD.DAT.template", "--log", log,
                         "--", "/bin/true", "kelbra.cnf", "node2"},
                        BridgeLink::Handle, kCallerHandle);
        EXPECT_EQ(call.Exit(5), 0) << log;
        EXPECT_EQ(HostFileBytes(dir / "bridge.err"),
                  std::string("kelbra-bridge: can't write the log ") + log +
                      ": not a regular file; the call is not logged\n");
        EXPECT_TRUE(fs::exists(dir / "node2" / "PCBOARD.SYS")) << log;
    }
}

// A SIGTERM that reaches the bridge before it has done anything (sent while the BBS still held
// it blocked) is taken by the bridge's handler: no door is started, and the bridge ends with 99
// and logs why, instead of dying of the signal.
TEST(BridgeVisit, AnEndRequestAtTheStartStartsNoDoor) {
    SampleCopy sample("bridge-early-term");
    const fs::path& dir = sample.dir;
    WriteHostFile(dir / "door32.sys", Door32(1, kCallerHandle));
    BridgeCall call(dir,
                    {"door32.sys", "--template", "bridge/PCBOARD.DAT.template", "--", "/bin/true",
                     "kelbra.cnf", "node2"},
                    BridgeLink::Handle, kCallerHandle, /*termPending=*/true);
    EXPECT_EQ(call.Exit(5), 99);
    EXPECT_NE(HostFileBytes(dir / "bridge.log")
                  .find("door exit 99 (a signal came before the door started)"),
              std::string::npos)
        << HostFileBytes(dir / "bridge.log");
}

// A lock-out by the door is logged with what the bridge did with it: written back into DOOR.SYS
// line 15 for a BBS that reads it back; for DOOR32.SYS, which cannot carry it, left to the sysop.
TEST(BridgeVisit, ALockOutIsLoggedWithWhereItWent) {
    SampleCopy sample("bridge-lockout");
    const fs::path& dir = sample.dir;
    // A door that sets the caller's security level (USERS offset 107) to 0.
    WriteHostFile(dir / "lockout",
                  "#!/bin/sh\nprintf '\\000' | dd of=\"$2/USERS\" bs=1 seek=107 conv=notrunc "
                  "2>/dev/null\n");
    fs::permissions(dir / "lockout", fs::perms::owner_all);
    std::string door = (dir / "lockout").string();
    WriteHostFile(dir / "door32.sys", Door32Of("3", "Lou Locked", ""));
    ASSERT_EQ(NameGiven(dir, "door32.sys", false, door), "LOU LOCKED");
    std::string log = HostFileBytes(dir / "bridge.log");
    EXPECT_NE(log.find("LOCKED OUT by the door (security level 0): DOOR32.SYS cannot carry it, "
                       "set it on the BBS"),
              std::string::npos)
        << log;
    WriteHostFile(
        dir / "DOOR.SYS",
        DoorSysWith(
            {{1, "COM1:"}, {4, "2"}, {10, "Lou Locked"}, {15, "30"}, {19, "45"}, {26, "3"}}));
    ASSERT_EQ(NameGiven(dir, "DOOR.SYS", false, door), "LOU LOCKED");
    log = HostFileBytes(dir / "bridge.log");
    EXPECT_NE(log.find("LOCKED OUT by the door (security level 0): DOOR.SYS line 15 written back "
                       "as 0 for the BBS to read back"),
              std::string::npos)
        << log;
    EXPECT_EQ(DoorSysLinesOf(HostFileBytes(dir / "DOOR.SYS"))[14], "0");
}

}  // namespace kelbra
