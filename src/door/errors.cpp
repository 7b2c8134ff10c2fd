// Fatal errors and file error reporting. FatalError is the door's one way to give up: the problem
// goes to "$door.err", the local screen, the caller and the caller log, the port is released, the
// BBS's files are handed back as ExitDoor hands them (once they have been loaded), the sysop gets
// 15 seconds to read it, and the program ends with exit code 99. The record reads and writes here
// end the door through it when a file does not hold what the door needs.
#include "door/errors.h"

#include <cstring>

#include "console/console.h"
#include "door/channel.h"
#include "door/door.h"
#include "door/guards.h"
#include "door/macros.h"
#include "platform/env.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/video.h"
#include "serial/serial.h"
#include "support/dosfile.h"
#include "support/ends.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

// Thrown by a FatalError that starts while another one runs; the outer sequence catches it and
// goes on with its next step, so a failing step can neither loop nor cut the shut-down short.
struct NestedFatal {};

template <typename Step>
void RunStep(Step step) {
    try {
        step();
    } catch (const NestedFatal&) {
    } catch (const RuntimeFailure&) {
    }
}

constexpr std::string_view kErrorLog = "$door.err";

// An error log that a full disk left empty (the append created it and could store nothing) is
// taken away again: an empty log beside an exit code of 99 would read as a report that says
// nothing.
void RemoveIfEmpty(Door& door, std::string_view name) {
    int16_t handle = -1;
    if (!dos_open(door, name, kDosRead, handle)) return;
    uint32_t size = 0;
    bool empty = dos_lseek(door, handle, 0, kSeekEnd, size) && size == 0;
    (void)dos_close(door, handle);
    if (empty) (void)dos_unlink(door, name);  // a log left behind is only untidy
}

// The name of a handle: its recorded file for handles 2 to 10, else the current file name.
void NameHandle(Door& door, int16_t handle) {
    Text64 name = HandleName(door, handle);
    door.files.currentFileName = name;
    door.session.params.text4 = name;
}

}  // namespace

void TraceDefaults(Door& door) {
    door.trace.debugRequested = GetEnv(door.platform, "ZELDEBUG").value_or("") == "ON";
}

void FatalError(Door& door, std::string_view text) {
    DoorSession& s = door.session;
    if (s.fatalErrorActive) throw NestedFatal{};
    s.fatalErrorActive = true;

    Text255 message = text;
    RunStep([&] { ExpandMacros(door, message); });

    Text255 header = "@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in ";
    header += s.programName;
    header += " ";
    header += s.versionText;
    RunStep([&] { ExpandMacros(door, header); });

    // Both lines in one locked append, so that another node's entry never lands between them.
    uint8_t entry[2 * 255 + 5];
    std::size_t n = 0;
    auto put = [&](std::string_view part) {
        std::memcpy(entry + n, part.data(), part.size());
        n += part.size();
    };
    put(header.View());
    put("\r\n ");
    put(message.View());
    put("\r\n");
    DosResult logged = DosFailure(DosStep::Open, kDosFileNotFound);  // until the append says
    RunStep([&] { logged = AppendToSharedLog(door, kErrorLog, entry, static_cast<uint16_t>(n)); });
    // A sysop's screen that is no terminal (output redirected, a headless node) would keep the
    // reason from anyone who starts the door by hand: the same two lines go to standard error as
    // well, with the host's line ends.
    uint8_t* cr = entry + header.Size();
    std::memmove(cr, cr + 1, n - header.Size() - 1);
    n -= 1;
    entry[n - 2] = '\n';
    WriteStandardErrorIfUnseen(door.platform,
                               std::string_view(reinterpret_cast<const char*>(entry), n - 1));

    // A failure before StartDoor opened the caller's line reaches the caller all the same.
    RunStep([&] { OpenLineForFatalError(door); });
    RunStep([&] { NewLine(door); });
    RunStep([&] { LocalWriteLine(door, header.View()); });
    RunStep([&] { LogMessage(door, message.View(), true); });
    // A log that cannot be opened is skipped without a word; one that could not take the lines
    // (a full disk) is said, so that the sysop knows to read the screen and not the log.
    if (!logged && logged.failed != DosStep::Open) {
        RunStep([&] { RemoveIfEmpty(door, kErrorLog); });
        RunStep([&] { LocalWriteLine(door, "Error log not written (disk full?): $door.err"); });
    }
    RunStep([&] { LocalWriteLine(door, ""); });
    if (!s.localConnection)
        RunStep([&] { DisplayPlainLine(door, "Fatal Error!  Returning to system..."); });
    // The BBS's files go back as ExitDoor would hand them: the door's own trouble must not leave
    // the BBS carrying on with a caller who is gone. Each step on its own, so that one that fails
    // does not keep the next from being tried.
    RunStep([&] { HandBackLogoff(door); });
    RunStep([&] { HandBackUserRecord(door); });
    RunStep([&] { HandBackPcbSys(door); });
    // What the caller was told goes out before the port is let go: the UART's queue, and in
    // either method the last bytes the line has not taken yet, which an idle step hands on (the
    // final pause does it too, but it is skipped with nobody at the sysop's screen).
    if (!s.localConnection)
        RunStep([&] {
            SerialDrain(door);
            WaitMilliseconds(door, 100);
        });
    RunStep([&] { CloseSerialPort(door); });
    RunStep([&] { CloseDebugCapture(door); });
    RunStep([&] { FinalPause(door); });
    throw DoorEnd{99};
}

void ErrorExit(Door& door, std::string_view text) {
    LocalWriteLine(door, "\a\a");
    Text255 full = "Error: ";
    full += Text128(text);
    FatalError(door, full.View());
}

void CantOpenError(Door& door, uint16_t code) {
    door.session.params.text3 = door.files.currentFileName;
    door.session.params.number5 = code;
    ErrorExit(door, "[$5W$] Can't open: $3$");
}

int16_t OpenOrFail(Door& door, std::string_view name, int access, uint16_t code) {
    int16_t handle = -1;
    if (!dos_open(door, name, access, handle)) CantOpenError(door, code);
    return handle;
}

void WriteExact(Door& door, int16_t handle, const void* buffer, uint16_t count) {
    uint16_t written = 0;
    DosResult r = dos_write(door, handle, buffer, count, written);
    if (r) return;
    NameHandle(door, handle);
    // AX is what DOS left there: the bytes written, or 65535 for a write it refused.
    door.session.params.number5 = r.code == kDosDiskFull ? written : 0xFFFF;
    door.session.params.number6 = count;
    ErrorExit(door, "WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

void ReadExact(Door& door, int16_t handle, void* buffer, uint16_t count) {
    // Where the read starts: the record's place that the caller has just sought to.
    uint32_t position = 0;
    (void)dos_tell(door, handle, position);  // 0 when even that fails
    door.session.params.number7 = static_cast<int32_t>(position);
    uint16_t got = 0;
    DosResult r = dos_read(door, handle, buffer, count, got);
    if (r && got == count) return;
    NameHandle(door, handle);
    door.session.params.number5 = count;
    door.session.params.number6 = r ? got : 0xFFFF;  // 65535: the read failed
    ErrorExit(door, "READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
}

void ReadRecord(Door& door, std::string_view name, uint16_t record, void* buffer, uint16_t size) {
    int16_t handle = OpenOrFail(door, name, kDosRead, 9999);
    // A size that could not be had reads as an empty file: any record is beyond its end.
    uint32_t end = 0;
    (void)dos_lseek(door, handle, 0, kSeekEnd, end);
    uint16_t count = static_cast<uint16_t>(end / size);
    if (record > count) {
        NameHandle(door, handle);
        door.session.params.number5 = record;
        door.session.params.number6 = count;
        ErrorExit(door, "ATTEMPTED READ BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    }
    // After a failed seek the file stands at its end, and the read comes up short.
    (void)dos_rseek(door, handle, record, size, kSeekStart);
    ReadExact(door, handle, buffer, size);
    (void)dos_close(door, handle);
}

// A seek that failed would leave the record to land where the file happens to stand (at its end
// after the size check: a second copy of the caller's record), so it ends the door instead.
void WriteRecordAt(Door& door, int16_t handle, uint16_t record, const void* buffer, uint16_t size) {
    auto seekFailed = [&] {
        NameHandle(door, handle);
        ErrorExit(door, "SEEK FAILURE, FN=$4$");
    };
    uint32_t end = 0;
    if (!dos_lseek(door, handle, 0, kSeekEnd, end)) seekFailed();
    uint32_t count = end / size;
    if (record > count) {
        NameHandle(door, handle);
        door.session.params.number5 = record;
        door.session.params.number6 = static_cast<int32_t>(count);
        ErrorExit(door, "ATTEMPTED WRITE BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
    }
    if (!dos_rseek(door, handle, record, size, kSeekStart)) seekFailed();
    WriteExact(door, handle, buffer, size);
}

void WriteRecord(Door& door, std::string_view name, uint16_t record, const void* buffer,
                 uint16_t size) {
    int16_t handle = OpenOrFail(door, name, kDosReadWrite, 9998);
    WriteRecordAt(door, handle, record, buffer, size);
    (void)dos_close(door, handle);
}

void CountInputError(Door& door, int16_t limit) {
    DoorSession& s = door.session;
    if (limit < 1) {
        s.inputErrorCount = 0;
        return;
    }
    ++s.inputErrorCount;
    if (s.inputErrorCount >= limit) {
        NewLine(door);
        LogMessage(door, "Excessive Input Errors!", true);
        s.forcedExit = true;
    }
}

void OpenDebugCapture(Door& door) {
    CloseDebugCapture(door);
    dos_assign(door, door.trace.capture, door.caller.captureFile.View());
    door.trace.debugCaptureOpen = TextOpenAppend(door, door.trace.capture).Ok();
}

// Also answers a ZELDEBUG request for good: from here on only an open capture switches the trace
// lines on, so a capture that could not be opened leaves them off.
void CloseDebugCapture(Door& door) {
    if (door.trace.debugCaptureOpen) (void)TextClose(door, door.trace.capture);  // best effort
    door.trace.debugCaptureOpen = false;
    door.trace.debugRequested = false;
}

void FinalPause(Door& door) {
    // The pause is for the sysop to read the screen: without a terminal nobody can, and a BBS
    // waiting for the door would only wait longer.
    if (!SysopScreenSeen(door.platform)) return;
    LocalWrite(door, "(15 second delay) Press (Enter): \a\a");
    // 150 waits of 100 ms, counted by the clock rather than by the waits: a wait overshoots by
    // up to a clock step, and the sysop was promised 15 seconds. The BBS's end request (SIGTERM,
    // SIGHUP) ends it at once, as a key does.
    constexpr int32_t kPause = 15000;
    constexpr int32_t kDay = 86400000;
    int32_t last = MillisecondsSinceMidnight(door);
    int32_t waited = 0;
    for (int pass = 0; pass < 150 && waited < kPause; ++pass) {
        if (LocalKeyPressed(door)) break;  // the key is left for whoever reads next
        if (EndRequested(door.platform)) break;
        WaitMilliseconds(door, 100);
        int32_t now = MillisecondsSinceMidnight(door);
        waited += (now - last + kDay) % kDay;
        last = now;
    }
}

}  // namespace kelbra
