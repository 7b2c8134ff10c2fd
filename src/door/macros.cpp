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
// name in that order that is. The line keeps count of the names it holds, found by their "$" and
// "@" (looked up by the character after it): one pass over the line counts them, and every edit
// counts again only the few positions where it may have made or broken a name. A replacement
// goes on looking for its name from just before the last one it replaced, since nothing earlier
// changed. TryMacro keeps the plain form: every search from the start of the line.

#include "door/macros.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "door/door.h"
#include "door/lines.h"
#include "door/prompts.h"

namespace kelbra {

namespace {

constexpr int kMaxReplacements = 10;
constexpr std::size_t kMaxReplacementLength = 128;
constexpr int kMaxRestarts = 20;
constexpr int16_t kUnlimitedDownloads = 32767;

// The first occurrence of name (two characters or more) from `from` on; -1 when there is none.
int FindIn(const Text255& line, std::string_view name, std::size_t from = 0) {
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

// The "$" and "@" among eight bytes (little-endian order: byte k is bits 8k to 8k+7): 0x80 in
// each byte that is one, 0 in the others.
uint64_t MacroCharacters(uint64_t bytes) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    auto zeroBytes = [](uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
    return zeroBytes(bytes ^ (kOnes * '$')) | zeroBytes(bytes ^ (kOnes * '@'));
}

#if defined(__SSE2__)
// The "$" and "@" among 16 bytes: bit k set when byte k is one.
inline unsigned MacroCharacters16(const uint8_t* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8('$')), _mm_cmpeq_epi8(v, _mm_set1_epi8('@')))));
}
#endif

// Whether a text holds a "$" or an "@" (a name can begin in it).
bool HoldsMacroCharacter(std::string_view s) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= s.size(); i += 16)
        if (MacroCharacters16(reinterpret_cast<const uint8_t*>(s.data()) + i) != 0) return true;
#endif
    for (; i + 8 <= s.size(); i += 8) {  // whole words: the texts are short, a call costs more
        uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        if (MacroCharacters(word) != 0) return true;
    }
    for (; i < s.size(); ++i)
        if (s[i] == '$' || s[i] == '@') return true;
    return false;
}

// What a try looks for: a name of the table with its index, or a text that is none (an "@X"
// code, index -1).
struct Name {
    std::string_view text;
    int index = -1;
};

// The line one try works on, plain: searched from its start after every replacement. TryMacro
// uses it, and it is what the counted line below must give.
struct PlainLine {
    static constexpr bool kResumes = false;
    Text255& text;
    int Find(Name name, std::size_t from) const { return FindIn(text, name.text, from); }
    void Splice(std::size_t pos, std::size_t count, std::string_view with, bool = true) {
        text.Erase(pos, count);
        text.Insert(pos, with);  // Insert cuts at 255
    }
};

// Replaces the first occurrence of name, then looks again, at most 10 times. A replacement that
// holds the name is therefore expanded again, but never endlessly. Only the bytes from pos on
// changed, so an occurrence can begin no earlier than name's length before pos; a line that
// resumes there finds what a search from the start finds. first, when known, is where the first
// occurrence is (a resuming line starts there).
// Where the next occurrence of name can begin at the earliest once the line changed from pos on.
std::size_t Behind(std::size_t pos, Name name) {
    return pos + 1 > name.text.size() ? pos + 1 - name.text.size() : 0;
}

template <typename Line>
void ReplaceName(Line& line, Name name, std::string_view replacement, std::size_t first = 0) {
    if (replacement.size() > kMaxReplacementLength)
        replacement = replacement.substr(0, kMaxReplacementLength);
    std::size_t from = Line::kResumes ? first : 0;
    const bool withNames = !Line::kResumes || HoldsMacroCharacter(replacement);
    for (int n = 0; n < kMaxReplacements; ++n) {
        int pos = line.Find(name, from);
        if (pos < 0) return;
        line.Splice(static_cast<std::size_t>(pos), name.text.size(), replacement, withNames);
        if constexpr (Line::kResumes) from = Behind(static_cast<std::size_t>(pos), name);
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

// A replacement text as the functions below give it. A replacement is cut at 128 characters
// before it goes in, so that is all it keeps; only the characters it holds are ever written.
struct Reply {
    uint8_t len;
    // The text, and 16 zero bytes after it: a look at 16 bytes from any of its bytes stays in
    // the buffer and finds no "$" or "@" past its end.
    char data[kMaxReplacementLength + 16];
    Reply() : len(0) { std::memset(data, 0, 16); }
    Reply(std::string_view s) {  // NOLINT: the functions return texts of every kind
        const std::size_t n = s.size() < kMaxReplacementLength ? s.size() : kMaxReplacementLength;
        if (n) std::memcpy(data, s.data(), n);
        std::memset(data + n, 0, 16);
        len = static_cast<uint8_t>(n);
    }
    Reply(const char* s) : Reply(std::string_view(s)) {}  // NOLINT
    template <std::size_t M>
    Reply(const Text<M>& t) : Reply(t.View()) {}  // NOLINT
    std::string_view View() const { return {data, len}; }
    // Whether the text holds a "$" or an "@" from byte `from` on.
    bool HoldsMacroCharacterFrom(std::size_t from) const {
#if defined(__SSE2__)
        for (std::size_t i = from; i < len; i += 16)
            if (MacroCharacters16(reinterpret_cast<const uint8_t*>(data) + i) != 0) return true;
        return false;
#else
        return HoldsMacroCharacter(View().substr(from));
#endif
    }
};

// The replacement texts, one function per name (or per pair of names of the same meaning).

Reply Text2(Door& d) {
    return d.session.params.text2;
}
Reply Text3(Door& d) {
    return d.session.params.text3;
}
Reply Text4(Door& d) {
    return d.session.params.text4;
}
Reply Number5(Door& d) {
    return Grouped(WordToText(static_cast<uint16_t>(d.session.params.number5)).View());
}
Reply Number6(Door& d) {
    return Grouped(WordToText(static_cast<uint16_t>(d.session.params.number6)).View());
}
Reply Number7(Door& d) {
    return Grouped(LongToText(d.session.params.number7).View());
}
Reply Number8(Door& d) {
    return Grouped(LongToText(d.session.params.number8).View());
}
Reply Connect(Door& d) {
    return ConnectSpeed(d);
}
Reply OpenSpeed(Door& d) {
    if (d.session.localMode) return "19200";
    return TrimmedText(Sys(d), pcbsys::kDteSpeed);
}
Reply Port(Door& d) {
    return Grouped(IntToText(d.serial.portNumber).View());
}
Reply ResultFile(Door& d) {
    return d.caller.resultFile;
}
Reply DoorNameFile(Door& d) {
    Text255 t = "@";
    t += d.session.pcbDirectory;
    t += "\\$DOOR.NAM";
    return t;
}
Reply FirstName(Door& d) {
    return d.caller.firstName;
}
Reply ScratchFile(Door& d) {
    return d.caller.scratchFile;
}
Reply MailFile(Door& d) {
    return d.caller.mailFile;
}
Reply SysopName(Door& d) {
    return Trimmed<255>(d.board.sysopName.View());
}
Reply FullName(Door& d) {
    return d.caller.fullName;
}
Reply ConferenceByte(Door& d) {
    return Grouped(IntToText(GetByte(User(d), users::kConferenceByte)).View());
}
Reply TimeLeft(Door& d) {
    return GroupedNumber(GetInt16(Sys(d), pcbsys::kMinutesLeft));
}
Reply NodeNumber(Door& d) {
    return Trimmed<255>(d.board.nodeNumber.View());
}
Reply ConferenceNumber(Door& d) {
    return GroupedNumber(static_cast<int16_t>(d.caller.currentConference));
}
Reply BoardName(Door& d) {
    return Trimmed<255>(d.board.boardName.View());
}
Reply ByteLimit(Door& d) {
    int16_t limit = GetInt16(Sys(d), pcbsys::kDownloadLimit);
    if (limit == kUnlimitedDownloads) return "Unlimited";
    Text<10> t = IntToText(limit);
    t += "k";
    return Grouped(t.View());
}
Reply BytesLeft(Door& d) {
    if (GetInt16(Sys(d), pcbsys::kDownloadLimit) == kUnlimitedDownloads) return "Unlimited";
    Text<10> t = WordToText(KBytesLeft(d));
    t += "k";
    return Grouped(t.View());
}
Reply City(Door& d) {
    return TrimmedText(User(d), users::kCity);
}
Reply DataPhone(Door& d) {
    return TrimmedText(User(d), users::kBusinessPhone);
}
Reply HomePhone(Door& d) {
    return TrimmedText(User(d), users::kHomePhone);
}
Reply Kilobytes(const Door& d, MbfField f) {
    return Grouped(KilobytesText(MbfBytes(User(d), f)).View());
}
Reply DayBytes(Door& d) {
    return Kilobytes(d, users::kBytesToday);
}
Reply DownBytes(Door& d) {
    return Kilobytes(d, users::kTotalDownBytes);
}
Reply UpBytes(Door& d) {
    return Kilobytes(d, users::kTotalUpBytes);
}
Reply DownFiles(Door& d) {
    return GroupedNumber(GetInt16(User(d), users::kDownloads));
}
Reply UpFiles(Door& d) {
    return GroupedNumber(GetInt16(User(d), users::kUploads));
}
Reply TimesOn(Door& d) {
    return GroupedNumber(GetInt16(User(d), users::kTimesOn));
}
Reply ExpiryDate(Door& d) {
    return StampToDate(FieldText(User(d), users::kExpiryDate));
}
Reply LastDateOn(Door& d) {
    return StampToDate(FieldText(User(d), users::kLastDateOn));
}
Reply LastTimeOn(Door& d) {
    return FieldText(User(d), users::kLastTimeOn);
}
Reply Security(Door& d) {
    return GroupedNumber(static_cast<int16_t>(d.caller.securityLevel));
}
Reply SystemDate(Door& d) {
    return DateText(d);
}
Reply SystemTime(Door& d) {
    return TimeText(d);
}
Reply TimeLimit(Door& d) {
    return GroupedNumber(GetInt16(Sys(d), pcbsys::kTimeAllowed));
}
Reply TimeUsed(Door& d) {
    return GroupedNumber(MinutesOnline(d));
}
Reply EventTime(Door& d) {
    return d.board.eventTime;
}
Reply HomeDirectory(Door& d) {
    return d.session.homeDirectory;
}
Reply Nothing(Door&) {
    return {};
}
Reply MinusOne(Door&) {
    return "-1";
}
Reply Zero(Door&) {
    return "0";
}
Reply Yes(Door&) {
    return "YES";
}
Reply No(Door&) {
    return "NO";
}
template <Colour C>
Reply ColourOf(Door& d) {
    return ColourText(d, C);
}

// The actions: what a name does to the line (and the session) besides being replaced.
enum class Action : uint8_t {
    Replace,       // no action: the name is replaced by its text
    LeaveInPlace,  // found, and left for the command translation to read
    ClearScreen,
    ClearToEndOfLine,
    NonStop,
    MorePause,
    WaitForEnter,
    IfMember,
    ColourCodes,
    Bell,
};

// "$IFMEMBER-n$": the digits and the character after them go, the name becomes "YES" or "NO ".
// A number above the board's highest conference is no conference the caller can belong to, so
// it gives "NO " at once instead of leaving a half-consumed name in the line.
template <typename Line>
void IfMember(const Door& door, Line& line, Name name) {
    std::size_t from = 0;
    for (int n = 0; n < kMaxReplacements; ++n) {
        int found = line.Find(name, from);
        if (found < 0) return;
        const auto pos = static_cast<std::size_t>(found);
        const Text255& text = line.text;
        const std::size_t after = pos + name.text.size();
        std::size_t end = after;
        int32_t number = 0;
        while (end < text.Size() && text[end] >= '0' && text[end] <= '9') {
            if (number < 100000) number = number * 10 + (text[end] - '0');
            ++end;
        }
        if (end < text.Size()) ++end;  // the character after the digits
        bool member = number <= door.board.highestConference && IsMember(door, number);
        line.Splice(pos, end - pos, member ? "YES" : "NO ", false);
        if constexpr (Line::kResumes) from = Behind(pos, name);
    }
}

// "@X" and the two characters after it, each occurrence in turn.
template <typename Line>
void ColourCodes(Door& door, Line& line, Name name) {
    // Each pass removes the occurrence it found (the colour texts hold no "@"), so this ends.
    // Nothing before the occurrence changes, so the next one is looked for from just before it.
    std::size_t from = 0;
    for (int pos = line.Find(name, from); pos >= 0; pos = line.Find(name, from)) {
        const auto at = static_cast<std::size_t>(pos);
        std::size_t len = line.text.Size() - at;
        Text<4> code = line.text.View().substr(at, len < 4 ? len : 4);
        Text<30> colour = ColourCodeText(door, code.View());
        ReplaceName(line, Name{code.View()}, colour.View(),
                    at);  // the first "@X" begins the first code
        if constexpr (Line::kResumes) from = Behind(at, name);
    }
}

template <typename Line>
void RunAction(Door& door, Line& line, Action action, Name name) {
    switch (action) {
        case Action::Replace:
        case Action::LeaveInPlace:
            break;
        case Action::ClearScreen:
            door.session.lineCounter = lines::kTopOfPage;
            // The form feed clears the screen of a caller without ANSI; an xterm-family terminal
            // takes it as a line feed and leaves ESC[2J's cursor where it was, so an ANSI caller
            // also gets the home after it.
            ReplaceName(line, name,
                        door.session.ansiGraphics ? "\x1b[2J\x0c\x1b[H" : "\x1b[2J\x0c");
            ReplaceName(line, name, "");
            break;
        case Action::ClearToEndOfLine:
            ReplaceName(line, name, "\x1b[K");
            ReplaceName(line, name, "");
            break;
        case Action::NonStop:
            door.session.lineCounter = lines::kNonStop;
            ReplaceName(line, name, "");
            break;
        case Action::MorePause:
            ForceMorePrompt(door);
            ReplaceName(line, name, "");
            break;
        case Action::WaitForEnter:
            PressEnter(door);
            ReplaceName(line, name, "");
            break;
        case Action::IfMember:
            IfMember(door, line, name);
            break;
        case Action::ColourCodes:
            ColourCodes(door, line, name);
            break;
        case Action::Bell:
            Beep(door);
            ReplaceName(line, name, "");
            break;
    }
}

// One entry per name: the text it is replaced by, or the action it runs.
struct MacroEntry {
    std::string_view name;
    Reply (*replacement)(Door&) = nullptr;
    Action action = Action::Replace;
};

constexpr MacroEntry Replace(std::string_view name, Reply (*replacement)(Door&)) {
    return {.name = name, .replacement = replacement};
}
constexpr MacroEntry Act(std::string_view name, Action action) {
    return {.name = name, .action = action};
}

// The order is the search order: a name is looked for before the names after it, so "$N$" in
// "$GREEN$N$DEFAULT$" is found only after the colours have gone.
constexpr MacroEntry kMacros[] = {
    Act("$DISP-", Action::LeaveInPlace),  // 0 to 3 are looked for once, after all the others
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
    Act("@CLS@", Action::ClearScreen),
    Act("$CLREOL$", Action::ClearToEndOfLine),
    Act("$NONSTOP$", Action::NonStop),
    Act("@MORE@", Action::MorePause),
    Act("@WAIT@", Action::WaitForEnter),
    Act("$IFMEMBER-", Action::IfMember),
    Replace("$PLAY$", HomeDirectory),
    Act("@X", Action::ColourCodes),
    Act("@BEEP@", Action::Bell),
    Replace("@BPS@", Connect),
};
constexpr int kMacroCount = static_cast<int>(std::size(kMacros));
constexpr int kSearchStart = 4;  // "$5W$": the names before it are looked for last, once
static_assert(kMacroCount == 71 && kMacroCount == kMacroNameCount);
static_assert(kSearchStart == kMacroSearchStart);
static_assert(kMacros[kSearchStart].name == "$5W$");

// Every name starts with "$" or "@" and has a second character: the counting looks for names
// only there, by the character after it.
constexpr bool NamesStartWithAMacroCharacter() {
    for (const MacroEntry& e : kMacros)
        if (e.name.size() < 2 || (e.name[0] != '$' && e.name[0] != '@')) return false;
    return true;
}
static_assert(NamesStartWithAMacroCharacter());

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
    void Remove(int index) { bits[index >> 6] &= ~(uint64_t{1} << (index & 63)); }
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

constexpr std::size_t LongestName() {
    std::size_t longest = 0;
    for (const MacroEntry& e : kMacros)
        if (e.name.size() > longest) longest = e.name.size();
    return longest;
}
constexpr std::size_t kLongestName = LongestName();

// Calls f with the index of every name that begins at p (a "$" or an "@" with a character after
// it).
template <typename F>
inline __attribute__((always_inline)) void ForNamesAt(const Text255& line, std::size_t p, F&& f) {
    const uint8_t* at = line.Bytes() + p;
    int first = StartCharacter(static_cast<char>(at[0]));
    const int count = kNamesByStart.count[first][at[1]];
    if (count == 0) return;  // most "$" and "@" begin no name: one look
    int from = kNamesByStart.start[first][at[1]];
    int to = from + count;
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
        f(index);
    }
}

// No name is the beginning of another, so at most one name begins at any position of a line.
constexpr bool NoNameBeginsAnother() {
    for (const MacroEntry& a : kMacros)
        for (const MacroEntry& b : kMacros)
            if (a.name != b.name && b.name.substr(0, a.name.size()) == a.name) return false;
    return true;
}
static_assert(NoNameBeginsAnother());

// Calls f with every position from `from` to before `to` that holds a "$" or an "@" with a
// character after it.
template <typename F>
void ForMacroCharacters(const Text255& line, std::size_t from, std::size_t to, F&& f) {
    const std::size_t size = line.Size();
    if (to + 1 > size) to = size > 0 ? size - 1 : 0;  // every name has two characters or more
    std::size_t at = from;
#if defined(__SSE2__)
    for (; at + 16 <= to; at += 16)
        for (unsigned hits = MacroCharacters16(line.Bytes() + at); hits != 0; hits &= hits - 1)
            f(at + static_cast<std::size_t>(std::countr_zero(hits)));
#endif
    for (; at + 8 <= to; at += 8) {  // whole words of the line
        uint64_t word;
        std::memcpy(&word, line.Bytes() + at, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        for (uint64_t hits = MacroCharacters(word); hits != 0; hits &= hits - 1)
            f(at + static_cast<std::size_t>(std::countr_zero(hits)) / 8);
    }
    if (at < to) {
        uint64_t hits = MacroCharacters(LineWord(line, at));
        hits &= (uint64_t{1} << (8 * (to - at))) - 1;
        for (; hits != 0; hits &= hits - 1)
            f(at + static_cast<std::size_t>(std::countr_zero(hits)) / 8);
    }
}

// Copies n bytes between texts that do not overlap, in words, the last one overlapping the one
// before: the texts put in are short, and a copy of a length only known at run time otherwise
// goes through a string instruction whose start costs more than the copy.
inline void CopyShort(uint8_t* to, const char* from, std::size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 < n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
        return;
    }
#endif
    if (n >= 8) {
        uint64_t w;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&w, from + i, 8);
            std::memcpy(to + i, &w, 8);
        }
        std::memcpy(&w, from + n - 8, 8);
        std::memcpy(to + n - 8, &w, 8);
    } else if (n >= 4) {
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
        to[0] = static_cast<uint8_t>(from[0]);
        to[n / 2] = static_cast<uint8_t>(from[n / 2]);
        to[n - 1] = static_cast<uint8_t>(from[n - 1]);
    }
}

// The line ExpandMacros works on, with the names it holds: where each occurrence begins, in the
// line's order, and how many there are of each name. So a try knows at once whether its name is
// there and where. An edit changes the bytes from its position on and moves the rest unchanged:
// the names that begin from the longest name's length before it to the end of what it put in
// are looked for again (to its position only when what it put in holds no "$" or "@"), those
// after it move with the text (and go when the line's cut at 255 takes their end).
class CountedLine {
  public:
    static constexpr bool kResumes = true;
    Text255 text;
    NameSet present;

    explicit CountedLine(const Text255& line) : text(line) {
        ForMacroCharacters(text, 0, text.Size(), [&](std::size_t p) {
            ForNamesAt(text, p, [&](int index) { Add(occurrences_[count_++], p, index); });
        });
    }

    int Find(Name name, std::size_t from) const {
        if (name.index < 0) return FindIn(text, name.text, from);
        if (counts_[name.index] == 0) return -1;
        for (int k = 0; k < count_; ++k)
            if (occurrences_[k].index == name.index && occurrences_[k].at >= from)
                return occurrences_[k].at;
        return -1;
    }

    // Replaces count characters at pos (fewer at the line's end) with `with`, cut at 255.
    // withNames: whether `with` may hold a name's beginning (HoldsMacroCharacter).
    void Splice(std::size_t pos, std::size_t count, std::string_view with, bool withNames = true) {
        const std::size_t size = text.Size();
        if (pos > size) pos = size;
        if (count > size - pos) count = size - pos;
        const std::size_t tail = size - pos - count;
        const std::size_t put =
            with.size() < Text255::kMax - pos ? with.size() : Text255::kMax - pos;
        const std::size_t kept =
            tail < Text255::kMax - pos - put ? tail : Text255::kMax - pos - put;
        uint8_t* bytes = text.data;
        std::memmove(bytes + pos + put, bytes + pos + count, kept);
        CopyShort(bytes + pos, with.data(), put);
        text.len = static_cast<uint8_t>(pos + put + kept);

        const std::size_t redo = pos > kLongestName - 1 ? pos - (kLongestName - 1) : 0;
        int first = 0;
        while (first < count_ && occurrences_[first].at < redo) ++first;
        int behind = first;  // the first name behind the edit
        for (; behind < count_ && occurrences_[behind].at < pos + count; ++behind)
            Uncount(occurrences_[behind].index);
        Occurrence fresh[kMaxOccurrences];
        int found = 0;
        ForMacroCharacters(text, redo, withNames ? pos + put : pos, [&](std::size_t p) {
            ForNamesAt(text, p, [&](int index) { Add(fresh[found++], p, index); });
        });
        // The names behind the edit move with their text.
        const int moved = count_ - behind;
        if (moved > 0 && first + found != behind)
            std::memmove(occurrences_ + first + found, occurrences_ + behind,
                         static_cast<std::size_t>(moved) * sizeof(Occurrence));
        for (int k = 0; k < found; ++k) occurrences_[first + k] = fresh[k];
        count_ = first + found;
        const int end = count_ + moved;
        for (int k = count_; k < end; ++k) {
            Occurrence o = occurrences_[k];
            const std::size_t at = o.at - count + put;  // past 255 when the cut took it
            if (kept < tail && at + kMacros[o.index].name.size() > text.Size()) {
                Uncount(o.index);
                continue;
            }
            o.at = static_cast<uint8_t>(at);
            occurrences_[count_++] = o;
        }
    }

    struct Occurrence {
        uint8_t at;
        uint8_t index;
    };
    // The names in the line's order, and how often each is there.
    int Occurrences() const { return count_; }
    Occurrence OccurrenceAt(int k) const { return occurrences_[k]; }
    int CountOf(int index) const { return counts_[index]; }

  private:
    // Names begin at most every other position: only "$@$" has a macro character second, and no
    // name begins with "@$".
    static constexpr int kMaxOccurrences = 128;
    Occurrence occurrences_[kMaxOccurrences];  // the first count_ of them
    int count_ = 0;
    uint8_t counts_[kMacroCount] = {};

    void Add(Occurrence& o, std::size_t at, int index) {
        o = Occurrence{static_cast<uint8_t>(at), static_cast<uint8_t>(index)};
        if (counts_[index]++ == 0) present.Add(index);
    }
    void Uncount(int index) {
        if (--counts_[index] == 0) present.Remove(index);
    }
};

// The bytes a name holds after its first character, and the bytes a name ends with.
struct NameBytes {
    bool inside[256] = {};
    bool ends[256] = {};
};
constexpr NameBytes GatherNameBytes() {
    NameBytes b;
    for (const MacroEntry& e : kMacros) {
        for (std::size_t i = 1; i < e.name.size(); ++i)
            b.inside[static_cast<uint8_t>(e.name[i])] = true;
        b.ends[static_cast<uint8_t>(e.name.back())] = true;
    }
    return b;
}
constexpr NameBytes kNameBytes = GatherNameBytes();
static_assert(kNameBytes.inside[static_cast<uint8_t>('$')] &&
              kNameBytes.inside[static_cast<uint8_t>('@')]);

// How a replacement can meet the text around it. A name that takes in a byte of a replacement
// begins before it (a replacement without "$" and "@" begins none) and so holds its first
// bytes: up to the first byte that is in no name (`Closed`: it cannot reach past that, nor end
// before it when none of those bytes ends a name), or all of it and the byte after it (`Open`:
// safe where that byte is in no name or the line ends there; an empty replacement joins the
// bytes on either side in the same way).
enum class Seam : uint8_t { Closed, Open, Unsafe };
Seam SeamOf(const Reply& r) {
    static_assert(kNameBytes.ends[static_cast<uint8_t>('$')] &&
                  kNameBytes.ends[static_cast<uint8_t>('@')]);
    for (std::size_t i = 0; i < r.len; ++i) {
        const auto b = static_cast<uint8_t>(r.data[i]);
        if (!kNameBytes.inside[b])  // the first bytes end no name, and are no "$" or "@"
            return r.HoldsMacroCharacterFrom(i + 1) ? Seam::Unsafe : Seam::Closed;
        if (kNameBytes.ends[b]) return Seam::Unsafe;
    }
    return Seam::Open;
}

// ExpandMacros in one pass, for a line whose replacements cannot meet: every name in it is
// replaced (no action), at most 10 times, no two occurrences share a byte, no replacement can
// form a name with its neighbours (Seam) and the line never grows past 255. Then no edit makes or
// breaks a name or cuts the line, the search order only decides the order the replacement texts
// are made in, and each occurrence is replaced where it stands. The texts are made once each, in
// the search order, as the search makes them. False, with `out` untouched, when the line does not
// qualify.
bool ExpandApartOrNot(Door& door, const CountedLine& work, Text255& out) {
    const int n = work.Occurrences();
    for (int k = 0; k < n; ++k) {
        const CountedLine::Occurrence o = work.OccurrenceAt(k);
        const MacroEntry& e = kMacros[o.index];
        if (e.action != Action::Replace || work.CountOf(o.index) > kMaxReplacements) return false;
        if (k + 1 < n && o.at + e.name.size() > work.OccurrenceAt(k + 1).at) return false;
    }
    // The texts of the names, in the search order. With the line below 255 all along, what they
    // add is under 255 and the names they replace are in the line: 512 bytes hold them.
    char pool[512];
    uint16_t start[kMacroCount];
    uint8_t length[kMacroCount];
    Seam seam[kMacroCount];
    std::size_t used = 0;
    auto make = [&](int index) {
        const Reply r = kMacros[index].replacement(door);
        if (used + r.len > sizeof pool) return false;
        std::memcpy(pool + used, r.data, r.len);
        start[index] = static_cast<uint16_t>(used);
        length[index] = r.len;
        seam[index] = SeamOf(r);
        used += r.len;
        return seam[index] != Seam::Unsafe;
    };
    for (int i = work.present.NextFrom(kSearchStart); i < kMacroCount;
         i = work.present.NextFrom(i + 1))
        if (!make(i)) return false;
    for (int i = work.present.NextFrom(0); i < kSearchStart; i = work.present.NextFrom(i + 1))
        if (!make(i)) return false;

    const Text255& in = work.text;
    const std::size_t size = in.Size();
    std::size_t longest = size;
    for (int k = 0; k < n; ++k) {
        const CountedLine::Occurrence o = work.OccurrenceAt(k);
        const std::size_t end = o.at + kMacros[o.index].name.size();
        if (seam[o.index] == Seam::Open && end < size && kNameBytes.inside[in[end]]) return false;
        if (length[o.index] > end - o.at) longest += length[o.index] - (end - o.at);
    }
    if (longest > Text255::kMax) return false;

    std::size_t put = 0;
    std::size_t from = 0;
    for (int k = 0; k < n; ++k) {
        const CountedLine::Occurrence o = work.OccurrenceAt(k);
        CopyShort(out.data + put, reinterpret_cast<const char*>(in.Bytes()) + from, o.at - from);
        put += o.at - from;
        CopyShort(out.data + put, pool + start[o.index], length[o.index]);
        put += length[o.index];
        from = o.at + kMacros[o.index].name.size();
    }
    CopyShort(out.data + put, reinterpret_cast<const char*>(in.Bytes()) + from, size - from);
    out.len = static_cast<uint8_t>(put + size - from);
    return true;
}

// The one-pass expansion where the line qualifies; otherwise false with the line and the session
// as they were. Making the texts only reads the session, except for the colours, which record the
// colour last sent: that record is put back, as the search that follows may not make them all.
bool ExpandApart(Door& door, const CountedLine& work, Text255& out) {
    const Text<30> colourSent = door.session.lastColourSequence;
    if (ExpandApartOrNot(door, work, out)) return true;
    door.session.lastColourSequence = colourSent;
    return false;
}

// The replacement or action of a name that is in the line.
template <typename Line>
void Handle(Door& door, Line& line, int index) {
    const MacroEntry& entry = kMacros[index];
    const Name name{entry.name, index};
    if (entry.action != Action::Replace) {
        RunAction(door, line, entry.action, name);
    } else {
        const Reply replacement = entry.replacement(door);
        ReplaceName(line, name, replacement.View());
    }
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

uint16_t KBytesLeft(const Door& door) {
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
    PlainLine plain{line};
    if (FindIn(line, kMacros[index].name) < 0) return false;
    Handle(door, plain, index);
    return true;
}

void ExpandMacros(Door& door, Text255& line) {
    // A line without a name (in particular one without "$" and "@") is left as it is: no try
    // would find anything in it.
    if (std::memchr(line.Bytes(), '$', line.Size()) == nullptr &&
        std::memchr(line.Bytes(), '@', line.Size()) == nullptr)
        return;
    // A line of this call's own: an action below may expand another line meanwhile.
    CountedLine work(line);
    if (work.present.Empty()) return;
    if (door.trace.debugCaptureOpen && FieldText(Sys(door), pcbsys::kLanguage)[0] != ' ' &&
        line[0] == '{')
        return;
    if (ExpandApart(door, work, line)) return;
    int restarts = 1;
    for (int index = work.present.NextFrom(kSearchStart); index < kMacroCount;
         index = work.present.NextFrom(index + 1)) {
        Handle(door, work, index);
        if (index > kSearchStart && restarts < kMaxRestarts) {
            ++restarts;
            index = kSearchStart - 1;
        }
    }
    for (int index = work.present.NextFrom(0); index < kSearchStart;
         index = work.present.NextFrom(index + 1)) {
        Handle(door, work, index);
    }
    line = work.text;
}

}  // namespace kelbra
