// Key and line input. GetKey waits for one key, preferring the local type-ahead, then the sysop's
// input file, the local keyboard and the caller; while it waits it runs the session guards on
// every pass and its once-a-second checks (status line, the warning bells, the keyboard time-out)
// and sleeps in the platform's idle otherwise. EditLine is the line editor every answer uses.
#include "door/input.h"

#include "console/console.h"
#include "door/channel.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/guards.h"
#include "door/inputfile.h"
#include "door/lines.h"
#include "door/status.h"
#include "platform/keys.h"
#include "platform/line.h"
#include "serial/serial.h"
#include "platform/video.h"
#include "support/ends.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr char kFullLineBell[] = "\x07\x18\x08 \x08";
constexpr char kRubOut[] = "\x08 \x08";
constexpr char kRefused[] = "\x18\x18\x18\x08\x08\x08   \x08\x08\x08";

// Characters an input line refuses unless the board lets any character in.
bool Refused(uint8_t c) {
    return c <= 7 || (c >= 10 && c <= 12) || (c >= 14 && c <= 26) || c == 30 ||
           (c >= 128 && c <= 168) || (c >= 224 && c <= 246) || c >= 251;
}

// The bell and the countdown run on whole seconds since the wait began; these are the seconds
// of each minute at which the status line is redrawn (and, near the time-out, the bell rings).
bool CheckSecond(int32_t elapsed) {
    int32_t s = elapsed % 60;
    return s == 2 || s == 30 || s == 55 || s == 58;
}

struct Editor {
    Text255& line;
    int maxLength;
    bool echo;
    Text255 savedPrompt;
};

// What the line holds, as the caller may see it: itself, or one dot per character when echo is
// off, so that a redraw never shows a password typed so far.
void ShowLine(Door& door, const Editor& e) {
    if (e.echo) {
        SendText(door, e.line.View());
        return;
    }
    Text255 dots;
    for (std::size_t i = 0; i < e.line.Size(); ++i) dots.AppendByte('.');
    SendText(door, dots.View());
}

void Redraw(Door& door, Editor& e) {
    door.session.typeAhead.Clear();
    SendChar(door, keycode::kEnter);
    SendText(door, e.savedPrompt.View());
    door.session.lineCounter = lines::kTopOfPage;
}

void AddCharacter(Door& door, Editor& e, uint8_t c) {
    if (!door.board.allowAllCharacters && Refused(c)) return;
    if (static_cast<int>(e.line.Size()) >= e.maxLength) {
        DisplayPlain(door, std::string_view(kFullLineBell, sizeof kFullLineBell - 1));
        return;
    }
    if (LocalWhereX(door) >= 80) NewLine(door);
    e.line.AppendByte(c);
    SendChar(door, e.echo ? c : static_cast<uint8_t>('.'));
}

// A session that has neither a port nor a bound line has the terminal as the caller's only line
// (a local test's sysop is its caller): its hang-up is the caller's lost carrier. It is final, so
// there is no wait for it to come back; the session ends as CheckCarrier ends it. A local test logs
// nothing, as it logs no lost carrier.
void TerminalCarrierCheck(Door& door) {
    DoorSession& s = door.session;
    if (s.forcedExit || s.forcedLogoffDone || door.serial.portNumber != 0 ||
        LineBound(door.platform) || !TerminalHungUp(door.platform))
        return;
    if (!s.localMode && (s.modeLetter == '-' || s.modeLetter == 'N')) {
        NewLine(door);
        LogMessage(door, "Carrier Lost ...", true);
    }
    s.forcedExit = true;
}

}  // namespace

uint8_t GetKey(Door& door) {
    DoorSession& s = door.session;
    // A door that goes on asking for keys after the session had to end would spin for ever on
    // the lost-carrier code: past an allowance for an orderly way out (a last prompt, a closing
    // screen), the kit ends the session itself, with the caller's files written back. Once only,
    // and never inside a fatal end, whose own waits must not turn it into an ordinary one.
    if (s.forcedExit && !s.fatalErrorActive &&
        ++s.inputCallsAfterEnd == kInputCallsAfterEnd + 1)
        ExitDoor(door);
    uint8_t activity = s.activityCode;
    uint8_t result = NoKey;

    if (!s.typeAhead.Empty()) {
        result = s.typeAhead[0];
        s.typeAhead.Erase(0, 1);
        SetActivity(door, activity);
        return result;
    }
    if (NextInputFileKey(door, result)) {
        door.input.keyFromCaller = false;
        // A file's byte 227 is a character, never the lost-carrier code the line editor and
        // the chat would end on; it is dropped as a local key 227 is.
        if (result == CarrierLostCode) result = NoKey;
        SetActivity(door, activity);
        return result;
    }

    // A local test's caller is the sysop at the terminal: with no terminal no key can ever come,
    // and the wait would last until the door is killed, without a word.
    if (s.localMode && !door.platform.simulated && !door.platform.video.hostTerminal) {
        WriteStandardErrorIfUnseen(door.platform,
                                   "A local test needs a terminal as standard input and output: "
                                   "no key can come, so the door ends (exit code 99).\n");
        CloseDebugCapture(door);
        throw DoorEnd{99};
    }
    SerialDrain(door);
    SetPauseChar(door, 255);
    int32_t start = SecondsSinceMidnight(door);
    int32_t last = 0;
    int32_t limit = 60 * static_cast<int32_t>(door.board.keyboardTimeout);
    for (;;) {
        TimeLimitCheck(door);
        TakeEndRequest(door);
        TerminalCarrierCheck(door);
        if (s.forcedExit) {
            result = CarrierLostCode;
            break;
        }
        if (LocalKeyPressed(door)) {
            door.input.keyFromCaller = false;
            uint8_t key = LocalReadKey(door);
            if (key == 0) {
                ExtendedLocalKey(door);
                result = NoKey;
            } else {
                result = key == CarrierLostCode ? NoKey : key;
            }
            break;
        }
        TakeCallerAbort(door);
        if (OutputInterrupted(s.lineCounter)) {
            result = AbortKey;
            break;
        }
        if (!s.localConnection) {
            door.input.keyFromCaller = true;
            if (!CarrierPresent(door)) {
                CheckCarrier(door);
                if (!CarrierPresent(door)) {
                    result = CarrierLostCode;
                    break;
                }
            }
            if (SerialByteReady(door)) {
                uint8_t b = SerialReadByte(door);
                if (b != CarrierLostCode) {
                    result = b;
                    break;
                }
            }
        }
        int32_t now = SecondsSinceMidnight(door);
        int32_t elapsed = now - start;
        if (elapsed < 0 || elapsed > 9999) {
            start = now;
            elapsed = 0;
        }
        if (elapsed == last) {
            // The idle step sleeps until the checks below are due, at the clock's next second.
            YieldTimeSlice(door, 1000 - MillisecondsSinceMidnight(door) % 1000);
        } else {
            if (limit > 0 && elapsed >= limit) {
                KeyboardTimeExpired(door);
                result = CarrierLostCode;
                break;
            }
            if (CheckSecond(elapsed)) {
                DrawStatusLine(door, StatusMode::Caller);
                if (elapsed >= 55 && s.chatActive) start = SecondsSinceMidnight(door);
                if (limit > 0 && limit - elapsed < 90) Beep(door);
            }
        }
        last = elapsed;
    }
    SetActivity(door, activity);
    return result;
}

void EditLine(Door& door, Text255& line, int maxLength, bool echo) {
    DoorSession& s = door.session;
    if (maxLength < 1) maxLength = 1;
    if (maxLength > 255) maxLength = 255;
    Editor e{line, maxLength, echo, s.currentLine};
    door.console.cursorPlaced = false;
    if (RedrawBeforeEditing(s.lineCounter)) Redraw(door, e);
    s.lineCounter = lines::kTopOfPage;
    SendDefaultColour(door);
    ShowLine(door, e);
    if (door.hooks.chatRequests) door.hooks.chatRequests(door, door.hooks.context);
    uint8_t key = 0;
    do {
        TimeWarning(door);
        if (OutputInterrupted(s.lineCounter)) {
            Redraw(door, e);
            SendDefaultColour(door);
            ShowLine(door, e);
        }
        key = GetKey(door);
        // GetKey's AbortKey for a Ctrl-K the driver has taken already (UART mode) comes with the
        // abort done; only a Ctrl-K read as a byte (BIOS mode, the console) still has to abort.
        const bool aborted = OutputInterrupted(s.lineCounter);
        SendDefaultColour(door);
        switch (key) {
            case keycode::kEnter:
            case keycode::kLineFeed:
            case NoKey:
                break;
            case keycode::kBackspace:
            case keycode::kRubout:
                if (!line.Empty()) {
                    line.Cut(line.Size() - 1);
                    DisplayPlain(door, kRubOut);
                }
                break;
            case keycode::kEscape:
                while (!line.Empty()) {
                    line.Cut(line.Size() - 1);
                    DisplayPlain(door, kRubOut);
                }
                break;
            case keycode::kTab:
                // A line handed in longer than maxLength counts as full: the tab rings once
                // instead of ringing for ever.
                do {
                    AddCharacter(door, e, ' ');
                } while (static_cast<int>(line.Size()) < maxLength && line.Size() % 4 != 0);
                break;
            case keycode::kCtrlK:
                if (!aborted) AbortOutput(door);
                break;
            case CarrierLostCode:
                CheckCarrier(door);
                line.Clear();
                line.AppendByte(CarrierLostCode);
                return;
            default:
                if (key >= 32)
                    AddCharacter(door, e, key);
                else
                    DisplayPlain(door, std::string_view(kRefused, sizeof kRefused - 1));
                break;
        }
    } while (key != keycode::kEnter && !s.forcedExit);
    // The record of the screen line holds what the screen shows: dots for a hidden answer.
    s.currentLine = e.savedPrompt;
    for (std::size_t i = 0; i < line.Size(); ++i)
        s.currentLine.AppendByte(echo ? line[i] : static_cast<uint8_t>('.'));
    door.console.cursorPlaced = false;
}

void GetLine(Door& door, Text255& line, int maxLength) {
    line.Clear();
    EditLine(door, line, maxLength, true);
}

void SetActivity(Door& door, uint8_t code) {
    if (code == door.session.activityCode) return;
    door.session.activityCode = code;
    DrawStatusLine(door, StatusMode::Caller);
}

}  // namespace kelbra
