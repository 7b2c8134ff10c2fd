// Makers for the PCBoard files of a test board, built from field values: a PCBOARD.SYS image, a
// USERS record, and a PCBOARD.DAT whose lines can be overridden one by one. The bundled sample
// board (sample/pcb/) is produced by the same makers, so a test can check it byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelbra {

struct TestDoor;

struct PcbSysFields {
    std::string display = "-1";
    std::string printer = " 0";
    std::string pageBell = " 0";
    std::string callerAlarm = "-1";
    char nextCallFlag = ' ';
    char graphics = 'Y';
    std::string dteSpeed = "38400";
    std::string connectSpeed = "14400";
    std::string userRecordText;  // when set, the two bytes at offset 23 as they stand ("-1")
    uint16_t userRecord = 1;     // counted from 1
    std::string firstName = "JOHN";
    uint16_t logonMinute = 600;  // 10:00
    int16_t timeAdjust = 0;
    std::string logonTime = "10:00";
    uint16_t timeAllowed = 60;
    uint16_t downloadLimit = 32767;
    uint8_t conference = 0;
    uint16_t confAddTime = 0;
    uint16_t creditMinutes = 0;
    std::string language;
    std::string fullName = "JOHN DOE";
    uint16_t minutesLeft = 60;
    uint16_t conferenceNumber = 0;
    // The file's length: 144 is the image alone; a longer file gets a tail of pattern bytes.
    std::size_t length = 144;
};

std::string MakePcbSys(const PcbSysFields& f);

struct UserFields {
    std::string fullName = "JOHN DOE";
    std::string city = "SPRINGFIELD, IL";
    std::string password;
    std::string businessPhone = "217-555-0100";
    std::string homePhone = "217-555-0199";
    std::string lastDateOn = "910401";  // YYMMDD
    std::string lastTimeOn = "09:30";
    char expert = 'N';
    std::string lastScanDate = "910401";
    uint8_t securityLevel = 20;
    uint16_t timesOn = 12;
    uint8_t pageLength = 23;
    uint16_t uploads = 0;
    uint16_t downloads = 0;
    std::string comment1;
    std::string comment2;
    uint16_t minutesToday = 0;
    std::string expiryDate = "000000";  // YYMMDD, "0..." for none
    uint8_t expiredLevel = 10;
    uint8_t lastConference = 0;
    uint8_t flags = 0;
    uint8_t conferenceByte = 0;
    uint8_t fileStem = 0;
    uint16_t extraDownloadK = 0;
    uint16_t lastConference16 = 0;
};

std::string MakeUserRecord(const UserFields& f);

// The 180 lines of a version 14.5 PCBOARD.DAT for a single-node board whose files lie under
// pcbPrefix ("pcb/" for the sample board, as the door sees it from its directory).
std::vector<std::string> PcbDatLines(std::string_view pcbPrefix);
// The same as a file (CR LF line ends), with lines replaced by number (1 is the first line) and
// cut after lineCount lines.
std::string MakePcbDat(std::string_view pcbPrefix, const std::map<int, std::string>& overrides = {},
                       std::size_t lineCount = 180);

// The sample board's sysop: USERS record 1 of sample/pcb/USERS.
UserFields SampleSysop();
// The sample board's remote test caller, for a remote session on a copy of the board: a user of
// its own, USERS record 2 after the sysop's (SampleCallerUser), calling in with ANSI graphics, an
// hour allowed, logged on at `logonMinute` (minutes since midnight, which is also the logon time
// it shows).
PcbSysFields SampleCaller(uint16_t logonMinute);
UserFields SampleCallerUser();
constexpr uint16_t kSampleCallerRecord = 2;
// A caller of the field defaults who logged on this minute of the host's clock, for the tests
// that run the real program on the wall clock.
PcbSysFields LoggedOnNow();

// A complete test board in the test door's PCBoard directory: PCBOARD.SYS, PCBOARD.DAT (its
// files under "../pcb/") and a USERS file of the given records, and the command line that runs
// it ({"kelbra.cnf", "../pcb"} plus extra). The door's kelbra.cnf holds the serial method line.
struct TestBoard {
    PcbSysFields sys;
    std::vector<UserFields> users = {UserFields{}};
    std::map<int, std::string> datOverrides;
    std::size_t datLines = 180;
    bool writeSys = true;
    bool writeDat = true;
    bool writeUsers = true;
    std::string configFirstLine = "BIOS";
};
void WriteTestBoard(TestDoor& t, const TestBoard& board);
std::vector<std::string> BoardArgs(std::vector<std::string> extra = {});

// Runs a piece of the door and gives the exit code it ended with, or -1 when it returned.
int ExitCodeOf(const std::function<void()>& run);
// Runs the module defaults and StartDoor for a command line, and ExitDoor when StartDoor
// returned; the exit code.
int RunSession(TestDoor& t, const std::vector<std::string>& args,
               const std::function<void()>& during = {});
// The lines of a text file of the test door (CR LF or LF ends), without their line ends.
std::vector<std::string> FileLines(const TestDoor& t, const std::string& relative);

}  // namespace kelbra
