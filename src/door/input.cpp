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
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/line.h"
#include "platform/video.h"
#include "serial/serial.h"
#include "support/ends.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

Key Character(uint8_t code) {
    return Key{KeyType::Character, code, 0};
}

// A refused key flashes a mark where the next character would go and blanks it again. The mark
// is "^", which every terminal draws in one column: a control character there (CP437's arrow,
// 24) is drawn by BBS terminals but is an invisible CAN to the xterm family, whose backspaces
// and blanks would then wipe what the prompt and the answer showed before the cursor.
constexpr char kFullLineBell[] = "\x07^\x08 \x08";
constexpr char kRubOut[] = "\x08 \x08";
constexpr char kRefused[] = "^^^\x08\x08\x08   \x08\x08\x08";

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

// The character code the line editor acts on for a key. It has no cursor to move, so Left and
// Delete erase the last character as Backspace does; every other decoded key is of no use to it
// and is ignored (NoKey), silently, as a key the sysop's keys have taken is.
uint8_t EditingKey(Key key) {
    switch (key.type) {
        case KeyType::Character:
            return key.code;
        case KeyType::Left:
        case KeyType::Delete:
            return keycode::kBackspace;
        default:
            return NoKey;
    }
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

// What one look at the caller's line gave.
enum class CallerRead { Nothing, Key, More };

// Takes the caller's waiting bytes through the decoder until a key is complete: the byte held
// back after an ESC first, then what the line has. A sequence whose rest does not come in time
// ends here too (a lone ESC is the ESC key). At most kBytesPerLook bytes are taken per look, so
// that a flood of bytes no key comes of still lets the wait run its guards between looks.
CallerRead ReadCallerKey(Door& door, Key& key) {
    constexpr int kBytesPerLook = 64;
    KeyDecoder& decoder = door.input.decoder;
    for (int taken = 0; taken < kBytesPerLook; ++taken) {
        uint8_t byte = 0;
        if (!KeyDecoderTakeHeld(decoder, byte)) {
            if (!SerialByteReady(door)) {
                return KeyDecoderExpire(decoder, PlatformMilliseconds(door), false, key)
                           ? CallerRead::Key
                           : CallerRead::Nothing;
            }
            byte = SerialReadByte(door);
            // The carrier was lost during the read: the next pass finds it gone.
            if (byte == CarrierLostCode) return CallerRead::Nothing;
        }
        if (KeyDecoderFeed(decoder, byte, PlatformMilliseconds(door), key)) return CallerRead::Key;
    }
    return CallerRead::More;
}

}  // namespace

Key ReadKey(Door& door) {
    DoorSession& s = door.session;
    // A door that goes on asking for keys after the session had to end would spin for ever on
    // the lost-carrier code: past an allowance for an orderly way out (a last prompt, a closing
    // screen), the kit ends the session itself, with the caller's files written back. Once only,
    // and never inside a fatal end, whose own waits must not turn it into an ordinary one.
    if (s.forcedExit && !s.fatalErrorActive &&
        ++door.input.inputCallsAfterEnd == kInputCallsAfterEnd + 1)
        ExitDoor(door);
    uint8_t activity = s.activityCode;
    Key result = Character(NoKey);

    if (!s.typeAhead.Empty()) {
        result = Character(s.typeAhead[0]);
        s.typeAhead.Erase(0, 1);
        SetActivity(door, activity);
        return result;
    }
    uint8_t fileKey = 0;
    if (NextInputFileKey(door, fileKey)) {
        door.input.keyFromCaller = false;
        // A file's byte 227 is a character, never the lost-carrier code the line editor and
        // the chat would end on; it is dropped as a local key 227 is.
        result = Character(fileKey == CarrierLostCode ? NoKey : fileKey);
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
            result = Character(CarrierLostCode);
            break;
        }
        if (LocalKeyPressed(door)) {
            door.input.keyFromCaller = false;
            uint8_t key = LocalReadKey(door);
            if (key == 0) {
                if (!KeyFromScanCode(ExtendedLocalKey(door), result)) result = Character(NoKey);
            } else {
                result = Character(key == CarrierLostCode ? NoKey : key);
            }
            break;
        }
        TakeCallerAbort(door);
        if (OutputInterrupted(s.lineCounter)) {
            result = Character(AbortKey);
            break;
        }
        if (!s.localConnection) {
            door.input.keyFromCaller = true;
            if (!CarrierPresent(door)) {
                CheckCarrier(door);
                if (!CarrierPresent(door)) {
                    result = Character(CarrierLostCode);
                    break;
                }
            }
            const CallerRead read = ReadCallerKey(door, result);
            if (read == CallerRead::Key) break;
            // More bytes wait than one pass takes: the next pass goes on with them at once.
            if (read == CallerRead::More) continue;
        }
        int32_t now = SecondsSinceMidnight(door);
        int32_t elapsed = now - start;
        if (elapsed < 0 || elapsed > 9999) {
            start = now;
            elapsed = 0;
        }
        if (elapsed == last) {
            // The idle step sleeps until the checks below are due, at the clock's next second,
            // or until a started key sequence stops waiting for its rest.
            int32_t cap = 1000 - MillisecondsSinceMidnight(door) % 1000;
            const KeyDecoder& decoder = door.input.decoder;
            if (KeyDecoderWaiting(decoder)) {
                int64_t left = decoder.deadline - PlatformMilliseconds(door);
                if (left < cap) cap = left < 0 ? 0 : static_cast<int32_t>(left);
            }
            YieldTimeSlice(door, cap);
        } else {
            if (limit > 0 && elapsed >= limit) {
                KeyboardTimeExpired(door);
                result = Character(CarrierLostCode);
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

uint8_t GetKey(Door& door) {
    const Key key = ReadKey(door);
    return key.type == KeyType::Character ? key.code : NoKey;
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
        key = EditingKey(ReadKey(door));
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
