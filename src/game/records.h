// Player records and the winners list: the statistics file "kelbra.usr" of 48-byte records, one
// per player, shared by every node of the board; the winners table built from it; and the
// winners bulletin pair (plain and colour) written for the BBS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/text.h"

namespace kelbra {

struct Door;
struct Game;

// One record of the statistics file, kept as its byte image.
namespace playerrec {
constexpr int kName = 0;          // counted string of at most 24 characters (25 bytes)
constexpr int kGamesPlayed = 25;  // 32-bit
constexpr int kGamesWon = 29;     // 32-bit
constexpr int kLastDate = 33;     // counted string of at most 8 characters (9 bytes)
constexpr int kPlaysToday = 42;   // 16-bit
constexpr int kPoints = 44;       // 32-bit
constexpr int kSize = 48;
constexpr int kNameMax = 24;
constexpr int kDateMax = 8;
}  // namespace playerrec

struct PlayerRecord {
    uint8_t bytes[playerrec::kSize] = {};
};

constexpr std::string_view kStatisticsFile = "kelbra.usr";
// A bulletin is written under its name with this behind it, then renamed over the old one.
constexpr std::string_view kBulletinWorkSuffix = "$";

// Field access. A length byte beyond the field's size is read as the size, so a damaged record
// never reads past its own field.
std::string_view RecordName(const PlayerRecord& r);
void SetRecordName(PlayerRecord& r, std::string_view name);
std::string_view RecordDate(const PlayerRecord& r);
void SetRecordDate(PlayerRecord& r, std::string_view date);
inline int32_t RecordGamesPlayed(const PlayerRecord& r) {
    return static_cast<int32_t>(GetLE32(r.bytes + playerrec::kGamesPlayed));
}
inline int32_t RecordGamesWon(const PlayerRecord& r) {
    return static_cast<int32_t>(GetLE32(r.bytes + playerrec::kGamesWon));
}
inline int32_t RecordPoints(const PlayerRecord& r) {
    return static_cast<int32_t>(GetLE32(r.bytes + playerrec::kPoints));
}
inline int16_t RecordPlaysToday(const PlayerRecord& r) {
    return static_cast<int16_t>(GetLE16(r.bytes + playerrec::kPlaysToday));
}
inline void SetRecordGamesPlayed(PlayerRecord& r, int32_t v) {
    PutLE32(r.bytes + playerrec::kGamesPlayed, static_cast<uint32_t>(v));
}
inline void SetRecordGamesWon(PlayerRecord& r, int32_t v) {
    PutLE32(r.bytes + playerrec::kGamesWon, static_cast<uint32_t>(v));
}
inline void SetRecordPoints(PlayerRecord& r, int32_t v) {
    PutLE32(r.bytes + playerrec::kPoints, static_cast<uint32_t>(v));
}
inline void SetRecordPlaysToday(PlayerRecord& r, int16_t v) {
    PutLE16(r.bytes + playerrec::kPlaysToday, static_cast<uint16_t>(v));
}
// A record as appended for a new player: all bytes blank, then the fields.
PlayerRecord NewPlayerRecord(std::string_view name, std::string_view date);

// Up to 20 players ordered by games won, highest first.
struct WinnersTable {
    static constexpr int kCapacity = 20;
    PlayerRecord entries[kCapacity];
    int count = 0;
    int capacity = kCapacity;
};

void ClearWinners(WinnersTable& table);
void InsertWinner(WinnersTable& table, const PlayerRecord& record);

// The caller's record is found (or appended) and left in game.player / game.playerNumber.
void FindPlayerRecord(Door& door, Game& game);
void SavePlayerRecord(Door& door, Game& game);
void WriteWinnersBulletin(Door& door, Game& game);
void ShowFinalScore(Door& door, Game& game);
Text<40> UpperName(std::string_view text);

// A player's name as the bulletin shows it. The bulletin is shown as a display file, by this door
// and by the BBS, and both expand macros and colour codes in it; every one of them starts with
// "@" or "$", so those two become look-alike characters of code page 437 that no macro uses, and
// control characters (which would move the cursor, end the file or start a sequence) become
// blanks. Nothing a player picks as a name then acts on the callers who read the list.
constexpr uint8_t kBulletinAt = 0xA6;      // a small underlined "a"
constexpr uint8_t kBulletinDollar = 0x9B;  // the cent sign
std::string BulletinName(std::string_view name);
// One line of the bulletin for a listed player (without its line end).
std::string WinnerLine(const PlayerRecord& r);
// The percentage column: "0" without wins, else the share of won games with one decimal in six
// characters.
std::string WinPercentage(int32_t gamesWon, int32_t gamesPlayed);
// Both bulletins as the bytes written to the files, built from the table as it stands.
void BuildBulletins(const WinnersTable& table, std::string_view date, std::string_view time,
                    std::string& plain, std::string& colour);

}  // namespace kelbra
