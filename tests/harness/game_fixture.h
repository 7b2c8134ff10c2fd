// Test helpers for the game: a door with the module defaults run and a caller on a scripted line,
// who reads every byte the game sent and types the game's answers; and whole visits of the game
// run on one board directory, one fresh door per visit.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "game/play.h"
#include "harness/pcb_files.h"
#include "harness/test_door.h"
#include "platform/clock.h"

namespace kelbra {

// One door for the game's operations, without StartDoor: module defaults, ANSI on, the caller
// named and connected.
struct GameFixture {
    TestDoor t;
    Game game;

    GameFixture();
    // Keys the caller types, in order ("\r" ends an answer).
    void Keys(std::string_view keys);
    // Everything sent since the last call.
    std::string Output();
};

// The game's configuration file with the given settings lines (line 1 is the serial method).
std::string GameConfigFile(std::string_view bbsName, std::string_view gamesPerVisit,
                           std::string_view bulletin, std::string_view playsPerDay);

// A board for whole visits: PCBoard files for a remote caller (on a scripted line), the game's
// configuration and screen files.
struct VisitBoard {
    TestDoor t;
    TestBoard board;
    DateTime when{2026, 12, 22, 10, 5, 0, 0};
    // Where the caller of the next visits hangs up (see TestDoor); -1: never.
    int64_t hangUpAfterReceived = -1;
    int64_t hangUpAfterRead = -1;
    // Runs on each visit's fresh door just before the program starts (a forced file result, a
    // tighter clock cap, ...).
    std::function<void(Door&)> beforeVisit;

    explicit VisitBoard(std::string_view caller = "JOHN DOE", std::string_view config = "");
    struct Result {
        int exitCode = -1;
        std::string output;
    };
    // Runs the program's main flow once on a fresh door, the caller typing these keys.
    Result Visit(std::string_view keys);
    // The caller's record as stored, by number.
    PlayerRecord StoredRecord(uint32_t number) const;
    std::size_t StoredRecords() const;
};

// How often text occurs in output.
int Count(const std::string& output, std::string_view text);

}  // namespace kelbra
