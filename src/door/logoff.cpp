// The forced log-off: when a session that is not a local test ends by force (carrier lost, time
// up, keyboard time-out, too many invalid answers, the sysop's disconnect), the BBS does not get
// the caller back, so the door does the caller's log-off bookkeeping itself before ExitDoor
// blanks PCBOARD.SYS. The USERS record and the next-call flag changed here reach the BBS when
// ExitDoor writes them back.

#include "door/logoff.h"

#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/filecopy.h"
#include "door/guards.h"
#include "door/lines.h"
#include "door/pcboard.h"
#include "support/dosfile.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr std::string_view kStars =
    "**************************************************************";
static_assert(kStars.size() == 62);

constexpr int kMinutesPerDay = 1440;

// A file in the PCBoard directory, named as the BBS expects it.
Text<64> PcbFile(const Door& door, std::string_view name) {
    Text<64> path = door.session.pcbDirectory;
    if (!path.Empty() && path.Last() != '\\' && path.Last() != '/') path += "\\";
    path += name;
    return path;
}

}  // namespace

void ForcedLogoff(Door& door) {
    DoorSession& s = door.session;
    uint8_t* user = door.caller.userRecord;
    uint8_t* sys = door.caller.pcbSysImage;

    bool quick = !s.pendingInput.Empty() && s.pendingInput[0] == 'Q';

    Text<6> today = DateStamp(door);
    if (FieldText(user, users::kLastDateOn) != today.View()) {
        PutDate(user, users::kLastDateOn, today.View());
        PutWord16(user, users::kMinutesToday, 0);
    }
    static_assert(users::kLastTimeOn.width == pcbsys::kLogonTime.width);
    PutText(user, users::kLastTimeOn, FieldText(sys, pcbsys::kLogonTime));

    int32_t logon = GetInt16(sys, pcbsys::kLogonMinute);
    int32_t now = MinutesSinceMidnight(door);
    int32_t total = now - logon + 1;
    int32_t todaysPart = total;
    if (now < logon) {  // the call went over midnight: only today's minutes count for today
        total += kMinutesPerDay;
        todaysPart = now + 1;
    }
    int32_t credit = GetInt16(sys, pcbsys::kCreditMinutes);
    int32_t elapsed = GetInt16(user, users::kMinutesToday);
    PutWord16(user, users::kMinutesToday, elapsed + todaysPart - credit);

    s.lineCounter = lines::kEnding;  // nothing from here on stops at a More: prompt
    if (!quick) {
        // forcedExit is set, which would stop any display at its first More: check.
        ScopedFlag screen(door.display.logoffScreen);
        DisplayFileInMode(door, door.board.logoffFile.View(), DisplayMode::Simple);
    }
    WriteLogoffLines(door, static_cast<int16_t>(total));

    if (EventCheck(door, 0)) {
        LogMessage(door, "Scheduled Event ran at @SYSTIME@", false);
        WriteLog(door, kStars);
        MoveFile(door, PcbFile(door, "EVENT.SYS").View(), PcbFile(door, "EVENT.BAT").View());
        s.eventRan = true;
    }
    if (GetByte(sys, pcbsys::kNextCallFlag) == 'X') {
        int16_t handle = -1;
        if (dos_create(door, PcbFile(door, "ENDPCB").View(), handle)) (void)dos_close(door, handle);
    }
    if (door.board.exitAfterForcedLogoff && GetByte(sys, pcbsys::kNextCallFlag) == ' ')
        PutByte(sys, pcbsys::kNextCallFlag, 'X');
    s.forcedLogoffDone = true;
}

void WriteLogoffLines(Door& door, int16_t minutesUsed) {
    DoorSession& s = door.session;
    NewLine(door);
    s.params.number5 = minutesUsed;
    LogMessage(door, "Minutes Used: $5W$", true);
    NewLine(door);
    SendDefaultColour(door);
    Text255 line = "@SYSDATE@ (@SYSTIME@) ";
    if (door.board.multiNode) line += "($NODE$)";
    line += " $NAME$ Off ";
    line += s.modeLetter == 'G' ? "Automatically" : "Abnormally";
    WriteLog(door, line.View());
    WriteLog(door, kStars);
}

}  // namespace kelbra
