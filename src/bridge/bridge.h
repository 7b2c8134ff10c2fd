// The drop-file bridge: a BBS that passes DOOR32.SYS or DOOR.SYS runs
//
//   kelbra-bridge DROPFILE [options] -- kelbra kelbra.cnf PCBDIR [more words for the door]
//
// in the door's directory. The bridge reads the drop file, makes the PCBoard directory PCBDIR
// for this call (PCBOARD.SYS, PCBOARD.DAT from the sysop's template, a USERS file holding the
// caller's record), binds COM1 to the caller as the drop file says, runs the door with the
// words after "--" (execv, never a shell) and hands back what the door left: the caller's
// record to the bridge's store, the time left and a lock-out to DOOR.SYS, and a line of the log
// in every case. Its exit code is the door's; 99 when the door could not be started.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dropfile.h"
#include "bridge/nodefiles.h"

namespace kelbra {

struct BridgeOptions {
    std::string dropFile;
    bool useAlias = false;
    // --local: a drop file that says the caller is at the console (DOOR32.SYS comm type 0,
    // DOOR.SYS COM0:) is believed, and the session is a local one. Without it such a caller is
    // on standard input and output, as a BBS on Linux runs its standard I/O doors.
    bool local = false;
    std::string templateFile = "PCBOARD.DAT.template";
    std::string storeFile = "bridge.usr";
    std::string logFile = "bridge.log";
    std::optional<std::string> com;  // --com: the binding instead of the drop file's
    std::vector<std::string> door;   // the door's argument vector, its program first
    // The PCBoard directory: the door's second word.
    const std::string& PcbDir() const { return door[2]; }
};

// The longest PCBoard directory the door can join its file names to.
constexpr std::size_t kMaxPcbDirLength = 38;
constexpr int kBridgeFailed = 99;

bool ParseBridgeArgs(const std::vector<std::string>& args, BridgeOptions& options,
                     std::string& why);

// KELBRA_COM1 for this call; empty for a local session (the variable is then removed). --com
// names it for every drop file; else a handle that is the bridge's own standard input or output
// is "stdio", another handle "fd:N" (without telnet: a socket a BBS on Linux hands over carries
// the caller's bytes with telnet already taken out), DOOR.SYS COM1: to COM8: "stdio", and a caller
// at the console "stdio" unless --local says the session is local.
std::string ComBinding(const DropFile& drop, const BridgeOptions& options);

// Whether the drop file's handle is open for reading and writing in this process; a handle of
// -1 (or no number) is a BBS that hands over none, and the reason names --com.
bool HandleUsable(const DropFile& drop, std::string& why);

// The minutes of the call as the door counts them from the logon minute the bridge gave it
// (minutes since midnight at the start and at the end): after a normal end the door's own
// minutes left; after a caller was lost or forced off (PCBOARD.SYS blanked), the minutes used of
// the door's log-off line (the minutes online, the one begun included) and the drop file's
// minutes less the minutes online, never below 0 (a caller ended for time has none left).
struct CallMinutes {
    int used = 0;
    int left = 0;
};
CallMinutes MinutesOfCall(int dropMinutesLeft, bool callerGone, bool haveMinutesLeft,
                          int doorMinutesLeft, int logonMinute, int endMinute);

// The minute of the day at which the door counted the call at its forced log-off, read back from
// what it added to the USERS record's minutes today (the bridge gives it no credit minutes): the
// door's hang-up comes after that count, so the bridge's own clock may already show the next
// minute. -1 when the record does not tell.
int DoorEndMinute(const UserRecord& before, const UserRecord& after, const CallTime& at);

// The USERS file's name as the door finds it from its directory (PCBOARD.DAT line 29).
std::string NodeUsersFile(std::string_view pcbDir);

// Writes the three files into pcbDir under temporary names and renames them into place only when
// all three are whole, so that a door never starts on half-made files.
bool WriteNodeFiles(const std::string& pcbDir, const PcbSysImage& sys, const UserRecord& user,
                    const std::string& pcbDat, std::string& why);

// DOOR.SYS as a BBS reads it back: line 15 the security level and lines 18 and 19 the seconds
// and minutes left. Gives the bytes from the start of line 15 on (the password on line 14 and
// every line before it stay where they are, untouched) and that start; false when the file has
// fewer than 19 lines.
bool DoorSysTail(std::string_view bytes, int level, int minutesLeft, std::size_t& start,
                 std::string& tail);

// What the door left in the node's files when it ended.
struct DoorOutcome {
    bool haveRecord = false;
    UserRecord record{};
    bool callerGone = false;  // PCBOARD.SYS blanked: lost carrier or forced off
    bool haveMinutesLeft = false;
    int minutesLeft = 0;
};
DoorOutcome ReadDoorOutcome(const std::string& pcbDir);

// Runs the door with the binding set (none when empty) and waits for it; its exit code, or 99
// with the reason. The first SIGTERM or SIGHUP the bridge gets is passed on to the door, once:
// the door is then ending the session in order, and a signal that reached both (sent to the
// process group) must not become a second one from the bridge.
int RunDoor(const std::vector<std::string>& argv, const std::string& com, std::string& why);

// The bridge's signal dispositions (SIGTERM and SIGHUP passed on to the door, SIGINT and SIGPIPE
// ignored), then SIGTERM and SIGHUP unblocked: the first thing the program does, so that an end
// request that comes at once is the door's end or the bridge's refusal, never the bridge's
// death.
void InstallBridgeSignals();

// The whole call: everything above, for the program's command line (without its name). Installs
// the signal dispositions first.
int RunBridge(const std::vector<std::string>& args, const CallTime& at);

}  // namespace kelbra
