// Paging and prompts: the More: prompt that pauses long output, Press (Enter), the common prompt
// shape (prompt in yellow, choices in green, one answer line), the words of an answer taken one
// at a time so that a caller can type ahead, and the command translation file "ZELXMORE".
//
// An answer lives in pendingInput, upper-cased, until its words are used; what a prompt did not
// understand stays there for whatever asks next.

#include "door/prompts.h"

#include "console/console.h"
#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/guards.h"
#include "door/input.h"
#include "door/lines.h"
#include "door/pcboard.h"
#include "serial/serial.h"
#include "support/dosfile.h"
#include "support/ends.h"
#include "support/helpers.h"
#include "support/text.h"
#include "support/trace.h"

namespace kelbra {

namespace {

constexpr std::string_view kMorePrompt = "More:";
constexpr std::string_view kMoreChoicesWithFlag = "(Enter) or (Y)es, (N)o, (F)lag, (NS)non-stop? ";
constexpr std::string_view kMoreChoices = "(Enter) or (Y)es, (N)o, (NS)non-stop? ";
constexpr std::string_view kPressEnter = "Press (Enter) to continue:";
constexpr std::string_view kEnterNone = "(Enter)=none? ";

constexpr int16_t kMorePromptsInARow = 20;

// One rule of the translation file: "level word replacement".
struct Rule {
    // Lowest security level that may use the rule: 50 is skipped for a caller at 30 and applies
    // from 50 up.
    Text<129> level;
    Text<129> word;
    Text<129> replacement;
};

// Splits a line into a rule; false for an empty or comment line.
bool ParseRule(Text<129> line, Rule& rule) {
    // The position counts from 1: in "10 QUIT BYE ; note" it is 13, so 12 characters stay. A ";"
    // in column 1 leaves nothing, and the line is skipped.
    int comment = CharPos(line.View(), ';');
    if (comment > 0) line.Cut(static_cast<std::size_t>(comment - 1));
    TrimLeft(line);
    TrimRight(line);
    if (line.Empty()) return false;
    std::size_t i = 0;
    // Leaves i just past the one character that ended the field, so "10,QUIT,BYE" splits like the
    // same line with blanks. Two commas in a row give an empty field.
    auto field = [&](Text<129>& out) {
        out.Clear();
        while (i < line.Size() && line[i] < '!') ++i;  // blanks between the fields
        while (i < line.Size() && line[i] >= '!' && line[i] != ',') out.AppendByte(line[i++]);
        if (i < line.Size()) ++i;  // the character that ended the field
    };
    field(rule.level);
    field(rule.word);
    // The rest of the line, blanks and commas included, so one word can become a whole command
    // with its parameters.
    rule.replacement = line.View().substr(i);
    TrimLeft(rule.replacement);
    return true;
}

// Reads the translation file for the first rule that applies to currentWord.
bool FindRule(Door& door, std::string_view fileName, Text128& replacement) {
    DosTextFile file;
    dos_assign(door, file, fileName);
    DosResult opened = TextOpenRead(door, file);
    if (!opened) {
        door.session.failureFile = fileName;
        throw RuntimeFailure{opened.reported ? uint16_t{2} : opened.code, 0};
    }
    bool found = false;
    Text<129> line;
    // A line longer than the buffer goes on in the next read, so a device without line ends
    // (/dev/zero) never reads as the end: the file ends after this many reads instead.
    constexpr int kMostLines = 16384;
    for (int lines = 0; lines < kMostLines; ++lines) {
        dos_read_line(door, file, line);
        if (IsEofLine(line)) break;
        Rule rule;
        if (!ParseRule(line, rule)) continue;
        if (TextToInt(rule.level.View()) > static_cast<int32_t>(door.caller.securityLevel))
            continue;
        if (!(rule.word == door.session.currentWord)) continue;
        replacement = rule.replacement;
        found = true;
        break;
    }
    (void)TextClose(door, file);  // read only: nothing to lose
    return found;
}

}  // namespace

bool MorePrompt(Door& door) {
    DoorSession& s = door.session;
    TimeLimitCheck(door);
    if (door.display.logoffScreen) return !s.localConnection && !CarrierPresent(door);
    // A Ctrl-K the driver saw while the last line went out counts here, before the next line is
    // handed on: taken only at the next text, it would let one more whole line follow the "^K".
    TakeCallerAbort(door);
    if (s.forcedExit || OutputStopped(s.lineCounter)) return true;
    if (door.console.cursorPlaced) {
        // After a screen placed with cursor sequences, count from the row actually reached.
        int row = LocalWhereY(door);
        if (row > 1 && row < door.console.lastTextRow && s.lineCounter > 1 && s.lineCounter < 100)
            s.lineCounter = static_cast<int16_t>(row + 1);
    }
    uint8_t pageLength = CallerPageLength(door);
    if (s.pagingOff || s.lineCounter <= pageLength || pageLength <= 5) return false;

    Text255 savedPending = s.pendingInput;
    Text128 savedWord = s.currentWord;
    Text<30> savedColour = s.lastColourSequence;
    int16_t savedErrors = s.inputErrorCount;
    CountInputError(door, 0);

    bool stop = false;
    for (;;) {
        CountInputError(door, kMorePromptsInARow);
        s.lineCounter = lines::kTopOfPage;
        if (s.modeLetter != 'K') ShowTimeLeft(door);
        Ask(door, kMorePrompt, door.prompts.moreFlagChoice ? kMoreChoicesWithFlag : kMoreChoices);
        s.lineCounter = lines::kTopOfPage;
        NextWord(door);
        if (s.currentWord.Empty() || s.currentWord[0] == 'Y') break;
        uint8_t first = s.currentWord[0];
        if (first != 'N' && first != 'F' && first != '?') {
            PushBackWord(door);  // the answer stays for whatever asks next
            s.currentWord = "NO";
            first = 'N';
        }
        if (first == 'N' || s.forcedExit) {
            if (s.currentWord.Size() > 1 && s.currentWord[1] == 'S') {
                s.lineCounter = lines::kNonStop;
            } else {
                if (!s.pendingInput.Empty()) savedPending = s.pendingInput;
                stop = true;
                s.lineCounter = lines::kStopped;
            }
            break;
        }
        if (s.currentWord == "?") DisplayHelpFile(door, door.session.displayNames.more.View());
        if (first == 'F') s.pendingInput.Clear();
    }

    s.inputErrorCount = savedErrors;
    s.pendingInput = savedPending;
    s.currentWord = savedWord;
    s.lastColourSequence = savedColour;
    SendText(door, savedColour.View());
    door.console.cursorPlaced = false;
    return stop;
}

// Drops all words typed ahead before it waits, so a caller that still needs them must save them
// first.
void PressEnter(Door& door) {
    NewLine(door);
    door.session.currentWord.Clear();
    door.session.pendingInput.Clear();
    Ask(door, kPressEnter, "");
}

void Ask(Door& door, std::string_view prompt, std::string_view choices) {
    prompt = Cut(prompt, 80);
    choices = Cut(choices, 80);
    ShowPromptText(door, prompt, choices);
    ReadAnswer(door, static_cast<int>(choices.size() + prompt.size() + 12));
    TranslateCommand(door, door.session.displayNames.translation.View());
    door.session.lineCounter = lines::kTopOfPage;
}

// Unlike Ask, applies no translation and leaves lineCounter as ReadAnswer set it.
void AskPlain(Door& door, std::string_view prompt, std::string_view choices) {
    ShowPromptText(door, Cut(prompt, 80), Cut(choices, 80));
    ReadAnswer(door, 0);
}

void AskEnterNone(Door& door, std::string_view prompt) {
    AskPlain(door, prompt, kEnterNone);
}

void ShowPromptText(Door& door, std::string_view prompt, std::string_view choices) {
    // At most 8 + 80 + 8 + 80 = 176 characters, so the text fits.
    Text255 text = "$YELLOW$";
    text += Cut(prompt, 80);
    text += " $GREEN$";
    text += Cut(choices, 80);
    DisplayText(door, text.View());
}

void ReadAnswer(Door& door, int width) {
    DoorSession& s = door.session;
    s.pendingInput.Clear();
    GetLine(door, s.pendingInput, 255);
    UpperCase(s.pendingInput);
    // Only whether width is above 0 matters: Ask always passes at least 12 and has the line
    // erased, while AskPlain passes 0 and moves to a new line.
    if (width > 0)
        EraseLine(door, static_cast<uint16_t>(s.pendingInput.Size()));
    else
        NewLine(door);
    std::string_view answer = s.pendingInput.View();
    std::size_t p = answer.find(" NS");
    if (p == std::string_view::npos) p = answer.find(";NS");
    // Counts only at the very end: "R A NS" has it at 3, and 3 + 3 is the length, so "R A"
    // remains. A lone "NS" has no separator and stays a word.
    if (p != std::string_view::npos && p + 3 == answer.size()) {
        s.pendingInput.Cut(p);
        s.lineCounter = lines::kNonStop;
    }
}

Text128 TakeWord(Text255& text) {
    TrimLeft(text);
    TrimRight(text);
    std::size_t end = 0;
    while (end < text.Size() && text[end] > 32 && text[end] != ';' && text[end] != ',') ++end;
    Text128 word = text.View().substr(0, end);
    // Takes one separator along with the word: "R;5" gives "R" and leaves "5".
    text.Erase(0, end + 1);
    return word;
}

void NextWord(Door& door) {
    DoorSession& s = door.session;
    if (StoppedAtMore(s.lineCounter)) s.lineCounter = lines::kTopOfPage;
    s.currentWord = TakeWord(s.pendingInput);
    door.prompts.wordValue = TextToInt(s.currentWord.View());
}

// Undoes NextWord, except that the separator becomes a blank: "R;5" comes back as "R 5".
// currentWord keeps its value, so a second call would put the word in twice.
void PushBackWord(Door& door) {
    DoorSession& s = door.session;
    if (!s.currentWord.Empty()) {
        Text255 joined = s.currentWord;
        joined += " ";
        joined += s.pendingInput;
        s.pendingInput = joined;
    }
    TrimRight(s.pendingInput);
}

void TranslateCommand(Door& door, std::string_view fileName) {
    DoorSession& s = door.session;
    NextWord(door);
    // Leaves 14 of the 64 characters for the language suffix.
    fileName = Cut(fileName, 50);
    if (!s.currentWord.Empty() && !fileName.empty()) {
        Text<64> name = fileName;
        Text<64> languageName = name;
        // An existing language file replaces the plain one entirely; a word it lacks is not looked
        // up in the plain file.
        languageName += door.caller.language;
        if (!door.caller.language.Empty() && dos_exists(door, languageName.View()))
            name = languageName;
        Text128 replacement;
        // FindRule throws when it cannot open the file, so a missing file is ruled out first and
        // simply means no translation.
        if (dos_exists(door, name.View()) && FindRule(door, name.View(), replacement)) {
            if (door.trace.debugCaptureOpen) {
                Text255 note = "[xlat: from=";
                note += s.currentWord;
                note += " to=";
                note += replacement;
                note += " ";
                note += s.pendingInput;
                note += "]";
                WriteTraceLine(door, note.View());
            }
            s.currentWord = replacement;
            // "DISP-NEWS R 5" displays NEWS and leaves "R 5" as the command.
            if (s.currentWord.View().substr(0, 5) == "DISP-") {
                Text255 rest = s.currentWord.View().substr(5);
                Text128 file = TakeWord(rest);
                DisplayRequestedFile(door, file.View());
                if (OutputStopped(s.lineCounter)) PressEnter(door);
                // Must follow PressEnter, which clears currentWord and reads a fresh answer into
                // pendingInput.
                s.currentWord = rest;
            }
        }
    }
    // wordValue still belongs to the word as typed; it matches the replacement only after the next
    // NextWord.
    PushBackWord(door);
}

void ForceMorePrompt(Door& door) {
    // With the flag still set, MorePrompt could replace the counter with one taken from the cursor
    // row and skip the prompt.
    door.console.cursorPlaced = false;
    door.session.lineCounter = static_cast<int16_t>(CallerPageLength(door) + 1);
}

void PauseIfOutput(Door& door) {
    const DoorSession& s = door.session;
    if (CallerIsExpert(door) || s.pagingOff) return;
    if (LinesSentSincePause(s.lineCounter)) PressEnter(door);
}

}  // namespace kelbra
