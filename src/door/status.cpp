// The status line: the two bottom rows of the local screen, outside the scrolling text window.
// Mode 0 shows the caller and the session, 1 the sysop's key legend, 2 the conference areas and
// 3 the caller's contact details. Drawing always puts the cursor and colour back as they were,
// so it can happen in the middle of any output.
#include "door/status.h"

#include <cstring>

#include "console/console.h"
#include "door/door.h"
#include "door/guards.h"
#include "door/pcboard.h"
#include "platform/video.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr int kAreasPerPage = 70;
constexpr char kKitVersion[] = "3.4";

// Status text stops at column 79: a character in column 80 would wrap, and on the bottom row
// that scrolls the whole screen, text window and status rows alike.
void Put(Door& door, std::string_view s) {
    std::size_t room = static_cast<std::size_t>(kVideoColumns - LocalWhereX(door));
    LocalWritePlain(door, s.size() > room ? s.substr(0, room) : s);
}

void PutNumber(Door& door, uint32_t v) {
    Put(door, NumberText(v).View());
}

// Stored fields are shown with their stored widths, whatever bytes they hold.
template <FieldKind K>
void ShowField(Door& door, const uint8_t* record, RecordField<K> field) {
    Put(door, FieldText(record, field));
}

// Back to column n when the cursor is right of it, else blanks up to it.
void FillTo(Door& door, int column) {
    int x = LocalWhereX(door);
    if (x > column) {
        LocalGotoXY(door, column, LocalWhereY(door));
        return;
    }
    char blanks[kVideoColumns];
    int n = column - x;
    for (int i = 0; i < n; ++i) blanks[i] = ' ';
    Put(door, std::string_view(blanks, static_cast<size_t>(n)));
}

void LineEnd(Door& door) {
    LocalWritePlain(door, "\r\n");
}

void NodePrefix(Door& door) {
    if (door.board.multiNode) {
        NormalColour(door);
        Put(door, door.board.nodeNumber.View());
        Put(door, " ");
        ReverseColour(door);
    } else {
        Put(door, " ");
    }
}

void DrawLegend(Door& door) {
    Put(door, "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v");
    Put(door, kKitVersion);
    FillTo(door, 79);
    LineEnd(door);
    Put(door, "  F2=Lkout F3=Print F4=Page F5=DOS           F7=Alarm F8=Dump F9=Disp F10=Chat ");
}

void DrawContacts(Door& door) {
    const uint8_t* u = door.caller.userRecord;
    NodePrefix(door);
    Put(door, " ");
    ShowField(door, u, users::kBusinessPhone);
    Put(door, " /  ");
    ShowField(door, u, users::kHomePhone);
    Put(door, "  E/D: ");
    ShowField(door, u, users::kExpiryDate);
    Put(door, "  P/W: ");
    Put(door, "************");
    FillTo(door, 79);
    LineEnd(door);
    Put(door, "  C1: ");
    ShowField(door, u, users::kComment1);
    Put(door, "   C2: ");
    ShowField(door, u, users::kComment2);
    FillTo(door, 79);
}

void DrawAreas(Door& door, StatusMode previousMode) {
    StatusLine& s = door.status;
    int highest = door.board.highestConference;
    if (previousMode == StatusMode::Areas && s.areasFirst + kAreasPerPage < highest)
        s.areasFirst = static_cast<uint16_t>(s.areasFirst + kAreasPerPage);
    else
        s.areasFirst = 0;

    Text<76>& ruler = s.ruler;
    ruler.len = 76;
    ruler[5] = ' ';
    for (int i = 0; i < kAreasPerPage; ++i) {
        int n = s.areasFirst + i;
        char t[3] = {' ', ' ', ' '};
        for (int k = 2, v = n; k >= 0 && v > 0; --k, v /= 10)
            t[k] = static_cast<char>('0' + v % 10);
        if (n == 0) {
            ruler[i + 6] = 'M';
        } else if (n > highest) {
            ruler[i + 6] = ' ';
        } else if (t[2] == '0') {
            ruler[i + 6] = static_cast<uint8_t>(t[1]);
            if (t[0] > '0' && t[0] <= '9') ruler[i + 5] = static_cast<uint8_t>(t[0]);
        } else {
            ruler[i + 6] = '.';
        }
    }
    NodePrefix(door);
    Put(door, ruler.View());
    FillTo(door, 79);
    LineEnd(door);
    Put(door, " Areas: ");
    // No per-conference data is ever loaded, so no conference is marked as joined.
    char marks[kAreasPerPage];
    std::memset(marks, ' ', sizeof marks);
    Put(door, std::string_view(marks, kAreasPerPage));
    FillTo(door, 79);
}

void DrawCaller(Door& door) {
    const CallerInfo& ci = door.caller;
    const uint8_t* u = ci.userRecord;
    const uint8_t* sys = ci.pcbSysImage;
    NodePrefix(door);
    Put(door, "(");
    Put(door, ci.connectSpeed.View());
    if (FlagOn(sys, pcbsys::kErrorCorrected)) Put(door, "E");
    Put(door, ") ");
    Put(door, ci.fullName.View());
    Put(door, " - ");
    ShowField(door, u, users::kCity);
    FillTo(door, 67 - static_cast<int>(door.session.programName.Size()));
    Put(door, door.session.programName.View());
    Put(door, " ");
    ShowField(door, sys, pcbsys::kLogonTime);
    BlinkReverseColour(door);
    ShowField(door, sys, pcbsys::kNextCallFlag);
    ReverseColour(door);
    Put(door, TimeText(door).View());
    Put(door, " ");
    LineEnd(door);

    if (ci.securityLevel > 0) {
        Put(door, " (");
        Put(door, StampToDate(FieldText(u, users::kLastDateOn)).View());
        Put(door, ")  #On=");
        PutNumber(door, GetUint16(u, users::kTimesOn));
        Put(door, "  Sec");
        PutNumber(door, ci.currentConference);
        Put(door, "=");
        PutNumber(door, ci.securityLevel);
        Put(door, "  Up=");
        PutNumber(door, GetUint16(u, users::kUploads));
        Put(door, "/");
        Put(door, KilobytesText(MbfBytes(u, users::kTotalUpBytes)).View());
        Put(door, "  Dn=");
        PutNumber(door, GetUint16(u, users::kDownloads));
        Put(door, "/");
        Put(door, KilobytesText(MbfBytes(u, users::kTotalDownBytes)).View());
    }
    Put(door, "  (");
    if (FlagOn(sys, pcbsys::kPrinter)) Put(door, "P");
    if (FlagOn(sys, pcbsys::kPageBell)) Put(door, "B");
    if (FlagOn(sys, pcbsys::kCallerAlarm)) Put(door, "A");
    Put(door, ")");
    if (door.session.printerEcho) Put(door, "P");
    if (door.trace.debugCaptureOpen) Put(door, "F");
    FillTo(door, 66);
    uint8_t activity = door.session.activityCode;
    Put(door, std::string_view(reinterpret_cast<const char*>(&activity), 1));
    Put(door, " (Home)=Help ");
}

}  // namespace

void DrawStatusLine(Door& door, StatusMode mode) {
    LocalConsole& c = door.console;
    SaveAttr(door);
    CheckCarrier(door);
    int column = LocalWhereX(door);
    int row = LocalWhereY(door);
    if (row > c.lastTextRow) row = c.lastTextRow;
    FullWindow(door);
    LocalGotoXY(door, 1, c.lastTextRow + 1);
    ReverseColour(door);
    StatusMode previousMode = door.status.statusMode;
    bool displayOff = !FlagOn(door.caller.pcbSysImage, pcbsys::kDisplay);
    if (displayOff) {
        // The sysop's screen stays blank while the caller's display setting is off.
        NormalColour(door);
        column = 1;
        row = 1;
        LocalClearScreen(door);
    } else {
        switch (mode) {
            case StatusMode::Legend:
                DrawLegend(door);
                break;
            case StatusMode::Areas:
                DrawAreas(door, previousMode);
                break;
            case StatusMode::Contacts:
                DrawContacts(door);
                break;
            case StatusMode::Caller:
                DrawCaller(door);
                break;
        }
    }
    SetTextWindow(door, c.lastTextRow);
    LocalGotoXY(door, column, row);
    // With the display off the next write lands at the top left, but until then no cursor shows.
    if (displayOff) HideCursor(door);
    door.status.statusMode = mode;
    RestoreAttr(door);
    PresentVideoSoon(door.platform);
}

void OpenStatusLine(Door& door) {
    LocalConsole& c = door.console;
    if (LocalWhereY(door) > c.lastTextRow) {
        LocalWrite(door, "\r\n");
        LocalWrite(door, "\r\n");
    }
    SetTextWindow(door, c.lastTextRow);
    LocalGotoXY(door, 1, c.lastTextRow);
    DrawStatusLine(door, StatusMode::Caller);
}

void CloseStatusLine(Door& door) {
    LocalConsole& c = door.console;
    FullWindow(door);
    LocalGotoXY(door, 1, c.lastTextRow + 2);
    LocalClearEol(door);
    LocalGotoXY(door, 1, c.lastTextRow + 1);
    LocalClearEol(door);
    LocalGotoXY(door, 1, c.lastTextRow);
    // A session that ended in order takes its screen with it; after a failure the screen stays
    // on the terminal so that the sysop can still read what went wrong.
    KeepTextOnExit(door.platform, false);
}

}  // namespace kelbra
