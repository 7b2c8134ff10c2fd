/*
 * Turns plain field values into the bytes of PCBOARD.SYS, USERS and PCBOARD.DAT, and runs door
 * sessions on the result. The record makers start from a filled image and write each field at its
 * fixed offset; PCBOARD.DAT is built as numbered lines instead. WriteTestBoard puts the three
 * files and a one-line kelbra.cnf where BoardArgs points the door, and RunSession then runs the
 * door with such arguments. The end of a door arrives as a DoorEnd exception, which ExitCodeOf
 * turns into a number.
 */
#include "harness/pcb_files.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "door/door.h"
#include "door/pcboard.h"
#include "harness/test_door.h"
#include "support/bytes.h"
#include "support/ends.h"

namespace kelbra {

namespace {

// Writes in place and never grows the record, so the string must already have its full size and
// offset plus width must lie inside it.
void Put(std::string& record, int offset, std::size_t width, std::string_view text) {
    PutField(reinterpret_cast<uint8_t*>(record.data()) + offset, width, text);
}
void Put16(std::string& record, int offset, uint16_t value) {
    PutLE16(reinterpret_cast<uint8_t*>(record.data()) + offset, value);
}

}  // namespace

std::string MakePcbSys(const PcbSysFields& f) {
    // Starts as spaces, so bytes that no field below covers are blanks, unlike a USERS record,
    // which starts as zeros.
    std::string r(pcbsys::kImageSize, ' ');
    Put(r, pcbsys::kDisplay, 2, f.display);
    Put(r, pcbsys::kPrinter, 2, f.printer);
    Put(r, pcbsys::kPageBell, 2, f.pageBell);
    Put(r, pcbsys::kCallerAlarm, 2, f.callerAlarm);
    r[pcbsys::kNextCallFlag] = f.nextCallFlag;
    r[pcbsys::kGraphics] = f.graphics;
    Put(r, pcbsys::kDteSpeed, 5, f.dteSpeed);
    Put(r, pcbsys::kConnectSpeed, 5, f.connectSpeed);
    // The number and the text share the same two bytes. The text form allows values that are no
    // record number, such as "-1".
    if (f.userRecordText.empty())
        Put16(r, pcbsys::kUserRecord, f.userRecord);
    else
        Put(r, pcbsys::kUserRecord, 2, f.userRecordText);
    Put(r, pcbsys::kFirstName, 15, f.firstName);
    Put16(r, pcbsys::kLogonMinute, f.logonMinute);
    Put16(r, pcbsys::kTimeAdjust, static_cast<uint16_t>(f.timeAdjust));
    Put(r, pcbsys::kLogonTime, 5, f.logonTime);
    Put16(r, pcbsys::kTimeAllowed, f.timeAllowed);
    Put16(r, pcbsys::kDownloadLimit, f.downloadLimit);
    r[pcbsys::kConference] = static_cast<char>(f.conference);
    Put16(r, pcbsys::kConfAddTime, f.confAddTime);
    Put16(r, pcbsys::kCreditMinutes, f.creditMinutes);
    Put(r, pcbsys::kLanguage, 4, f.language);
    Put(r, pcbsys::kFullName, 25, f.fullName);
    Put16(r, pcbsys::kMinutesLeft, f.minutesLeft);
    Put16(r, pcbsys::kConferenceNumber, f.conferenceNumber);
    // A length below the image size cuts the record short, which gives a truncated file. Beyond
    // it, each added byte depends on its offset: at 144 it is 144 * 7 + 3 = 1011, of which the low
    // byte 243 is kept.
    if (f.length <= r.size()) {
        r.resize(f.length);
    } else {
        // A tail the door must hand back untouched: bytes that differ from place to place.
        for (std::size_t i = r.size(); i < f.length; ++i) r.push_back(static_cast<char>(i * 7 + 3));
    }
    return r;
}

// The record always has the full kRecordSize, so records can be joined into a USERS file and found
// again by number.
std::string MakeUserRecord(const UserFields& f) {
    std::string r(users::kRecordSize, '\0');
    Put(r, users::kFullName, 25, f.fullName);
    Put(r, users::kCity, 24, f.city);
    Put(r, users::kPassword, 12, f.password);
    Put(r, users::kBusinessPhone, 13, f.businessPhone);
    Put(r, users::kHomePhone, 13, f.homePhone);
    Put(r, users::kLastDateOn, 6, f.lastDateOn);
    Put(r, users::kLastTimeOn, 5, f.lastTimeOn);
    r[users::kExpert] = f.expert;
    Put(r, users::kLastScanDate, 6, f.lastScanDate);
    r[users::kSecurityLevel] = static_cast<char>(f.securityLevel);
    Put16(r, users::kTimesOn, f.timesOn);
    r[users::kPageLength] = static_cast<char>(f.pageLength);
    Put16(r, users::kUploads, f.uploads);
    Put16(r, users::kDownloads, f.downloads);
    Put(r, users::kComment1, 30, f.comment1);
    Put(r, users::kComment2, 30, f.comment2);
    Put16(r, users::kMinutesToday, f.minutesToday);
    Put(r, users::kExpiryDate, 6, f.expiryDate);
    r[users::kExpiredLevel] = static_cast<char>(f.expiredLevel);
    r[users::kLastConference] = static_cast<char>(f.lastConference);
    r[users::kFlags] = static_cast<char>(f.flags);
    r[users::kConferenceByte] = static_cast<char>(f.conferenceByte);
    r[users::kFileStem] = static_cast<char>(f.fileStem);
    Put16(r, users::kExtraDownloadK, f.extraDownloadK);
    Put16(r, users::kLastConference16, f.lastConference16);
    return r;
}

std::vector<std::string> PcbDatLines(std::string_view pcbPrefix) {
    std::string p(pcbPrefix);
    // Lines the door does not use hold a neutral "0"; they keep the others in their places.
    std::vector<std::string> lines(180, "0");
    auto set = [&](int number, std::string value) { lines[number - 1] = std::move(value); };
    set(1, "Sample board config 14.5");
    set(2, "SYSOP");
    set(5, "-1");
    set(29, p + "USERS");
    set(30, p + "CALLER");
    set(32, p + "FSEC");
    set(38, p + "NODES");
    set(47, p + "LOGOFF");
    set(52, "NONE");
    set(56, "ATH1M0");
    set(57, " 0");
    set(61, " 0");
    set(71, " 0");
    set(78, " 0");
    set(81, "-1");
    set(89, "5");
    set(90, " 0");
    set(91, "1");
    set(93, "1");
    set(94, "Kelbra Sample Board");
    set(96, ".ZIP");
    for (int line = 97; line <= 106; ++line) set(line, "");
    set(97, "Thank you for calling!");
    set(98, "Please hold on, the sysop is on the way.");
    set(110, "37");
    set(111, "0");
    set(112, " 0");
    set(113, "04:00");
    set(114, "5");
    set(116, " 0");
    set(119, "0");
    return lines;
}

// Overrides are applied before the cut, so one for a line past lineCount has no effect. Numbers
// outside 1 to 180 are ignored, a lineCount of 0 gives an empty file, and one above 180 adds
// nothing.
std::string MakePcbDat(std::string_view pcbPrefix, const std::map<int, std::string>& overrides,
                       std::size_t lineCount) {
    std::vector<std::string> lines = PcbDatLines(pcbPrefix);
    for (const auto& [number, value] : overrides)
        if (number >= 1 && static_cast<std::size_t>(number) <= lines.size())
            lines[number - 1] = value;
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < lineCount; ++i) out += lines[i] + "\r\n";
    return out;
}

// Fields not set here keep the defaults of UserFields, so changing a default there also changes
// the sample board's bytes.
UserFields SampleSysop() {
    UserFields u;
    u.fullName = "SYSOP";
    u.city = "LAKESIDE, OR";
    u.password = "";
    u.businessPhone = "541-555-0142";
    u.homePhone = "541-555-0187";
    u.lastDateOn = "261221";
    u.lastTimeOn = "21:30";
    u.expert = 'N';
    u.lastScanDate = "261221";
    u.securityLevel = 110;
    u.timesOn = 1;
    u.pageLength = 23;
    u.comment1 = "Sysop of the sample board";
    u.expiryDate = "000000";
    u.expiredLevel = 110;
    return u;
}

UserFields SampleCallerUser() {
    UserFields u;
    u.fullName = "TEST CALLER";
    u.city = "ANYTOWN, USA";
    u.password = "";
    u.businessPhone = "555-555-0100";
    u.homePhone = "555-555-0123";
    u.lastDateOn = "261221";
    u.lastTimeOn = "20:00";
    u.lastScanDate = "261221";
    u.securityLevel = 20;
    u.timesOn = 1;
    u.pageLength = 23;
    u.comment1 = "Remote test caller";
    u.expiredLevel = 10;
    return u;
}

// The names are taken from SampleCallerUser, so PCBOARD.SYS and the USERS record it points to
// agree.
PcbSysFields SampleCaller(uint16_t logonMinute) {
    PcbSysFields f;
    UserFields user = SampleCallerUser();
    f.userRecord = kSampleCallerRecord;
    f.fullName = user.fullName;
    f.firstName = user.fullName.substr(0, user.fullName.find(' '));
    f.graphics = 'Y';
    // Wraps past midnight, so a test may add minutes freely: 1445 becomes 5, shown as "00:05".
    f.logonMinute = static_cast<uint16_t>(logonMinute % 1440);
    char hhmm[16];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", f.logonMinute / 60, f.logonMinute % 60);
    f.logonTime = hhmm;
    f.timeAllowed = 60;
    f.minutesLeft = 60;
    return f;
}

// Both forms of the logon time come from one reading of the clock, so they cannot fall into
// different minutes.
PcbSysFields LoggedOnNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    PcbSysFields f;
    f.logonMinute = static_cast<uint16_t>(local.tm_hour * 60 + local.tm_min);
    char logon[16];
    std::snprintf(logon, sizeof logon, "%02d:%02d", local.tm_hour, local.tm_min);
    f.logonTime = logon;
    return f;
}

// A file switched off is just not written; one already in the directory stays. The order of
// board.users gives the record numbers, so sys.userRecord 1 means users[0].
void WriteTestBoard(TestDoor& t, const TestBoard& board) {
    if (board.writeSys) t.WriteFile("../pcb/PCBOARD.SYS", MakePcbSys(board.sys));
    if (board.writeDat)
        t.WriteFile("../pcb/PCBOARD.DAT",
                    MakePcbDat("../pcb/", board.datOverrides, board.datLines));
    if (board.writeUsers) {
        std::string file;
        for (const UserFields& u : board.users) file += MakeUserRecord(u);
        t.WriteFile("../pcb/USERS", file);
    }
    // Written on every call, replacing any earlier kelbra.cnf. A test that needs more settings
    // lines must write its own afterwards.
    t.WriteFile("kelbra.cnf", board.configFirstLine + "\r\n");
}

std::vector<std::string> BoardArgs(std::vector<std::string> extra) {
    std::vector<std::string> args = {"kelbra.cnf", "../pcb"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Only DoorEnd is caught; any other exception goes on to the test.
int ExitCodeOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const DoorEnd& end) {
        return end.exitCode;
    }
    return -1;
}

// When StartDoor ends the door itself, neither during nor ExitDoor runs, and the result is the
// code StartDoor ended with.
int RunSession(TestDoor& t, const std::vector<std::string>& args,
               const std::function<void()>& during) {
    return ExitCodeOf([&] {
        RunModuleDefaults(*t, args);
        StartDoor(*t);
        if (during) during();
        ExitDoor(*t);
    });
}

// Empty lines in the middle are kept, but a line end at the close of the file adds none:
// "A\r\n\r\nB\r\n" gives "A", "" and "B".
std::vector<std::string> FileLines(const TestDoor& t, const std::string& relative) {
    std::vector<std::string> lines;
    std::string text = t.ReadFile(relative);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line end still counts; start then moves past the end of the text
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace kelbra
