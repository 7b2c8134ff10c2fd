// The game's main flow and rules.
//
// A visit: the kit brings the session up, the game reads its configuration, makes sure the
// caller takes ANSI, shows the title, finds the caller's record, applies the daily limit, offers
// help, plays the games and, only when the visit was completed, saves the caller's results and
// rewrites the winners bulletin. A forced exit (carrier lost, time used up, a sysop key) leaves
// through ExitDoor at the next test and never saves the record, so such a visit does not count.
#include "game/play.h"

#include <cstdint>

#include "door/channel.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/input.h"
#include "door/pcboard.h"
#include "door/prompts.h"
#include "door/session.h"
#include "game/board.h"
#include "game/records.h"
#include "game/screens.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr uint8_t kUsersFlagCleared = 4;
constexpr uint16_t kConfigOpenCode = 10000;

void ExitIfForced(Door& door) {
    if (door.session.forcedExit) ExitDoor(door);
}

bool IsNo(const Text255& answer) {
    return answer == "n" || answer == "N";
}

// A session that is ending (a sysop's F8 at the last question, a lost caller) gets no closing
// screen: what the disconnect showed stays.
[[noreturn]] void CloseAndExit(Door& door, Game& game) {
    if (!door.session.forcedExit) ShowClosingScreen(door, game);
    ExitDoor(door);
}

void AnsiCheck(Door& door, Game& game) {
    if (!door.session.ansiGraphics) {
        for (int i = 0; i < 4; ++i) NewLine(door);
        static constexpr std::string_view kLines[] = {
            "This door requires ANSI graphics to work properly",
            "Your current setting does not support ANSI graphics",
            "Do you want to continue and use ANSI graphics ?",
            "If you answer N this door will return you back to the BBS",
        };
        for (std::string_view line : kLines) {
            DisplayPlainLine(door, line);
            NewLine(door);
        }
        DisplayPlain(door, "Do you want ANSI Graphics ? (Y/n)  ");
        game.state.entry.Clear();
        GetLine(door, game.state.entry, 1);
        ExitIfForced(door);
        if (IsNo(game.state.entry)) CloseAndExit(door, game);
    }
    door.session.ansiGraphics = true;
}

void WinScreen(Door& door, Game& game) {
    ClearScreen(door);
    PositionCursor(door, 1, 10);
    CentredLine(door, "$WHITE$", "Congratulations you have cleared the entire board!!!");
    NewLine(door);
    Text255 t = "You have won a total of ";
    t.Append(LongToText(game.state.sessionPoints));
    t.Append(" points");
    CentredLine(door, "$CYAN$", t.View());
    CentredLine(door, "$GREEN$", "Press any key to continue");
    GetKey(door);
}

void GamesSummary(Door& door, Game& game) {
    GameState& s = game.state;
    ClearScreen(door);
    PositionCursor(door, 1, 10);
    Text255 t = "$CYAN$               Points for last game:   ";
    t.Append(IntToText(s.gamePoints));
    DisplayLine(door, t.View());
    NewLine(door);
    t = "$CYAN$               Points Deducted:        ";
    t.Append(IntToText(s.pointsDeducted));
    DisplayLine(door, t.View());
    NewLine(door);
    t = "$CYAN$               Points this session:    ";
    t.Append(LongToText(s.sessionPoints));
    DisplayLine(door, t.View());
    NewLine(door);
    DisplayText(door, "$YELLOW$               Do you want to play again?  (Y/n)  ");
    GetLine(door, s.entry, 1);
    if (IsNo(s.entry)) s.gamesLeft = 0;
}

void PlayGame(Door& door, Game& game) {
    GameState& s = game.state;
    for (bool& struck : s.tileStruck) struck = false;
    s.quit = s.cleared = s.turnDone = false;
    DrawBoardScreen(door);
    s.remainingSum = 45;
    do {
        ExitIfForced(door);
        ClearDice(door);
        RollDice(door, game);
        DrawDie(door, DieBox::Left, s.die1);
        DrawDie(door, DieBox::Right, s.die2);
        PlayTurn(door, game);
        ExitIfForced(door);
    } while (!s.quit && !s.cleared);
    if (s.cleared) {
        ExitIfForced(door);
        ++s.gamesWon;
        WinScreen(door, game);
        ExitIfForced(door);
    }
}

void ShowPoints(Door& door, Game& game) {
    PositionCursor(door, 1, 18);
    ClearToEol(door);
    Text255 t = "Total Points: ";
    t.Append(IntToText(game.state.gamePoints));
    CentredLine(door, "$CYAN$", t.View());
}

void ShowLeft(Door& door, Game& game) {
    PositionCursor(door, 68, 13);
    ClearToEol(door);
    Text255 t = "$YELLOW$Left ";
    t.Append(IntToText(game.state.leftToStrike));
    DisplayText(door, t.View());
}

void ShowRuleLine(Door& door) {
    PositionCursor(door, 1, 22);
    DisplayText(door, "$WHITE$You lose if you can't make a move or clear all the numbers");
}

void ReadEntry(Door& door, Game& game) {
    GetLine(door, game.state.entry, 2);
    if (game.state.entry.Empty()) game.state.entry = "99";
}

bool IsRedisplay(const Text255& entry) {
    return entry == "R" || entry == "r";
}

}  // namespace

[[noreturn]] void GameMainFlow(Door& door, Game& game) {
    GameState& s = game.state;
    s.gamePoints = 0;
    s.sessionPoints = 0;
    s.pointsDeducted = 0;
    s.gamesPlayed = 0;
    ClearWinners(game.winners);
    StartDoor(door);
    PlayVisit(door, game);
}

[[noreturn]] void PlayVisit(Door& door, Game& game) {
    GameState& s = game.state;
    door.session.programName = "Kelbra98";
    door.caller.userRecord[users::kFlags] =
        static_cast<uint8_t>(door.caller.userRecord[users::kFlags] & ~kUsersFlagCleared);
    game.winners.capacity = WinnersTable::kCapacity;
    game.winners.count = 0;
    s.gamesWon = 0;
    ReadGameConfig(door, game);

    AnsiCheck(door, game);
    ShowTitleScreen(door);
    // A caller lost at the title or the help goes no further: nothing is looked up or drawn for
    // a line that is gone.
    ExitIfForced(door);
    FindPlayerRecord(door, game);
    DailyLimit(door, game);
    OfferHelp(door, game);
    ExitIfForced(door);
    if (s.quit) CloseAndExit(door, game);

    while (s.gamesLeft != 0) {
        PlayGame(door, game);
        --s.gamesLeft;
        ++s.gamesPlayed;
        if (s.gamesLeft > 0) {
            GamesSummary(door, game);
            s.gamePoints = 0;
        }
    }

    ExitIfForced(door);
    SavePlayerRecord(door, game);
    ShowFinalScore(door, game);
    ExitIfForced(door);
    ShowClosingScreen(door, game);
    SendDefaultColour(door);
    ExitDoor(door);
}

// A refused visit is not written back, so it does not count.
void DailyLimit(Door& door, Game& game) {
    PlayerRecord& r = game.player;
    game.visitDate = DateText(door);
    if (RecordDate(r) != game.visitDate.View()) SetRecordPlaysToday(r, 0);
    // The game never stores a negative count or one past 32767; a damaged record holding one
    // must not wrap around into a fresh allowance of visits.
    int count = RecordPlaysToday(r) < 0 ? 0 : RecordPlaysToday(r);
    int16_t plays = static_cast<int16_t>(count < INT16_MAX ? count + 1 : INT16_MAX);
    SetRecordPlaysToday(r, plays);
    if (plays <= game.config.playsPerDay) return;
    ClearScreen(door);
    PositionCursor(door, 0, 10);
    DisplayLine(door,
                "$GREEN$Sorry you have exceeded the number of times a user may play this game per "
                "day");
    DisplayLine(door, "$GREEN$This limit was set by your SYSOP");
    DisplayLine(door, "$YELLOW$Please try again tomorrow ");
    PressEnter(door);
    CloseAndExit(door, game);
}

void ReadGameConfig(Door& door, Game& game) {
    Text255 lines[8];
    // "NONE" names no configuration file at all (the kit reads no serial method from it either):
    // every setting takes its default.
    if (!(door.session.configFileName == "NONE")) {
        GameTextFile f;
        if (!OpenGameText(door, f, door.session.configFileName.View())) {
            CantOpenError(door, kConfigOpenCode);
        }
        for (Text255& line : lines) ReadGameTextLine(door, f, line);
        CloseGameText(door, f);
    }
    GameConfig& c = game.config;
    c.bbsName = lines[1];
    c.bulletinFile = lines[6];
    if (c.bulletinFile.Empty()) c.bulletinFile = "blt99";
    // The numbers keep only their digits and are cut to 16 bits, so a very large value can come
    // out 0 or negative; both take the default, as an empty line does.
    c.gamesPerVisit = TextToInt(lines[5].View());
    if (c.gamesPerVisit <= 0) c.gamesPerVisit = 1;
    c.playsPerDay = TextToInt(lines[7].View());
    if (c.playsPerDay <= 0) c.playsPerDay = 3;
    game.state.gamesLeft = c.gamesPerVisit;
}

uint32_t DiceSeed(int hour, int minute, int second, int hundredths) {
    uint32_t low = (static_cast<uint32_t>(hour & 0xFF) << 8) | static_cast<uint32_t>(minute & 0xFF);
    uint32_t high =
        (static_cast<uint32_t>(second & 0xFF) << 8) | static_cast<uint32_t>(hundredths & 0xFF);
    return (high << 16) | low;
}

int16_t DrawBelow(uint32_t& state, uint16_t range) {
    state = state * 134775813u + 1u;
    return static_cast<int16_t>((state >> 16) % range);
}

void RollDice(Door& door, Game& game) {
    GameState& s = game.state;
    int32_t ms = MillisecondsSinceMidnight(door);
    int hundredths = static_cast<int>(ms / 10 % 100);
    int second = static_cast<int>(ms / 1000 % 60);
    int minute = static_cast<int>(ms / 60000 % 60);
    int hour = static_cast<int>(ms / 3600000);
    s.randomState = DiceSeed(hour, minute, second, hundredths);
    do s.die1 = DrawBelow(s.randomState, 7);
    while (s.die1 == 0);
    do s.die2 = DrawBelow(s.randomState, 7);
    while (s.die2 == 0);
    s.leftToStrike = static_cast<int16_t>(s.die1 + s.die2);
}

void PlayTurn(Door& door, Game& game) {
    GameState& s = game.state;
    for (;;) {
        ShowLeft(door, game);
        if (static_cast<uint16_t>(s.leftToStrike) < static_cast<uint16_t>(s.remainingSum)) {
            ShowRuleLine(door);
        }
        ShowPoints(door, game);
        PositionCursor(door, 1, 21);
        ClearToEol(door);
        DisplayText(door, "$GREEN$Enter the number to Strike out, [R]edisplay screen or [Q]uit  ");
        ReadEntry(door, game);
        if (door.session.forcedExit) return;
        if (IsRedisplay(s.entry)) RedisplayBoard(door, game);
        // The redisplay's own prompt may end the session: nothing more is drawn over what the
        // ending showed (the sysop's ZELDUMP screen).
        if (door.session.forcedExit) return;

        int16_t n = TextToInt(s.entry.View());
        if (n > 9) n = 99;
        if (n >= 1 && n <= 9 && s.tileStruck[n]) n = 99;
        if (n != 0 && static_cast<uint16_t>(n) > static_cast<uint16_t>(s.leftToStrike)) continue;
        if (door.session.forcedExit) return;

        if (n == 0) s.quit = true;
        if (s.quit) {
            if (s.gamePoints > 0) {
                s.pointsDeducted = static_cast<int16_t>(s.gamePoints - 90);
                s.sessionPoints += s.gamePoints;
                s.sessionPoints += s.pointsDeducted;
            }
            return;
        }

        s.leftToStrike = static_cast<int16_t>(s.leftToStrike - n);
        s.remainingSum = static_cast<int16_t>(s.remainingSum - n);
        StrikeTile(door, game, n);

        bool all = true;
        for (int k = 1; k <= 9; ++k) all = all && s.tileStruck[k];
        if (all) {
            s.cleared = true;
            s.gamePoints = static_cast<int16_t>(s.gamePoints + 410);
            s.sessionPoints += s.gamePoints;
            return;
        }
        if (s.leftToStrike != 0) continue;
        s.turnDone = true;
        return;
    }
}

void RedisplayBoard(Door& door, Game& game) {
    GameState& s = game.state;
    if (door.session.forcedExit) return;
    do {
        DrawBoardScreen(door);
        s.gamePoints = 0;
        for (int k = 1; k <= 9; ++k) {
            if (s.tileStruck[k]) StrikeTile(door, game, k);
        }
        DrawDie(door, DieBox::Left, s.die1);
        DrawDie(door, DieBox::Right, s.die2);
        ShowPoints(door, game);
        ShowLeft(door, game);
        ShowRuleLine(door);
        PositionCursor(door, 1, 21);
        ClearToEol(door);
        DisplayText(door, "$GREEN$Enter one number to Strike out, [R]edisplay screen or [Q]uit  ");
        ReadEntry(door, game);
    } while (IsRedisplay(s.entry) && !door.session.forcedExit);
}

void CentreText(Text255& text, int width) {
    if (width < 0) width = 0;
    text.Cut(static_cast<std::size_t>(width));
    int pad = width - static_cast<int>(text.Size());
    Text<128> blanks;
    for (int i = 0; i < pad / 2; ++i) blanks.Append(' ');
    text.Insert(0, blanks.View());
}

}  // namespace kelbra
