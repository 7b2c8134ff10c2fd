/*
 * Builds a door on a simulated platform inside a temporary directory of its own and plays the
 * caller at the other end. Typed keys are queued with a due time on the simulated clock, and what
 * the door sends gathers in the line's received text. Call ConnectCaller first: Received and
 * ReceivedSinceLast read the line it binds.
 */
#include "harness/test_door.h"

#include "platform/clock.h"
#include "harness/serial_rig.h"
#include "harness/temp_dir.h"
#include "platform/line.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kelbra {

namespace fs = std::filesystem;

TestDoor::TestDoor() : door(std::make_unique<Door>()) {
    root = testdir::Make("door");
    doorDir = root / "door";
    pcbDir = root / "pcb";
    fs::create_directories(doorDir);
    fs::create_directories(pcbDir);
    InitSimulatedPlatform(*door);
    InstallSysopHooks(*door, sysop);
    door->platform.files.currentDirectory = doorDir.string();
    // A door waiting for input that never comes fails instead of running forever.
    door->platform.clock.idleStepLimit = 20'000'000;
}

TestDoor::~TestDoor() {
    // The door's hooks point at sysop, which as a later member would be destroyed before the door;
    // resetting here lets the door go first.
    door.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
}

void TestDoor::WriteFile(const std::string& relative, std::string_view bytes) {
    // A path may climb out of the door directory: "../pcb/PCBOARD.SYS" lands in pcbDir, which
    // stands beside it.
    fs::path p = doorDir / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as empty text; FileExists tells the two apart.
std::string TestDoor::ReadFile(const std::string& relative) const {
    std::ifstream in(doorDir / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TestDoor::FileExists(const std::string& relative) const {
    return fs::exists(doorDir / relative);
}

// The caller is on COM1, as the board's COM-port line says, and the driver has the port set up
// (in the mode the door is in, BIOS unless a test chose the UART).
void TestDoor::ConnectCaller() {
    door->session.localConnection = false;
    door->board.comPort = "COM1";
    ConnectScriptedCaller(*door);
    receivedMark_ = 0;
}

void TestDoor::CallerTypes(std::string_view keys) {
    LineType(door->platform, ClockStamp(ClockNow(door->platform)), keys);
}

void TestDoor::CallerTypesAfter(int seconds, std::string_view keys) {
    // Stamps count hundredths of a second, so 3 seconds add 300.
    int64_t due = ClockStamp(ClockNow(door->platform)) + static_cast<int64_t>(seconds) * 100;
    LineType(door->platform, due, keys);
}

void TestDoor::HangUpAfterReceived(int64_t bytes) {
    LineHangUpAfterReceived(door->platform, bytes);
}

void TestDoor::HangUpAfterRead(int64_t keys) {
    LineHangUpAfterRead(door->platform, keys);
}

std::string TestDoor::Received() const {
    return door->platform.line->received;
}

std::string TestDoor::ReceivedSinceLast() {
    const std::string& all = door->platform.line->received;
    // substr throws on a start past the end, so a mark beyond the text is cut back to its size and
    // gives an empty part.
    std::string part = all.substr(receivedMark_ < all.size() ? receivedMark_ : all.size());
    receivedMark_ = all.size();
    return part;
}

std::size_t TestDoor::UnreadKeys() const {
    return LineUnread(door->platform);
}

}  // namespace kelbra
