// Time limits and session guards. The caller's time is kept in minutes from PCBOARD.SYS: time
// allowed plus the conference, credit and adjustment minutes, less the minutes online, and cut
// for a coming scheduled event. Each guard that ends the session says why to the caller and the
// caller log and sets forcedExit; every caller of input then leaves through ExitDoor.
#include "door/guards.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "door/channel.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/macros.h"
#include "door/pcboard.h"
#include "platform/line.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "serial/serial.h"
#include "support/dosfile.h"
#include "support/ends.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

// The minute counts are 16-bit; sums of large stored values (an unlimited time allowance of 32767
// plus credit) stop at the ends of the range instead of wrapping, which would end a session with
// hours left as "Time Limit Exceeded!".
int16_t Minutes(int value) {
    if (value > INT16_MAX) return INT16_MAX;
    if (value < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(value);
}

bool EnforcesTimeLimit(const Door& door) {
    return door.session.modeLetter == '-' || door.session.modeLetter == 'N';
}

// Minute of the day of the event: "HH:MM"; other characters in the digit places count as 0.
int EventMinuteOfDay(const Door& door) {
    const Text<7>& t = door.board.eventTime;
    auto digit = [&](std::size_t i) {
        return i < t.Size() && t[i] >= '0' && t[i] <= '9' ? t[i] - '0' : 0;
    };
    int hours = digit(0) * 10 + digit(1);
    int minutes = digit(3) * 10 + digit(4);
    return hours * 60 + minutes;
}

// The minute of the day. The wall clock (and the time zone's rules with it) is read at most once
// a second; what is asked for within that second gets the minute read last, which is at most a
// second behind. The simulated clock is read every time: it moves only when the door waits, so
// a test's clock is always the one the door sees.
int MinuteOfDay(Door& door) {
    Platform& p = door.platform;
    if (p.clock.simulated) return MinutesSinceMidnight(door);
    GuardState& g = door.guards;
    int64_t now = CoarseMonotonicMilliseconds();
    if (g.minuteReadAt < 0 || now < g.minuteReadAt || now - g.minuteReadAt >= 1000) {
        g.minuteOfDay = MinutesSinceMidnight(door);
        g.minuteReadAt = now;
    }
    return g.minuteOfDay;
}

// Whole-file lock range for the shared logs.
constexpr uint32_t kLogLockLength = 0x7FFFFFFF;

// Whether a log's name finds the board's USERS file, with both names resolved as the file layer
// resolves them (trailing blanks cut, separators, capitals, drive letters): the same host path,
// or the same existing file under another path or through a link. A damaged PCBOARD.DAT can name
// it as a log, and a line appended there would break the BBS's user records.
bool NamesUsersFile(Door& door, std::string_view name) {
    Text64 log = name;
    Text64 users = door.board.usersFile.View();
    TrimRight(log);
    TrimRight(users);
    if (log.Empty() || users.Empty()) return false;
    std::string logPath;
    std::string usersPath;
    if (!MapDosName(door.platform, log.View(), false, logPath) ||
        !MapDosName(door.platform, users.View(), false, usersPath))
        return false;
    namespace fs = std::filesystem;
    if (fs::path(logPath).lexically_normal() == fs::path(usersPath).lexically_normal()) return true;
    struct stat a {};
    struct stat b {};
    return stat(logPath.c_str(), &a) == 0 && stat(usersPath.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int16_t MinutesOnline(Door& door) {
    int now = MinuteOfDay(door);
    int logon = GetInt16(door.caller.pcbSysImage, pcbsys::kLogonMinute);
    if (now < logon) now += 1440;
    return Minutes(now - logon);
}

int16_t MinutesToEvent(Door& door) {
    if (!door.board.eventActive) return 9999;
    int logon = GetInt16(door.caller.pcbSysImage, pcbsys::kLogonMinute);
    int event = EventMinuteOfDay(door);
    if (event < logon) event += 1440;
    int now = MinuteOfDay(door);
    if (now < logon) now += 1440;
    now += door.board.eventMinutesBefore;
    return Minutes(event - now);
}

int16_t MinutesLeft(Door& door) {
    const uint8_t* sys = door.caller.pcbSysImage;
    return Minutes(GetInt16(sys, pcbsys::kTimeAllowed) - MinutesOnline(door) +
                   GetInt16(sys, pcbsys::kConfAddTime) + GetInt16(sys, pcbsys::kCreditMinutes) +
                   GetInt16(sys, pcbsys::kTimeAdjust));
}

int16_t StoreMinutesLeft(Door& door) {
    int16_t left = MinutesLeft(door);
    PutWord16(door.caller.pcbSysImage, pcbsys::kMinutesLeft, left);
    return left;
}

bool EventCheck(Door& door, int mode) {
    if (!door.board.eventActive) return false;
    const bool reduces = !door.board.noEventReduction;
    const int16_t left = reduces ? StoreMinutesLeft(door) : 0;
    if (reduces && left > MinutesToEvent(door)) {
        if (!door.guards.eventNoticeGiven) {
            door.session.params.number5 = MinutesToEvent(door);
            DisplayLine(door,
                        "$WHITE$Time limit reduced from ($TIME$) because an event is scheduled "
                        "in $5W$ minutes.");
            door.guards.eventNoticeGiven = true;
        }
        // The next MinutesLeft then equals MinutesToEvent.
        uint8_t* sys = door.caller.pcbSysImage;
        int conference = GetInt16(sys, pcbsys::kConfAddTime) + MinutesToEvent(door) - left;
        PutWord16(sys, pcbsys::kConfAddTime, Minutes(conference));
    }
    if (mode == 1) return StoreMinutesLeft(door) >= MinutesToEvent(door);
    return MinutesToEvent(door) + door.board.eventMinutesBefore < 1;
}

void TimeLimitCheck(Door& door) {
    if (door.guards.timeLimitChecked) return;
    ScopedFlag running(door.guards.timeLimitChecked);
    if (EnforcesTimeLimit(door) && !door.session.chatActive && StoreMinutesLeft(door) <= 0 &&
        !door.session.forcedExit) {
        door.session.forcedExit = true;
        NewLine(door);
        LogMessage(door, "Time Limit Exceeded!", true);
    }
}

void TakeEndRequest(Door& door) {
    Platform& p = door.platform;
    if (door.guards.endTaken || !EndRequested(p)) return;
    door.guards.endTaken = true;
    DoorSession& s = door.session;
    if (EndIsHangUp(p)) {
        // The caller is gone whatever the line still shows (a BBS's pseudo-terminal stays open
        // after its caller hung up): the line is hung up now, so that nothing waits on it, and
        // there is no second's wait for a carrier that will not come back.
        LineHangUp(p);
        bool logged = !s.localMode && !s.forcedExit && !s.forcedLogoffDone;
        s.forcedExit = true;  // before the line goes out: its carrier check must not log again
        if (logged && EnforcesTimeLimit(door)) {
            NewLine(door);
            LogMessage(door, "Carrier Lost ...", true);
        }
    } else if (!s.forcedExit) {
        // The BBS's request: a carrier that has gone meanwhile is still logged as lost. The
        // line's last look may be a moment old; this one reads it afresh.
        LineLookAgain(p);
        CheckCarrier(door);
    }
    s.forcedExit = true;
}

void CheckCarrier(Door& door) {
    TakeEndRequest(door);
    if (door.guards.carrierChecked) return;
    ScopedFlag running(door.guards.carrierChecked);
    DoorSession& s = door.session;
    if (s.localConnection || CarrierPresent(door)) return;
    if (!s.forcedExit && !s.forcedLogoffDone) {
        // A drop shorter than a second ends the session all the same, but says nothing.
        WaitMilliseconds(door, 1000);
        if (!CarrierPresent(door) && EnforcesTimeLimit(door)) {
            NewLine(door);
            LogMessage(door, "Carrier Lost ...", true);
        }
    }
    s.forcedExit = true;
}

void KeyboardTimeExpired(Door& door) {
    NewLine(door);
    LogMessage(door, "Keyboard Time Expired!", true);
    door.session.forcedExit = true;
}

void TimeWarning(Door& door) {
    int16_t left = StoreMinutesLeft(door);
    if (left == door.guards.lastMinutesLeft || door.session.modeLetter != '-') return;
    door.guards.lastMinutesLeft = left;
    if (left >= 5) return;
    EraseLine(door, 0);
    DisconnectWarning(door, left);
    Beep(door);
    InterruptInput(door);
}

void DisconnectWarning(Door& door, int minutes) {
    door.session.params.number5 = minutes < 0 ? 0 : minutes;
    DisplayText(door, "$RED$Warning: Automatic disconnect in ($5W$) minute");
    DisplayPlainLine(door, minutes == 1 ? "! " : "s! ");
}

void ShowTimeLeft(Door& door) {
    DisplayText(door, "$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

void AdjustTime(Door& door, int32_t seconds) {
    if (door.guards.adjustingTime) return;
    ScopedFlag running(door.guards.adjustingTime);
    int32_t minutes = seconds / 60;
    uint8_t* sys = door.caller.pcbSysImage;
    PutWord16(sys, pcbsys::kCreditMinutes,
              Minutes(GetInt16(sys, pcbsys::kCreditMinutes) + static_cast<int>(minutes)));
    if (minutes > 0) EventCheck(door, 1);
}

void LogMessage(Door& door, std::string_view text, bool show) {
    Text128 message = text;
    if (show) {
        // The line starts cleared: after a screen placed with cursor sequences (the game's
        // board), the line end before the message lands on a row that already holds text.
        Text255 line = door.session.ansiGraphics ? "\x1b[K$WHITE$" : "$WHITE$";
        line += message;
        DisplayLine(door, line.View());
    }
    Text255 logged = "      ";
    logged += message;
    WriteLog(door, logged.View());
}

void WriteLog(Door& door, std::string_view text) {
    Text255 line = text;
    ExpandMacros(door, line);
    if (FlagOn(door.caller.pcbSysImage, pcbsys::kPrinter)) {
        PrintText(door, line.View());
        PrintText(door, "\r\n");
    }
    std::string_view name = door.board.callerLogFile.View();
    if (name.empty()) return;

    // Exactly 62 characters and the line end.
    uint8_t record[64];
    std::memset(record, ' ', 62);
    std::memcpy(record, line.data, line.Size() < 62 ? line.Size() : 62);
    record[62] = '\r';
    record[63] = '\n';
    // A line that cannot be written (a full disk) is dropped, during the session as at the exit,
    // and the sysop is told once. Ending the door for it would lose more than the line: a fatal
    // end writes neither PCBOARD.SYS nor the USERS record back, so the BBS would carry on with a
    // caller who is gone. Those two are rewritten in place and need no new space. The append has
    // taken back any part of the line, so the log keeps whole lines only.
    DosResult appended = AppendToSharedLog(door, name, record, sizeof record);
    if (appended || appended.failed == DosStep::Open || door.guards.logFailureShown) return;
    door.guards.logFailureShown = true;
    Text128 notice = "Caller log line lost (disk full?): ";
    notice += Text64(name);
    LocalWriteLine(door, notice.View());
}

DosResult AppendToSharedLog(Door& door, std::string_view name, const uint8_t* bytes,
                            uint16_t count) {
    // A log that is the USERS file is refused like one that cannot be opened.
    if (NamesUsersFile(door, name)) return DosFailure(DosStep::Open, kDosAccessDenied);
    // Never a create that truncates: two nodes finding the log missing at once would otherwise
    // let the second one empty the line the first had just written.
    int16_t handle = -1;
    if (DosResult opened = dos_open_or_create(door, name, handle); !opened) return opened;
    // Another node's append between our finding the end and writing there would be overwritten;
    // holding the lock over both keeps each line whole and in place. Without the lock (a file
    // system that refuses it) the line is written all the same: losing it would be worse.
    const bool locked = dos_lock(door, handle, 0, kLogLockLength).Ok();
    uint32_t end = 0;
    // Where the end could not be found, a write would land over the start of the log.
    DosResult written = dos_seek_eof_mark(door, handle, end);
    if (written) {
        written = dos_write(door, handle, bytes, count);
        // A part of a line (a full disk) is taken back, so that the next line starts in its
        // place; a truncation that fails leaves the part.
        if (!written && dos_lseek(door, handle, static_cast<int32_t>(end), kSeekStart))
            (void)dos_write(door, handle, bytes, 0);
    }
    if (locked) (void)dos_unlock(door, handle, 0, kLogLockLength);  // reported; the close frees it
    (void)dos_close(door, handle);
    return written;
}

}  // namespace kelbra
