// The board screen. The tile columns and dice positions here are the ones the sysop's board file
// is drawn for; the sample board in sample/kelbra2.scr puts its tiles exactly under them.
#include "game/board.h"

#include "door/channel.h"
#include "door/door.h"
#include "game/play.h"
#include "game/screens.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr char kShade = '\xB0';
constexpr char kPip = '\xDB';

constexpr int kBoxColumn[2] = {25, 45};
// A face starts three columns right of its box's edge: the left box spans columns 25 to 37 and its
// pips columns 28 to 34.
constexpr int kFaceColumn[2] = {28, 48};

Text<13> BoxRow(char left, char fill, char right) {
    Text<13> t;
    t.Append(left);
    for (int i = 0; i < 11; ++i) t.Append(fill);
    t.Append(right);
    return t;
}

// The pieces of each face: column offset from the face's base column, row, pair or single pip.
struct Piece {
    int8_t offset;
    int8_t row;
    bool pair;
};
// A pair counts as one piece, so count is not the number of pips: a four is two pairs and has
// count 2.
struct Face {
    Piece pieces[3];
    int8_t count;
};
constexpr Face kFaces[7] = {
    {{}, 0},
    {{{3, 13, false}}, 1},
    {{{0, 13, true}}, 1},
    {{{0, 11, false}, {3, 13, false}, {6, 15, false}}, 3},
    {{{0, 11, true}, {0, 15, true}}, 2},
    {{{0, 11, true}, {3, 13, false}, {0, 15, true}}, 3},
    {{{0, 11, true}, {0, 13, true}, {0, 15, true}}, 3},
};

}  // namespace

void DrawBoardScreen(Door& door) {
    if (door.session.forcedExit) return;
    ClearScreen(door);
    ShowTextFile(door, kBoardScreenFile, "KELBRA2.SCR   Not found");

    const Text<13> top = BoxRow('\xDA', '\xC4', '\xBF');
    const Text<13> middle = BoxRow('\xB3', ' ', '\xB3');
    const Text<13> bottom = BoxRow('\xC0', '\xC4', '\xD9');
    // Rows 10 and 16 are the frame, which leaves rows 11 to 15 for the pips and for ClearDice.
    for (int row = 10; row <= 16; ++row) {
        const Text<13>& t = row == 10 ? top : row == 16 ? bottom : middle;
        PositionCursor(door, kBoxColumn[0], row);
        DisplayPlain(door, t.View());
        PositionCursor(door, kBoxColumn[1], row);
        DisplayPlainLine(door, t.View());
    }
}

void DrawDie(Door& door, DieBox box, int value) {
    if (value < 1 || value > 6) return;
    const int base = kFaceColumn[box == DieBox::Left ? 0 : 1];
    const Face& face = kFaces[value];
    for (int i = 0; i < face.count; ++i) {
        const Piece& p = face.pieces[i];
        Text<16> t = "$RED$";
        t.Append(kPip);
        // The second pip lands six columns after the first, in line with a single pip at offset 6.
        if (p.pair) {
            t.Append("     ");
            t.Append(kPip);
        }
        PositionCursor(door, base + p.offset, p.row);
        DisplayText(door, t.View());
    }
}

void ClearDice(Door& door) {
    if (door.session.forcedExit) return;
    for (int column : kFaceColumn) {
        // Eight blanks cover the seven columns of a pair and stop short of the frame, so the box
        // survives from roll to roll.
        for (int row = 11; row <= 15; ++row) {
            PositionCursor(door, column, row);
            DisplayPlain(door, "        ");
        }
    }
}

// Scores on every call, even for a tile already struck. PlayTurn therefore turns a struck number
// away first, and RedisplayBoard sets gamePoints to 0 before it strikes the marked tiles again.
void StrikeTile(Door& door, Game& game, int k) {
    if (k < 1 || k > 9) return;
    game.state.tileStruck[k] = true;
    Text<16> t = "$WHITE$";
    for (int i = 0; i < (k == 1 ? 5 : 4); ++i) t.Append(kShade);
    for (int row = 2; row <= 4; ++row) {
        PositionCursor(door, kTileColumn[k], row);
        DisplayText(door, t.View());
    }
    // Nine tiles give 90 points, and PlayTurn adds 410 for a cleared board, 500 in all.
    game.state.gamePoints = static_cast<int16_t>(game.state.gamePoints + 10);
}

}  // namespace kelbra
