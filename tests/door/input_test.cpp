// Key and line input: where GetKey takes its keys from, and the line editor's keys.
#include <gtest/gtest.h>

#include <cstring>

#include "harness/screen.h"
#include "harness/terminal_model.h"
#include "harness/test_door.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/line.h"

namespace kelbra {

namespace {

// Drives the door's key reading and line editing from the outside and checks what comes back. A
// test usually readies a door, queues keys as type-ahead, on the local keyboard, from a connected
// caller or in an input file, and only then calls GetKey, ReadKey, GetLine or EditLine. It then
// compares the result with the door's session state, the local screen and the bytes the caller
// received. Keys meant for later are scheduled on a simulated clock, so long waits are measured in
// its time. Tables build a fresh door per case, because a forced exit or a raised line counter
// would spill into the next one.
struct Input : ::testing::Test {
    TestDoor t;
    Door& d = *t;
    Input() { ReadyForKeys(d); }
};

TEST_F(Input, GetKeyTakesTypeAheadFirstThenTheKeyboard) {
    d.session.typeAhead = "ab";
    TypeKeys(d, "c");
    EXPECT_EQ(GetKey(d), 'a');
    EXPECT_EQ(GetKey(d), 'b');
    EXPECT_EQ(GetKey(d), 'c');
}

TEST_F(Input, GetKeySpecialResults) {
    struct Case {
        const char* name;
        void (*setup)(Door&);
        uint8_t result;
    };
    // The combined cases fix the order of the checks: a forced exit comes before the keyboard,
    // while type-ahead and a waiting local key both come before an abort. 227 is also the byte a
    // forced exit leaves in an edited line, so a typed 227 must not come through as a key.
    const Case cases[] = {
        {"a local 227 is no key", [](Door& e) { TypeKeys(e, "\xE3"); }, NoKey},
        {"an extended key goes to the sysop keys", [](Door& e) { TypeExtended(e, scan::kPgUp); },
         NoKey},
        {"an abort ends the wait", [](Door& e) { e.session.lineCounter = 2000; }, AbortKey},
        {"an interrupted wait", [](Door& e) { InterruptInput(e); }, AbortKey},
        {"a forced exit", [](Door& e) { e.session.forcedExit = true; }, CarrierLostCode},
        {"a forced exit wins over a key",
         [](Door& e) {
             e.session.forcedExit = true;
             TypeKeys(e, "x");
         },
         CarrierLostCode},
        {"a local key wins over an abort",
         [](Door& e) {
             // 2500 would end the wait with AbortKey if no key were there, as 2000 does in the
             // case above; the waiting key is still delivered first.
             e.session.lineCounter = 2500;
             TypeKeys(e, "x");
         },
         'x'},
        {"type-ahead wins over an abort",
         [](Door& e) {
             e.session.lineCounter = 2500;
             e.session.typeAhead = "y";
         },
         'y'},
    };
    for (const Case& c : cases) {
        TestDoor fresh;
        Door& e = *fresh;
        ReadyForKeys(e);
        c.setup(e);
        EXPECT_EQ(GetKey(e), c.result) << c.name;
    }
}

// The sysop keys consume the extended key, so GetKey reports NoKey and the changed status view is
// the only trace of it.
TEST_F(Input, AnExtendedKeyDuringTheWaitSelectsTheStatusView) {
    TypeExtended(d, scan::kPgDn);
    EXPECT_EQ(GetKey(d), NoKey);
    EXPECT_EQ(d.status.statusMode, StatusMode::Contacts);
}

TEST_F(Input, GetKeyLeavesTheActivityAsItFoundIt) {
    d.session.activityCode = '3';
    TypeKeys(d, "x");
    EXPECT_EQ(GetKey(d), 'x');
    EXPECT_EQ(d.session.activityCode, '3');
}

// The flag tells where the last key came from. Type-ahead does not touch it, so a caller of GetKey
// sees the older value after such a key; a key from the local keyboard sets it to false.
TEST_F(Input, KeyFromCallerIsClearedByALocalKey) {
    d.input.keyFromCaller = true;
    d.session.typeAhead = "t";
    GetKey(d);
    EXPECT_TRUE(d.input.keyFromCaller);  // type-ahead leaves it as it was
    TypeKeys(d, "k");
    GetKey(d);
    EXPECT_FALSE(d.input.keyFromCaller);
}

TEST_F(Input, SetActivityRedrawsOnlyOnAChange) {
    // A redraw through SetActivity puts up the Caller view, so starting from Legend makes it
    // visible: Legend still standing means nothing was redrawn.
    DrawStatusLine(d, StatusMode::Legend);
    SetActivity(d, d.session.activityCode);
    EXPECT_EQ(d.status.statusMode, StatusMode::Legend);
    SetActivity(d, '7');
    EXPECT_EQ(d.session.activityCode, '7');
    EXPECT_EQ(d.status.statusMode, StatusMode::Caller);
}

// A door whose start-up set no sysop hooks still takes an extended key whole: the scan code
// behind the 0 is never left to be read as a typed key.
TEST(WithoutSysopHooks, AnExtendedKeyIsReadWholeAndDropped) {
    struct Case {
        const char* name;
        void (*take)(Door&);
    };
    const Case cases[] = {
        {"during output", [](Door& e) { SendText(e, ""); }},
        {"during a wait", [](Door& e) { EXPECT_EQ(GetKey(e), NoKey); }},
    };
    for (const Case& c : cases) {
        TestDoor fresh;
        Door& e = *fresh;
        // The hooks go before any key is queued. With them in place PgDn would select the Contacts
        // view, so the Legend check at the end shows that the key was dropped and not acted on.
        e.hooks = {};
        ReadyForKeys(e);
        DrawStatusLine(e, StatusMode::Legend);
        TypeExtended(e, scan::kPgDn);
        TypeKeys(e, "x");
        c.take(e);
        // Output also looks at the keyboard, and a scan code wrongly read as a character would
        // turn up here. The "x" must still be waiting behind the dropped key.
        EXPECT_EQ(e.session.typeAhead.View(), "") << c.name;
        EXPECT_EQ(GetKey(e), 'x') << c.name;
        EXPECT_EQ(e.status.statusMode, StatusMode::Legend) << c.name;
    }
}

TEST_F(Input, TheLineEditorRunsTheChatRequestHookBeforeTheFirstKey) {
    // No key is queued anywhere else, so the answer "c" can come only from the hook, and only if
    // it runs before the editor asks for its first key.
    d.hooks.chatRequests = [](Door& e, void*) { e.session.typeAhead += "c\r"; };
    Text255 line;
    GetLine(d, line, 10);
    EXPECT_EQ(line.View(), "c");
}

struct EditCase {
    const char* name;
    std::string keys;  // typed by the caller; each case ends with Enter
    int maxLength;
    bool echo;
    std::string line;    // the answer
    std::string screen;  // row 1 of the local screen, trailing blanks removed
    std::string sent;    // everything sent to the caller meanwhile
    bool allowAll = false;
};

// Back one column, a blank over the character, and back again: the character is gone and the
// cursor stands where it was.
const std::string kRubOut = "\x08 \x08";
// Rings, shows a caret and rubs it out, so the column after a refused key on a full line is the
// same as before.
const std::string kFullBell = "\x07^\x08 \x08";
// Three carets, three steps back, three blanks, three steps back: the cursor moves 3 - 3 + 3 - 3 =
// 0 columns and the cells end up blank.
const std::string kRefusedKey = "^^^\x08\x08\x08   \x08\x08\x08";

std::string Times(int n, const std::string& s) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Tabs go to the next multiple of four, cut off at the maximum: length 2 becomes 4, 4 becomes 8,
// and 9 with a maximum of 10 becomes 10, not 12. Some key strings are split into two literals
// because a hex escape takes in every hex digit that follows; "\x82" joined to "a" would be a
// single escape. In the last case the first ESC is a key of its own, since a second ESC follows
// it, and only the second one opens the arrow sequence.
const std::vector<EditCase>& EditCases() {
    static const std::vector<EditCase> cases = {
        {"plain answer", "ab\r", 10, true, "ab", "ab", "ab"},
        {"a third character on a two-character line is refused", "abc\r", 2, true, "ab", "ab",
         "ab" + kFullBell},
        {"backspace removes the last character", "ab\bc\r", 10, true, "ac", "ac",
         "ab" + kRubOut + "c"},
        {"delete works as backspace", "ab\x7f\r", 10, true, "a", "a", "ab" + kRubOut},
        {"backspace on an empty line does nothing", "\ba\r", 10, true, "a", "a", "a"},
        {"ESC erases the whole line", "abcde\x1bx\r", 10, true, "x", "x",
         "abcde" + Times(5, kRubOut) + "x"},
        {"tab at length 2 adds two blanks", "ab\tz\r", 10, true, "ab  z", "ab  z", "ab  z"},
        {"tab at length 4 adds four blanks", "abcd\tz\r", 10, true, "abcd    z", "abcd    z",
         "abcd    z"},
        {"tab stops at the maximum", "abcdefghi\t\r", 10, true, "abcdefghi ", "abcdefghi",
         "abcdefghi "},
        {"tab on a full line only rings", "ab\t\r", 2, true, "ab", "ab", "ab" + kFullBell},
        {"echo off shows dots", "pw\bx\r", 10, false, "px", "..", ".." + kRubOut + "."},
        {"a refused character 130 is silent",
         "\x82"
         "a\r",
         10, true, "a", "a", "a"},
        {"a character 200 is accepted", "\xC8\r", 10, true, "\xC8", "\xC8", "\xC8"},
        {"the board may let any character in", "\x82\r", 10, true, "\x82", "\x82", "\x82", true},
        {"control characters are refused",
         "\x01"
         "a\x1a\r",
         10, true, "a", "a", kRefusedKey + "a" + kRefusedKey},
        {"line feed and no-key do nothing",
         "a\n\xFF"
         "b\r",
         10, true, "ab", "ab", "ab"},
        // A caller's cursor and function keys are keys: none of their bytes is typed.
        {"an arrow then Enter leaves the answer empty", "\x1b[A\r", 2, true, "", "", ""},
        {"function, page and editing keys are ignored",
         "1\x1bOP\x1b[15~\x1b[5~\x1b[2~\x1b[H\x1b[1;5C\x1b[Z2\r", 10, true, "12", "12", "12"},
        {"Delete erases as backspace does", "34\x1b[3~\r", 2, true, "3", "3", "34" + kRubOut},
        {"Left erases as backspace does", "34\x1b[D\x1bOD\r", 10, true, "", "",
         "34" + kRubOut + kRubOut},
        {"Delete on an empty line does nothing", "\x1b[3~5\r", 2, true, "5", "5", "5"},
        {"ESC followed by a sequence erases, then the key is ignored", "ab\x1b\x1b[Ac\r", 10, true,
         "c", "c", "ab" + Times(2, kRubOut) + "c"},
    };
    return cases;
}

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it a
// case would be printed as raw bytes.
void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.name;
}

class LineEditor : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditor, Keys) {
    const EditCase& c = GetParam();
    TestDoor t;
    Door& d = *t;
    ReadyForKeys(d);
    t.ConnectCaller();
    // Must be set before EditLine runs: it decides whether a character such as 130 is accepted or
    // silently refused.
    d.board.allowAllCharacters = c.allowAll;
    t.CallerTypes(c.keys);
    Text255 line;
    EditLine(d, line, c.maxLength, c.echo);
    EXPECT_EQ(t.Received(), c.sent);
    EXPECT_EQ(line.Str(), c.line);
    std::string row = ScreenRow(d, 1);
    // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row
    // is erased and compares equal to the empty screen some cases expect.
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, c.screen);
    // The current line records what was shown, not what was typed: with echo off the answer "px"
    // stands there as two dots.
    EXPECT_EQ(d.session.currentLine.Str(), c.echo ? c.line : std::string(c.line.size(), '.'));
    EXPECT_EQ(t.UnreadKeys(), 0u) << "keys left over";
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, and each name
// must be unique. "plain answer" becomes "plain_answer", so two case names may not differ in
// punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, LineEditor, ::testing::ValuesIn(EditCases()), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    return n;
});

// A refused key leaves the screen as it was, on a terminal of the xterm family (the model, for
// which character 24 is an invisible control) as on the door's own CP437 screen: the prompt and
// the answer stay whole and the cursor stays after the answer.
TEST(RefusedKeys, LeaveTheSameScreenOnEveryTerminal) {
    const std::string prompt = "Do you need help?  (y/N) ";
    const struct {
        const char* name;
        const char* keys;
    } cases[] = {
        {"a control character", "y\x01"},
        {"a key past a full answer", "yx"},
        {"a tab on a full answer", "y\t"},
    };
    for (const auto& c : cases) {
        TestDoor t;
        Door& d = *t;
        ReadyForKeys(d);
        t.ConnectCaller();
        SendText(d, prompt);
        t.CallerTypes(std::string(c.keys) + "\r");
        Text255 line;
        // A maximum of 1 makes "y" a full answer, so the "x" and the tab are refused for lack of
        // room and character 1 for being a control character.
        GetLine(d, line, 1);
        EXPECT_EQ(line.View(), "y") << c.name;
        TerminalModel xterm;
        xterm.Feed(t.Received());
        std::string row = xterm.Row(1);
        row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(row, prompt + "y") << c.name;
        // Columns count from 1. The prompt fills 25 columns, the answer sits in 26 and the cursor
        // waits in 27, which is the prompt's size plus 2. Enter itself sends nothing, so the
        // position can still be checked after GetLine returns.
        EXPECT_EQ(xterm.CursorColumn(), static_cast<int>(prompt.size()) + 2) << c.name;
        std::string local = ScreenRow(d, 1);
        local.erase(local.find_last_not_of(' ') + 1);
        EXPECT_EQ(local, prompt + "y") << c.name;
    }
}

TEST_F(Input, EditLineShowsWhatTheLineHoldsAndKeepsThePrompt) {
    SendText(d, "Name: ");
    Text255 line = "Jo";
    TypeKeys(d, "e\r");
    // Unlike GetLine, EditLine keeps what the line already holds: it shows "Jo" after the prompt
    // and the typed "e" is added to it.
    EditLine(d, line, 20, true);
    EXPECT_EQ(line.View(), "Joe");
    EXPECT_EQ(ScreenRow(d, 1).substr(0, 10), "Name: Joe ");
    EXPECT_EQ(d.session.currentLine.View(), "Name: Joe");
    EXPECT_EQ(d.session.lineCounter, 1);
}

TEST_F(Input, GetLineStartsEmpty) {
    Text255 line = "old";
    TypeKeys(d, "new\r");
    GetLine(d, line, 10);
    EXPECT_EQ(line.View(), "new");
}

TEST_F(Input, ACharacterTypedInColumn80GetsALineEndFirst) {
    LocalGotoXY(d, 80, 1);
    TypeKeys(d, "xy\r");
    Text255 line;
    GetLine(d, line, 10);
    EXPECT_EQ(line.View(), "xy");
    EXPECT_EQ(ScreenRow(d, 2).substr(0, 3), "xy ");
}

TEST_F(Input, ALineCounterAbove3000RedrawsBeforeEditing) {
    SendText(d, "Q? ");
    d.session.lineCounter = 3001;
    // Only type-ahead is emptied by the redraw. The "y" waits on the keyboard and survives, so an
    // answer containing "lost" would mean the emptying came too late.
    d.session.typeAhead = "lost";
    TypeKeys(d, "y\r");
    Text255 line;
    GetLine(d, line, 10);
    EXPECT_EQ(line.View(), "y");
    // Redrawn on the same row after a carriage return; type-ahead was emptied.
    EXPECT_EQ(ScreenRow(d, 1).substr(0, 5), "Q? y ");
}

TEST_F(Input, ATabOnALineHandedInLongerThanItsMaximumRingsOnce) {
    // The room left is 3 - 6 = -3. The tab has to treat that as a full line, neither adding blanks
    // nor shortening the text that was handed in.
    Text255 line = "abcdef";
    TypeKeys(d, "\t\r");
    EditLine(d, line, 3, true);
    EXPECT_EQ(line.View(), "abcdef");
    EXPECT_EQ(d.platform.keyboard.count, 0);
}

TEST_F(Input, AForcedExitEndsTheLineWith227) {
    d.session.forcedExit = true;
    Text255 line = "partial";
    EditLine(d, line, 10, true);
    // The partial text is replaced, not extended, so whoever asked for the line can recognise the
    // forced exit by this single byte.
    EXPECT_EQ(line.View(), "\xE3");
}

}  // namespace

namespace {

// GetKey's waits on the simulated clock: keys typed after a number of seconds.
struct Waiting : ::testing::Test {
    TestDoor t;
    Door& d = *t;
    Waiting() {
        // The clock is set before ReadyForKeys, and to mid-morning, so that the waits measured
        // here do not run across midnight.
        SetSimulatedTime(d.platform, DateTime{1991, 4, 1, 10, 0, 0, 0});
        ReadyForKeys(d);
    }
    // Seconds since midnight start again at 0, so this difference holds only within one day; the
    // midnight test compares dates and times instead.
    int32_t Elapsed(int32_t since) { return SecondsSinceMidnight(d) - since; }
    // Bells are found in the session's current line, where the door records them as character 7.
    // Clear that line before a wait to count only the bells of that wait.
    static int Bells(const Text255& line) {
        int n = 0;
        for (size_t i = 0; i < line.Size(); ++i) n += line[i] == 7;
        return n;
    }
};

TEST_F(Waiting, AKeyTypedLaterEndsTheWait) {
    TypeKeysAfter(d, 42, "k");
    int32_t start = SecondsSinceMidnight(d);
    EXPECT_EQ(GetKey(d), 'k');
    EXPECT_EQ(Elapsed(start), 42);
}

TEST_F(Waiting, BellsInTheLastNinetySecondsBeforeTheKeyboardTimeOut) {
    // Ten minutes: bells at 535, 538, 542, 570, 595 and 598 seconds.
    struct Case {
        int keyAt;
        int bells;
    };
    // The keys fall just before and after the bells. A key at 541 has heard those at 535 and 538,
    // so 2; a key at 543 has also heard the one at 542, so 3.
    const Case cases[] = {{534, 0}, {536, 1}, {539, 2}, {541, 2}, {543, 3},
                          {569, 3}, {571, 4}, {596, 5}, {599, 6}};
    for (const Case& c : cases) {
        TestDoor fresh;
        Door& e = *fresh;
        ReadyForKeys(e);
        e.board.keyboardTimeout = 10;
        TypeKeysAfter(e, c.keyAt, "k");
        e.session.currentLine.Clear();
        EXPECT_EQ(GetKey(e), 'k') << c.keyAt;
        EXPECT_EQ(Bells(e.session.currentLine), c.bells) << "key at " << c.keyAt;
    }
}

TEST_F(Waiting, TheKeyboardTimeOutEndsTheSession) {
    // The limit is in minutes, so the wait ends after 10 * 60 = 600 seconds. The forced exit it
    // sets makes later GetKey calls return CarrierLostCode too.
    d.board.keyboardTimeout = 10;
    int32_t start = SecondsSinceMidnight(d);
    EXPECT_EQ(GetKey(d), CarrierLostCode);
    EXPECT_EQ(Elapsed(start), 600);
    EXPECT_TRUE(d.session.forcedExit);
    EXPECT_NE(ScreenText(d).find("Keyboard Time Expired!"), std::string::npos);
}

TEST_F(Waiting, WithoutATimeOutThereAreNoBells) {
    d.board.keyboardTimeout = 0;
    // 1000 seconds is well past the 600 at which the ten-minute limit above ends the session, and
    // past all of its bells.
    TypeKeysAfter(d, 1000, "k");
    d.session.currentLine.Clear();
    EXPECT_EQ(GetKey(d), 'k');
    EXPECT_EQ(Bells(d.session.currentLine), 0);
}

TEST_F(Waiting, TheKeyboardClockStartsAgainAtMidnight) {
    // The 30 seconds before midnight are not counted towards the limit, so a one-minute timeout
    // lasts 30 + 60 = 90 seconds here and ends at 00:01:00 on the next day.
    SetSimulatedTime(d.platform, DateTime{1991, 4, 1, 23, 59, 30, 0});
    ReadyForKeys(d);
    d.board.keyboardTimeout = 1;
    EXPECT_EQ(GetKey(d), CarrierLostCode);
    // Not 60 seconds after the start but 60 seconds after midnight.
    DateTime now = ClockNow(d.platform);
    EXPECT_EQ(now.day, 2);
    EXPECT_EQ(now.hour * 3600 + now.minute * 60 + now.second, 60);
}

TEST_F(Waiting, NoKeyboardTimeOutDuringChat) {
    d.board.keyboardTimeout = 1;
    d.session.chatActive = true;
    // Five minutes of waiting against a one-minute limit: without the chat flag the session would
    // end after 60 seconds.
    TypeKeysAfter(d, 300, "k");
    EXPECT_EQ(GetKey(d), 'k');
    EXPECT_FALSE(d.session.forcedExit);
}

TEST_F(Waiting, TheStatusLineIsRedrawnAtSetSeconds) {
    struct Case {
        int keyAt;
        StatusMode mode;  // afterwards
    };
    // A key after one second finds the Legend still up; by the third second the periodic redraw
    // has put the Caller view back.
    const Case cases[] = {{1, StatusMode::Legend}, {3, StatusMode::Caller}};
    for (const Case& c : cases) {
        TestDoor fresh;
        Door& e = *fresh;
        ReadyForKeys(e);
        DrawStatusLine(e, StatusMode::Legend);
        TypeKeysAfter(e, c.keyAt, "k");
        EXPECT_EQ(GetKey(e), 'k');
        EXPECT_EQ(e.status.statusMode, c.mode) << "key at " << c.keyAt;
    }
}

TEST_F(Waiting, AnExtendedKeyLaterIsHandledAndTheWaitEnds) {
    TypeExtendedAfter(d, 5, scan::kHome);
    EXPECT_EQ(GetKey(d), NoKey);
    EXPECT_EQ(d.status.statusMode, StatusMode::Legend);
}

TEST_F(Waiting, TheWaitSleepsInTheIdleStep) {
    TypeKeysAfter(d, 10, "k");
    uint64_t before = d.platform.clock.idleSteps;
    GetKey(d);
    // One idle step per pass in which the second stayed the same: about 20 a second.
    EXPECT_GE(d.platform.clock.idleSteps - before, 190u);
    // Ten seconds at 20 steps make 200. The lower bound allows for the ten passes in which the
    // second changes and no idle step is taken, the upper one for a single extra step.
    EXPECT_LE(d.platform.clock.idleSteps - before, 201u);
}

// The caller's bytes as keys on the door's own clock: a burst is one key, a sequence whose rest
// comes within the short wait is one key, and a lone ESC is the ESC key once the wait is over.
TEST_F(Waiting, CallerKeySequencesOnTheDoorsClock) {
    struct Burst {
        int hundredths;  // after the start
        const char* bytes;
    };
    struct Case {
        const char* name;
        std::vector<Burst> bursts;
        std::vector<uint8_t> keys;  // GetKey's results, in order
        int firstBy = 0;            // hundredths by which the first key is in (0: any time)
    };
    // Together the times bracket the short wait: a rest that comes 5 or 8 hundredths later still
    // joins its sequence, a lone ESC must be delivered within 20, and a rest after 30 is too late,
    // so its bytes arrive as ordinary characters. A "q" cannot continue a sequence, so ESC and "q"
    // are two keys.
    const Case cases[] = {
        {"a burst", {{0, "\x1b[A"}}, {NoKey}},
        {"split after ESC", {{0, "\x1b"}, {5, "[3~"}}, {NoKey}},
        {"split after the parameter", {{0, "\x1b[1"}, {8, "5~"}}, {NoKey}},
        {"a lone ESC", {{0, "\x1b"}, {100, "x"}}, {27, 'x'}, 20},
        {"ESC, then a sequence's rest too late", {{0, "\x1b"}, {30, "[A"}}, {27, '[', 'A'}},
        {"ESC then a letter at once", {{0, "\x1bq"}}, {27, 'q'}},
    };
    for (const Case& c : cases) {
        TestDoor fresh;
        Door& e = *fresh;
        SetSimulatedTime(e.platform, DateTime{1991, 4, 1, 10, 0, 0, 0});
        ReadyForKeys(e);
        fresh.ConnectCaller();
        const int64_t start = ClockStamp(ClockNow(e.platform));
        // All bursts are scheduled before the first GetKey, because the simulated clock moves on
        // inside the waits.
        for (const Burst& b : c.bursts) LineType(e.platform, start + b.hundredths, b.bytes);
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(GetKey(e), c.keys[i]) << c.name << ", key " << i;
            if (i == 0 && c.firstBy > 0) {
                // For the lone ESC this shows that the key came when the short wait ran out and
                // was not held back until the "x" at 100.
                EXPECT_LE(ClockStamp(ClockNow(e.platform)) - start, c.firstBy) << c.name;
            }
        }
        EXPECT_EQ(fresh.UnreadKeys(), 0u) << c.name;
        // A decoder still holding bytes would mix them into the next key, so each case must end
        // with it empty as well as with nothing unread.
        EXPECT_FALSE(KeyDecoderWaiting(e.input.decoder)) << c.name;
    }
}

// GetKey reports cursor keys as NoKey, whereas ReadKey keeps their identity. In the second
// sequence the parameter 5 stands for Ctrl, which must arrive as a modifier while the key's name
// stays plain "Left". The local keys come one and two seconds later, which fixes the order.
TEST_F(Waiting, ReadKeyGivesTheCallersKeysAndTheLocalKeyboardsAlike) {
    t.ConnectCaller();
    t.CallerTypes("\x1b[A\x1b[1;5D");
    TypeExtendedAfter(d, 1, scan::kF1);
    TypeExtendedAfter(d, 2, scan::kDelete);
    const std::string expected[] = {"Up", "Left", "F1", "Delete"};
    for (const std::string& name : expected) {
        Key k = ReadKey(d);
        EXPECT_EQ(KeyName(k), name);
        EXPECT_EQ(k.modifiers, name == "Left" ? keymod::kCtrl : 0) << name;
    }
}

// The caller's Up is a key for the prompt, never the sysop's five more minutes; the local Up
// still gives them. A local Left and Delete erase as the caller's do.
TEST_F(Waiting, OnlyTheLocalKeyboardReachesTheSysopsKeys) {
    t.ConnectCaller();
    auto minutes = [&] { return GetInt16(d.caller.pcbSysImage, pcbsys::kCreditMinutes); };
    const int16_t before = minutes();
    // The caller's Up is sent in both of its forms, and neither may change the line or the
    // minutes. The local Left then takes the "b" and Delete the "a", which leaves just the later
    // "c".
    t.CallerTypes("ab\x1b[A\x1bOA");
    TypeExtendedAfter(d, 1, scan::kLeft);
    TypeExtendedAfter(d, 2, scan::kDelete);
    TypeExtendedAfter(d, 3, scan::kUp);
    TypeKeysAfter(d, 4, "c\r");
    Text255 line;
    GetLine(d, line, 10);
    EXPECT_EQ(line.View(), "c");
    // Three Ups were pressed but only the local one counts; had the caller's two counted as well,
    // the gain would be 15.
    EXPECT_EQ(minutes(), before + 5);
}

// A Ctrl-K at a prompt shows "^K" once and redraws the prompt with the line, whoever types it:
// the sysop, a caller in BIOS mode (the byte reaches the line editor) or a caller in UART mode
// (the driver takes the abort before the line editor sees it).
TEST(LineEditorAbort, RedrawsThePromptAndTheLineOnce) {
    enum class From { Console, BiosCaller, UartCaller };
    for (From from : {From::Console, From::BiosCaller, From::UartCaller}) {
        SCOPED_TRACE(static_cast<int>(from));
        TestDoor t;
        Door& d = *t;
        SetSimulatedTime(d.platform, DateTime{1991, 4, 1, 10, 0, 0, 0});
        ReadyForKeys(d);
        if (from != From::Console) {
            // The mode is chosen before the caller connects, since it decides which layer meets
            // the Ctrl-K first.
            d.serial.biosMode = from == From::BiosCaller;
            t.ConnectCaller();
        }
        SendText(d, "Name: ");
        auto types = [&](int seconds, std::string_view keys) {
            if (from == From::Console)
                TypeKeysAfter(d, seconds, keys);
            else
                t.CallerTypesAfter(seconds, keys);
        };
        // The steps are a second apart so that "ab" is already on the screen when the Ctrl-K
        // arrives; the "c" then has to land on the redrawn line.
        types(1, "ab");
        types(2, "\x0b");
        types(3, "c\r");
        Text255 line;
        GetLine(d, line, 10);
        EXPECT_EQ(line.View(), "abc");
        EXPECT_EQ(ScreenRow(d, 1).substr(0, 11), "Name: ab^K ");
        EXPECT_EQ(ScreenRow(d, 2).substr(0, 10), "Name: abc ");
        const std::string shown = from == From::Console ? ScreenText(d) : t.Received();
        // The outer search starts just behind the first "^K", whose presence the check of row 1
        // has already shown, so npos means there is no second one.
        EXPECT_EQ(shown.find("^K", shown.find("^K") + 1), std::string::npos) << "^K twice";
        EXPECT_EQ(d.session.lineCounter, 1);
    }
}

TEST_F(Waiting, ARedrawWithEchoOffShowsDotsNotTheCharacters) {
    t.ConnectCaller();
    SendText(d, "Code: ");
    t.CallerTypesAfter(1, "pw");
    t.CallerTypesAfter(2, "\x0b");
    t.CallerTypesAfter(3, "x\r");
    // The line starts with a character the user did not type, and it must be hidden too: "s", "pw"
    // and "x" make the four dots after the redraw.
    Text255 line = "s";
    EditLine(d, line, 20, false);
    EXPECT_EQ(line.View(), "spwx");
    EXPECT_EQ(ScreenRow(d, 2).substr(0, 11), "Code: .... ");
    // This works because "Code: " contains none of these letters; a prompt with an s, p or w in it
    // would fail the check.
    EXPECT_EQ(t.Received().find_first_of("spw"), std::string::npos);
}

TEST_F(Waiting, TheDisconnectWarningInterruptsAndTheLineIsRedrawn) {
    // Four minutes left: the first pass warns, and editing goes on below the warning.
    std::memcpy(d.caller.pcbSysImage + pcbsys::kTimeAllowed, "\x04\x00", 2);
    SendText(d, "Move: ");
    TypeKeysAfter(d, 1, "5\r");
    Text255 line;
    GetLine(d, line, 2);
    EXPECT_EQ(line.View(), "5");
    std::string screen = ScreenText(d);
    EXPECT_NE(screen.find("Warning: Automatic disconnect in (4) minutes!"), std::string::npos);
    // The line break in front ties the match to the start of a screen row, so it finds the prompt
    // redrawn below the warning, with the answer behind it.
    EXPECT_NE(screen.find("\nMove: 5"), std::string::npos) << screen;
}

}  // namespace

namespace {

TEST(InputFile, ItsCharactersComeAfterTypeAheadAndItClosesAtItsEnd) {
    TestDoor t;
    Door& d = *t;
    ReadyForKeys(d);
    // The Ctrl-Z ends the file, so the "c" behind it must never come out as a key.
    t.WriteFile("keys.txt",
                "ab\x1a"
                "c");
    ASSERT_TRUE(StartInputFile(d, "keys.txt"));
    d.session.typeAhead = "t";
    d.input.keyFromCaller = true;
    TypeKeys(d, "k");
    EXPECT_EQ(GetKey(d), 't');
    EXPECT_TRUE(d.input.keyFromCaller);
    EXPECT_EQ(GetKey(d), 'a');
    // A key from the file counts as local, so it clears the flag that the type-ahead key before it
    // left alone.
    EXPECT_FALSE(d.input.keyFromCaller);
    EXPECT_EQ(GetKey(d), 'b');
    // This call meets the Ctrl-Z, closes the file and goes on to the keyboard within the same
    // call, so the end of the file does not show up as a key of its own.
    EXPECT_EQ(GetKey(d), 'k');
    EXPECT_FALSE(d.inputFile.active);
    EXPECT_EQ(d.inputFile.file.mode, TextMode::Closed);
}

}  // namespace

}  // namespace kelbra
