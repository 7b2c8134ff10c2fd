// The statistics file and the winners bulletin: a file of any bytes, a caller looked up in it
// (and appended when new), the caller's record saved, and the bulletin pair written from it.
// The lookup finds the first record of the caller's name or appends one behind the whole
// records, leaving those as they were; the bulletins parse back: at most twenty players, most
// wins first, each line the values of a record in the file, nothing in them that a display would
// take for a macro or a colour code, and the colour bulletin says what the plain one says.
//
// Header: the games, games won and points the visit adds (two bytes each, signed). Sections: the
// statistics file, the caller's name.
#include <cstdio>
#include <cstring>

#include "fuzz_door.h"
#include "game/play.h"
#include "harness/text_fixture.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "records";
constexpr std::size_t kHeader = 6;
constexpr std::size_t kSize = playerrec::kSize;

std::vector<PlayerRecord> Records(const std::string& file) {
    std::vector<PlayerRecord> out(file.size() / kSize);
    for (std::size_t i = 0; i < out.size(); ++i)
        std::memcpy(out[i].bytes, file.data() + i * kSize, kSize);
    return out;
}

// Colour and cursor sequences taken out.
std::string WithoutSequences(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            i += 2;
            while (i < s.size() && !((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z')))
                ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = s.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(s.substr(start));
            return lines;
        }
        lines.push_back(s.substr(start, end - start));
        start = end + 2;
    }
}

void CheckBulletins(TestDoor& t, const std::vector<PlayerRecord>& records) {
    std::string plain = t.ReadFile("blt99");
    std::string colour = t.ReadFile("blt99g");
    fuzz::Require(WithoutSequences(plain) == WithoutSequences(colour), kTarget,
                  "the colour bulletin says something else than the plain one");
    std::string shown = WithoutSequences(plain);
    for (char c : shown) {
        uint8_t code = static_cast<uint8_t>(c);
        fuzz::Require(code != '@' && code != '$' && (code >= 32 || code == '\r' || code == '\n'),
                      kTarget, "the bulletin holds a macro character or a control character");
    }
    std::vector<std::string> lines = Lines(plain);
    constexpr std::size_t kFirstWinner = 6;
    fuzz::Require(lines.size() > kFirstWinner, kTarget, "bulletin without its head");
    int listed = 0;
    int32_t previousWins = INT32_MAX;
    for (std::size_t i = kFirstWinner; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == std::string(15, ' ') + "No Winners yet!!!!") {
            fuzz::Require(listed == 0 && i + 1 == lines.size(), kTarget,
                          "\"No Winners\" with winners listed");
            break;
        }
        if (line.empty() && i + 1 == lines.size()) break;
        ++listed;
        fuzz::Require(line.size() > 24, kTarget, "winner line cut short: " + line);
        long played = 0, won = 0, points = 0;
        std::size_t percent = line.find('%', 24);
        fuzz::Require(std::sscanf(line.c_str() + 24, "%ld %ld", &played, &won) == 2 &&
                          percent != std::string::npos &&
                          std::sscanf(line.c_str() + percent + 1, "%ld", &points) == 1,
                      kTarget, "winner line that does not parse: " + line);
        fuzz::Require(won > 0 && won <= previousWins, kTarget,
                      "winners out of order or without a win: " + line);
        previousWins = static_cast<int32_t>(won);
        bool matches = false;
        for (const PlayerRecord& r : records) {
            std::string name = BulletinName(RecordName(r));
            name.resize(24, ' ');
            if (name == line.substr(0, 24) && RecordGamesPlayed(r) == played &&
                RecordGamesWon(r) == won && RecordPoints(r) == points)
                matches = true;
        }
        fuzz::Require(matches, kTarget, "winner line of no record: " + line);
    }
    fuzz::Require(listed <= WinnersTable::kCapacity, kTarget, "more than twenty winners");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    fuzz::TargetDoor<TextDoor> t;
    Door& d = *t;
    const std::string file(in.Section(0));
    t.WriteFile(std::string(kStatisticsFile), file);
    d.caller.fullName = in.Section(1);
    Game game;
    game.state.gamesPlayed = static_cast<int16_t>(in.Byte(0) | in.Byte(1) << 8);
    game.state.gamesWon = static_cast<int16_t>(in.Byte(2) | in.Byte(3) << 8);
    game.state.sessionPoints = static_cast<int16_t>(in.Byte(4) | in.Byte(5) << 8);

    fuzz::Holdings before = fuzz::Holdings::Of(d);
    if (!fuzz::Returns([&] { FindPlayerRecord(d, game); })) return 0;
    fuzz::RequireReleased(d, before, kTarget);
    const std::size_t whole = file.size() / kSize * kSize;
    std::string after = t.ReadFile(std::string(kStatisticsFile));
    fuzz::Require(after.compare(0, whole, file, 0, whole) == 0, kTarget,
                  "the lookup changed the records it found");
    std::vector<PlayerRecord> records = Records(after);
    fuzz::Require(game.playerNumber < records.size(), kTarget, "the caller's record is missing");
    const PlayerRecord& stored = records[game.playerNumber];
    fuzz::Require(std::memcmp(stored.bytes, game.player.bytes, kSize) == 0, kTarget,
                  "the caller's record differs from the one stored");
    Text<playerrec::kNameMax> wanted = d.caller.fullName;
    fuzz::Require(RecordName(stored) == wanted.View(), kTarget, "the record of another name");
    for (uint32_t i = 0; i < game.playerNumber; ++i)
        fuzz::Require(RecordName(records[i]) != wanted.View(), kTarget,
                      "a later record of the name was taken");

    if (!fuzz::Returns([&] { SavePlayerRecord(d, game); })) return 0;
    fuzz::RequireReleased(d, before, kTarget);
    if (!fuzz::Returns([&] { WriteWinnersBulletin(d, game); })) return 0;
    fuzz::RequireReleased(d, before, kTarget);
    CheckBulletins(t, Records(t.ReadFile(std::string(kStatisticsFile))));
    return 0;
}
