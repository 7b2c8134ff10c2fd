// The door session: the state that every kit module shares, the module defaults that run at
// program start in their fixed order, StartDoor and ExitDoor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/lines.h"
#include "support/text.h"

namespace kelbra {

struct Door;
struct RuntimeFailure;

// The variable parts of a message, behind the macros $2$ .. $8S$.
struct MessageParameters {
    Text128 text2;
    Text128 text3;
    Text128 text4;
    int32_t number5 = 0;
    int32_t number6 = 0;
    int32_t number7 = 0;
    int32_t number8 = 0;
};

// The display files the kit shows on its own; a door may name its own (SetDisplayNames).
struct KitDisplayNames {
    Text<8> chat = "ZELCHAT";
    Text<8> dump = "ZELDUMP";
    Text<8> request = "ZELREQ";
    Text<8> more = "ZELMORE";
    Text<8> translation = "ZELXMORE";
};

// What start-up and shut-down alone keep: the command line, and how far start-up and the
// hand-back of the BBS's files have come. No other module reads it.
struct StartState {
    std::vector<std::string> args;  // the command-line parameters, without the program name
    int32_t startSeconds = 0;
    Text50 comspec;
    // Set once the run-time failure hook has begun, so that a failure while it reports one ends
    // the program instead of starting the report again.
    bool failureHookActive = false;
    // The BBS's files are in memory (PCBOARD.SYS and the caller's USERS record, or a local test's
    // defaults), so a fatal end may hand them back; and which of the hand-back's steps have been
    // tried, by ExitDoor or by the fatal path, so that none runs twice.
    bool bbsFilesLoaded = false;
    // How far StartDoor has come: PCBOARD.SYS read, PCBOARD.DAT read, the caller's line opened
    // (or tried, by StartDoor or by a fatal error before it), for a fatal error during start-up.
    bool pcbSysLoaded = false;
    bool boardLoaded = false;
    bool lineOpenTried = false;
    bool logoffTried = false;
    bool usersWriteTried = false;
    bool pcbSysWriteTried = false;
};

// The session state that the door's modules share (a field one module alone keeps is in that
// module's record in the Door: StartState, InputState, PromptState and the others).
struct DoorSession {
    // Start-up and shut-down.
    bool localMode = false;
    bool forcedExit = false;
    bool ansiGraphics = false;
    Text<20> programName = "Marvane";
    Text<37> versionText;
    uint8_t modeLetter = '-';
    bool pagingOff = false;
    bool localConnection = true;
    Text50 configFileName;
    Text50 pcbDirectory;
    Text50 homeDirectory;
    Text50 doorBatFile;
    Text50 pcboardSysFile;
    bool forcedLogoffDone = false;
    bool eventRan = false;
    // Set once the fatal-error sequence has begun, so that a failure while the door reports a
    // failure ends the program instead of starting the report again (key input reads it too).
    bool fatalErrorActive = false;
    // The file a run-time failure concerns, set just before the failure is raised; its report
    // names it after the failure's number and place.
    Text64 failureFile;

    // Conversation channel.
    int16_t lineCounter = lines::kStart;  // the line count and its signals (door/lines.h)
    Text255 currentLine;
    Text128 typeAhead;
    Text255 pendingInput;
    Text<30> lastColourSequence;
    bool printerEcho = false;

    // Macros.
    MessageParameters params;

    // Paging and prompts (the answer word; the sysop's keys keep it across their own prompts).
    Text128 currentWord;

    // Fatal errors (the debug capture's open flag lives with the capture file, in TraceOutput).
    int16_t inputErrorCount = 0;

    // Set by the sysop's chat while it runs; the door's guards and waits read it.
    bool chatActive = false;

    // Key and line input.
    uint8_t activityCode = '0';
    // The door's own settings: the name StartDoor shows (empty: the kit's default) and its
    // display files' names.
    Text<20> doorName;
    KitDisplayNames displayNames;
    // Set when a sysop's chat or shell has ended, until the door reads it (SysopReturned).
    bool sysopReturned = false;
};

// Runs every module's defaults in the fixed order: the local console, the trace flag, the retry
// count, the text work areas, the session defaults with the command line, the display-file state
// and the conversation state.
void RunModuleDefaults(Door& door, const std::vector<std::string>& args);
// The session defaults: versionText, the blank PCBOARD.SYS image with its three defaults, and the
// command line (start.args) read into configFileName, pcbDirectory, modeLetter and pagingOff.
void SessionDefaults(Door& door);
void StartDoor(Door& door);
// The local defaults of a sysop test: "SYSOP" at the console, 120 minutes, USERS record 1.
void LocalDefaults(Door& door);
// Reads the serial method from the first line of the configuration file (sessions that are not
// local): "I..." or "H..." drive the UART, anything else keeps the BIOS serial services.
void ReadSerialMethod(Door& door);
// The host's current directory as the door keeps it (at most 50 characters).
Text50 CurrentDirectoryText(const Door& door);
[[noreturn]] void ExitDoor(Door& door);
// For a fatal error during start-up, before StartDoor opened the caller's line: opens it when it
// is known (the board's port once PCBOARD.DAT is read, else COM1, bound through its KELBRA_COMn
// or a line bound already), so that the caller is told too. Nothing for a local test, a caller
// at the BBS's console, or a port without a usable binding.
void OpenLineForFatalError(Door& door);
// The steps of ExitDoor that hand the BBS its files, for the fatal path too: a door that gives up
// (its own file could not be written, a full disk) must still leave the BBS the caller's USERS
// record and PCBOARD.SYS, which are rewritten in place and need no new space, and after a forced
// end the caller blanked out of PCBOARD.SYS with the log-off done. Each runs once at most, and
// only once the files have been loaded.
void HandBackLogoff(Door& door);
void HandBackUserRecord(Door& door);
void HandBackPcbSys(Door& door);
// The run-time failure hook: "Runtime error: N PC=XXXX:XXXX" through FatalError.
[[noreturn]] void RuntimeFailureHook(Door& door, const RuntimeFailure& failure);

}  // namespace kelbra
