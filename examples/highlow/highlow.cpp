// highlow: a card game door on the Kelbra door kit. The caller bets on whether the next card is
// higher or lower than the one showing. The house's bank is shared by every node of the board, in
// HIGHLOW.DAT under a whole-file lock, with the board's top ten beside it; HIGHLOW is the display
// file of the rules. A hot-key menu (GetChoice), typed printing (Print), a validated bet
// (ParseNumber) and the arrow keys (ReadKey) are the kit calls it shows.
//
//   highlow highlow.cnf PCBOARD_DIR [LOCAL]
#include <kelbra/kit.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace kelbra;

constexpr char kDataFile[] = "HIGHLOW.DAT";
constexpr int32_t kStartingPoints = 100;
constexpr int32_t kOpeningBank = 10000;

// HIGHLOW.DAT: the bank, then ten entries of the top ten, best first. Fixed-size records in the
// byte order of the machine, which every node of one board shares.
struct Entry {
    char name[31];
    int32_t points;
};
struct Shared {
    int32_t bank;
    Entry top[10];
};

struct Visit {
    Door& door;
    std::mt19937 cards{std::random_device{}()};
    int32_t points = kStartingPoints;
};

// Reads the shared record under the lock, lets change() alter it, and writes it back before the
// lock goes: two nodes never lose each other's updates.
template <typename Change>
bool UpdateShared(Door& door, Change change) {
    LockedFile file(door, kDataFile);
    if (!file.IsOpen()) return false;
    Shared shared{};
    if (file.Read(0, &shared, sizeof shared) != static_cast<int32_t>(sizeof shared))
        shared = Shared{kOpeningBank, {}};
    change(shared);
    return file.Write(0, &shared, sizeof shared);
}

void ExitIfForced(Door& door) {
    if (ForcedExit(door)) ExitDoor(door);
}

void ShowCard(Door& door, int card) {
    static constexpr const char* kFaces[] = {"2", "3",  "4", "5", "6", "7", "8",
                                             "9", "10", "J", "Q", "K", "A"};
    static constexpr const char* kSuits[] = {"hearts", "diamonds", "clubs", "spades"};
    Print(door, "$WHITE$[{:>2}] $CYAN$of {}", kFaces[card % 13], kSuits[card / 13]);
}

// The bet, read strictly: a number from 1 to the caller's points, or asked again.
int32_t AskBet(Visit& v) {
    for (;;) {
        Print(v.door, "$GREEN$Your bet (1-{}, Enter to stop): $WHITE$", v.points);
        std::string typed = GetLine(v.door, 6);
        ExitIfForced(v.door);
        if (typed.empty()) return 0;
        ParsedNumber bet = ParseNumber(typed, 1, v.points);
        if (bet) return static_cast<int32_t>(bet.value);
        PrintLine(v.door, "$RED${}", NumberErrorText(bet.error));
    }
}

// Higher or lower, by H and L or by the caller's Up and Down arrows.
bool GuessHigher(Visit& v) {
    DisplayText(v.door, "$YELLOW$  (H)igher or (L)ower (or the Up/Down keys)? ");
    for (;;) {
        Key key = ReadKey(v.door);
        ExitIfForced(v.door);
        if (key.type == KeyType::Up || IsCharacter(key, 'h') || IsCharacter(key, 'H')) {
            DisplayLine(v.door, "Higher");
            return true;
        }
        if (key.type == KeyType::Down || IsCharacter(key, 'l') || IsCharacter(key, 'L')) {
            DisplayLine(v.door, "Lower");
            return false;
        }
    }
}

void Play(Visit& v) {
    std::uniform_int_distribution<int> deck(0, 51);
    int card = deck(v.cards);
    while (v.points > 0) {
        NewLine(v.door);
        DisplayText(v.door, "$CYAN$The card is ");
        ShowCard(v.door, card);
        NewLine(v.door);
        int32_t bet = AskBet(v);
        if (bet == 0) return;
        bool higher = GuessHigher(v);
        int next = deck(v.cards);
        DisplayText(v.door, "$CYAN$Next card: ");
        ShowCard(v.door, next);
        NewLine(v.door);
        if (next % 13 == card % 13) {
            DisplayLine(v.door, "$MAGENTA$A tie: the bet stays yours.");
        } else {
            bool won = (next % 13 > card % 13) == higher;
            int32_t change = won ? bet : -bet;
            v.points += change;
            UpdateShared(v.door, [&](Shared& s) { s.bank -= change; });
            if (won)
                PrintLine(v.door, "$GREEN$You win {} points: {} now.", bet, v.points);
            else
                PrintLine(v.door, "$RED$You lose {} points: {} left.", bet, v.points);
        }
        card = next;
    }
    DisplayLine(v.door, "$RED$You have no points left.");
}

// The caller's visit goes into the top ten when it beats its last entry.
void RecordVisit(Visit& v) {
    UpdateShared(v.door, [&](Shared& s) {
        Entry& last = s.top[9];
        if (v.points <= last.points) return;
        std::memset(&last, 0, sizeof last);
        std::string_view name = CallerName(v.door);
        std::memcpy(last.name, name.data(), std::min(name.size(), sizeof last.name - 1));
        last.points = v.points;
        std::stable_sort(std::begin(s.top), std::end(s.top),
                         [](const Entry& a, const Entry& b) { return a.points > b.points; });
    });
}

void ShowTopTen(Visit& v) {
    Shared shared{kOpeningBank, {}};
    {
        LockedFile file(v.door, kDataFile);
        if (file.IsOpen()) file.Read(0, &shared, sizeof shared);
    }
    ClearScreen(v.door);
    PrintLine(v.door, "$YELLOW$    High-Low's top ten            the house holds {} points",
              shared.bank);
    NewLine(v.door);
    for (int i = 0; i < 10 && shared.top[i].points > 0; ++i) {
        shared.top[i].name[30] = 0;
        // The names are the callers' own: printed as arguments, never read as macros.
        PrintLine(v.door, "{}{:>4}. {:<30} {:>8}", i < 3 ? "$GREEN$" : "$CYAN$", i + 1,
                  shared.top[i].name, shared.top[i].points);
    }
    NewLine(v.door);
    PressEnter(v.door);
}

void Menu(Visit& v) {
    PrintLine(v.door, "$YELLOW$High-Low$CYAN$, node {}.  {} has {} points.", NodeNumber(v.door),
              CallerFirstName(v.door), v.points);
    DisplayText(v.door, "$GREEN$(P)lay  (I)nstructions  (T)op ten  (Q)uit: $WHITE$");
}

void VisitDoor(Door& door) {
    Visit v{door};
    DisplayFile(door, "HIGHLOW");
    ExitIfForced(door);
    for (;;) {
        NewLine(door);
        Menu(v);
        char choice = GetChoice(door, "PITQ");
        ExitIfForced(door);
        // A chat or shell of the sysop's has cleared the caller's screen meanwhile.
        if (SysopReturned(door)) Menu(v);
        DisplayLine(door, std::string_view(&choice, 1));
        switch (choice) {
            case 'P':
                Play(v);
                ExitIfForced(door);
                break;
            case 'I':
                DisplayFile(door, "HIGHLOW");
                break;
            case 'T':
                ShowTopTen(v);
                break;
            case 'Q':
                RecordVisit(v);
                PrintLine(door, "$CYAN$You leave with {} points. Goodbye, {}!", v.points,
                          CallerFirstName(door));
                PressEnter(door);  // so that the goodbye stays on the screen until it is read
                SendDefaultColour(door);
                return;
        }
        ExitIfForced(door);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return RunDoor(argc, argv, "High-Low", VisitDoor);
}
