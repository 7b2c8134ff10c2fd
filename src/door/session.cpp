// The door session's life cycle: every module's defaults in their fixed order, the command line,
// StartDoor (from the PCBoard drop files, or from local defaults for a sysop test), ExitDoor with
// its three shut-down kinds, and the hook that turns a run-time failure into a fatal error.
//
// The BBS acts on what ExitDoor leaves behind: PCBOARD.SYS with the caller still logged in after a
// normal end, blanked after a forced one (so the BBS does not carry on with a caller who is gone),
// the caller's USERS record in every case, and exit code 0. Fatal errors end with 99 instead; they
// hand the same files back once StartDoor has loaded them (errors.cpp), and nothing before.
#include "door/session.h"

#include <cstring>
#include <filesystem>

#include "console/console.h"
#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/guards.h"
#include "door/lines.h"
#include "door/logoff.h"
#include "door/pcboard.h"
#include "door/status.h"
#include "platform/endpoint.h"
#include "platform/env.h"
#include "platform/line.h"
#include "platform/uart.h"
#include "serial/serial.h"
#include "support/dosfile.h"
#include "support/ends.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

std::string_view Arg(const StartState& s, std::size_t i) {
    return i < s.args.size() ? std::string_view(s.args[i]) : std::string_view("");
}

// Modems are on serial devices; a stream (a socket, a pipe, standard input and output) or no
// line at all has no modem to talk to, so the modem dialogues at exit and the longer wait after a
// speed change are for modem lines only (a test's scripted caller plays a modem).
bool LineHasModem(const Door& door) {
    return LineIsModem(door.platform) || door.platform.line->kind == LineKind::Scripted;
}

// Binds the board's COM port to its host connection (KELBRA_COMn) and wires it to the port's
// UART. A port without a binding runs without a port, as a port without an address does, and
// says which variable to set; a binding that cannot be used ends the door through its fatal path.
// A line bound already (a test's scripted caller) is kept. Quietly, for the fatal path, a port
// that cannot be bound is only given up.
void BindCallerLine(Door& door, SerialLineSettings& line, bool quietly = false) {
    Platform& p = door.platform;
    if (line.portNumber == 0 || LineBound(p)) return;
    LineBindResult bound = BindLineFromEnvironment(p, line.portNumber);
    if (bound.status != LineBinding::Bound && quietly) {
        line.portNumber = 0;
        return;
    }
    if (bound.status == LineBinding::NotBound) {
        LocalWriteLine(door, bound.message);
        line.portNumber = 0;
        return;
    }
    if (bound.status == LineBinding::Unusable) {
        door.session.params.text3 = std::string_view(bound.message);
        ErrorExit(door, "$3$");
    }
    uint16_t base = 0;
    uint16_t irq = 0;
    if (SerialPortAddress(door, line.portNumber, base, irq))
        AttachLineToUart(p, base, static_cast<uint8_t>(irq));
}
}  // namespace

void RunModuleDefaults(Door& door, const std::vector<std::string>& args) {
    door.start.args = args;
    ConsoleDefaults(door);
    TraceDefaults(door);
    RetryDefaults(door);
    SessionDefaults(door);
    DisplayDefaults(door);
    ChannelDefaults(door);
}

void SessionDefaults(Door& door) {
    DoorSession& s = door.session;
    StartState& start = door.start;
    CallerInfo& c = door.caller;
    s.versionText = "3.40 of 04-01-91";

    std::memset(c.pcbSysImage, ' ', sizeof c.pcbSysImage);
    c.pcbSysLength = pcbsys::kImageSize;
    c.pcbSysTailLength = 0;
    std::memset(c.userRecord, 0, sizeof c.userRecord);
    c.connectSpeed.Clear();
    c.fullName.Clear();
    c.firstName.Clear();
    c.resultFile.Clear();
    c.scratchFile.Clear();
    c.mailFile.Clear();
    c.captureFile.Clear();
    s.pendingInput.Clear();
    s.lineCounter = lines::kStart;
    s.forcedLogoffDone = false;
    start.bbsFilesLoaded = start.pcbSysLoaded = start.boardLoaded = start.lineOpenTried = false;
    start.logoffTried = start.usersWriteTried = start.pcbSysWriteTried = false;
    s.failureFile.Clear();

    PutFlag(c.pcbSysImage, pcbsys::kDisplay, true);
    PutText(c.pcbSysImage, pcbsys::kConnectSpeed, "Local");
    PutText(c.pcbSysImage, pcbsys::kDteSpeed, "19200");

    s.activityCode = '0';
    start.startSeconds = SecondsSinceMidnight(door);

    s.configFileName = Arg(start, 0);
    s.pcbDirectory = Arg(start, 1);
    // A drive root such as "C:\" loses its backslash, so that names joined to it carry a single
    // one. Only a three-character name that ends in a separator is a root: a directory named
    // "pcb" keeps its last letter.
    if (s.pcbDirectory.Size() == 3 &&
        (s.pcbDirectory.Last() == '\\' || s.pcbDirectory.Last() == '/'))
        s.pcbDirectory.Cut(2);
    std::string_view mode = Arg(start, 2);
    if (!mode.empty()) s.modeLetter = static_cast<uint8_t>(mode[0]);
    s.pagingOff = mode.size() == 2 && mode[1] == 'G';

    freestr(door.helpers, door.board.callerLogFile);
    s.doorBatFile = JoinPath(s.pcbDirectory.View(), "$DOOR.BAT");
    s.pcboardSysFile = JoinPath(s.pcbDirectory.View(), "PCBOARD.SYS");
    start.comspec = GetEnv(door.platform, "COMSPEC").value_or("");
}

Text50 CurrentDirectoryText(const Door& door) {
    const std::string& dir = door.platform.files.currentDirectory;
    if (dir.empty() || dir == ".") {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        return Text50(ec ? std::string_view(".") : std::string_view(cwd));
    }
    return Text50(std::string_view(dir));
}

void LocalDefaults(Door& door) {
    DoorSession& s = door.session;
    CallerInfo& c = door.caller;
    uint8_t* img = c.pcbSysImage;
    s.modeLetter = 'K';
    s.homeDirectory = CurrentDirectoryText(door);

    c.connectSpeed = "Local";
    c.fullName = "SYSOP";
    c.firstName = "SYSOP";

    PutText(img, pcbsys::kLogonTime, TimeText(door).View());
    PutFlag(img, pcbsys::kCallerAlarm, true);
    PutWord16(img, pcbsys::kUserRecord, 1);
    PutWord16(img, pcbsys::kCreditMinutes, 0);
    PutWord16(img, pcbsys::kLogonMinute, MinutesSinceMidnight(door));
    PutWord16(img, pcbsys::kTimeAllowed, 120);
    PutWord16(img, pcbsys::kConfAddTime, 0);
    PutWord16(img, pcbsys::kTimeAdjust, 0);
    PutByte(img, pcbsys::kConference, GetByte(c.userRecord, users::kLastConference));
    PutByte(img, pcbsys::kGraphics, 'N');
    s.ansiGraphics = false;

    ReadBoardConfig(door);
    LoadUserRecord(door);

    if (door.board.localGraphics) {
        s.ansiGraphics = true;
        PutByte(img, pcbsys::kGraphics, 'Y');
    }
}

void ReadSerialMethod(Door& door) {
    DoorSession& s = door.session;
    s.homeDirectory = CurrentDirectoryText(door);
    door.serial.biosMode = true;
    if (s.configFileName == "NONE") return;

    DosTextFile config;
    dos_assign(door, config, s.configFileName.View());
    if (!TextOpenRead(door, config)) CantOpenError(door, 10000);
    Text255 line;
    dos_read_line(door, config, line);
    (void)TextClose(door, config);  // read only: nothing to lose
    UpperCase(line);
    if (!s.localConnection && !line.Empty() && (line[0] == 'I' || line[0] == 'H'))
        door.serial.biosMode = false;
}

void StartDoor(Door& door) {
    DoorSession& s = door.session;
    StartState& start = door.start;
    s.programName = s.doorName.Empty() ? std::string_view("Quibel") : s.doorName.View();
    // Ctrl-C and Ctrl-Break cannot stop the door: a real run ignores the interrupt signal from
    // the moment its platform is set up.

    if (start.args.size() < 2) {
        LocalWriteLine(door, "");
        LocalWriteLine(door, "Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]");
        LocalWriteLine(door, "Example: quibel quibel.cnf c:\\pcb2 LOCAL");
        ErrorExit(door, " Invalid command parameters");
    }

    s.localMode = start.args.back() == "LOCAL";
    if (s.localMode) {
        LocalDefaults(door);
    } else {
        ReadPcbSys(door);
        start.pcbSysLoaded = true;
        ReadBoardConfig(door);
        start.boardLoaded = true;
        ReadSerialMethod(door);
        LoadUserRecord(door);
    }
    start.bbsFilesLoaded = true;

    // The local screen keeps the colours it has: the console's own, or the board's default
    // colour that reading PCBOARD.DAT has just sent to it.
    // The driver is told what it needs: a caller at the console gets no port at all.
    SerialLineSettings line;
    start.lineOpenTried = true;
    if (!s.localConnection) {
        const uint8_t* img = door.caller.pcbSysImage;
        line.portNumber = ComPortNumber(door.board.comPort.View());
        line.ignoreCts = door.board.ignoreCts;
        BindCallerLine(door, line);
        line.longHangUpWait = LineHasModem(door) && FieldText(img, pcbsys::kConnectSpeed) !=
                                                        FieldText(img, pcbsys::kDteSpeed);
    }
    OpenSerialPort(door, line);
    CheckCarrier(door);
    OpenStatusLine(door);

    BuildResultNames(door);
    if (door.trace.debugRequested) OpenDebugCapture(door);

    s.pendingInput.Clear();
    s.currentWord.Clear();
    door.prompts.moreFlagChoice = false;

    if (door.trace.debugCaptureOpen) {
        Text255 line = DateText(door);
        line += " ";
        line += TimeText(door);
        line += " (";
        line += door.caller.connectSpeed;
        line += ") ";
        line += door.caller.fullName;
        (void)TextWriteLine(door, door.trace.capture, line.View());  // the capture is best effort
    }

    // The minutes left are stored in PCBOARD.SYS (behind "@TIMELEFT@" and "$TIME$") from the
    // first line on; a local test's image holds blanks there until something works them out.
    StoreMinutesLeft(door);
    EventCheck(door, 1);
}

void ExitDoor(Door& door) {
    DoorSession& s = door.session;
    if (!s.localMode && s.forcedExit) {
        HandBackLogoff(door);
        if ((s.eventRan || door.board.offHookAtExit) && LineHasModem(door))
            GoOffHook(door, door, door.board.offHookCommand.View());
    }

    HandBackUserRecord(door);

    if (s.localMode)
        CloseStatusLine(door);
    else
        HandBackPcbSys(door);

    CloseSerialPort(door);
    CloseDebugCapture(door);
    throw DoorEnd{0};
}

void OpenLineForFatalError(Door& door) {
    DoorSession& s = door.session;
    StartState& start = door.start;
    if (start.lineOpenTried || s.localMode || start.args.size() < 2) return;
    if (start.pcbSysLoaded && s.localConnection) return;  // the caller sits at the BBS's console
    start.lineOpenTried = true;
    SerialLineSettings line;
    // The board's port once PCBOARD.DAT is read; before that the first, which the BBS binds.
    line.portNumber = start.boardLoaded ? ComPortNumber(door.board.comPort.View()) : 1;
    line.ignoreCts = door.board.ignoreCts;
    BindCallerLine(door, line, true);
    if (line.portNumber == 0) return;
    OpenSerialPort(door, line);
    s.localConnection = false;
}

void HandBackLogoff(Door& door) {
    DoorSession& s = door.session;
    StartState& start = door.start;
    if (!start.bbsFilesLoaded || start.logoffTried || s.localMode || !s.forcedExit) return;
    start.logoffTried = true;
    if (!s.forcedLogoffDone) ForcedLogoff(door);
    HangUp(door);
}

void HandBackUserRecord(Door& door) {
    StartState& start = door.start;
    if (!start.bbsFilesLoaded || start.usersWriteTried) return;
    start.usersWriteTried = true;
    SaveUserRecord(door);
}

void HandBackPcbSys(Door& door) {
    DoorSession& s = door.session;
    StartState& start = door.start;
    if (!start.bbsFilesLoaded || start.pcbSysWriteTried || s.localMode) return;
    start.pcbSysWriteTried = true;
    if (s.forcedExit)
        BlankPcbSys(door);
    else
        WritePcbSys(door);
}

void RuntimeFailureHook(Door& door, const RuntimeFailure& failure) {
    DoorSession& s = door.session;
    StartState& start = door.start;
    // A failure while the hook itself reports one ends the program at once.
    if (start.failureHookActive) throw DoorEnd{99};
    start.failureHookActive = true;
    Text128 text = "Runtime error: ";
    text += WordToText(failure.number);
    text += " PC=";
    text += HexWord(static_cast<uint16_t>(failure.place >> 16));
    text += ":";
    text += HexWord(static_cast<uint16_t>(failure.place & 0xFFFF));
    // The number and the place stay as the BBS's log readers know them; the file follows.
    if (!s.failureFile.Empty()) {
        text += " FN=";
        text += s.failureFile;
    }
    FatalError(door, text.View());
}

}  // namespace kelbra
