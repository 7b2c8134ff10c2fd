// The real door against a caller who presses on the line: a storm of Ctrl-K, a caller who stops
// reading but goes on typing, a long paste at a prompt, and a pseudo-terminal that hangs up. Each
// runs on a socket pair (fd:N), TCP (listen:) and a pseudo-terminal (stdio), in both serial
// methods, on a copy of the sample board with a caller at 14400 on COM1.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "door/pcboard.h"
#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/pty_door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUart = "INTERRUPT";
constexpr const char* kBios = "BIOS";

struct Line {
    CallerLink link;
    const char* method;
};

std::string NameOf(const Line& line) {
    const char* link = line.link == CallerLink::SocketPair ? "SocketPair"
                       : line.link == CallerLink::Tcp      ? "Tcp"
                                                           : "Pty";
    return std::string(link) + (std::string(line.method) == kUart ? "Uart" : "Bios");
}

void PrintTo(const Line& line, std::ostream* out) {
    *out << NameOf(line);
}

// A copy of the sample board: JOHN DOE (USERS record 2) on COM1, logged on this minute, with the
// serial method on kelbra.cnf's first line.
struct Board {
    SampleCopy sample;

    Board(const std::string& name, const std::string& method) : sample("pressure-" + name) {
        MakeRemoteCallerBoard(sample, 2, method);
    }
    std::string File(const std::string& relative) const {
        return HostFileBytes(sample.dir / relative);
    }
};

std::unique_ptr<RemoteDoor> Start(const Board& board, CallerLink link) {
    return std::make_unique<RemoteDoor>(
        RemoteDoor::Options{board.sample.dir, {"kelbra.cnf", "pcb"}, link, {}, true});
}


std::size_t Occurrences(const std::string& in, std::string_view what, std::size_t from = 0) {
    std::size_t n = 0;
    for (std::size_t at = in.find(what, from); at != std::string::npos;
         at = in.find(what, at + what.size()))
        ++n;
    return n;
}

struct CallerPressure : ::testing::TestWithParam<Line> {};

// Every Ctrl-K of a storm at the title's prompt aborts, and each abort is shown at the depth of
// the one before: the door goes on to the next screen when the storm is over.
TEST_P(CallerPressure, ACtrlKStormIsWeatheredAndTheVisitGoesOn) {
    Board board("storm-" + NameOf(GetParam()), GetParam().method);
    auto door = Start(board, GetParam().link);
    ASSERT_TRUE(door->Started());
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    ASSERT_EQ(door->Paste(std::string(100'000, '\x0b'), 120), 100'000u) << door->Dump();
    // The storm is over once the door has been quiet for a second (in BIOS mode a Ctrl-K read
    // at the prompt drops what was typed after it, as an abort drops what was typed ahead).
    for (std::size_t seen = 0; seen != door->Received().size();) {
        seen = door->Received().size();
        door->ReadFor(1);
    }
    std::size_t after = door->Received().size();
    door->Type("\r");
    ASSERT_TRUE(door->WaitForSent("Do you need help?", after, 30))
        << "status " << door->Status() << " received " << door->Received().size() - after << "\n"
        << door->Dump();
    door->HangUp();
    ASSERT_TRUE(door->WaitForExit(15));
    EXPECT_EQ(door->ExitCode(), 0) << "status " << door->Status();
    EXPECT_NE(board.File("pcb/CALLER").find("JOHN DOE Off Abnormally"), std::string::npos);
}

// A caller who stops reading and keeps typing: the door waits for room to send asleep, whatever
// input waits, and ends as soon as the caller hangs up.
TEST_P(CallerPressure, ACallerWhoStopsReadingButTypesCostsNoCpu) {
    Board board("unread-" + NameOf(GetParam()), GetParam().method);
    auto door = Start(board, GetParam().link);
    ASSERT_TRUE(door->Started());
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    // Every key past the one-character answer is rung: five bytes back for each key typed, so the
    // connection's buffers toward the caller fill while the keys keep coming.
    door->Type(std::string(8 << 20, 'x'), 3);
    double before = CpuSeconds(door->Pid());
    ASSERT_GE(before, 0);
    door->Type(std::string(1 << 20, 'x'), 2);
    double used = CpuSeconds(door->Pid()) - before;
    EXPECT_LT(used, 0.3) << "CPU seconds in 2 s of waiting for room to send";
    door->HangUp();
    ASSERT_TRUE(door->WaitForExit(15)) << "the door went on after the caller had gone";
    EXPECT_EQ(door->ExitCode(), 0) << "status " << door->Status();
}

// A paste of 20,000 keys at the title's prompt: each is acted on as if typed, echoed while the
// answer has room and rung once it is full, none lost, and the Enter behind them answers.
TEST_P(CallerPressure, APasteLosesNoKey) {
    constexpr std::size_t kKeys = 20'000;
    Board board("paste-" + NameOf(GetParam()), GetParam().method);
    auto door = Start(board, GetParam().link);
    ASSERT_TRUE(door->Started());
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    std::size_t from = door->Received().size();
    ASSERT_EQ(door->Paste(std::string(kKeys, 'x') + "\r", 60), kKeys + 1);
    ASSERT_TRUE(door->WaitForSent("Do you need help?", from, 60)) << door->Dump();
    std::size_t asked = door->Received().find("Do you need help?", from);
    std::string echoed = door->Received().substr(from, asked - from);
    std::size_t rung = Occurrences(echoed, "\x07");
    std::size_t shown = static_cast<std::size_t>(std::count(echoed.begin(), echoed.end(), 'x'));
    EXPECT_GT(rung, 0u);
    EXPECT_EQ(shown + rung, kKeys) << shown << " keys echoed, " << rung << " rung";
    door->HangUp();
    ASSERT_TRUE(door->WaitForExit(15));
    EXPECT_EQ(door->ExitCode(), 0) << "status " << door->Status();
}

INSTANTIATE_TEST_SUITE_P(
    Links, CallerPressure,
    ::testing::Values(Line{CallerLink::SocketPair, kUart}, Line{CallerLink::Tcp, kUart},
                      Line{CallerLink::Pty, kUart}, Line{CallerLink::SocketPair, kBios},
                      Line{CallerLink::Tcp, kBios}, Line{CallerLink::Pty, kBios}),
    [](const ::testing::TestParamInfo<Line>& info) { return NameOf(info.param); });

// How the caller's pseudo-terminal hangs up: its master closes, with the door's terminal its
// controlling one (the kernel's SIGHUP comes with the close) or not, and a SIGHUP sent a moment
// after the close (a terminal server that signals the door it hung up on).
struct PtyHangUpCase {
    const char* method;
    bool controlling;
    int sighupAfterMs;  // -1: none sent
};

std::string PtyHangUpName(const PtyHangUpCase& c) {
    return std::string(std::string(c.method) == kUart ? "Uart" : "Bios") +
           (c.controlling ? "Controlling" : "NotControlling") +
           (c.sighupAfterMs >= 0 ? "SighupAfter" + std::to_string(c.sighupAfterMs) + "ms" : "");
}

void PrintTo(const PtyHangUpCase& c, std::ostream* out) {
    *out << PtyHangUpName(c);
}

struct PtyHangUp : ::testing::TestWithParam<PtyHangUpCase> {};

// One hang-up, one "Carrier Lost ..." line, and no second's wait for a carrier that cannot come
// back: the door's own hang-up (a second) is all the end takes.
TEST_P(PtyHangUp, IsOneLostCarrierAndNoWaitForIt) {
    const PtyHangUpCase& c = GetParam();
    Board board("ptyhangup-" + PtyHangUpName(c), c.method);
    auto door = std::make_unique<RemoteDoor>(RemoteDoor::Options{
        board.sample.dir, {"kelbra.cnf", "pcb"}, CallerLink::Pty, {}, c.controlling});
    ASSERT_TRUE(door->Started());
    ASSERT_TRUE(door->WaitForText("Press (Enter) to continue:")) << door->Dump();
    door->ReadFor(1);
    auto start = std::chrono::steady_clock::now();
    door->HangUp();
    if (c.sighupAfterMs >= 0) {
        poll(nullptr, 0, c.sighupAfterMs);
        kill(door->Pid(), SIGHUP);
    }
    ASSERT_TRUE(door->WaitForExit(15));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(door->ExitCode(), 0) << "status " << door->Status();
    std::string log = board.File("pcb/CALLER");
    EXPECT_EQ(Occurrences(log, "Carrier Lost ..."), 1u) << log;
    EXPECT_LT(took, 1.7) << "seconds from the hang-up to the end";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PtyHangUp,
    ::testing::Values(PtyHangUpCase{kUart, true, -1}, PtyHangUpCase{kUart, false, -1},
                      PtyHangUpCase{kUart, false, 300}, PtyHangUpCase{kBios, true, -1},
                      PtyHangUpCase{kBios, false, 300}),
    [](const ::testing::TestParamInfo<PtyHangUpCase>& info) { return PtyHangUpName(info.param); });

}  // namespace

}  // namespace kelbra
