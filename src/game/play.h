// The game's main flow and rules: a visit of one or more games of striking out tiles against two
// dice, with the daily limit and the scoring. Everything the caller sees goes through the
// conversation channel; the board, the records and the framing screens have their own modules.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/records.h"
#include "support/text.h"

namespace kelbra {

struct Door;
struct DateTime;

// The game's own settings, lines 2, 6, 7 and 8 of the configuration file (line 1 is the serial
// method the kit reads; lines 3 to 5 are read and not used).
struct GameConfig {
    Text255 bbsName;
    int16_t gamesPerVisit = 1;
    Text255 bulletinFile = "blt99";
    int16_t playsPerDay = 3;
};

// The running visit and game.
struct GameState {
    bool tileStruck[10] = {};  // index 1..9
    int16_t remainingSum = 45;
    int16_t leftToStrike = 0;
    int16_t die1 = 0;
    int16_t die2 = 0;
    int16_t gamePoints = 0;
    // A visit of many games could pass 32767 points; the visit total is kept in 32 bits, as the
    // stored record is.
    int32_t sessionPoints = 0;
    int16_t pointsDeducted = 0;
    int16_t gamesLeft = 0;
    int16_t gamesPlayed = 0;
    int16_t gamesWon = 0;
    bool quit = false;
    bool cleared = false;
    bool turnDone = false;
    Text255 entry;             // the one input buffer every answer of the game goes into
    uint32_t randomState = 0;  // the dice generator
};

struct Game {
    GameConfig config;
    GameState state;
    PlayerRecord player;        // the caller's statistics record, as found at the visit start
    uint32_t playerNumber = 0;  // its record number in the statistics file
    // The day the visit's daily count belongs to, taken by the daily limit; the record is saved
    // with it, so that a visit running past midnight counts for the day it began.
    Text<8> visitDate;
    WinnersTable winners;
};

// The program's main loop after the module defaults; ends through ExitDoor.
[[noreturn]] void GameMainFlow(Door& door, Game& game);
// Everything after StartDoor: the visit from the program name to ExitDoor.
[[noreturn]] void PlayVisit(Door& door, Game& game);

// Raises the daily count of the caller's record for today (a count of another day starts again
// at 0); past playsPerDay the visit is refused with the limit lines and the closing screen.
void DailyLimit(Door& door, Game& game);
void ReadGameConfig(Door& door, Game& game);
void RollDice(Door& door, Game& game);
void PlayTurn(Door& door, Game& game);
void RedisplayBoard(Door& door, Game& game);
// Centres a text in width by putting (width - length) div 2 blanks in front; a longer text is
// cut to width first.
void CentreText(Text255& text, int width);

// The dice generator: the seed is the time of day (hour and minute in the low half, second and
// hundredth in the high half); each draw advances the linear congruential state and takes its
// high 16 bits modulo the range.
uint32_t DiceSeed(int hour, int minute, int second, int hundredths);
int16_t DrawBelow(uint32_t& state, uint16_t range);

}  // namespace kelbra
