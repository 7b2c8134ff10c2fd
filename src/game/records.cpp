// Player records and the winners list.
//
// Several nodes may play at once on one statistics file. The file layer's byte-range locks keep
// them apart: looking a player up (and appending a new one) and reading the file for the winners
// table hold a lock over the whole file, and saving a record holds a lock over that record, so
// two new players never get the same record number and no reader ever sees a record half
// written. The record is still not read again before it is saved: when one player plays on two
// nodes at once, the visit that ends last decides the stored values.
#include "game/records.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/ends.h"
#include "door/errors.h"
#include "door/input.h"
#include "door/prompts.h"
#include "game/play.h"
#include "game/screens.h"
#include "support/dosfile.h"
#include "support/helpers.h"

namespace {

// The whole file, for the lookup-and-append and the winners read. Records are locked one by one
// for the save; both ranges start at offset 0, so a save waits for a lookup and the other way
// round.
constexpr uint32_t kWholeFileLength = 0x7FFFFFFF;
constexpr uint16_t kRecordsPerBlock = 64;

// Where a failure was found, as the run-time failure report shows it.
constexpr uint32_t kPlaceStatsOpen = 0x00010010;
constexpr uint32_t kPlaceStatsCreate = 0x00010020;
constexpr uint32_t kPlaceStatsRead = 0x00010030;
constexpr uint32_t kPlaceBulletinCreate = 0x00010040;

constexpr uint16_t kFailFileNotFound = 2;
constexpr uint16_t kFailDiskRead = 100;
constexpr uint16_t kFailFileAccess = 5;

constexpr std::string_view kSgrRed = "\x1b[0;1;31m";
constexpr std::string_view kSgrGreen = "\x1b[0;1;32m";
constexpr std::string_view kSgrYellow = "\x1b[0;1;33m";
constexpr std::string_view kSgrCyan = "\x1b[0;1;36m";
constexpr std::string_view kSgrWhite = "\x1b[0;1;37m";

std::string_view CountedField(const PlayerRecord& r, int offset, int max) {
    uint8_t len = r.bytes[offset];
    if (len > max) len = static_cast<uint8_t>(max);
    return std::string_view(reinterpret_cast<const char*>(r.bytes + offset + 1), len);
}

void SetCountedField(PlayerRecord& r, int offset, int max, std::string_view s) {
    std::size_t n = s.size() < static_cast<std::size_t>(max) ? s.size() : max;
    r.bytes[offset] = static_cast<uint8_t>(n);
    std::memcpy(r.bytes + offset + 1, s.data(), n);
}

[[noreturn]] void Fail(Door& door, int16_t handle, uint16_t number, uint32_t place) {
    if (handle != -1) dos_close(door, handle);
    throw RuntimeFailure{number, place};
}

int16_t OpenStatistics(Door& door) {
    int16_t h = dos_open(door, kStatisticsFile, kDosReadWrite);
    if (h == -1) {
        Fail(door, -1, dos_exists(door, kStatisticsFile) ? kFailFileAccess : kFailFileNotFound,
             kPlaceStatsOpen);
    }
    return h;
}

// Takes a lock; when the file system cannot lock at all the layer has reported it, and the file
// is used as it is (the last writer deciding).
bool Lock(Door& door, int16_t h, uint32_t offset, uint32_t length) {
    return dos_lock(door, h, offset, length);
}

// Reads the records from the start, handing each to visit until it returns true. Returns the
// number of whole records read (a torn tail, which an old crash may have left, is not counted).
template <typename Visit>
uint32_t ReadRecords(Door& door, int16_t h, Visit&& visit, bool& stopped) {
    uint8_t block[kRecordsPerBlock * playerrec::kSize];
    uint32_t number = 0;
    stopped = false;
    dos_lseek(door, h, 0, kSeekStart);
    uint16_t held = 0;  // bytes of a record carried over from the previous block
    for (;;) {
        int16_t got = dos_read(door, h, block + held, static_cast<uint16_t>(sizeof block - held));
        if (got < 0) Fail(door, h, kFailDiskRead, kPlaceStatsRead);
        if (got == 0) break;
        uint16_t avail = static_cast<uint16_t>(held + got);
        uint16_t pos = 0;
        for (; pos + playerrec::kSize <= avail; pos += playerrec::kSize) {
            PlayerRecord r;
            std::memcpy(r.bytes, block + pos, playerrec::kSize);
            if (visit(number, r)) {
                stopped = true;
                return number;
            }
            ++number;
        }
        held = static_cast<uint16_t>(avail - pos);
        std::memmove(block, block + pos, held);
    }
    return number;
}

void WriteRecordBytes(Door& door, int16_t h, uint32_t number, const PlayerRecord& r) {
    dos_lseek(door, h, static_cast<int32_t>(number * playerrec::kSize), kSeekStart);
    WriteExact(door, h, r.bytes, playerrec::kSize);
}

// A missing statistics file is created holding the sysop's record. The open never truncates, so
// a node that finds the file missing at the same moment as another keeps the other's records.
void CreateStatistics(Door& door) {
    int16_t h = dos_open_or_create(door, kStatisticsFile);
    if (h == -1) Fail(door, -1, kFailFileAccess, kPlaceStatsCreate);
    bool locked = Lock(door, h, 0, kWholeFileLength);
    dos_lseek(door, h, 0, kSeekEnd);
    // Another node that created it a moment earlier has already written the sysop's record.
    if (dos_position(door) == 0) {
        PlayerRecord sysop = NewPlayerRecord("SYSOP", "");
        WriteRecordBytes(door, h, 0, sysop);
    }
    if (locked) dos_unlock(door, h, 0, kWholeFileLength);
    dos_close(door, h);
}

// A counter of the file plus what the visit adds. A damaged record may already hold a count near
// the 32-bit limit; the sum stops at the limit instead of turning into its opposite.
int32_t AddSaturated(int32_t stored, int32_t added) {
    int64_t sum = static_cast<int64_t>(stored) + added;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

void AppendNumber(std::string& out, const char* format, int32_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, format, static_cast<long>(v));
    out += buf;
}

}  // namespace

std::string_view RecordName(const PlayerRecord& r) {
    return CountedField(r, playerrec::kName, playerrec::kNameMax);
}
void SetRecordName(PlayerRecord& r, std::string_view name) {
    SetCountedField(r, playerrec::kName, playerrec::kNameMax, name);
}
std::string_view RecordDate(const PlayerRecord& r) {
    return CountedField(r, playerrec::kLastDate, playerrec::kDateMax);
}
void SetRecordDate(PlayerRecord& r, std::string_view date) {
    SetCountedField(r, playerrec::kLastDate, playerrec::kDateMax, date);
}

PlayerRecord NewPlayerRecord(std::string_view name, std::string_view date) {
    PlayerRecord r;
    std::memset(r.bytes, ' ', sizeof r.bytes);
    SetRecordName(r, name);
    SetRecordGamesWon(r, 0);
    SetRecordGamesPlayed(r, 0);
    SetRecordDate(r, date);
    SetRecordPlaysToday(r, 0);
    SetRecordPoints(r, 0);
    return r;
}

void ClearWinners(WinnersTable& table) {
    for (auto& e : table.entries) {
        e = PlayerRecord{};
        SetRecordName(e, "");
    }
    table.capacity = WinnersTable::kCapacity;
    table.count = 0;
}

// Ordered by games won, highest first; among equal wins the record read later stands above.
void InsertWinner(WinnersTable& table, const PlayerRecord& record) {
    int32_t won = RecordGamesWon(record);
    // A player without wins is never listed (a damaged record with a negative count neither).
    if (won <= 0) return;
    int at = -1;
    for (int i = 0; i < table.count; ++i) {
        if (RecordGamesWon(table.entries[i]) <= won) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        if (table.count >= table.capacity) return;
        at = table.count;
        ++table.count;
    } else if (table.count < table.capacity) {
        ++table.count;
    }
    for (int j = table.count - 1; j > at; --j) table.entries[j] = table.entries[j - 1];
    table.entries[at] = record;
}

std::string WinPercentage(int32_t gamesWon, int32_t gamesPlayed) {
    if (gamesWon <= 0) return "0";
    // A damaged record may claim more wins than games (or wins and no games at all); every win
    // was a game, so the share is taken of at least as many games as wins and stays at 100.0.
    int32_t games = gamesPlayed < gamesWon ? gamesWon : gamesPlayed;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%6.1f",
                  static_cast<double>(gamesWon) / static_cast<double>(games) * 100.0);
    return buf;
}

std::string WinnerLine(const PlayerRecord& r) {
    std::string line(RecordName(r));
    line.resize(24, ' ');
    line += "       ";
    AppendNumber(line, "%6ld", RecordGamesPlayed(r));
    line += "        ";
    AppendNumber(line, "%6ld", RecordGamesWon(r));
    line += "     ";
    line += WinPercentage(RecordGamesWon(r), RecordGamesPlayed(r));
    line += "%";
    AppendNumber(line, "%9ld", RecordPoints(r));
    return line;
}

void BuildBulletins(const WinnersTable& table, std::string_view date, std::string_view time,
                    std::string& plain, std::string& colour) {
    const std::string crlf = "\r\n";
    plain.clear();
    colour.clear();
    auto both = [&](std::string_view lead, const std::string& line) {
        plain += line + crlf;
        colour += std::string(lead) + line + crlf;
    };

    const std::string clear = "\x1b[40m\x1b[2J\x1b[0m";
    both("", clear);

    std::string dateLine =
        "Date: " + std::string(date) + std::string(47, ' ') + "Time: " + std::string(time);
    both(kSgrYellow, dateLine);

    std::string edge(70, '\xCD');
    both(kSgrRed, "\xC9" + edge + "\xBB");

    std::string left = "\xBA" + std::string(26, ' ');
    std::string title = " Kelbra Statistics";
    std::string right = std::string(71 - left.size() - title.size(), ' ') + "\xBA ";
    plain += left + title + right + crlf;
    colour += std::string(kSgrRed) + left + std::string(kSgrCyan) + title + std::string(kSgrRed) +
              right + crlf;

    both(kSgrRed, "\xC8" + edge + "\xBC");
    both(kSgrWhite, "User Name                     Games Played   Games Won  Percent   Points");

    // Only listed players are summed, and each has at least one win, so the sum is 0 exactly
    // when nobody is listed; 64 bits hold twenty counts of any size.
    int64_t wins = 0;
    for (int i = 0; i < table.count && i < WinnersTable::kCapacity; ++i) {
        const PlayerRecord& r = table.entries[i];
        if (RecordName(r).empty()) continue;
        wins += RecordGamesWon(r);
        both(kSgrGreen, WinnerLine(r));
    }
    if (wins == 0) {
        plain += std::string(15, ' ') + "No Winners yet!!!!";
        colour += std::string(15, ' ') + std::string(kSgrYellow) + "No Winners yet!!!!";
    }
}

void FindPlayerRecord(Door& door, Game& game) {
    if (door.caller.fullName.Empty()) door.caller.fullName = "SYSOP";
    Text<playerrec::kNameMax> name = door.caller.fullName;
    game.playerNumber = 0;

    if (!dos_exists(door, kStatisticsFile)) CreateStatistics(door);
    int16_t h = OpenStatistics(door);
    bool locked = Lock(door, h, 0, kWholeFileLength);

    bool found = false;
    uint32_t count = ReadRecords(
        door, h,
        [&](uint32_t number, const PlayerRecord& r) {
            if (RecordName(r) != name.View()) return false;
            game.player = r;
            game.playerNumber = number;
            return true;
        },
        found);
    if (!found) {
        game.player = NewPlayerRecord(name.View(), DateText(door).View());
        game.playerNumber = count;
        WriteRecordBytes(door, h, count, game.player);
    }
    if (locked) dos_unlock(door, h, 0, kWholeFileLength);
    dos_close(door, h);
}

void SavePlayerRecord(Door& door, Game& game) {
    int16_t h = OpenStatistics(door);
    PlayerRecord& r = game.player;
    SetRecordName(r, Text<playerrec::kNameMax>(door.caller.fullName).View());
    SetRecordGamesPlayed(r, AddSaturated(RecordGamesPlayed(r), game.state.gamesPlayed));
    SetRecordGamesWon(r, AddSaturated(RecordGamesWon(r), game.state.gamesWon));
    SetRecordPoints(r, AddSaturated(RecordPoints(r), game.state.sessionPoints));
    SetRecordDate(r, game.visitDate.Empty() ? DateText(door).View() : game.visitDate.View());
    uint32_t offset = game.playerNumber * playerrec::kSize;
    bool locked = Lock(door, h, offset, playerrec::kSize);
    WriteRecordBytes(door, h, game.playerNumber, r);
    if (locked) dos_unlock(door, h, offset, playerrec::kSize);
    dos_close(door, h);
}

void WriteWinnersBulletin(Door& door, Game& game) {
    ClearWinners(game.winners);
    int16_t h = OpenStatistics(door);
    bool locked = Lock(door, h, 0, kWholeFileLength);
    bool stopped = false;
    ReadRecords(
        door, h,
        [&](uint32_t, const PlayerRecord& r) {
            InsertWinner(game.winners, r);
            return false;
        },
        stopped);
    if (locked) dos_unlock(door, h, 0, kWholeFileLength);
    dos_close(door, h);

    std::string plain, colour;
    BuildBulletins(game.winners, DateText(door).View(), TimeText(door).View(), plain, colour);

    Text255 colourName = game.config.bulletinFile;
    colourName.Append("g");
    const std::string_view names[2] = {game.config.bulletinFile.View(), colourName.View()};
    const std::string* bodies[2] = {&plain, &colour};
    for (int i = 0; i < 2; ++i) {
        int16_t out = dos_create(door, names[i]);
        if (out == -1) Fail(door, -1, kFailFileAccess, kPlaceBulletinCreate);
        WriteExact(door, out, bodies[i]->data(), static_cast<uint16_t>(bodies[i]->size()));
        dos_close(door, out);
    }
}

void ShowFinalScore(Door& door, Game& game) {
    ClearScreen(door);
    PositionCursor(door, 1, 10);
    Text255 t = "Well ";
    t.Append(door.caller.firstName);
    t.Append(" you have won a total of ");
    t.Append(LongToText(game.state.sessionPoints));
    t.Append(" points");
    CentredLine(door, "$RED$", t.View());
    NewLine(door);
    CentredLine(door, "$GREEN$", "Try your luck again later.");
    for (int i = 0; i < 3; ++i) NewLine(door);
    PressEnter(door);

    ClearScreen(door);
    for (int i = 0; i < 4; ++i) NewLine(door);
    CentredLine(door, "$CYAN$", "Hang on a second !", 70);

    WriteWinnersBulletin(door, game);

    DisplayText(door, "$GREEN$          Would you like you see the list of winners (Y/n) ");
    GetLine(door, game.state.entry, 1);
    if (UpperName(game.state.entry.View()) == "Y") {
        DisplayFile(door, game.config.bulletinFile.View());
        PressEnter(door);
    }
}

Text<40> UpperName(std::string_view text) {
    Text<40> t = text;
    UpperCase(t);
    return t;
}
