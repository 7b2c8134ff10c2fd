// The makers of the node's PCBoard files. Every byte of PCBOARD.SYS and of a new USERS record is
// set here; fields the drop file does not carry take the defaults of a caller the BBS knows
// nothing more about (no city or phones, 23 lines a page, the main conference, no expiry).
#include "bridge/nodefiles.h"

#include <cstdio>

namespace kelbra {

namespace {

// Builds, in memory, what the door reads about one call: a PCBOARD.SYS image, a USERS record and
// the PCBOARD.DAT text. CallerName picks and cleans the name first, because OtherCallerName
// compares against it and the two record makers write it as given, without PcbText. Both records
// start from a base and then have fields put over it, so in MakeCallerUser a later step wins over
// an earlier one. No function here opens a file or reads the clock.
std::string Digits(long v) {
    return std::to_string(v);
}

std::string TwoDigits(int v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

// YYMMDD: 9 March 2025 gives "250309".
std::string Stamp(const CallTime& at) {
    return TwoDigits(at.year % 100) + TwoDigits(at.month) + TwoDigits(at.day);
}

std::string ClockTime(const CallTime& at) {
    return TwoDigits(at.hour) + ":" + TwoDigits(at.minute);
}

std::string SpeedText(bool onLine, long speed) {
    return onLine ? Digits(speed) : "Local";
}

}  // namespace

// Cleaning is byte for byte, so the length changes only in the trimming below. Leading blanks go
// before the cut, so that they use up none of the width, and trailing ones after it, since the cut
// may end on a blank: " ab  cd" at width 4 is cut to "AB  " and returned as "AB".
std::string PcbText(std::string_view text, std::size_t width) {
    std::string out;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters; as unsigned they are kept unchanged.
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            out += ' ';
        else if (c == '@' || c == '$')
            out += '_';
        else if (c >= 'a' && c <= 'z')
            out += static_cast<char>(c - 'a' + 'A');
        else
            out += c;
    }
    std::size_t start = out.find_first_not_of(' ');
    // Empty or all blank: substr from npos would throw.
    if (start == std::string::npos) return "";
    out = out.substr(start, width);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool CallerName(const DropFile& drop, bool useAlias, std::string& name, std::string& why) {
    const std::string& given = useAlias && !drop.alias.empty() ? drop.alias : drop.realName;
    name = PcbText(given, static_cast<std::size_t>(users::kFullName.width));
    if (!name.empty()) return true;
    why = std::string(DropFormatName(drop.format)) + ": the user's " +
          (useAlias && !drop.alias.empty() ? "alias" : "name") + " is empty";
    return false;
}

// The choice must mirror the one in CallerName, or both would return the same text. Comparing
// after the same cleaning and cut makes "Jane Doe" and "JANE DOE" one name, and the result is then
// empty.
std::string OtherCallerName(const DropFile& drop, bool useAlias, std::string_view name) {
    const std::string& other = useAlias && !drop.alias.empty() ? drop.realName : drop.alias;
    std::string made = PcbText(other, static_cast<std::size_t>(users::kFullName.width));
    return made == name ? "" : made;
}

PcbSysImage MakeCallerPcbSys(const DropFile& drop, std::string_view name, const CallTime& at,
                             bool onLine) {
    PcbSysImage image;
    // Has to come before the Put calls; bytes that none of them sets stay blanks.
    image.fill(' ');
    uint8_t* r = image.data();
    PutFlag(r, pcbsys::kDisplay, drop.display);
    PutFlag(r, pcbsys::kPrinter, drop.printer);
    PutFlag(r, pcbsys::kPageBell, drop.pageBell);
    PutFlag(r, pcbsys::kCallerAlarm, drop.callerAlarm);
    PutFlag(r, pcbsys::kErrorCorrected, drop.errorCorrected);
    PutByte(r, pcbsys::kGraphics, static_cast<uint8_t>(drop.graphics));
    PutText(r, pcbsys::kDteSpeed, SpeedText(onLine, drop.dteSpeed));
    PutText(r, pcbsys::kConnectSpeed, SpeedText(onLine, drop.connectSpeed));
    PutWord16(r, pcbsys::kUserRecord, kCallerRecordNumber);
    // A name of one word has no blank: find gives npos and the whole name is the first name.
    std::string_view first = name.substr(0, name.find(' '));
    PutText(r, pcbsys::kFirstName, first);
    // Minutes since midnight: 21:35 is 1295.
    PutWord16(r, pcbsys::kLogonMinute, at.hour * 60 + at.minute);
    PutWord16(r, pcbsys::kTimeAdjust, 0);
    PutText(r, pcbsys::kLogonTime, ClockTime(at));
    PutWord16(r, pcbsys::kTimeAllowed, drop.minutesLeft);
    PutWord16(r, pcbsys::kDownloadLimit, 32767);
    PutByte(r, pcbsys::kConference, 0);
    PutWord16(r, pcbsys::kConfAddTime, 0);
    PutWord16(r, pcbsys::kCreditMinutes, 0);
    PutText(r, pcbsys::kFullName, name);
    PutWord16(r, pcbsys::kMinutesLeft, drop.minutesLeft);
    PutWord16(r, pcbsys::kConferenceNumber, 0);
    return image;
}

UserRecord MakeCallerUser(const DropFile& drop, std::string_view name, const uint8_t* stored,
                          const CallTime& at) {
    UserRecord record{};
    uint8_t* r = record.data();
    if (stored != nullptr) {
        // stored must hold at least kRecordSize bytes, as no length is passed.
        std::copy(stored, stored + users::kRecordSize, r);
    } else {
        PutText(r, users::kCity, "");
        PutText(r, users::kBusinessPhone, "");
        PutText(r, users::kHomePhone, "");
        PutDate(r, users::kLastDateOn, drop.lastDateOn.empty() ? Stamp(at) : drop.lastDateOn);
        PutText(r, users::kLastTimeOn, ClockTime(at));
        PutByte(r, users::kExpert, 'N');
        PutDate(r, users::kLastScanDate, Stamp(at));
        PutWord16(r, users::kTimesOn, 1);
        PutByte(r, users::kPageLength, 23);
        PutText(r, users::kComment1, "");
        PutText(r, users::kComment2, "");
    }
    PutText(r, users::kFullName, name);
    // Never the caller's password, whatever a stored record held.
    PutText(r, users::kPassword, "");
    PutByte(r, users::kSecurityLevel, static_cast<uint8_t>(drop.securityLevel));
    // The BBS enforces its own expiry: the door is given none, and the same level after it.
    PutDate(r, users::kExpiryDate, "000000");
    PutByte(r, users::kExpiredLevel, static_cast<uint8_t>(drop.securityLevel));
    // The main conference is the only one the door knows.
    PutByte(r, users::kLastConference, 0);
    PutWord16(r, users::kLastConference16, 0);
    // DOOR32.SYS carries none of these fields, so without this test its empty defaults would wipe
    // the stored city and phones. From DOOR.SYS an empty line does replace the stored text, while
    // a negative page length or count, or an expert flag of 0, leaves the field as it is.
    if (drop.format == DropFormat::DoorSys) {
        PutText(r, users::kCity, PcbText(drop.city, static_cast<std::size_t>(users::kCity.width)));
        PutText(r, users::kHomePhone,
                PcbText(drop.homePhone, static_cast<std::size_t>(users::kHomePhone.width)));
        PutText(r, users::kBusinessPhone,
                PcbText(drop.businessPhone, static_cast<std::size_t>(users::kBusinessPhone.width)));
        if (drop.pageLength >= 0)
            PutByte(r, users::kPageLength, static_cast<uint8_t>(drop.pageLength));
        if (drop.expert != 0) PutByte(r, users::kExpert, static_cast<uint8_t>(drop.expert));
        if (drop.timesOn >= 0) PutWord16(r, users::kTimesOn, drop.timesOn);
    }
    return record;
}

PcbDatResult MakeNodePcbDat(std::string_view templateText, int node, std::string_view usersFile,
                            bool onLine) {
    PcbDatResult result;
    if (templateText.size() > kMaxTemplateSize) {
        result.error = "the PCBOARD.DAT template is larger than 64 KiB";
        return result;
    }
    // Reading stops at a Ctrl-Z, so nothing after one reaches the node's file or counts towards
    // the minimum.
    std::vector<std::string_view> lines = DropFileLines(templateText);
    if (lines.size() < static_cast<std::size_t>(kTemplateMinLines)) {
        result.error = "the PCBOARD.DAT template has " + std::to_string(lines.size()) +
                       " lines; a PCBOARD.DAT has 150 (or 180 from version 14.5)";
        return result;
    }
    std::string users(usersFile);
    std::string nodeText = Digits(node);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // i counts from 0 and the file's lines from 1. line is only a view, so users and nodeText
        // are held outside the loop to outlive the append.
        if (i + 1 == 29) line = users;
        if (i + 1 == 52) line = onLine ? "COM1" : "NONE";
        if (i + 1 == 91) line = nodeText;
        result.text.append(line);
        result.text += "\r\n";
    }
    result.ok = true;
    return result;
}

}  // namespace kelbra
