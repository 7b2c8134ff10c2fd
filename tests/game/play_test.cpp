// The rules of a turn as the caller meets them: which entries strike, which are asked again and
// which end the game, the scoring, the redraw, the dice from the clock and the configuration.
#include "game/play.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "harness/game_fixture.h"

namespace kelbra {

namespace {

// The prompt after a redisplay says "Enter one number" instead, so counting this text leaves that
// one out.
const char kPrompt[] = "Enter the number to Strike out";

// The position a turn starts from: the tiles already struck and the amount still to strike.
struct Turn {
    std::set<int> struck;
    int16_t left;
};

// Keeps the state's sums in step with the struck tiles. For {{4}, 5} the standing tiles add up to
// 45 - 4 = 41, the game has 10 points and the dice are 1 and 4. The dice only have to add up to
// the amount left: for 12 the second one is 11.
void SetUpTurn(GameFixture& f, const Turn& turn) {
    GameState& s = f.game.state;
    s.remainingSum = 45;
    s.gamePoints = 0;
    for (int k : turn.struck) {
        s.tileStruck[k] = true;
        s.remainingSum = static_cast<int16_t>(s.remainingSum - k);
        s.gamePoints = static_cast<int16_t>(s.gamePoints + 10);
    }
    s.leftToStrike = turn.left;
    s.die1 = 1;
    s.die2 = static_cast<int16_t>(turn.left - 1);
}

std::set<int> Struck(const GameState& s) {
    std::set<int> out;
    for (int k = 1; k <= 9; ++k)
        if (s.tileStruck[k]) out.insert(k);
    return out;
}

}  // namespace

// An entry counts by the number found in it, so "-3" and "3a" both strike tile 3; that leaves 5 -
// 3 = 2, and the 2 that follows ends the turn. An entry that gives 0 or has no digit quits, but an
// empty one is asked again. The rejected entries are followed by a q so that the turn comes to an
// end.
TEST(PlayTurn, EntriesStrikeAreAskedAgainOrQuit) {
    // Tile 4 already struck, 5 left to strike this turn, unless a case says otherwise.
    struct Case {
        const char* keys;
        int prompts;  // how often the strike-out prompt was shown
        bool quit;
        std::set<int> struck;
        int16_t left;
        // Cases that leave this field out start from this position.
        Turn turn = {{4}, 5};
    } cases[] = {
        {"0\r", 1, true, {4}, 5},
        {"Q\r", 1, true, {4}, 5},
        {"q\r", 1, true, {4}, 5},
        {"x\r", 1, true, {4}, 5},
        {"-3\r2\r", 2, false, {2, 3, 4}, 0},
        {"3a\r2\r", 2, false, {2, 3, 4}, 0},
        {"5\r", 1, false, {4, 5}, 0},
        {"10\rq\r", 2, true, {4}, 5},
        {"99\rq\r", 2, true, {4}, 5},
        {"\rq\r", 2, true, {4}, 5},
        {"4\rq\r", 2, true, {4}, 5},              // already struck
        {"6\rq\r", 2, true, {4}, 5},              // above the amount left
        {"123\r5\r", 2, false, {4, 5}, 0},        // two characters at most: "12", rejected
        {"1\rq\r", 2, true, {1}, 12, {{1}, 12}},  // the lowest and the highest tile struck
        {"9\rq\r", 2, true, {9}, 12, {{9}, 12}},
        {"10\rq\r", 2, true, {4}, 12, {{4}, 12}},  // no tile 10, however much is left
    };
    for (const Case& c : cases) {
        GameFixture f;
        SetUpTurn(f, c.turn);
        f.Keys(c.keys);
        PlayTurn(*f.t, f.game);
        std::string out = f.Output();
        EXPECT_EQ(Count(out, kPrompt), c.prompts) << c.keys;
        EXPECT_EQ(f.game.state.quit, c.quit) << c.keys;
        EXPECT_EQ(Struck(f.game.state), c.struck) << c.keys;
        EXPECT_EQ(f.game.state.leftToStrike, c.left) << c.keys;
        // Quitting ends the game without marking the turn as done; only bringing the amount left
        // down to 0 does that.
        EXPECT_EQ(f.game.state.turnDone, !c.quit && c.left == 0) << c.keys;
    }
}

// Quitting replaces the deduction with minus 10 for each tile still standing and adds points and
// deduction to the visit. After three tiles that is 30 points and -60, so the visit changes by -30
// and the old -40 is gone. With no tile struck, both the old deduction and the visit's points
// stay. A cleared board is worth 500 in place of its tile points, and the deduction is left alone.
TEST(PlayTurn, Scoring) {
    struct Case {
        const char* what;
        Turn turn;
        const char* keys;
        int16_t deductedBefore;
        int16_t gamePoints;
        int16_t deducted;
        int32_t session;  // change of the visit's points
        bool cleared;
    } cases[] = {
        {"quit after three tiles", {{1, 2, 3}, 7}, "q\r", -40, 30, -60, -30, false},
        {"quit after eight tiles", {{1, 2, 3, 4, 5, 6, 7, 8}, 7}, "q\r", 0, 80, -10, 70, false},
        {"quit before any tile keeps the old deduction", {{}, 7}, "q\r", -40, 0, -40, 0, false},
        {"strike without quitting scores nothing yet", {{1}, 5}, "5\r", 0, 20, 0, 0, false},
        {"cleared board", {{3, 4, 5, 6, 7, 8, 9}, 3}, "1\r2\r", 0, 500, 0, 500, true},
        {"cleared with part of the dice unused",
         {{3, 4, 5, 6, 7, 8, 9}, 12},
         "2\r1\r",
         -30,
         500,
         -30,
         500,
         true},
    };
    for (const Case& c : cases) {
        GameFixture f;
        SetUpTurn(f, c.turn);
        f.game.state.pointsDeducted = c.deductedBefore;
        // A start other than zero shows that the game's result is added to the visit's points and
        // does not replace them.
        f.game.state.sessionPoints = 100;
        f.Keys(c.keys);
        PlayTurn(*f.t, f.game);
        EXPECT_EQ(f.game.state.gamePoints, c.gamePoints) << c.what;
        EXPECT_EQ(f.game.state.pointsDeducted, c.deducted) << c.what;
        EXPECT_EQ(f.game.state.sessionPoints, 100 + c.session) << c.what;
        EXPECT_EQ(f.game.state.cleared, c.cleared) << c.what;
    }
}

// The comparison is strict and uses the sum of the standing tiles: with 3 to 9 struck that is 45 -
// 42 = 3, so an amount of 2 shows the line and an amount of 3 does not.
TEST(PlayTurn, RuleLineOnlyWhileTheAmountLeftIsBelowWhatStands) {
    struct Case {
        Turn turn;
        bool shown;
    } cases[] = {
        {{{}, 7}, true},
        {{{3, 4, 5, 6, 7, 8, 9}, 3}, false},   // 1 and 2 stand: 3 left is not below 3
        {{{3, 4, 5, 6, 7, 8, 9}, 12}, false},  // above what stands
        {{{3, 4, 5, 6, 7, 8, 9}, 2}, true},
    };
    for (const Case& c : cases) {
        GameFixture f;
        SetUpTurn(f, c.turn);
        // Quitting at the first prompt keeps it to one prompt, so the line can be counted as 0 or
        // 1.
        f.Keys("q\r");
        PlayTurn(*f.t, f.game);
        EXPECT_EQ(Count(f.Output(), "You lose if you can't make a move"), c.shown ? 1 : 0)
            << c.turn.left;
    }
}

TEST(PlayTurn, ScreenPlacesOfLeftPointsAndPrompt) {
    GameFixture f;
    // Tile 2 struck gives the 10 points looked for below, and 9 is less than the 43 still
    // standing, so the rule line is shown as well.
    SetUpTurn(f, {{2}, 9});
    f.Keys("q\r");
    PlayTurn(*f.t, f.game);
    std::string out = f.Output();
    // The erase after the cursor move keeps a shorter text from leaving the end of a longer one
    // behind, as when "Left 9" follows "Left 12".
    EXPECT_NE(out.find("\x1b[13;68f\x1b[K\x1b[0;1;33mLeft 9"), std::string::npos);
    EXPECT_NE(out.find("\x1b[22;1f\x1b[0;1;37mYou lose"), std::string::npos);
    // "Total Points: 10" is 16 characters, centred in 79: 31 blanks in front.
    EXPECT_NE(
        out.find("\x1b[18;1f\x1b[K\x1b[0;1;36m" + std::string(31, ' ') + "Total Points: 10\r\n"),
        std::string::npos);
    EXPECT_NE(out.find("\x1b[21;1f\x1b[K\x1b[0;1;32mEnter the number to Strike out, [R]edisplay "
                       "screen or [Q]uit  "),
              std::string::npos);
}

TEST(PlayTurn, RedisplayRedrawsUntilAnotherEntryAndRecountsThePoints) {
    GameFixture f;
    f.t.WriteFile("kelbra2.scr", "BOARD");
    SetUpTurn(f, {{2, 7}, 6});
    f.game.state.gamePoints = 999;  // recomputed by the redraw
    // The first R answers the usual prompt, the second answers the prompt that follows a redraw,
    // and the 6 uses up the amount left. That makes two redraws, each with its own prompt, and one
    // usual prompt.
    f.Keys("R\rr\r6\r");
    PlayTurn(*f.t, f.game);
    std::string out = f.Output();
    EXPECT_EQ(Count(out, "\x1b[2J\x1b[HBOARD"), 2);
    EXPECT_EQ(Count(out, "Enter one number to Strike out"), 2);
    EXPECT_EQ(Count(out, kPrompt), 1);
    // Only the top row of the tile is looked for, so one shading counts once although it covers
    // three rows.
    EXPECT_EQ(Count(out, "\x1b[2;16f"), 2);  // tile 2 shaded again on each redraw
    EXPECT_EQ(Count(out, "\x1b[2;56f"), 2);  // and tile 7
    EXPECT_EQ(Count(out, "Total Points: 20"), 2);
    EXPECT_EQ(f.game.state.gamePoints, 30);  // the two redrawn tiles and the new 6
    EXPECT_TRUE(f.game.state.tileStruck[6]);
    EXPECT_TRUE(f.game.state.turnDone);
}

TEST(RollDice, SeedsFromTheClockAndRedrawsZeros) {
    // The second seed is the time of day in hex bytes: 30 is 1E, 99 is 63, 13 is 0D and 45 is 2D.
    // The date adds nothing, as midnight on the same day gives seed 0. A 0 drawn for the second
    // die is drawn again without touching the first.
    struct Case {
        DateTime when;
        int16_t die1, die2;
    } cases[] = {
        // Seed 0: draws 0, 5, 2 -> the 0 is drawn again.
        {{1991, 4, 1, 0, 0, 0, 0}, 5, 2},
        // Seed 1E630D2Dh: draws 5, 0, 0, 5.
        {{1991, 4, 1, 13, 45, 30, 99}, 5, 5},
    };
    for (const Case& c : cases) {
        GameFixture f;
        // The clock has to be set before the roll, which takes its seed from it.
        SetSimulatedTime(f.t->platform, c.when);
        RollDice(*f.t, f.game);
        EXPECT_EQ(f.game.state.die1, c.die1);
        EXPECT_EQ(f.game.state.die2, c.die2);
        EXPECT_EQ(f.game.state.leftToStrike, c.die1 + c.die2);
    }
}

// A number is taken from the digits in its line, and a result that is not above zero gives the
// default. 40000 becomes -25536 in 16 bits, so one game is allowed. Settings missing from a short
// file get their defaults too. In the last case the name is cut to 255 characters, and the rest of
// its line must not be taken for the next setting: the 7 is still found on line six.
TEST(ReadGameConfig, SettingsAndTheirDefaults) {
    struct Case {
        std::string file;
        std::string bbsName;
        int16_t games;
        std::string bulletin;
        int16_t plays;
    } cases[] = {
        {GameConfigFile("My Board", "3", "c:\\bbs\\blt7", "5"), "My Board", 3, "c:\\bbs\\blt7", 5},
        {GameConfigFile("", "", "", ""), "", 1, "blt99", 3},
        {GameConfigFile("", "0", "", "0"), "", 1, "blt99", 3},
        {GameConfigFile("", "2 games", "", "x4"), "", 2, "blt99", 4},
        {GameConfigFile("", "40000", "", "99999"), "", 1, "blt99", 3},  // cut to 16 bits
        {"BIOS\nShort Board\n", "Short Board", 1, "blt99", 3},
        {"", "", 1, "blt99", 3},
        {"BIOS\n" + std::string(300, 'n') + "\n\n\n\n7\n", std::string(255, 'n'), 7, "blt99", 3},
    };
    for (const Case& c : cases) {
        GameFixture f;
        f.t.WriteFile("kelbra.cnf", c.file);
        ReadGameConfig(*f.t, f.game);
        EXPECT_EQ(f.game.config.bbsName.Str(), c.bbsName);
        EXPECT_EQ(f.game.config.gamesPerVisit, c.games) << c.file;
        // Reading the settings also loads the counter of games left for the visit.
        EXPECT_EQ(f.game.state.gamesLeft, c.games) << c.file;
        EXPECT_EQ(f.game.config.bulletinFile.Str(), c.bulletin) << c.file;
        EXPECT_EQ(f.game.config.playsPerDay, c.plays) << c.file;
    }
}

// The sample help tells callers which answers end the game: the examples it gives of an answer
// without a digit do end it, as Q does, and the entries it says are asked again are.
TEST(PlayTurn, TheSampleHelpSaysWhatTheDoorDoes) {
    std::ifstream in(std::filesystem::path(KELBRA_SOURCE_DIR) / "sample" / "kelbra.hlp",
                     std::ios::binary);
    std::string help((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(help.find("anything else is asked again"), std::string::npos);
    const std::string marker = "answer without a digit in it (";
    std::size_t from = help.find(marker);
    // The test has to stop here without the marker, because the position is used below to cut out
    // the examples.
    ASSERT_NE(from, std::string::npos) << help;
    EXPECT_NE(help.find(") ends the game as Q does", from), std::string::npos) << help;
    from += marker.size();
    std::string examples = help.substr(from, help.find(')', from) - from);
    int tried = 0;
    // Each character between the brackets, apart from blanks, commas and full stops, is typed as
    // an answer of its own in a fresh game.
    for (std::size_t at = 0; at < examples.size(); ++at) {
        char c = examples[at];
        if (c == ' ' || c == ',' || c == '.') continue;
        GameFixture f;
        SetUpTurn(f, {{4}, 5});
        f.Keys(std::string(1, c) + "\r");
        PlayTurn(*f.t, f.game);
        EXPECT_TRUE(f.game.state.quit) << c;
        ++tried;
    }
    // Without this the loop would pass even if the help gave no examples at all.
    EXPECT_GE(tried, 3) << examples;
    EXPECT_NE(help.find("is asked again, and so is an empty answer"), std::string::npos) << help;
}

}  // namespace kelbra
