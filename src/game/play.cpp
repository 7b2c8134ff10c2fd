#include "door/door.h"
#include "game/play.h"

[[noreturn]] void GameMainFlow([[maybe_unused]] Door& door, [[maybe_unused]] Game& game) { StartDoor(door); ExitDoor(door); }
