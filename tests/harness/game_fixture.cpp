/*
 * Sets up the game for tests in two ways: one connected door for calling the game's operations
 * directly, and a board directory on which whole visits run. Each visit gets a new Door, is given
 * its platform, clock, caller and test hooks before the program starts, and comes back as an exit
 * code with the output received. The files stay on disk between visits, so a record stored by one
 * visit is there for the next and can be read back by number.
 */
#include "harness/game_fixture.h"

#include <cstring>
#include <filesystem>

#include "door/door.h"
#include "door/errors.h"
#include "door/session.h"
#include "platform/env.h"
#include "support/ends.h"

namespace kelbra {

GameFixture::GameFixture() {
    RunModuleDefaults(*t, {"kelbra.cnf", "../pcb", "LOCAL"});
    t->session.ansiGraphics = true;
    t->session.modeLetter = 'K';
    t->caller.fullName = "JOHN DOE";
    t->caller.firstName = "JOHN";
    t.ConnectCaller();
}

void GameFixture::Keys(std::string_view keys) {
    t.CallerTypes(keys);
}

std::string GameFixture::Output() {
    return t.ReceivedSinceLast();
}

std::string GameConfigFile(std::string_view bbsName, std::string_view gamesPerVisit,
                           std::string_view bulletin, std::string_view playsPerDay) {
    std::string s = "BIOS\r\n";
    s += std::string(bbsName) + "\r\n\r\n\r\n\r\n";
    s += std::string(gamesPerVisit) + "\r\n";
    s += std::string(bulletin) + "\r\n";
    s += std::string(playsPerDay) + "\r\n";
    return s;
}

VisitBoard::VisitBoard(std::string_view caller, std::string_view config) {
    board.sys.fullName = std::string(caller);
    board.sys.firstName = std::string(caller.substr(0, caller.find(' ')));
    board.users[0].fullName = std::string(caller);
    board.datOverrides[52] = "COM1";  // where ConnectCaller puts the caller
    WriteTestBoard(t, board);
    // Must come after WriteTestBoard, which writes a kelbra.cnf of its own holding just the serial
    // method line.
    t.WriteFile("kelbra.cnf", config.empty() ? GameConfigFile("Test Board", "1", "", "3") : config);
    t.WriteFile("kelbra1.scr", "TITLE\r\n");
    t.WriteFile("kelbra.hlp", "HELP TEXT\r\n");
    t.WriteFile("kelbra2.scr", "BOARD\r\n");
}

VisitBoard::Result VisitBoard::Visit(std::string_view keys) {
    t.door = std::make_unique<Door>();
    InitSimulatedPlatform(*t);
    t->platform.files.currentDirectory = t.doorDir.string();
    t->platform.clock.idleStepLimit = 20'000'000;
    SetSimulatedTime(t->platform, when);
    t.ConnectCaller();
    t.CallerTypes(keys);
    if (hangUpAfterReceived >= 0) t.HangUpAfterReceived(hangUpAfterReceived);
    if (hangUpAfterRead >= 0) t.HangUpAfterRead(hangUpAfterRead);
    if (beforeVisit) beforeVisit(*t);

    auto game = std::make_unique<Game>();
    Result r;
    try {
        // Two nested blocks, because RuntimeFailureHook may itself end the door with a DoorEnd,
        // and a handler beside this one would not catch that. Without a DoorEnd the exit code
        // stays -1.
        try {
            RunModuleDefaults(*t, BoardArgs());
            GameMainFlow(*t, *game);
        } catch (const RuntimeFailure& failure) {
            RuntimeFailureHook(*t, failure);
        }
    } catch (const DoorEnd& end) {
        r.exitCode = end.exitCode;
    }
    r.output = t.Received();
    return r;
}

// Numbers count from 0: record 2 needs a file of at least three records. A shorter or missing file
// gives a default PlayerRecord.
PlayerRecord VisitBoard::StoredRecord(uint32_t number) const {
    std::string bytes = t.ReadFile("kelbra.usr");
    PlayerRecord r;
    if (bytes.size() >= (number + 1) * playerrec::kSize)
        std::memcpy(r.bytes, bytes.data() + number * playerrec::kSize, playerrec::kSize);
    return r;
}

std::size_t VisitBoard::StoredRecords() const {
    return t.ReadFile("kelbra.usr").size() / playerrec::kSize;
}

// Matches do not overlap: "aa" occurs twice in "aaaa".
int Count(const std::string& output, std::string_view text) {
    int n = 0;
    for (std::size_t p = output.find(text); p != std::string::npos;
         p = output.find(text, p + text.size()))
        ++n;
    return n;
}

}  // namespace kelbra
