// Player records and the winners list.
//
// Several nodes may play at once on one statistics file. The file layer's byte-range locks keep
// them apart: looking a player up (and appending a new one) and reading the file for the winners
// table hold a lock over the whole file, and saving a record holds a lock over that record, so
// two new players never get the same record number and no reader ever sees a record half
// written. What another node saved meanwhile is not merged into the save: when one player plays on
// two nodes at once, the visit that ends last decides the stored values.
//
// The sysop's record is put first by whichever node finds the file without a whole record while
// it holds the lookup's lock, so it is there however the nodes' creates and lookups interleave,
// and also in a file an earlier failure left empty. An append that the disk cannot take whole is
// cut back off, so the file stays a whole number of records.
//
// The bulletin pair is written to work files beside it and renamed over the old pair once both
// are whole: a BBS node showing the bulletin meanwhile shows the old one or the new one, and a
// failed rewrite leaves the old pair. The whole-file lock is held until the renames, so two nodes
// never write the same work files at once.
#include "game/records.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/input.h"
#include "door/prompts.h"
#include "game/play.h"
#include "game/screens.h"
#include "platform/memory.h"
#include "support/dosfile.h"
#include "support/ends.h"
#include "support/helpers.h"

namespace kelbra {

namespace {

// The whole file, for the lookup-and-append and the winners read. Records are locked one by one
// for the save; both ranges start at offset 0, so a save waits for a lookup and the other way
// round.
constexpr uint32_t kWholeFileLength = 0x7FFFFFFF;
// The scans read the file in blocks of DOS memory. The large block is 2816 records (132 KiB), a
// whole number of pages as well, read into a part of its DOS memory that starts on a page: then
// every read of a whole file starts on a page of the file and of memory, which the host copies
// several times faster than a block at an offset into its first page. With less DOS memory they
// take the most whole records a 16-bit size gives (1365 records, 65520 bytes), and when DOS
// memory is short they make do with a block on the stack.
constexpr uint32_t kPage = 4096;
constexpr uint32_t kLargeBlock = 2816 * playerrec::kSize;
static_assert(kLargeBlock % kPage == 0);
constexpr uint16_t kMediumBlock = 65535 / playerrec::kSize * playerrec::kSize;
constexpr uint16_t kSmallBlock = 64 * playerrec::kSize;

// Where a failure was found, as the run-time failure report shows it.
constexpr uint32_t kPlaceStatsOpen = 0x00010010;
constexpr uint32_t kPlaceStatsCreate = 0x00010020;
constexpr uint32_t kPlaceStatsRead = 0x00010030;
constexpr uint32_t kPlaceBulletinCreate = 0x00010040;
constexpr uint32_t kPlaceBulletinRename = 0x00010050;
constexpr uint32_t kPlaceStatsSeek = 0x00010060;

constexpr uint16_t kFailFileNotFound = 2;
constexpr uint16_t kFailDiskRead = 100;
constexpr uint16_t kFailDiskWrite = 101;
constexpr uint16_t kFailFileAccess = 5;

constexpr std::string_view kSgrRed = "\x1b[0;1;31m";
constexpr std::string_view kSgrGreen = "\x1b[0;1;32m";
constexpr std::string_view kSgrYellow = "\x1b[0;1;33m";
constexpr std::string_view kSgrCyan = "\x1b[0;1;36m";
constexpr std::string_view kSgrWhite = "\x1b[0;1;37m";

std::string_view CountedBytes(const uint8_t* field, int max) {
    uint8_t len = field[0];
    if (len > max) len = static_cast<uint8_t>(max);
    return std::string_view(reinterpret_cast<const char*>(field + 1), len);
}

std::string_view CountedField(const PlayerRecord& r, int offset, int max) {
    return CountedBytes(r.bytes + offset, max);
}

void SetCountedField(PlayerRecord& r, int offset, int max, std::string_view s) {
    std::size_t n = s.size() < static_cast<std::size_t>(max) ? s.size() : max;
    r.bytes[offset] = static_cast<uint8_t>(n);
    std::memcpy(r.bytes + offset + 1, s.data(), n);
}

// A table that is full takes a record only when it has at least the wins of the last entry (the
// fewest, since the table is kept ordered): the later of equal records stands above.
bool CanEnterWinners(const WinnersTable& table, int32_t won) {
    if (won <= 0) return false;
    if (table.count > 0 && table.count >= table.capacity &&
        won < RecordGamesWon(table.entries[table.count - 1]))
        return false;
    return true;
}

// A first look at a record's name for the lookup: eight bytes of the name field that end with the
// wanted name's last character (for a short name, the length byte and the characters it counts,
// masked). One load and one comparison pass by nearly every other record of a large file, since
// names that differ at all mostly differ near their end; what passes is compared in full.
struct NameProbe {
    int offset = 0;
    uint64_t mask = 0;
    uint64_t value = 0;
};

NameProbe MakeNameProbe(std::string_view name) {
    uint8_t field[playerrec::kNameMax + 1] = {};
    field[0] = static_cast<uint8_t>(name.size());
    std::memcpy(field + 1, name.data(), name.size());
    NameProbe probe;
    const int end = 1 + static_cast<int>(name.size());  // just behind the last character
    uint8_t mask[8] = {};
    if (end >= 8) {
        probe.offset = end - 8;
        std::memset(mask, 0xFF, sizeof mask);
    } else {
        std::memset(mask, 0xFF, static_cast<std::size_t>(end));
    }
    std::memcpy(&probe.mask, mask, sizeof mask);
    std::memcpy(&probe.value, field + probe.offset, sizeof probe.value);
    probe.value &= probe.mask;
    return probe;
}

bool MayBeName(const NameProbe& probe, const uint8_t* record) {
    static_assert(playerrec::kName == 0 && playerrec::kNameMax + 1 + 8 <= playerrec::kSize);
    uint64_t word;
    std::memcpy(&word, record + probe.offset, sizeof word);
    return (word & probe.mask) == probe.value;
}

// A run-time failure on the file `name`, which its report names.
[[noreturn]] void Fail(Door& door, int16_t handle, uint16_t number, uint32_t place,
                       std::string_view name = kStatisticsFile) {
    if (handle != -1) (void)dos_close(door, handle);
    door.session.failureFile = name;
    throw RuntimeFailure{number, place};
}

// A write that stored less than asked ends the door with the message WriteExact gives; the
// caller has taken back what the write left and released the file. name is the file's name as
// HandleName gave it at the write; AX shows the bytes written, or 65535 for a write DOS refused.
[[noreturn]] void ShortWriteExit(Door& door, const Text64& name, DosResult write, uint16_t written,
                                 uint16_t count) {
    door.files.currentFileName = name;
    door.session.params.text4 = name;
    door.session.params.number5 = write.code == kDosDiskFull ? written : 0xFFFF;
    door.session.params.number6 = count;
    ErrorExit(door, "WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

int16_t OpenStatistics(Door& door) {
    int16_t h = -1;
    if (!dos_open(door, kStatisticsFile, kDosReadWrite, h)) {
        Fail(door, -1, dos_exists(door, kStatisticsFile) ? kFailFileAccess : kFailFileNotFound,
             kPlaceStatsOpen);
    }
    return h;
}

// Takes a lock; when the file system cannot lock at all the layer has reported it, and the file
// is used as it is (the last writer deciding).
bool Lock(Door& door, int16_t h, uint32_t offset, uint32_t length) {
    return dos_lock(door, h, offset, length).Ok();
}

// A block of DOS memory given back however the scan ends (a failed read ends it with an
// exception).
struct ScanBlock {
    Door& door;
    uint8_t* dos = nullptr;
    ~ScanBlock() { dos_freemem(door, dos); }
};

// Reads the records from the start, handing each record's bytes to visit until it returns true.
// passBy is a quick look at a record that says visit would pass it by (return false without doing
// anything): four records in a row that it passes by are not visited, so the common case costs a
// few loads and one branch for four records. Returns the number of whole records read (a torn
// tail, which an old crash may have left, is not counted).
template <typename PassBy, typename Visit>
uint32_t ReadRecords(Door& door, int16_t h, PassBy&& passBy, Visit&& visit, bool& stopped) {
    uint8_t small[kSmallBlock];
    ScanBlock scan{door};
    uint8_t* block = small;
    uint32_t size = kSmallBlock;
    uint32_t room = dos_maxavail(door) / 2 / playerrec::kSize * playerrec::kSize;
    uint32_t largest = 0;
    if (room >= kLargeBlock + kPage &&
        DosAllocate(door.platform, (kLargeBlock + kPage) / 16, scan.dos, largest)) {
        size = kLargeBlock;
        const auto address = reinterpret_cast<uintptr_t>(scan.dos);
        block = scan.dos + (kPage - address % kPage) % kPage;
    } else if (room > kSmallBlock) {
        size = room < kMediumBlock ? room : kMediumBlock;
        dos_getmem(door, scan.dos, static_cast<uint16_t>(size));
        block = scan.dos;
    }

    uint32_t number = 0;
    stopped = false;
    // Every caller has just opened the file, so it stands at the start already: a failed seek
    // (reported) changes nothing.
    (void)dos_lseek(door, h, 0, kSeekStart);
    uint32_t held = 0;  // bytes of a record carried over from the previous block
    for (;;) {
        uint32_t got = 0;
        if (!dos_read_long(door, h, block + held, size - held, got))
            Fail(door, h, kFailDiskRead, kPlaceStatsRead);
        if (got == 0) break;
        const uint32_t avail = held + got;
        uint32_t pos = 0;
        constexpr uint32_t kFour = 4 * playerrec::kSize;
        for (; pos + kFour <= avail; pos += kFour) {
            const uint8_t* four = block + pos;
            // All four looked at without a branch between them.
            bool passed = passBy(four);
            passed &= passBy(four + playerrec::kSize);
            passed &= passBy(four + 2 * playerrec::kSize);
            passed &= passBy(four + 3 * playerrec::kSize);
            if (passed) {
                number += 4;
                continue;
            }
            for (uint32_t k = 0; k < kFour; k += playerrec::kSize) {
                if (visit(number, four + k)) {
                    stopped = true;
                    return number;
                }
                ++number;
            }
        }
        for (; pos + playerrec::kSize <= avail; pos += playerrec::kSize) {
            if (visit(number, block + pos)) {
                stopped = true;
                return number;
            }
            ++number;
        }
        held = avail - pos;
        std::memmove(block, block + pos, held);
    }
    return number;
}

// Writes a record at the end of the whole records (over a torn tail); a write the disk cannot
// take whole is cut back off before the door ends, so the file stays a whole number of records.
// The caller holds the whole-file lock (locked says whether it has it); on failure this releases
// it and closes the file.
void AppendRecord(Door& door, int16_t h, bool locked, uint32_t number, const PlayerRecord& r) {
    const int32_t end = static_cast<int32_t>(number * playerrec::kSize);
    if (!dos_lseek(door, h, end, kSeekStart)) {
        if (locked) (void)dos_unlock(door, h, 0, kWholeFileLength);
        Fail(door, h, kFailDiskWrite, kPlaceStatsSeek);
    }
    uint16_t written = 0;
    DosResult write = dos_write(door, h, r.bytes, playerrec::kSize, written);
    if (write) return;
    Text64 name = HandleName(door, h);
    if (dos_lseek(door, h, end, kSeekStart)) (void)dos_write(door, h, r.bytes, 0);
    if (locked) (void)dos_unlock(door, h, 0, kWholeFileLength);
    (void)dos_close(door, h);
    ShortWriteExit(door, name, write, written, playerrec::kSize);
}

// A counter of the file plus what the visit adds. A damaged record may already hold a count near
// the 32-bit limit; the sum stops at the limit instead of turning into its opposite.
int32_t AddSaturated(int32_t stored, int32_t added) {
    int64_t sum = static_cast<int64_t>(stored) + added;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

// v right-aligned in width columns.
void AppendNumber(std::string& out, std::size_t width, int32_t v) {
    Text<20> digits = NumberText(v);
    if (digits.Size() < width) out.append(width - digits.Size(), ' ');
    out += digits.View();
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
    // A player without wins is never listed (a damaged record with a negative count neither); nor
    // is one with fewer wins than everybody in a full table.
    if (!CanEnterWinners(table, won)) return;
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

std::string BulletinName(std::string_view name) {
    std::string shown(name);
    for (char& c : shown) {
        const auto code = static_cast<uint8_t>(c);
        if (code == '@')
            c = static_cast<char>(kBulletinAt);
        else if (code == '$')
            c = static_cast<char>(kBulletinDollar);
        else if (code < 32 || code == 127)
            c = ' ';
    }
    return shown;
}

std::string WinnerLine(const PlayerRecord& r) {
    std::string line = BulletinName(RecordName(r));
    line.resize(24, ' ');
    line += "       ";
    AppendNumber(line, 6, RecordGamesPlayed(r));
    line += "        ";
    AppendNumber(line, 6, RecordGamesWon(r));
    line += "     ";
    line += WinPercentage(RecordGamesWon(r), RecordGamesPlayed(r));
    line += "%";
    AppendNumber(line, 9, RecordPoints(r));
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

    // The clear screen homes the cursor too, as the door's own screens do, so that the list
    // starts at the top wherever the BBS shows it.
    const std::string clear = "\x1b[40m\x1b[2J\x1b[H\x1b[0m";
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

    // Opening never truncates, so a node that finds the file missing at the same moment as
    // another keeps the other's records.
    int16_t h = -1;
    if (dos_exists(door, kStatisticsFile)) {
        h = OpenStatistics(door);
    } else {
        if (!dos_open_or_create(door, kStatisticsFile, h))
            Fail(door, -1, kFailFileAccess, kPlaceStatsCreate);
    }
    bool locked = Lock(door, h, 0, kWholeFileLength);

    bool found = false;
    const std::string_view wanted = name.View();
    const NameProbe probe = MakeNameProbe(wanted);
    uint32_t count = ReadRecords(
        door, h, [&](const uint8_t* bytes) { return !MayBeName(probe, bytes); },
        [&](uint32_t number, const uint8_t* bytes) {
            if (!MayBeName(probe, bytes)) return false;
            if (CountedBytes(bytes + playerrec::kName, playerrec::kNameMax) != wanted) return false;
            std::memcpy(game.player.bytes, bytes, playerrec::kSize);
            game.playerNumber = number;
            return true;
        },
        found);
    if (!found && count == 0) {
        // A file without a whole record (new, or left empty by a create that failed): the
        // sysop's record comes first, whoever the caller is.
        PlayerRecord sysop = NewPlayerRecord("SYSOP", "");
        AppendRecord(door, h, locked, 0, sysop);
        count = 1;
        if (wanted == RecordName(sysop)) {
            found = true;
            game.player = sysop;
            game.playerNumber = 0;
        }
    }
    if (!found) {
        game.player = NewPlayerRecord(wanted, DateText(door).View());
        game.playerNumber = count;
        AppendRecord(door, h, locked, count, game.player);
    }
    if (locked) (void)dos_unlock(door, h, 0, kWholeFileLength);  // reported; the close frees it
    (void)dos_close(door, h);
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
    auto release = [&] {
        if (locked) (void)dos_unlock(door, h, offset, playerrec::kSize);
    };
    // The record as it stands, put back when the disk takes only part of the new one: a record
    // half old and half new would count games its points never had.
    PlayerRecord stored;
    uint16_t got = 0;
    const bool haveStored = dos_lseek(door, h, static_cast<int32_t>(offset), kSeekStart) &&
                            dos_read(door, h, stored.bytes, playerrec::kSize, got) &&
                            got == playerrec::kSize;
    if (!dos_lseek(door, h, static_cast<int32_t>(offset), kSeekStart)) {
        release();
        Fail(door, h, kFailDiskWrite, kPlaceStatsSeek);
    }
    uint16_t written = 0;
    DosResult write = dos_write(door, h, r.bytes, playerrec::kSize, written);
    if (!write) {
        Text64 name = HandleName(door, h);
        if (written > 0 && haveStored &&
            dos_lseek(door, h, static_cast<int32_t>(offset), kSeekStart))
            (void)dos_write(door, h, stored.bytes, playerrec::kSize);  // the best left to try
        release();
        (void)dos_close(door, h);
        ShortWriteExit(door, name, write, written, playerrec::kSize);
    }
    release();
    (void)dos_close(door, h);
}

void WriteWinnersBulletin(Door& door, Game& game) {
    ClearWinners(game.winners);
    WinnersTable& table = game.winners;
    int16_t h = OpenStatistics(door);
    bool locked = Lock(door, h, 0, kWholeFileLength);
    bool stopped = false;
    // The fewest wins that can still enter the table: most records of a large file have fewer
    // and are passed by with one comparison, without a copy.
    int32_t least = 1;
    auto won = [](const uint8_t* bytes) {
        return static_cast<int32_t>(GetLE32(bytes + playerrec::kGamesWon));
    };
    ReadRecords(
        door, h, [&](const uint8_t* bytes) { return won(bytes) < least; },
        [&](uint32_t, const uint8_t* bytes) {
            if (won(bytes) < least) return false;
            PlayerRecord r;
            std::memcpy(r.bytes, bytes, playerrec::kSize);
            InsertWinner(table, r);
            if (table.count >= table.capacity && table.count > 0) {
                int32_t last = RecordGamesWon(table.entries[table.count - 1]);
                least = last > 1 ? last : 1;
            }
            return false;
        },
        stopped);

    std::string plain, colour;
    BuildBulletins(table, DateText(door).View(), TimeText(door).View(), plain, colour);

    Text255 colourName = game.config.bulletinFile;
    colourName.Append("g");
    const std::string_view names[2] = {game.config.bulletinFile.View(), colourName.View()};
    const std::string* bodies[2] = {&plain, &colour};
    Text255 work[2];
    for (int i = 0; i < 2; ++i) {
        work[i] = names[i];
        work[i].Append(kBulletinWorkSuffix);
    }
    // Gives up the rewrite: the work files go, the old pair stays, the statistics file is let go.
    auto abandon = [&](int made) {
        for (int j = 0; j < made; ++j) (void)dos_unlink(door, work[j].View());
        if (locked) (void)dos_unlock(door, h, 0, kWholeFileLength);
        (void)dos_close(door, h);
    };
    for (int i = 0; i < 2; ++i) {
        int16_t out = -1;
        if (!dos_create(door, work[i].View(), out)) {
            abandon(i);
            Fail(door, -1, kFailFileAccess, kPlaceBulletinCreate, work[i].View());
        }
        const auto count = static_cast<uint16_t>(bodies[i]->size());
        uint16_t written = 0;
        DosResult write = dos_write(door, out, bodies[i]->data(), count, written);
        if (!write) {
            Text64 name = HandleName(door, out);
            (void)dos_close(door, out);
            abandon(i + 1);
            ShortWriteExit(door, name, write, written, count);
        }
        (void)dos_close(door, out);
    }
    // Each bulletin changes over by an exchange with its work file, which then holds the old one:
    // when the colour one cannot change over, the plain one changes back, so the BBS never shows
    // a new list beside an old one. A bulletin not there yet (or a file system that cannot
    // exchange) is renamed in.
    bool exchanged[2] = {};
    for (int i = 0; i < 2; ++i) {
        const uint16_t code = dos_exchange(door, work[i].View(), names[i]).code;
        exchanged[i] = code == 0;
        bool changed = exchanged[i] || ((code == kDosFileNotFound || code == kDosInvalidFunction) &&
                                        dos_replace(door, work[i].View(), names[i]));
        if (!changed) {
            // Putting the plain one back is the best left to try; the door ends either way.
            if (i == 1 && exchanged[0]) (void)dos_exchange(door, work[0].View(), names[0]);
            if (i == 1 && !exchanged[0]) (void)dos_replace(door, names[0], work[0].View());
            abandon(2);
            Fail(door, -1, kFailFileAccess, kPlaceBulletinRename, names[i]);
        }
    }
    for (const Text255& old : work) (void)dos_unlink(door, old.View());  // the old pair, or nothing
    if (locked) (void)dos_unlock(door, h, 0, kWholeFileLength);
    (void)dos_close(door, h);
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

    // A session that ended at the prompt (the sysop's F8, a lost caller) still gets the bulletin
    // with this visit in it, but nothing more is drawn: what the ending showed stays.
    if (door.session.forcedExit) {
        WriteWinnersBulletin(door, game);
        return;
    }
    ClearScreen(door);
    for (int i = 0; i < 4; ++i) NewLine(door);
    CentredLine(door, "$CYAN$", "Hang on a second !", 70);

    WriteWinnersBulletin(door, game);

    DisplayText(door, "$GREEN$          Would you like you see the list of winners (Y/n) ");
    GetLine(door, game.state.entry, 1);
    if (door.session.forcedExit) return;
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

}  // namespace kelbra
