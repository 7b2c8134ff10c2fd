// The drop-file readers. Each value is taken from its line with blanks around it removed; a line
// the bridge cannot do without that is missing or out of range ends the read with one line for
// the sysop naming the file's format, the line and what it should hold.
#include "bridge/dropfile.h"

#include <climits>

namespace kelbra {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A signed decimal number and nothing else; false for anything else or more than 18 digits.
bool ParseLong(std::string_view s, long& out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 18) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = negative ? -v : v;
    return true;
}

// A value as it may be shown in a message: at most 20 characters, control characters (C0, DEL
// and the C1 bytes 0x80 to 0x9F, which a terminal may take as ESC and a sequence) as '?'.
std::string Shown(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 20)) {
        auto u = static_cast<unsigned char>(c);
        out += u < 32 || (u >= 127 && u <= 0x9f) ? '?' : c;
    }
    if (s.size() > 20) out += "...";
    return out;
}

struct Reader {
    const char* format;
    std::vector<std::string_view> lines;
    DropReadResult& result;

    bool Has(int line) const { return static_cast<std::size_t>(line) <= lines.size(); }
    std::string_view Line(int line) const { return Has(line) ? Trim(lines[line - 1]) : ""; }

    std::string Where(int line, const char* what) const {
        return std::string(format) + " line " + std::to_string(line) + " (" + what + ")";
    }
    bool Fail(std::string message) {
        result.error = std::move(message);
        return false;
    }
    void Note(int line, const char* what, const std::string& taken) {
        std::string value = Shown(Line(line));
        result.drop.notes.push_back(Where(line, what) + ": \"" + value + "\", taken as " + taken);
    }
    // A number from lo to hi, or the read fails.
    bool Number(int line, const char* what, long lo, long hi, long& out) {
        if (ParseLong(Line(line), out) && out >= lo && out <= hi) return true;
        return Fail(Where(line, what) + ": \"" + Shown(Line(line)) + "\" is not a number from " +
                    std::to_string(lo) + " to " + std::to_string(hi));
    }
    // A number from lo to hi, or `fallback` with a note. A blank line, or one the file does not
    // have, is a value the BBS does not give: the fallback without a note, so that a BBS that
    // always leaves the line blank does not fill the log call after call.
    long NumberOr(int line, const char* what, long lo, long hi, long fallback,
                  const std::string& taken) {
        long v = 0;
        if (Line(line).empty()) return fallback;
        if (ParseLong(Line(line), v) && v >= lo && v <= hi) return v;
        Note(line, what, taken);
        return fallback;
    }
    // "Y" or "N" (either case), or `fallback` with a note. A blank line, or one the file does not
    // have, takes the fallback without one (as NumberOr).
    bool YesNo(int line, const char* what, bool fallback) {
        if (Line(line).empty()) return fallback;
        std::string_view v = Line(line);
        if (v == "Y" || v == "y") return true;
        if (v == "N" || v == "n") return false;
        Note(line, what, fallback ? "Y" : "N");
        return fallback;
    }
    // The minutes left, which the door cannot start without and which no BBS gives below 0.
    bool MinutesLeft(long minutes, int line) {
        if (minutes < 0)
            return Fail(Where(line, "time left") + ": " + std::to_string(minutes) +
                        " is less than 0");
        if (minutes > kMaxMinutesLeft) {
            Note(line, "time left", std::to_string(kMaxMinutesLeft) + " minutes (a day)");
            minutes = kMaxMinutesLeft;
        }
        result.drop.minutesLeft = static_cast<int>(minutes);
        return true;
    }
    // The PCBoard files hold a speed of five digits: a faster line (115200, which some BBSes
    // write on every call) is given to the door as 38400 without a note, since it is no fault.
    long Speed(int line, const char* what) {
        long v = 0;
        if (ParseLong(Line(line), v) && v > 99999) return 38400;
        return NumberOr(line, what, 1, 99999, 38400, "38400");
    }
};

bool StartsWithCom(std::string_view s) {
    return s.size() >= 4 && (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') &&
           (s[2] == 'M' || s[2] == 'm');
}

bool ReadDoor32(Reader& r) {
    DropFile& d = r.result.drop;
    d.format = DropFormat::Door32;
    if (!r.Has(9))
        return r.Fail("DOOR32.SYS ends after line " + std::to_string(r.lines.size()) +
                      ": lines 1 to 9 are needed");
    long comm = 0;
    if (!r.Number(1, "comm type", 0, 2, comm)) return false;
    d.reach = comm == 0 ? CallerReach::Local : CallerReach::Descriptor;
    // The handle is checked by the bridge, and only when it is the line: a binding of the
    // sysop's (--com) or a caller on standard input and output does without it.
    long handle = 0;
    if (d.reach == CallerReach::Descriptor && ParseLong(r.Line(2), handle) && handle >= 0 &&
        handle <= INT_MAX)
        d.handle = static_cast<int>(handle);
    d.handleText = Shown(r.Line(2));
    r.result.reachRead = true;
    d.connectSpeed = r.Speed(3, "baud rate");
    d.dteSpeed = d.connectSpeed;
    if (!r.Number(5, "user record number", 1, kMaxUserNumber, d.userNumber)) return false;
    d.realName = std::string(r.Line(6));
    d.alias = std::string(r.Line(7));
    long level = 0;
    if (!r.Number(8, "security level", 0, kMaxSecurityLevel, level)) return false;
    d.securityLevel = static_cast<int>(level);
    long minutes = 0;
    if (!r.Number(9, "minutes left", INT_MIN, INT_MAX, minutes) || !r.MinutesLeft(minutes, 9))
        return false;
    if (r.Has(10)) {
        d.graphics = r.NumberOr(10, "emulation", 0, 4, 1, "ANSI") == 0 ? 'N' : 'Y';
    } else {
        r.Note(10, "emulation", "ANSI");
    }
    if (r.Has(11)) {
        long node = 0;
        if (!r.Number(11, "node number", 1, kMaxNode, node)) return false;
        d.node = static_cast<int>(node);
    } else {
        r.Note(11, "node number", "1");
    }
    return true;
}

// MM-DD-YY (or MM/DD/YY) as the YYMMDD stamp of the USERS record; empty when it is no date.
std::string StampOf(std::string_view date) {
    if (date.size() != 8) return "";
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (date[i] < '0' || date[i] > '9') return "";
    if ((date[2] != '-' && date[2] != '/') || date[5] != date[2]) return "";
    int month = (date[0] - '0') * 10 + (date[1] - '0');
    int day = (date[3] - '0') * 10 + (date[4] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) return "";
    return std::string(date.substr(6, 2)) + std::string(date.substr(0, 2)) +
           std::string(date.substr(3, 2));
}

bool ReadDoorSys(Reader& r) {
    DropFile& d = r.result.drop;
    d.format = DropFormat::DoorSys;
    if (!r.Has(26))
        return r.Fail("DOOR.SYS ends after line " + std::to_string(r.lines.size()) +
                      ": lines 1 to 26 are needed (line 26 is the user's record number)");
    std::string_view port = r.Line(1);
    if (port.back() == ':') port.remove_suffix(1);
    long portNumber = 0;
    if (!StartsWithCom(port) || !ParseLong(port.substr(3), portNumber) || portNumber < 0 ||
        portNumber > 8)
        return r.Fail(r.Where(1, "COM port") + ": \"" + Shown(r.Line(1)) +
                      "\" is not COM0: to COM8:");
    d.reach = portNumber == 0 ? CallerReach::Local : CallerReach::Stdio;
    r.result.reachRead = true;
    d.connectSpeed = r.Speed(2, "baud rate");
    long dte = 0;
    d.dteSpeed = ParseLong(r.Line(5), dte) && dte >= 1 && dte <= 99999 ? dte : d.connectSpeed;
    long node = 0;
    if (!r.Number(4, "node number", 1, kMaxNode, node)) return false;
    d.node = static_cast<int>(node);
    d.display = r.YesNo(6, "screen display", true);
    d.printer = r.YesNo(7, "printer", false);
    d.pageBell = r.YesNo(8, "page bell", false);
    d.callerAlarm = r.YesNo(9, "caller alarm", true);
    d.realName = std::string(r.Line(10));
    d.city = std::string(r.Line(11));
    d.homePhone = std::string(r.Line(12));
    d.businessPhone = std::string(r.Line(13));
    // Line 14, the password, is not looked at.
    long level = 0;
    if (!r.Number(15, "security level", 0, kMaxSecurityLevel, level)) return false;
    d.securityLevel = static_cast<int>(level);
    d.timesOn = static_cast<int>(r.NumberOr(16, "times on", 0, 65535, -1, "the stored count"));
    d.lastDateOn = StampOf(r.Line(17));
    long minutes = 0;
    long seconds = 0;
    if (ParseLong(r.Line(19), minutes)) {
        if (!r.MinutesLeft(minutes, 19)) return false;
    } else if (ParseLong(r.Line(18), seconds)) {
        if (!r.MinutesLeft(seconds < 0 ? -1 : seconds / 60, 18)) return false;
    } else {
        return r.Fail(r.Where(19, "minutes left") + ": \"" + Shown(r.Line(19)) +
                      "\" is not a number, nor are the seconds left on line 18");
    }
    std::string_view graphics = r.Line(20);
    if (graphics == "NG") {
        d.graphics = 'N';
    } else if (graphics == "7E") {
        d.graphics = '7';
    } else {
        if (graphics != "GR" && !graphics.empty()) r.Note(20, "graphics", "GR (ANSI)");
        d.graphics = 'Y';
    }
    d.pageLength = static_cast<int>(r.NumberOr(21, "page length", 0, 255, -1, "the stored one"));
    if (r.Line(22) == "Y" || r.Line(22) == "y") d.expert = 'Y';
    if (r.Line(22) == "N" || r.Line(22) == "n") d.expert = 'N';
    if (!r.Number(26, "user record number", 1, kMaxUserNumber, d.userNumber)) return false;
    d.alias = std::string(r.Line(36));
    d.errorCorrected = r.YesNo(38, "error-correcting connection", false);
    return true;
}

}  // namespace

std::vector<std::string_view> DropFileLines(std::string_view bytes) {
    std::size_t end = bytes.find('\x1a');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t nl = bytes.find('\n', start);
        std::size_t stop = nl == std::string_view::npos ? bytes.size() : nl;
        std::string_view line = bytes.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = stop + 1;
    }
    return lines;
}

DropReadResult ReadDropFile(std::string_view bytes) {
    DropReadResult result;
    if (bytes.size() > kMaxDropFileSize) {
        result.error = "the drop file is larger than " + std::to_string(kMaxDropFileSize / 1024) +
                       " KiB: no DOOR32.SYS or DOOR.SYS";
        return result;
    }
    Reader r{"", DropFileLines(bytes), result};
    std::string_view first = r.Line(1);
    if (first.size() == 1 && first[0] >= '0' && first[0] <= '9') {
        r.format = "DOOR32.SYS";
        result.ok = ReadDoor32(r);
    } else if (StartsWithCom(first)) {
        r.format = "DOOR.SYS";
        result.ok = ReadDoorSys(r);
    } else {
        result.error = "the drop file's first line \"" + Shown(first) +
                       "\" is neither a DOOR32.SYS comm type (0, 1, 2) nor a DOOR.SYS port "
                       "(COM0: to COM8:)";
    }
    return result;
}

const char* DropFormatName(DropFormat format) {
    return format == DropFormat::Door32 ? "DOOR32.SYS" : "DOOR.SYS";
}

}  // namespace kelbra
