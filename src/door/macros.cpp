// Macro expansion: the fixed vocabulary of 71 names ("$RED$", "@USER@", "$5W$", "@WAIT@" ...)
// replaced in one line of at most 255 characters.
//
// The names are looked for in the table's order, index 4 to 70 with restarts after every hit,
// then index 0 to 3 once. Each try replaces at most 10 occurrences, each replacement is cut at
// 128 characters and the line at 255, so the work per line is bounded. The actions (clear
// screen, non-stop, More, Wait, Beep) run while the line is being expanded, before any of it is
// sent. Every call works on a line of its own: "@WAIT@" shows a prompt that is itself expanded.
//
// A try of a name that is not in the line does nothing, so the search goes straight to the next
// name in that order that is: one pass over the line's "$" and "@" finds the names it holds
// (looked up by the character after the "$" or "@"), and a name that does not occur costs
// nothing. The line is looked at again after every try that changed it.

#include "door/macros.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "door/door.h"
#include "door/lines.h"
#include "door/prompts.h"

namespace {

constexpr int kMaxReplacements = 10;
constexpr std::size_t kMaxReplacementLength = 128;
constexpr int kMaxRestarts = 20;
constexpr int16_t kUnlimitedDownloads = 32767;

// The first occurrence of name (two characters or more) from `from` on; -1 when there is none.
int Find(const Text255& line, std::string_view name, std::size_t from = 0) {
    const uint8_t* bytes = line.Bytes();
    const std::size_t size = line.Size();
    const uint8_t first = static_cast<uint8_t>(name[0]);
    for (std::size_t p = from; p + name.size() <= size; ++p) {
        const void* hit = std::memchr(bytes + p, first, size - name.size() + 1 - p);
        if (hit == nullptr) return -1;
        p = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - bytes);
        std::size_t i = 1;
        while (i < name.size() && bytes[p + i] == static_cast<uint8_t>(name[i])) ++i;
        if (i == name.size()) return static_cast<int>(p);
    }
    return -1;
}

// Replaces the first occurrence of name, searching again from the start each time, at most 10
// times. A replacement that holds the name is therefore expanded again, but never endlessly.
void ReplaceName(Text255& line, std::string_view name, std::string_view replacement) {
    if (replacement.size() > kMaxReplacementLength)
        replacement = replacement.substr(0, kMaxReplacementLength);
    for (int n = 0; n < kMaxReplacements; ++n) {
        int pos = Find(line, name);
        if (pos < 0) return;
        line.Erase(static_cast<std::size_t>(pos), name.size());
        line.Insert(static_cast<std::size_t>(pos), replacement);  // Insert cuts at 255
    }
}

template <std::size_t N>
Text<N> Trimmed(std::string_view s) {
    Text<N> t = s;
    TrimRight(t);
    return t;
}

Text128 Grouped(std::string_view digits) {
    return InsertCommas(digits);
}

Text128 GroupedNumber(int16_t v) {
    return Grouped(IntToText(v).View());
}

const uint8_t* Sys(const Door& door) {
    return door.caller.pcbSysImage;
}
const uint8_t* User(const Door& door) {
    return door.caller.userRecord;
}

Text<8> ConnectSpeed(const Door& door) {
    if (door.session.localMode) return "Local";
    return TrimmedText(Sys(door), pcbsys::kConnectSpeed);
}

// Conference membership is not part of the caller's files as the door gets them; the caller
// counts as a member of the main board (0) and of the conference the session is in.
bool IsMember(const Door& door, int conference) {
    return conference == 0 || conference == door.caller.currentConference;
}

// The replacement texts, one function per name (or per pair of names of the same meaning).

Text255 Text2(Door& d) {
    return d.session.params.text2;
}
Text255 Text3(Door& d) {
    return d.session.params.text3;
}
Text255 Text4(Door& d) {
    return d.session.params.text4;
}
Text255 Number5(Door& d) {
    return Grouped(WordToText(static_cast<uint16_t>(d.session.params.number5)).View());
}
Text255 Number6(Door& d) {
    return Grouped(WordToText(static_cast<uint16_t>(d.session.params.number6)).View());
}
Text255 Number7(Door& d) {
    return Grouped(LongToText(d.session.params.number7).View());
}
Text255 Number8(Door& d) {
    return Grouped(LongToText(d.session.params.number8).View());
}
Text255 Connect(Door& d) {
    return ConnectSpeed(d);
}
Text255 OpenSpeed(Door& d) {
    if (d.session.localMode) return "19200";
    return TrimmedText(Sys(d), pcbsys::kDteSpeed);
}
Text255 Port(Door& d) {
    return Grouped(IntToText(d.serial.portNumber).View());
}
Text255 ResultFile(Door& d) {
    return d.caller.resultFile;
}
Text255 DoorNameFile(Door& d) {
    Text255 t = "@";
    t += d.session.pcbDirectory;
    t += "\\$DOOR.NAM";
    return t;
}
Text255 FirstName(Door& d) {
    return d.caller.firstName;
}
Text255 ScratchFile(Door& d) {
    return d.caller.scratchFile;
}
Text255 MailFile(Door& d) {
    return d.caller.mailFile;
}
Text255 SysopName(Door& d) {
    return Trimmed<255>(d.board.sysopName.View());
}
Text255 FullName(Door& d) {
    return d.caller.fullName;
}
Text255 ConferenceByte(Door& d) {
    return Grouped(IntToText(GetByte(User(d), users::kConferenceByte)).View());
}
Text255 TimeLeft(Door& d) {
    return GroupedNumber(GetInt16(Sys(d), pcbsys::kMinutesLeft));
}
Text255 NodeNumber(Door& d) {
    return Trimmed<255>(d.board.nodeNumber.View());
}
Text255 ConferenceNumber(Door& d) {
    return GroupedNumber(static_cast<int16_t>(d.caller.currentConference));
}
Text255 BoardName(Door& d) {
    return Trimmed<255>(d.board.boardName.View());
}
Text255 ByteLimit(Door& d) {
    int16_t limit = GetInt16(Sys(d), pcbsys::kDownloadLimit);
    if (limit == kUnlimitedDownloads) return "Unlimited";
    Text<10> t = IntToText(limit);
    t += "k";
    return Grouped(t.View());
}
Text255 BytesLeft(Door& d) {
    if (GetInt16(Sys(d), pcbsys::kDownloadLimit) == kUnlimitedDownloads) return "Unlimited";
    Text<10> t = WordToText(KBytesLeft(d));
    t += "k";
    return Grouped(t.View());
}
Text255 City(Door& d) {
    return TrimmedText(User(d), users::kCity);
}
Text255 DataPhone(Door& d) {
    return TrimmedText(User(d), users::kBusinessPhone);
}
Text255 HomePhone(Door& d) {
    return TrimmedText(User(d), users::kHomePhone);
}
Text255 Kilobytes(const Door& d, MbfField f) {
    return Grouped(KilobytesText(MbfBytes(User(d), f)).View());
}
Text255 DayBytes(Door& d) {
    return Kilobytes(d, users::kBytesToday);
}
Text255 DownBytes(Door& d) {
    return Kilobytes(d, users::kTotalDownBytes);
}
Text255 UpBytes(Door& d) {
    return Kilobytes(d, users::kTotalUpBytes);
}
Text255 DownFiles(Door& d) {
    return GroupedNumber(GetInt16(User(d), users::kDownloads));
}
Text255 UpFiles(Door& d) {
    return GroupedNumber(GetInt16(User(d), users::kUploads));
}
Text255 TimesOn(Door& d) {
    return GroupedNumber(GetInt16(User(d), users::kTimesOn));
}
Text255 ExpiryDate(Door& d) {
    return StampToDate(FieldText(User(d), users::kExpiryDate));
}
Text255 LastDateOn(Door& d) {
    return StampToDate(FieldText(User(d), users::kLastDateOn));
}
Text255 LastTimeOn(Door& d) {
    return FieldText(User(d), users::kLastTimeOn);
}
Text255 Security(Door& d) {
    return GroupedNumber(static_cast<int16_t>(d.caller.securityLevel));
}
Text255 SystemDate(Door& d) {
    return DateText(d);
}
Text255 SystemTime(Door& d) {
    return TimeText(d);
}
Text255 TimeLimit(Door& d) {
    return GroupedNumber(GetInt16(Sys(d), pcbsys::kTimeAllowed));
}
Text255 TimeUsed(Door& d) {
    return GroupedNumber(MinutesOnline(d));
}
Text255 EventTime(Door& d) {
    return d.board.eventTime;
}
Text255 HomeDirectory(Door& d) {
    return d.session.homeDirectory;
}
Text255 Nothing(Door&) {
    return {};
}
Text255 MinusOne(Door&) {
    return "-1";
}
Text255 Zero(Door&) {
    return "0";
}
Text255 Yes(Door&) {
    return "YES";
}
Text255 No(Door&) {
    return "NO";
}
template <Colour C>
Text255 ColourOf(Door& d) {
    return ColourText(d, C);
}

// The actions: what a name does to the line (and the session) besides being replaced.

// Found, and left for the command translation to read.
void LeaveInPlace(Door&, Text255&, std::string_view) {}

void ClearScreen(Door& door, Text255& line, std::string_view name) {
    door.session.lineCounter = lines::kTopOfPage;
    ReplaceName(line, name, "\x1b[2J\x0c");
    ReplaceName(line, name, "");
}

void ClearToEndOfLine(Door&, Text255& line, std::string_view name) {
    ReplaceName(line, name, "\x1b[K");
    ReplaceName(line, name, "");
}

void NonStop(Door& door, Text255& line, std::string_view name) {
    door.session.lineCounter = lines::kNonStop;
    ReplaceName(line, name, "");
}

void MorePause(Door& door, Text255& line, std::string_view name) {
    ForceMorePrompt(door);
    ReplaceName(line, name, "");
}

void WaitForEnter(Door& door, Text255& line, std::string_view name) {
    PressEnter(door);
    ReplaceName(line, name, "");
}

void Bell(Door& door, Text255& line, std::string_view name) {
    Beep(door);
    ReplaceName(line, name, "");
}

// "$IFMEMBER-n$": the digits and the character after them go, the name becomes "YES" or "NO ".
// A number above the board's highest conference is no conference the caller can belong to, so
// it gives "NO " at once instead of leaving a half-consumed name in the line.
void IfMember(Door& door, Text255& line, std::string_view name) {
    for (int n = 0; n < kMaxReplacements; ++n) {
        int pos = Find(line, name);
        if (pos < 0) return;
        std::size_t after = static_cast<std::size_t>(pos) + name.size();
        int32_t number = 0;
        while (after < line.Size() && line[after] >= '0' && line[after] <= '9') {
            if (number < 100000) number = number * 10 + (line[after] - '0');
            line.Erase(after, 1);
        }
        line.Erase(after, 1);
        bool member = number <= door.board.highestConference && IsMember(door, number);
        line.Erase(static_cast<std::size_t>(pos), name.size());
        line.Insert(static_cast<std::size_t>(pos), member ? "YES" : "NO ");
    }
}

// "@X" and the two characters after it, each occurrence in turn.
void ColourCodes(Door& door, Text255& line, std::string_view name) {
    // Each pass removes the occurrence it found (the colour texts hold no "@"), so this ends.
    for (int pos = Find(line, name); pos >= 0; pos = Find(line, name)) {
        std::size_t len = line.Size() - static_cast<std::size_t>(pos);
        Text<4> code = line.View().substr(static_cast<std::size_t>(pos), len < 4 ? len : 4);
        Text<30> colour = ColourCodeText(door, code.View());
        ReplaceName(line, code.View(), colour.View());
    }
}

// One entry per name: the text it is replaced by, or the action it runs.
struct MacroEntry {
    std::string_view name;
    Text255 (*replacement)(Door&) = nullptr;
    void (*action)(Door&, Text255& line, std::string_view name) = nullptr;
};

constexpr MacroEntry Replace(std::string_view name, Text255 (*replacement)(Door&)) {
    return {.name = name, .replacement = replacement};
}
constexpr MacroEntry Act(std::string_view name, void (*action)(Door&, Text255&, std::string_view)) {
    return {.name = name, .action = action};
}

// The order is the search order: a name is looked for before the names after it, so "$N$" in
// "$GREEN$N$DEFAULT$" is found only after the colours have gone.
constexpr MacroEntry kMacros[] = {
    Act("$DISP-", LeaveInPlace),  // 0 to 3 are looked for once, after all the others
    Replace("$2$", Text2),
    Replace("$3$", Text3),
    Replace("$4$", Text4),
    Replace("$5W$", Number5),  // the search starts here
    Replace("$6W$", Number6),
    Replace("$7L$", Number7),
    Replace("$8S$", Number8),
    Replace("$C$", Connect),
    Replace("$B$", OpenSpeed),
    Replace("$N$", Port),
    Replace("$R$", ResultFile),
    Replace("$@$", DoorNameFile),
    Replace("$FIRST$", FirstName),
    Replace("$SCRATCH$", ScratchFile),
    Replace("$MAIL$", MailFile),
    Replace("$SYSOP$", SysopName),
    Replace("$NAME$", FullName),
    Replace("$CONF$", ConferenceByte),
    Replace("$TIME$", TimeLeft),
    Replace("$NODE$", NodeNumber),
    Replace("$CONFNUM$", ConferenceNumber),
    Replace("@BOARDNAME@", BoardName),
    Replace("@BYTELIMIT@", ByteLimit),
    Replace("@BYTESLEFT@", BytesLeft),
    Replace("@CITY@", City),
    Replace("@DATAPHONE@", DataPhone),
    Replace("@DAYBYTES@", DayBytes),
    Replace("@DLBYTES@", DownBytes),
    Replace("@DLFILES@", DownFiles),
    Replace("@EXPDATE@", ExpiryDate),
    Replace("@FIRST@", FirstName),
    Replace("@HOMEPHONE@", HomePhone),
    Replace("@INCONF@", Nothing),
    Replace("@LASTDATEON@", LastDateOn),
    Replace("@LASTTIMEON@", LastTimeOn),
    Replace("@NUMCALLS@", MinusOne),
    Replace("@NUMTIMESON@", TimesOn),
    Replace("@SECURITY@", Security),
    Replace("@SYSDATE@", SystemDate),
    Replace("@SYSTIME@", SystemTime),
    Replace("@TIMELEFT@", TimeLeft),
    Replace("@TIMELIMIT@", TimeLimit),
    Replace("@TIMEUSED@", TimeUsed),
    Replace("@UPBYTES@", UpBytes),
    Replace("@UPFILES@", UpFiles),
    Replace("@USER@", FullName),
    Replace("$LASTMSGNO$", Zero),
    Replace("$MSGCOUNT$", Zero),
    Replace("$YES$", Yes),
    Replace("$NO$", No),
    Replace("@EVENT@", EventTime),
    Replace("$RED$", ColourOf<Colour::Red>),
    Replace("$GREEN$", ColourOf<Colour::Green>),
    Replace("$YELLOW$", ColourOf<Colour::Yellow>),
    Replace("$BLUE$", ColourOf<Colour::Blue>),
    Replace("$MAGENTA$", ColourOf<Colour::Magenta>),
    Replace("$CYAN$", ColourOf<Colour::Cyan>),
    Replace("$WHITE$", ColourOf<Colour::White>),
    Replace("$GRAY$", ColourOf<Colour::Gray>),
    Replace("$DEFAULT$", ColourOf<Colour::Default>),
    Act("@CLS@", ClearScreen),
    Act("$CLREOL$", ClearToEndOfLine),
    Act("$NONSTOP$", NonStop),
    Act("@MORE@", MorePause),
    Act("@WAIT@", WaitForEnter),
    Act("$IFMEMBER-", IfMember),
    Replace("$PLAY$", HomeDirectory),
    Act("@X", ColourCodes),
    Act("@BEEP@", Bell),
    Replace("@BPS@", Connect),
};
constexpr int kMacroCount = static_cast<int>(std::size(kMacros));
constexpr int kSearchStart = 4;  // "$5W$": the names before it are looked for last, once
static_assert(kMacroCount == 71 && kMacroCount == kMacroNameCount);
static_assert(kSearchStart == kMacroSearchStart);
static_assert(kMacros[kSearchStart].name == "$5W$");

// Every name starts with "$" or "@" and has a second character: NamesIn looks for names only
// there, by the character after it.
constexpr bool NamesStartWithAMacroCharacter() {
    for (const MacroEntry& e : kMacros)
        if (e.name.size() < 2 || (e.name[0] != '$' && e.name[0] != '@')) return false;
    return true;
}
static_assert(NamesStartWithAMacroCharacter());

// The replacement or action of a name that is in the line.
void Handle(Door& door, Text255& line, const MacroEntry& entry) {
    if (entry.action != nullptr) {
        entry.action(door, line, entry.name);
    } else {
        Text255 replacement = entry.replacement(door);
        ReplaceName(line, entry.name, replacement.View());
    }
}

// One try of one name; true when the name was in the line.
bool TryName(Door& door, Text255& line, const MacroEntry& entry) {
    if (Find(line, entry.name) < 0) return false;
    Handle(door, line, entry);
    return true;
}

// The names by their first two characters: for "$" (0) or "@" (1) and the byte after it, the
// table indexes of the names that begin so, as a range of `indexes`.
struct NamesByStart {
    uint8_t start[2][256] = {};
    uint8_t count[2][256] = {};
    uint8_t indexes[kMacroCount] = {};
};

constexpr int StartCharacter(char c) {
    return c == '@' ? 1 : 0;
}

constexpr NamesByStart SortNamesByStart() {
    NamesByStart t;
    int next = 0;
    for (int first = 0; first < 2; ++first) {
        for (int second = 0; second < 256; ++second) {
            t.start[first][second] = static_cast<uint8_t>(next);
            for (int i = 0; i < kMacroCount; ++i) {
                std::string_view name = kMacros[i].name;
                if (StartCharacter(name[0]) == first && static_cast<uint8_t>(name[1]) == second)
                    t.indexes[next++] = static_cast<uint8_t>(i);
            }
            t.count[first][second] = static_cast<uint8_t>(next - t.start[first][second]);
        }
    }
    return t;
}
constexpr NamesByStart kNamesByStart = SortNamesByStart();

// The names a line holds, by table index.
struct NameSet {
    uint64_t bits[2] = {};
    static_assert(kMacroCount <= 128);

    void Add(int index) { bits[index >> 6] |= uint64_t{1} << (index & 63); }
    bool Empty() const { return (bits[0] | bits[1]) == 0; }
    // The first index from `from` on that is in the set; kMacroCount when none is.
    int NextFrom(int from) const {
        for (int word = from >> 6; word < 2; ++word) {
            uint64_t rest = bits[word];
            if (word == from >> 6) rest &= ~uint64_t{0} << (from & 63);
            if (rest != 0) return word * 64 + std::countr_zero(rest);
        }
        return kMacroCount;
    }
};

// The "$" and "@" among eight bytes (little-endian order: byte k is bits 8k to 8k+7): 0x80 in
// each byte that is one, 0 in the others.
uint64_t MacroCharacters(uint64_t bytes) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    auto zeroBytes = [](uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
    return zeroBytes(bytes ^ (kOnes * '$')) | zeroBytes(bytes ^ (kOnes * '@'));
}

// Eight bytes of the line from `at` on, byte k as bits 8k to 8k+7; the bytes past the line's end
// read as 0 (neither "$" nor "@"). Whole words are read from the text's storage, which holds
// its maximum length whatever the line's length is.
uint64_t LineWord(const Text255& line, std::size_t at) {
    uint64_t word = 0;
    if (at + 8 <= Text255::kMax)
        std::memcpy(&word, line.Bytes() + at, 8);
    else
        std::memcpy(&word, line.Bytes() + at, Text255::kMax - at);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::size_t left = line.Size() - at;
    if (left < 8) word &= (uint64_t{1} << (8 * left)) - 1;
    return word;
}

// The first eight characters of every name as LineWord reads them, and the mask of their bytes.
struct NameHead {
    uint64_t word = 0;
    uint64_t mask = 0;
};
constexpr std::array<NameHead, kMacroCount> HeadsOfNames() {
    std::array<NameHead, kMacroCount> heads{};
    for (int i = 0; i < kMacroCount; ++i) {
        std::string_view name = kMacros[i].name;
        for (std::size_t k = 0; k < name.size() && k < 8; ++k) {
            heads[i].word |= uint64_t{static_cast<uint8_t>(name[k])} << (8 * k);
            heads[i].mask |= uint64_t{0xFF} << (8 * k);
        }
    }
    return heads;
}
constexpr std::array<NameHead, kMacroCount> kNameHeads = HeadsOfNames();

// The names that begin at p (a "$" or an "@"), with `room` characters left in the line.
void AddNamesAt(NameSet& found, const Text255& line, std::size_t p) {
    const uint8_t* at = line.Bytes() + p;
    int first = StartCharacter(static_cast<char>(at[0]));
    int from = kNamesByStart.start[first][at[1]];
    int to = from + kNamesByStart.count[first][at[1]];
    if (from == to) return;
    // Past the line's end LineWord gives 0, which no name holds: a name longer than the rest of
    // the line does not match.
    uint64_t word = LineWord(line, p);
    std::size_t room = line.Size() - p;
    for (int k = from; k < to; ++k) {
        int index = kNamesByStart.indexes[k];
        if ((word & kNameHeads[index].mask) != kNameHeads[index].word) continue;
        std::string_view name = kMacros[index].name;
        if (name.size() > 8) {
            if (name.size() > room) continue;
            std::size_t i = 8;
            while (i < name.size() && at[i] == static_cast<uint8_t>(name[i])) ++i;
            if (i < name.size()) continue;
        }
        found.Add(index);
    }
}

// Every name that occurs in the line, found from its "$" and "@" characters alone; the line is
// looked at eight bytes at a time.
NameSet NamesIn(const Text255& line) {
    NameSet found;
    const std::size_t size = line.Size();
    for (std::size_t at = 0; at + 1 < size; at += 8) {  // every name has two characters or more
        for (uint64_t hits = MacroCharacters(LineWord(line, at)); hits != 0; hits &= hits - 1) {
            std::size_t p = at + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
            if (p + 1 < size) AddNamesAt(found, line, p);
        }
    }
    return found;
}

}  // namespace

Text<30> ColourCodeText(Door& door, std::string_view code) {
    if (code.size() < 4) return {};
    auto digit = [](uint8_t c) {
        int v = c - 48;
        if (v > 9) v -= 7;
        return v;
    };
    int background = digit(static_cast<uint8_t>(code[2]));
    int foreground = digit(static_cast<uint8_t>(code[3]));
    if (background < 0 || background > 15 || foreground < 0 || foreground > 15) return {};
    return ColourFromCode(door, static_cast<uint8_t>(background << 4 | foreground));
}

uint16_t KBytesLeft(Door& door) {
    const uint8_t* sys = door.caller.pcbSysImage;
    const uint8_t* user = door.caller.userRecord;
    int16_t limit = GetInt16(sys, pcbsys::kDownloadLimit);
    int64_t used = MbfDoubleToLong(MbfBytes(user, users::kBytesToday));
    if (limit == kUnlimitedDownloads) used = 0;
    int32_t allowed = static_cast<int32_t>(
        static_cast<uint32_t>(limit + GetUint16(user, users::kExtraDownloadK)) * 1024u);
    int64_t left = (static_cast<int64_t>(allowed) - used) / 1024;
    if (left < 0) return 0;
    if (left >= 65535) return 65535;
    return static_cast<uint16_t>(left);
}

std::string_view MacroName(int index) {
    return kMacros[index].name;
}

bool TryMacro(Door& door, Text255& line, int index) {
    return TryName(door, line, kMacros[index]);
}

void ExpandMacros(Door& door, Text255& line) {
    // A line without a name (in particular one without "$" and "@") is left as it is: no try
    // would find anything in it.
    NameSet present = NamesIn(line);
    if (present.Empty()) return;
    if (door.trace.debugCaptureOpen && FieldText(Sys(door), pcbsys::kLanguage)[0] != ' ' &&
        line[0] == '{')
        return;
    // A line of this call's own: an action below may expand another line meanwhile.
    Text255 work = line;
    int restarts = 1;
    for (int index = present.NextFrom(kSearchStart); index < kMacroCount;
         index = present.NextFrom(index + 1)) {
        Handle(door, work, kMacros[index]);
        present = NamesIn(work);
        if (index > kSearchStart && restarts < kMaxRestarts) {
            ++restarts;
            index = kSearchStart - 1;
        }
    }
    for (int index = present.NextFrom(0); index < kSearchStart;
         index = present.NextFrom(index + 1)) {
        Handle(door, work, kMacros[index]);
        present = NamesIn(work);
    }
    line = work;
}
