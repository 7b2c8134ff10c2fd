// A door's session: the call that is a door's whole main, the ends, and what the door may ask of
// the session (the caller, the time, whether the session must end). The session's record, Door,
// is the kit's own: a door holds it by reference and reaches it only through calls.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelbra {

struct Door;

// A door's whole main. Sets up the host (terminal, clock, signals) and gives it back as it was
// found whatever happens; decides whether standard input and output are the caller's line or the
// sysop's screen; installs the sysop's keys, chat and shell; runs the kit's defaults with the
// command line and the start-up (PCBOARD.SYS, PCBOARD.DAT, USERS, the caller's line, the status
// line); then calls visit. Returns the exit code for the BBS: 0 after ExitDoor (which visit may
// call, or which follows when visit returns), 99 after a fatal error. doorName (at most 20
// characters) is the door's name on the status line and in the logs from the first draw on.
int RunDoor(int argc, char** argv, std::string_view doorName, void (*visit)(Door&));

// The ordinary end: a lost or forced-off caller is logged off, the caller's USERS record and
// PCBOARD.SYS are written back, and the program ends with exit code 0. Does not return.
[[noreturn]] void ExitDoor(Door& door);
// The ends for what a door cannot live with: two lines in $door.err, the sysop and the caller
// told, exit code 99. ErrorExit logs "Error: " and the text. Neither returns.
[[noreturn]] void FatalError(Door& door, std::string_view text);
[[noreturn]] void ErrorExit(Door& door, std::string_view text);

// True once the session must end (time used up, carrier lost, the sysop's disconnect keys, the
// BBS's SIGTERM or SIGHUP). Every input call returns at once from then on; a door tests this after
// each input and leaves through ExitDoor. A door that keeps asking for input anyway is ended by
// the kit through ExitDoor at the 65th input call after the end.
bool ForcedExit(const Door& door);

// A sysop's test at the console (LOCAL as the last word of the command line).
bool LocalTest(const Door& door);
// The caller's names as PCBOARD.SYS gives them ("SYSOP" in a local test), the security level of
// the USERS record, and this node's number (1 when PCBOARD.DAT names none).
std::string_view CallerName(const Door& door);
std::string_view CallerFirstName(const Door& door);
int CallerSecurity(const Door& door);
int NodeNumber(const Door& door);

// The caller's terminal: whether it takes ANSI colours and cursor moves, and whether it speaks
// UTF-8 (a line bound with ,utf8) rather than code page 437. The door's texts stay code page 437
// either way: the line turns them into the caller's characters.
bool CallerAnsi(const Door& door);
bool CallerUtf8(const Door& door);

// The caller's time in whole minutes; AdjustTime gives (or, negative, takes) seconds.
int16_t MinutesLeft(Door& door);
void AdjustTime(Door& door, int32_t seconds);
// A line in the board's caller log; shown to the caller as well when show is true.
void LogMessage(Door& door, std::string_view text, bool show);

// True once after each of the sysop's chats and shells has ended (and false after that until the
// next): a door waiting on a key it prompted for redraws its prompt. GetLine redraws its own.
bool SysopReturned(Door& door);

// The display files the kit shows on its own: the sysop's chat banner, the screen dump notice,
// the chat request notice, the help behind the More: prompt and its command translation file.
// Every field must be set; the defaults are the ones shown.
struct DisplayNames {
    std::string_view chat = "ZELCHAT";
    std::string_view dump = "ZELDUMP";
    std::string_view request = "ZELREQ";
    std::string_view more = "ZELMORE";
    std::string_view translation = "ZELXMORE";
};
// Names longer than 8 characters are cut to 8, as a DOS file name's stem is.
void SetDisplayNames(Door& door, const DisplayNames& names);

}  // namespace kelbra
