// The kit's whole main, with the start-up texts a door may give it: RunDoor (<kelbra/door.h>) is
// this with the kit's own usage line.
#pragma once

#include <kelbra/door.h>

#include <string_view>

namespace kelbra {

struct DoorStart {
    // Shown on standard error when the command line has fewer than two words and the sysop's
    // screen is not a terminal (where the start-up's own usage lines would reach nobody).
    std::string_view usage;
    // The visit runs StartDoor itself, after work of its own (the game clears its counters
    // first); otherwise RunDoor starts the session before the visit.
    bool visitStarts = false;
};

int RunDoorWith(int argc, char** argv, std::string_view doorName, void (*visit)(Door&),
                const DoorStart& start);

}  // namespace kelbra
