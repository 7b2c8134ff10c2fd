// The game's main flow and rules: a visit of one or more games of striking out tiles against two
// dice, with the daily limit and the scoring.
#pragma once

struct Door;

struct Game {
    // Filled in with GameConfig, the visit state, the caller's player record and the winners.
};

// The program's main loop after the module defaults; ends through ExitDoor.
[[noreturn]] void GameMainFlow(Door& door, Game& game);
