// The sysop's keys on the real door in a pseudo-terminal: the shell (F5) lent the terminal and
// taken back, and, with a remote caller on a TCP line, the lock-out (F2), the disconnect (F8)
// and the chat (F10).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// These are the sequences an xterm-style terminal sends. F1 to F4 use ESC O and a letter, later
// keys ESC [ number ~, and the numbers skip 16, so F5 is 15 but F8 is 19 and F10 is 21.
constexpr char kF2[] = "\x1bOQ";
constexpr char kF5[] = "\x1b[15~";
constexpr char kF8[] = "\x1b[19~";
constexpr char kF10[] = "\x1b[21~";

// Polling no descriptors is a plain 20 ms sleep. The file is looked for once more after the loop,
// so one that appears right at the deadline still counts.
bool WaitForFile(const fs::path& p, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(p) && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 20);
    return fs::exists(p);
}

// Valid only while a test is running, since gtest has no current test outside one. RemoteDoor
// calls it in a member initializer and so must be built inside a test body.
std::string TestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// An interpreter for COMSPEC: a shell script that notes its process group, the terminal's
// foreground group and its own pid in the marker file, then does `rest`.
void WriteInterpreter(const fs::path& path, const fs::path& marker, const std::string& rest) {
    std::ofstream out(path);
    // The shell splits its own stat line into positional parameters: $1 is the pid, $5 the process
    // group and $8 the terminal's foreground group. The marker is written under another name and
    // then renamed, so WaitForFile cannot find it half written.
    out << "#!/bin/sh\n"
        << "set -- $(cat /proc/$$/stat)\n"
        << "echo \"$1 $5 $8\" > '" << marker.string() << ".part'\n"
        << "mv '" << marker.string() << ".part' '" << marker.string() << "'\n"
        << rest << "\n";
    // Closing flushes the script and gives up the write handle before the door runs it; Linux can
    // refuse to execute a file that is still open for writing.
    out.close();
    chmod(path.c_str(), 0755);
}

struct ShellCase {
    const char* name;
    std::string rest;  // what the interpreter does after writing its marker
};

TEST(SysopShell, F5LendsTheTerminalAndTheDoorsScreenComesBackWhole) {
    // Three ways for a shell to end: an ordinary exit, a nonzero exit that leaves raw mode, a
    // scroll region of rows 5 to 10 and origin mode behind, and death by a signal with no exit
    // code. The same checks must hold after each.
    const ShellCase cases[] = {
        {"exits", "exit 0"},
        {"leaves raw mode and the alternate screen",
         "stty raw -echo; printf '\\033[?1049h\\033[?1h\\033[5;10r\\033[?6h'; exit 3"},
        {"is killed", "kill -9 $$"},
    };
    // A new board copy and a new door for each case, so no terminal state carries over. A failed
    // ASSERT leaves the whole test, and the cases after it do not run.
    for (const ShellCase& c : cases) {
        SampleCopy sample(std::string("shell-") + TestName());
        fs::path marker = sample.dir / "marker";
        WriteInterpreter(sample.dir / "interpreter.sh", marker, c.rest);
        PtyDoor door({sample.dir,
                      {"kelbra.cnf", "pcb", "LOCAL"},
                      25,
                      80,
                      {{"COMSPEC", (sample.dir / "interpreter.sh").string()}}});
        ASSERT_TRUE(door.Started());
        termios before{};
        ASSERT_TRUE(door.WaitFor([&] { return door.Screen().RowHas(25, "(Home)=Help"); }))
            << door.Dump();
        ASSERT_TRUE(door.WaitForText("Press (Enter)")) << door.Dump();
        ASSERT_EQ(tcgetattr(door.Terminal(), &before), 0);
        // Output before this offset belongs to the start-up screen and must not satisfy the
        // searches below.
        std::size_t mark = door.Received().size();

        door.Type(kF5);
        ASSERT_TRUE(WaitForFile(marker)) << c.name << "\n" << door.Dump();
        // The interpreter ran in a process group of its own, in the terminal's foreground.
        std::istringstream ids(HostFileBytes(marker));
        // Read in the order the script wrote them. A line such as "412 412 412" passes: a group id
        // equal to the pid means the shell leads its own group, and a shell outside the foreground
        // group would be stopped on reading the terminal.
        long pid = 0, group = 0, foreground = 0;
        ids >> pid >> group >> foreground;
        EXPECT_EQ(group, pid) << c.name;
        EXPECT_EQ(foreground, pid) << c.name;

        // The message and both status rows are awaited in one condition, so the output copied next
        // already contains the redraw.
        ASSERT_TRUE(door.WaitFor([&] {
            return door.Screen().Shows("Sysop back from DOS at") &&
                   door.Screen().RowHas(24, "(Local)") && door.Screen().RowHas(25, "(Home)=Help");
        })) << c.name
            << "\n"
            << door.Dump();
        std::string during = door.Received().substr(mark);
        // The searches start from earlier finds, so order counts: the alternate screen is left
        // first, the EXIT hint comes after that, then the alternate screen is entered, and a full
        // clear follows.
        std::size_t lent = during.find("\x1b[?1049l");
        ASSERT_NE(lent, std::string::npos) << c.name << ": the normal screen for the shell";
        EXPECT_NE(during.find("Type EXIT to return to", lent), std::string::npos) << c.name;
        std::size_t back = during.find("\x1b[?1049h", lent);
        ASSERT_NE(back, std::string::npos) << c.name << ": the door's screen again";
        // ESC [ r without numbers sets the scroll region back to the full screen. The second
        // case's own 5;10r does not match this text.
        EXPECT_NE(during.find("\x1b[r", lent), std::string::npos) << c.name;
        EXPECT_NE(during.find("\x1b[2J", back), std::string::npos) << c.name << ": redrawn";

        // The door's own modes again: a key is a key, without echo or a line to wait for.
        termios now{};
        ASSERT_EQ(tcgetattr(door.Terminal(), &now), 0);
        EXPECT_EQ(now.c_lflag & (ECHO | ICANON), 0u) << c.name;
        // The door is expected to treat SIGTERM as an orderly end with exit code 0. The log is
        // read after the exit, when the door can add nothing more to it.
        door.Signal(SIGTERM);
        ASSERT_TRUE(door.WaitForExit(10)) << c.name;
        EXPECT_EQ(door.ExitCode(), 0) << c.name;
        std::string log = HostFileBytes(sample.dir / "pcb" / "CALLER");
        EXPECT_NE(log.find("      Sysop exited to DOS at "), std::string::npos) << log;
        EXPECT_NE(log.find("      Sysop back from DOS at "), std::string::npos) << log;
    }
}

TEST(SysopShell, AnInterpreterThatIsNotThereReturnsAtOnce) {
    SampleCopy sample("shell-missing");
    PtyDoor door({sample.dir,
                  {"kelbra.cnf", "pcb", "LOCAL"},
                  25,
                  80,
                  {{"COMSPEC", (sample.dir / "no-such-program").string()}}});
    ASSERT_TRUE(door.Started());
    ASSERT_TRUE(door.WaitForText("Press (Enter)")) << door.Dump();
    std::size_t mark = door.Received().size();
    door.Type(kF5);
    ASSERT_TRUE(door.WaitFor([&] { return door.Screen().Shows("Sysop back from DOS at"); }))
        << door.Dump();
    // Absence means something here because the return message has already been seen, so the whole
    // attempt lies after the mark.
    EXPECT_EQ(door.Received().find("\x1b[?1049l", mark), std::string::npos)
        << "the terminal never changed hands";
    door.Signal(SIGTERM);
    EXPECT_TRUE(door.WaitForExit(10));
}

// A remote caller on a TCP line the test waits on: the door connects to it (KELBRA_COM1), the
// board's port is COM1, and PCBOARD.SYS says the caller logged on just now.
struct RemoteDoor {
    // Members are destroyed in reverse order, so the door goes before the board copy it runs in.
    SampleCopy sample{std::string("remote-") + TestName()};
    int listener = -1;
    int caller = -1;
    // This grows for the whole session and is not cut after a match. Waiting again for a text that
    // has already come therefore succeeds at once.
    std::string received;  // everything the caller got
    std::unique_ptr<PtyDoor> door;

    explicit RemoteDoor(std::vector<std::pair<std::string, std::string>> env = {}) {
        // The board files must be complete before the door starts. Each temporary stream is
        // flushed and closed at the end of its statement.
        PcbSysFields f = LoggedOnNow();
        std::ofstream(sample.dir / "pcb" / "PCBOARD.SYS", std::ios::binary) << MakePcbSys(f);
        std::ofstream(sample.dir / "pcb" / "PCBOARD.DAT", std::ios::binary)
            << MakePcbDat("pcb/", {{52, "COM1"}});

        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        std::string where = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        env.emplace_back("KELBRA_COM1", where);
        door = std::make_unique<PtyDoor>(
            PtyDoor::Options{sample.dir, {"kelbra.cnf", "pcb"}, 25, 80, std::move(env)});
        // Waiting up to 20 seconds before accept keeps a door that does not connect from blocking
        // the test for good; caller then stays -1.
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 20000) == 1) caller = accept(listener, nullptr, nullptr);
    }
    ~RemoteDoor() {
        if (caller >= 0) close(caller);
        if (listener >= 0) close(listener);
    }
    RemoteDoor(const RemoteDoor&) = delete;
    RemoteDoor& operator=(const RemoteDoor&) = delete;

    // A constructor cannot use ASSERT, so its failures show up as a null door or a caller of -1.
    // Tests check this before touching either.
    bool Ready() const { return door && door->Started() && caller >= 0; }
    // Reads what the caller gets until it holds `text`, keeping the sysop's terminal read too.
    bool CallerSees(const std::string& text, int seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (received.find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            bool looked = false;  // one read of the sysop's terminal
            // The condition answers false the first time and true the second, which makes WaitFor
            // go round once. Without this the sysop's terminal could fill up and stall the door
            // while the caller's socket is being watched.
            door->WaitFor([&] { return std::exchange(looked, true); }, 1);
            pollfd p{caller, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = read(caller, buf, sizeof buf);
            // The line has closed or failed. What came before still counts, as the text is
            // searched for once more on return.
            if (n <= 0) break;
            received.append(buf, static_cast<std::size_t>(n));
        }
        return received.find(text) != std::string::npos;
    }
    void CallerTypes(const std::string& keys) {
        // A failed ASSERT here leaves just this helper; the calling test goes on, with the failure
        // recorded.
        ASSERT_EQ(write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    std::string Log() { return HostFileBytes(sample.dir / "pcb" / "CALLER"); }
    uint8_t SecurityLevel() {
        std::string users = HostFileBytes(sample.dir / "pcb" / "USERS");
        // The offset counts from the start of the file. A missing or short file gives 255, which
        // cannot be mistaken for the 0 of a lock-out.
        return users.size() > 107 ? static_cast<uint8_t>(users[107]) : 255;
    }
};

TEST(SysopRemote, F2LocksTheCallerOut) {
    RemoteDoor r;
    ASSERT_TRUE(r.Ready());
    ASSERT_TRUE(r.CallerSees("Press (Enter)")) << r.received;
    // The level must not be 0 beforehand, or the check for 0 at the end would prove nothing.
    ASSERT_NE(r.SecurityLevel(), 0);
    r.door->Type(kF2);
    ASSERT_TRUE(r.CallerSees("Automatic Lock-Out completed!")) << r.received;
    EXPECT_NE(r.received.find("\x1b[0;1;37mAutomatic Lock-Out completed!"), std::string::npos);
    ASSERT_TRUE(r.door->WaitForExit(20)) << r.door->Dump();
    EXPECT_EQ(r.door->ExitCode(), 0);
    EXPECT_EQ(r.SecurityLevel(), 0) << "the USERS record keeps the lock-out";
    EXPECT_NE(r.Log().find("      Automatic Lock-Out completed!"), std::string::npos) << r.Log();
}

TEST(SysopRemote, F8DisconnectsWithTheLogLine) {
    RemoteDoor r;
    ASSERT_TRUE(r.Ready());
    // Written before F8 is pressed, so the door finds the text when it disconnects the caller.
    std::ofstream(r.sample.dir / "ZELDUMP") << "Thrown off by the sysop.\r\n";
    ASSERT_TRUE(r.CallerSees("Press (Enter)")) << r.received;
    uint8_t level = r.SecurityLevel();
    r.door->Type(kF8);
    ASSERT_TRUE(r.CallerSees("Thrown off by the sysop.")) << r.received;
    ASSERT_TRUE(r.door->WaitForExit(20)) << r.door->Dump();
    EXPECT_EQ(r.door->ExitCode(), 0);
    EXPECT_EQ(r.received.find("Automatic Disconnect"), std::string::npos) << "the log's only";
    EXPECT_NE(r.Log().find("      Automatic Disconnect Completed!"), std::string::npos) << r.Log();
    // Unlike the lock-out, a disconnect leaves the caller's level as it was.
    EXPECT_EQ(r.SecurityLevel(), level);
}

TEST(SysopRemote, F10ChatsWithTheCaller) {
    RemoteDoor r;
    ASSERT_TRUE(r.Ready());
    ASSERT_TRUE(r.CallerSees("Press (Enter)")) << r.received;
    r.door->Type(kF10);
    ASSERT_TRUE(r.CallerSees("Sysop CHAT active at")) << r.received;
    r.CallerTypes("hello sysop");
    ASSERT_TRUE(r.door->WaitFor([&] { return r.door->Screen().Shows("hello sysop"); }))
        << r.door->Dump();
    r.door->Type("hi there");
    // The e is the sixth character typed, so a colour code right before it shows that the code is
    // repeated within the text and not sent just once ahead of the h.
    ASSERT_TRUE(r.CallerSees("\x1b[0;1;32me")) << r.received;  // the sysop's typing, in green
    r.CallerTypes("\x1b");                                     // the caller's ESC goes on
    r.door->Type("\x1b");                                      // the sysop's ends it
    ASSERT_TRUE(r.CallerSees("Sysop CHAT ended at")) << r.received;
    EXPECT_NE(r.Log().find("      Sysop CHAT active at "), std::string::npos) << r.Log();
    EXPECT_NE(r.Log().find("      Sysop CHAT ended at "), std::string::npos) << r.Log();
    // The searches from the front and from the back meet at one position only if the log holds a
    // single end line.
    EXPECT_EQ(r.Log().find("      Sysop CHAT ended at "), r.Log().rfind("      Sysop CHAT ended"));
    // The game goes on where it was.
    r.CallerTypes("\r");
    r.door->Signal(SIGTERM);
    EXPECT_TRUE(r.door->WaitForExit(10));
}

// While the sysop is in the shell the caller's line stays open: what the caller types then is
// read when the sysop is back, and a caller who hung up meanwhile is noticed then.
TEST(SysopRemote, TheCallerWaitsOnTheOpenLineDuringTheShell) {
    for (bool hangUp : {false, true}) {
        // The scripts get a directory of their own because COMSPEC must be known before RemoteDoor
        // makes its board copy and starts the door.
        SampleCopy scripts(std::string("scripts-") + (hangUp ? "hangup" : "typed"));
        fs::path marker = scripts.dir / "marker";
        fs::path go = scripts.dir / "go";
        // The shell stays open until the go file exists, so what the caller does below is sure to
        // happen while the sysop is away.
        WriteInterpreter(scripts.dir / "interpreter.sh", marker,
                         "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done");
        RemoteDoor r({{"COMSPEC", (scripts.dir / "interpreter.sh").string()}});
        ASSERT_TRUE(r.Ready());
        ASSERT_TRUE(r.CallerSees("Press (Enter)")) << r.received;
        r.door->Type(kF5);
        ASSERT_TRUE(WaitForFile(marker)) << r.door->Dump();
        ASSERT_TRUE(r.CallerSees("Sysop exited to DOS at")) << r.received;
        if (hangUp) {
            close(r.caller);
            // Marked as closed, so the destructor does not close the same number again after it
            // may have been reused.
            r.caller = -1;
        } else {
            r.CallerTypes("\r");
        }
        // Creating the file ends the shell; it has to come after the caller's key or hang-up.
        std::ofstream(go) << "";
        if (hangUp) {
            // No signal is sent in this case: the door must end by itself once it finds the line
            // gone.
            ASSERT_TRUE(r.door->WaitForExit(20)) << r.door->Dump();
            EXPECT_EQ(r.door->ExitCode(), 0);
            EXPECT_NE(r.Log().find("      Carrier Lost ..."), std::string::npos) << r.Log();
        } else {
            ASSERT_TRUE(r.CallerSees("Sysop back from DOS at")) << r.received;
            // This question follows the Enter prompt, so its arrival shows that the return typed
            // during the shell was kept and read.
            ASSERT_TRUE(r.CallerSees("Do you need help?")) << r.received;
            r.door->Signal(SIGTERM);
            EXPECT_TRUE(r.door->WaitForExit(10));
        }
    }
}

}  // namespace

}  // namespace kelbra
