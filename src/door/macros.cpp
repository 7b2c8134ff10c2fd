// Macro expansion: the fixed vocabulary of 71 names ("$RED$", "@USER@", "$5W$", "@WAIT@" ...)
// replaced in one line of at most 255 characters.
//
// The names are looked for in the table's order, index 4 to 70 with restarts after every hit,
// then index 0 to 3 once. Each try replaces at most 10 occurrences, each replacement is cut at
// 128 characters and the line at 255, so the work per line is bounded. The actions (clear
// screen, non-stop, More, Wait, Beep) run while the line is being expanded, before any of it is
// sent. Every call works on a line of its own: "@WAIT@" shows a prompt that is itself expanded.

#include "door/macros.h"

#include <cstring>

#include "door/door.h"
#include "door/prompts.h"
#include "support/bytes.h"

namespace {

// Table index of each name; the search order is 4..70, then 0..3.
enum Macro : int {
    kDisp = 0,
    kText2,
    kText3,
    kText4,
    kNumber5,
    kNumber6,
    kNumber7,
    kNumber8,
    kConnect,
    kOpenSpeed,
    kPort,
    kResult,
    kDoorNam,
    kFirstDollar,
    kScratch,
    kMail,
    kSysop,
    kNameDollar,
    kConf,
    kTime,
    kNode,
    kConfNum,
    kBoardName,
    kByteLimit,
    kBytesLeft,
    kCity,
    kDataPhone,
    kDayBytes,
    kDlBytes,
    kDlFiles,
    kExpDate,
    kFirstAt,
    kHomePhone,
    kInConf,
    kLastDateOn,
    kLastTimeOn,
    kNumCalls,
    kNumTimesOn,
    kSecurity,
    kSysDate,
    kSysTime,
    kTimeLeft,
    kTimeLimit,
    kTimeUsed,
    kUpBytes,
    kUpFiles,
    kUser,
    kLastMsgNo,
    kMsgCount,
    kYes,
    kNo,
    kEvent,
    kRed,
    kGreen,
    kYellow,
    kBlue,
    kMagenta,
    kCyan,
    kWhite,
    kGray,
    kDefault,
    kCls,
    kClrEol,
    kNonStop,
    kMore,
    kWait,
    kIfMember,
    kPlay,
    kColourCode,
    kBeep,
    kBps,
    kMacroCount
};

constexpr std::string_view kNames[kMacroCount] = {
    "$DISP-",      "$2$",          "$3$",         "$4$",        "$5W$",         "$6W$",
    "$7L$",        "$8S$",         "$C$",         "$B$",        "$N$",          "$R$",
    "$@$",         "$FIRST$",      "$SCRATCH$",   "$MAIL$",     "$SYSOP$",      "$NAME$",
    "$CONF$",      "$TIME$",       "$NODE$",      "$CONFNUM$",  "@BOARDNAME@",  "@BYTELIMIT@",
    "@BYTESLEFT@", "@CITY@",       "@DATAPHONE@", "@DAYBYTES@", "@DLBYTES@",    "@DLFILES@",
    "@EXPDATE@",   "@FIRST@",      "@HOMEPHONE@", "@INCONF@",   "@LASTDATEON@", "@LASTTIMEON@",
    "@NUMCALLS@",  "@NUMTIMESON@", "@SECURITY@",  "@SYSDATE@",  "@SYSTIME@",    "@TIMELEFT@",
    "@TIMELIMIT@", "@TIMEUSED@",   "@UPBYTES@",   "@UPFILES@",  "@USER@",       "$LASTMSGNO$",
    "$MSGCOUNT$",  "$YES$",        "$NO$",        "@EVENT@",    "$RED$",        "$GREEN$",
    "$YELLOW$",    "$BLUE$",       "$MAGENTA$",   "$CYAN$",     "$WHITE$",      "$GRAY$",
    "$DEFAULT$",   "@CLS@",        "$CLREOL$",    "$NONSTOP$",  "@MORE@",       "@WAIT@",
    "$IFMEMBER-",  "$PLAY$",       "@X",          "@BEEP@",     "@BPS@",
};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 71);

constexpr int kMaxReplacements = 10;
constexpr std::size_t kMaxReplacementLength = 128;

int Find(const Text255& line, std::string_view name, std::size_t from = 0) {
    std::size_t pos = line.View().find(name, from);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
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

std::string_view SysField(const Door& door, int offset, std::size_t width) {
    return FieldView(door.caller.pcbSysImage + offset, width);
}
std::string_view UserField(const Door& door, int offset, std::size_t width) {
    return FieldView(door.caller.userRecord + offset, width);
}
int16_t SysNumber(const Door& door, int offset) {
    return static_cast<int16_t>(GetLE16(door.caller.pcbSysImage + offset));
}
int16_t UserNumber(const Door& door, int offset) {
    return static_cast<int16_t>(GetLE16(door.caller.userRecord + offset));
}

Text<8> ConnectSpeed(const Door& door) {
    if (door.session.localMode) return "Local";
    return Trimmed<8>(SysField(door, pcbsys::kConnectSpeed, 5));
}

constexpr int16_t kUnlimitedDownloads = 32767;

void ExpandColourCodes(Door& door, Text255& line) {
    // Each pass removes the occurrence it found (the colour texts hold no "@"), so this ends.
    for (int pos = Find(line, "@X"); pos >= 0; pos = Find(line, "@X")) {
        std::size_t len = line.Size() - static_cast<std::size_t>(pos);
        Text<4> code = line.View().substr(static_cast<std::size_t>(pos), len < 4 ? len : 4);
        Text<30> colour = ColourCodeText(door, code.View());
        ReplaceName(line, code.View(), colour.View());
    }
}

// Conference membership is not part of the caller's files as the door gets them; the caller
// counts as a member of the main board (0) and of the conference the session is in.
bool IsMember(const Door& door, int conference) {
    return conference == 0 || conference == door.caller.currentConference;
}

// "$IFMEMBER-n$": the digits and the character after them go, the name becomes "YES" or "NO ".
// A number above the board's highest conference is no conference the caller can belong to, so
// it gives "NO " at once instead of leaving a half-consumed name in the line.
void ExpandIfMember(Door& door, Text255& line) {
    std::string_view name = kNames[kIfMember];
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

// The text a name stands for (for the names that are plain replacements).
Text255 Replacement(Door& door, int index) {
    const DoorSession& s = door.session;
    const CallerInfo& c = door.caller;
    const BoardConfig& b = door.board;
    switch (index) {
        case kText2:
            return s.params.text2;
        case kText3:
            return s.params.text3;
        case kText4:
            return s.params.text4;
        case kNumber5:
            return Grouped(WordToText(static_cast<uint16_t>(s.params.number5)).View());
        case kNumber6:
            return Grouped(WordToText(static_cast<uint16_t>(s.params.number6)).View());
        case kNumber7:
            return Grouped(LongToText(s.params.number7).View());
        case kNumber8:
            return Grouped(LongToText(s.params.number8).View());
        case kConnect:
        case kBps:
            return ConnectSpeed(door);
        case kOpenSpeed:
            if (s.localMode) return "19200";
            return Trimmed<8>(SysField(door, pcbsys::kDteSpeed, 5));
        case kPort:
            return Grouped(IntToText(door.serial.portNumber).View());
        case kResult:
            return c.resultFile;
        case kDoorNam: {
            Text255 t = "@";
            t += s.pcbDirectory;
            t += "\\$DOOR.NAM";
            return t;
        }
        case kFirstDollar:
        case kFirstAt:
            return c.firstName;
        case kScratch:
            return c.scratchFile;
        case kMail:
            return c.mailFile;
        case kSysop:
            return Trimmed<255>(b.sysopName.View());
        case kNameDollar:
        case kUser:
            return c.fullName;
        case kConf:
            return Grouped(IntToText(c.userRecord[users::kConferenceByte]).View());
        case kTime:
        case kTimeLeft:
            return Grouped(IntToText(SysNumber(door, pcbsys::kMinutesLeft)).View());
        case kNode:
            return Trimmed<255>(b.nodeNumber.View());
        case kConfNum:
            return Grouped(IntToText(static_cast<int16_t>(c.currentConference)).View());
        case kBoardName:
            return Trimmed<255>(b.boardName.View());
        case kByteLimit: {
            int16_t limit = SysNumber(door, pcbsys::kDownloadLimit);
            if (limit == kUnlimitedDownloads) return "Unlimited";
            Text<10> t = IntToText(limit);
            t += "k";
            return Grouped(t.View());
        }
        case kBytesLeft: {
            if (SysNumber(door, pcbsys::kDownloadLimit) == kUnlimitedDownloads) return "Unlimited";
            Text<10> t = WordToText(KBytesLeft(door));
            t += "k";
            return Grouped(t.View());
        }
        case kCity:
            return Trimmed<255>(UserField(door, users::kCity, 24));
        case kDataPhone:
            return Trimmed<255>(UserField(door, users::kBusinessPhone, 13));
        case kDayBytes:
            return Grouped(KilobytesText(c.userRecord + users::kBytesToday).View());
        case kDlBytes:
            return Grouped(KilobytesText(c.userRecord + users::kTotalDownBytes).View());
        case kDlFiles:
            return Grouped(IntToText(UserNumber(door, users::kDownloads)).View());
        case kExpDate:
            return StampToDate(UserField(door, users::kExpiryDate, 6));
        case kHomePhone:
            return Trimmed<255>(UserField(door, users::kHomePhone, 13));
        case kInConf:
            return {};
        case kLastDateOn:
            return StampToDate(UserField(door, users::kLastDateOn, 6));
        case kLastTimeOn:
            return UserField(door, users::kLastTimeOn, 5);
        case kNumCalls:
            return "-1";
        case kNumTimesOn:
            return Grouped(IntToText(UserNumber(door, users::kTimesOn)).View());
        case kSecurity:
            return Grouped(IntToText(static_cast<int16_t>(c.securityLevel)).View());
        case kSysDate:
            return DateText(door);
        case kSysTime:
            return TimeText(door);
        case kTimeLimit:
            return Grouped(IntToText(SysNumber(door, pcbsys::kTimeAllowed)).View());
        case kTimeUsed:
            return Grouped(IntToText(MinutesOnline(door)).View());
        case kUpBytes:
            return Grouped(KilobytesText(c.userRecord + users::kTotalUpBytes).View());
        case kUpFiles:
            return Grouped(IntToText(UserNumber(door, users::kUploads)).View());
        case kLastMsgNo:
        case kMsgCount:
            return "0";
        case kYes:
            return "YES";
        case kNo:
            return "NO";
        case kEvent:
            return b.eventTime;
        case kRed:
            return ColourText(door, Colour::Red);
        case kGreen:
            return ColourText(door, Colour::Green);
        case kYellow:
            return ColourText(door, Colour::Yellow);
        case kBlue:
            return ColourText(door, Colour::Blue);
        case kMagenta:
            return ColourText(door, Colour::Magenta);
        case kCyan:
            return ColourText(door, Colour::Cyan);
        case kWhite:
            return ColourText(door, Colour::White);
        case kGray:
            return ColourText(door, Colour::Gray);
        case kDefault:
            return ColourText(door, Colour::Default);
        case kPlay:
            return s.homeDirectory;
        default:
            return {};
    }
}

// One try of one name; true when the name was in the line.
bool TryName(Door& door, Text255& line, int index) {
    std::string_view name = kNames[index];
    if (Find(line, name) < 0) return false;
    switch (index) {
        case kDisp:
            break;  // found, and left for the command translation to read
        case kCls:
            door.session.lineCounter = 1;
            ReplaceName(line, name, "\x1b[2J\x0c");
            ReplaceName(line, name, "");
            break;
        case kClrEol:
            ReplaceName(line, name, "\x1b[K");
            ReplaceName(line, name, "");
            break;
        case kNonStop:
            door.session.lineCounter = -30000;
            ReplaceName(line, name, "");
            break;
        case kMore:
            ForceMorePrompt(door);
            ReplaceName(line, name, "");
            break;
        case kWait:
            PressEnter(door);
            ReplaceName(line, name, "");
            break;
        case kBeep:
            Beep(door);
            ReplaceName(line, name, "");
            break;
        case kIfMember:
            ExpandIfMember(door, line);
            break;
        case kColourCode:
            ExpandColourCodes(door, line);
            break;
        default: {
            Text255 replacement = Replacement(door, index);
            ReplaceName(line, name, replacement.View());
            break;
        }
    }
    return true;
}

bool HasMacroCharacter(const Text255& line) {
    const uint8_t* p = line.Bytes();
    for (std::size_t i = 0; i < line.Size(); ++i)
        if (p[i] == '$' || p[i] == '@') return true;
    return false;
}

constexpr int kMaxRestarts = 20;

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
    const CallerInfo& c = door.caller;
    int16_t limit = static_cast<int16_t>(GetLE16(c.pcbSysImage + pcbsys::kDownloadLimit));
    int64_t used = MbfDoubleToLong(c.userRecord + users::kBytesToday);
    if (limit == kUnlimitedDownloads) used = 0;
    int32_t allowed = static_cast<int32_t>(
        static_cast<uint32_t>(limit + GetLE16(c.userRecord + users::kExtraDownloadK)) * 1024u);
    int64_t left = (static_cast<int64_t>(allowed) - used) / 1024;
    if (left < 0) return 0;
    if (left >= 65535) return 65535;
    return static_cast<uint16_t>(left);
}

void ExpandMacros(Door& door, Text255& line) {
    if (!HasMacroCharacter(line)) return;
    if (door.session.debugCaptureOpen && door.caller.pcbSysImage[pcbsys::kLanguage] != ' ' &&
        line[0] == '{')
        return;
    // A line of this call's own: an action below may expand another line meanwhile.
    Text255 work = line;
    int restarts = 1;
    for (int index = kNumber5; index < kMacroCount; ++index) {
        if (TryName(door, work, index) && index > kNumber5 && restarts < kMaxRestarts) {
            ++restarts;
            index = kNumber5 - 1;
        }
    }
    for (int index = kDisp; index < kNumber5; ++index) TryName(door, work, index);
    line = work;
}
