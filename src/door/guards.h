// Time limits and session guards: the caller's minutes, the scheduled event, carrier loss, the
// keyboard time-out, the disconnect warnings, and the caller log.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace kelbra {

struct Door;

struct GuardState {
    // The three guard flags: each keeps its guard from running inside itself (showing a message
    // goes through NewLine, which checks the carrier again).
    bool timeLimitChecked = false;  // TimeLimitCheck is running
    bool carrierChecked = false;    // CheckCarrier is running
    bool adjustingTime = false;     // AdjustTime is running
    // The "Time limit reduced" notice has been shown (it is shown once a session).
    bool eventNoticeGiven = false;
    // The minutes-left value of the last disconnect warning.
    int16_t lastMinutesLeft = 99;
    // The end request (SIGTERM or SIGHUP) has been taken up; later ones change nothing.
    bool endTaken = false;
    // A caller-log line could not be written and the sysop has been told (once a session).
    bool logFailureShown = false;
    // The minute of the day as the wall clock gave it last, and when (the coarse monotonic
    // clock, -1: not yet), so that the time is read at most once a second however often it is
    // asked for (every line of a display asks).
    int16_t minuteOfDay = 0;
    int64_t minuteReadAt = -1;
};

int16_t MinutesOnline(Door& door);
int16_t MinutesToEvent(Door& door);
// The caller's minutes left: the time allowed less the minutes online, plus the conference's
// added time, the credit and the sysop's adjustment. A query: it changes nothing.
[[nodiscard]] int16_t MinutesLeft(Door& door);
// Writes MinutesLeft into the PCBOARD.SYS image, where the BBS, the macros and the sysop's keys
// read it, and returns it. The time guards call it each time they look at the time.
int16_t StoreMinutesLeft(Door& door);
bool EventCheck(Door& door, int mode);
void TimeLimitCheck(Door& door);
void CheckCarrier(Door& door);
// Takes up an end request once: SIGHUP is the caller's hang-up (the line is hung up, "Carrier Lost
// ..." logged), SIGTERM the BBS's request to end (logged only when the carrier has gone too).
// Either way forcedExit is set, so the session ends through ExitDoor. CheckCarrier runs it first.
void TakeEndRequest(Door& door);
void KeyboardTimeExpired(Door& door);
void TimeWarning(Door& door);
void DisconnectWarning(Door& door, int minutes);
void ShowTimeLeft(Door& door);
void AdjustTime(Door& door, int32_t seconds);
void LogMessage(Door& door, std::string_view text, bool show);
void WriteLog(Door& door, std::string_view text);

// Appends bytes to a log file that other nodes append to as well (created when missing): one
// write at the end of the file (over a trailing end-of-file mark) while the file is locked, so
// that no node's line overwrites another's. A failure of DosStep::Open: the file could not be
// opened (a log that names the USERS file is refused so, access denied) and nothing was written;
// any other failure: the file was open and the bytes did not go in (a full disk, or its end not
// found), any part of them taken back.
DosResult AppendToSharedLog(Door& door, std::string_view name, const uint8_t* bytes,
                            uint16_t count);

}  // namespace kelbra
