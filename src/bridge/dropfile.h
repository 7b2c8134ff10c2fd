// The drop files of BBSes that do not write PCBoard files: DOOR32.SYS (11 lines) and DOOR.SYS
// (52 lines), told apart by their first line (a comm type digit, or a "COMn:" port). The reader
// checks every value it takes against the range the door can use; a value it cannot use ends
// the bridge with a message that names the line, and a value it can do without takes a stated
// default and leaves a note for the log.
//
// The caller's password (DOOR.SYS line 14) is never taken: the reader skips the line, so that
// no record built from a DropFile can hold it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelbra {

enum class DropFormat : uint8_t { Door32, DoorSys };

// How the caller is reached, as the drop file says. The bridge decides what it means for the call
// (bridge.h): a BBS on Linux may write "at the console" for a remote caller it runs on standard
// input and output.
enum class CallerReach : uint8_t {
    Local,       // DOOR32.SYS comm type 0, DOOR.SYS COM0:: at the console, says the BBS
    Descriptor,  // DOOR32.SYS comm types 1 and 2: an inherited handle (a serial line or a socket)
    Stdio,       // DOOR.SYS COM1: to COM8:: on the door's standard input and output
};

struct DropFile {
    DropFormat format = DropFormat::Door32;
    CallerReach reach = CallerReach::Local;
    // Descriptor: the handle of line 2; -1 when the line holds no descriptor number (a BBS that
    // hands over no handle writes -1), with the line as written for the message.
    int handle = -1;
    std::string handleText;
    long connectSpeed = 0;
    long dteSpeed = 0;
    long userNumber = 0;  // the BBS's record number of the user, from 1
    std::string realName;
    std::string alias;  // empty when the file has none
    int securityLevel = 0;
    int minutesLeft = 0;
    char graphics = 'Y';  // as PCBOARD.SYS keeps it: 'Y' ANSI, 'N' none, '7' seven-bit
    int node = 1;
    // The flags and USERS fields only DOOR.SYS carries; DOOR32.SYS leaves the defaults.
    bool display = true;
    bool printer = false;
    bool pageBell = false;
    bool callerAlarm = true;
    bool errorCorrected = false;
    std::string city;
    std::string homePhone;
    std::string businessPhone;
    int pageLength = -1;     // -1: not given
    char expert = 0;         // 'Y', 'N', or 0 when not given
    int timesOn = -1;        // -1: not given
    std::string lastDateOn;  // YYMMDD, empty when not given
    // Fallbacks taken, one line each for the log.
    std::vector<std::string> notes;
};

struct DropReadResult {
    bool ok = false;
    std::string error;  // one line for the sysop when !ok
    // The lines that say how the caller is reached (DOOR32.SYS comm type and handle, DOOR.SYS
    // port) were read: drop.reach and drop.handle hold even when a later line is refused, so
    // that the refusal can reach the caller.
    bool reachRead = false;
    DropFile drop;
};

// The file's bytes at most; a longer file is no drop file.
constexpr std::size_t kMaxDropFileSize = 64 * 1024;
constexpr int kMaxSecurityLevel = 255;
constexpr int kMaxMinutesLeft = 1440;  // more than a day reads as a day
constexpr long kMaxUserNumber = 65535;
constexpr int kMaxNode = 9999;

DropReadResult ReadDropFile(std::string_view bytes);

// The lines of a text file: LF or CR LF ends, a Ctrl-Z ends the file, a last line without an end
// counts.
std::vector<std::string_view> DropFileLines(std::string_view bytes);

const char* DropFormatName(DropFormat format);

}  // namespace kelbra
