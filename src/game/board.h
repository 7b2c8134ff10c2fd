// The board screen: the sysop's board file, the two dice boxes, the dice faces, the shading of
// struck tiles and the blanking of the dice between rolls. Everything is drawn at absolute cursor
// positions, so the caller's terminal must take ANSI sequences (the main flow makes sure of it).
#pragma once

#include <cstdint>
#include <string_view>

namespace kelbra {

struct Door;
struct Game;

constexpr std::string_view kBoardScreenFile = "kelbra2.scr";

enum class DieBox : uint8_t { Left, Right };

// Columns of the tiles 1 to 9 (index 0 unused); tile 1 is five columns wide, the others four.
constexpr int kTileColumn[10] = {0, 7, 16, 24, 32, 40, 48, 56, 64, 72};

void DrawBoardScreen(Door& door);
// Draws a face of 1 to 6 in the box; any other value draws nothing.
void DrawDie(Door& door, DieBox box, int value);
void ClearDice(Door& door);
// Marks tile k struck, shades it and scores its 10 points.
void StrikeTile(Door& door, Game& game, int k);

}  // namespace kelbra
