/*
 * Checks how the door asks a caller for input and how it takes the answers apart. A test queues
 * the typed keys, calls a prompt or word function, and then compares the text sent with the state
 * left in the session. Two session fields tie the functions together: lineCounter, which holds the
 * lines shown or a special value for stopped or non-stop output, and pendingInput, which carries
 * an answer from the prompts to the word and translation functions. Keys must be queued before a
 * prompt waits for them, and tests that look at the output call Listen before the call they check.
 */
#include "door/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "door/display.h"
#include "door/errors.h"
#include "door/lines.h"
#include "harness/text_fixture.h"
#include "support/bytes.h"

namespace kelbra {

namespace {

// The question without the flag choice. The yellow colour sent in front of it is left out, so the
// text can be counted on its own.
const std::string kMoreText = "More: " + kGreen + "(Enter) or (Y)es, (N)o, (NS)non-stop? ";

int Count(const std::string& s, const std::string& part) {
    int n = 0;
    // The search goes on one character after each hit, so it ends at the end of the text.
    for (std::size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
    return n;
}

// A door whose last output line filled the caller's page: the next MorePrompt pauses.
struct PagedDoor : TextDoor {
    // One line past a page of 23, and the same value that ForceMorePrompt sets. An answer that
    // goes on resets it to 1.
    PagedDoor() { door->session.lineCounter = 24; }
};

TEST(MorePrompt, AnswersAndTheirEffects) {
    struct Case {
        const char* typed;
        // Input already waiting before the prompt: going on leaves it alone, while a word typed
        // after N replaces it.
        const char* pendingBefore;
        bool stop;
        int16_t lineCounter;
        const char* pendingAfter;
        int prompts;
    };
    // A counter of 1 starts a new page, 1000 marks the output as stopped and -30000 keeps it
    // running without pauses. An unknown word such as Q stops the output and is left as the next
    // input. F is no valid answer while the flag choice is off, so it brings the prompt up again,
    // and the X typed after it is dropped.
    const Case cases[] = {
        {"\r", "", false, 1, "", 1},
        {"Y\r", "", false, 1, "", 1},
        {"YES\r", "NEXT", false, 1, "NEXT", 1},
        {"N\r", "", true, 1000, "", 1},
        {"N HELP\r", "OLD", true, 1000, "HELP", 1},
        {"NS\r", "", false, -30000, "", 1},
        {"ns\r", "", false, -30000, "", 1},
        {"Q\r", "", true, 1000, "Q", 1},
        {"F\r\r", "", false, 1, "", 2},
        {"F X\rN\r", "", true, 1000, "", 2},
    };
    for (const Case& c : cases) {
        PagedDoor t;
        t->session.pendingInput = c.pendingBefore;
        t.Type(c.typed);
        t.Listen();
        EXPECT_EQ(MorePrompt(*t), c.stop) << c.typed;
        std::string sent = t.Output();
        EXPECT_EQ(t->session.lineCounter, c.lineCounter) << c.typed;
        EXPECT_EQ(t->session.pendingInput.Str(), c.pendingAfter) << c.typed;
        EXPECT_EQ(Count(sent, kMoreText), c.prompts) << c.typed << ": " << sent;
        EXPECT_FALSE(t->session.forcedExit) << c.typed;
    }
}

TEST(MorePrompt, PausesOnlyWhenThePageIsFull) {
    struct Case {
        int pageLength;
        int16_t lineCounter;
        bool pagingOff;
        bool pauses;
    };
    // The counter has to exceed the page length: 24 pauses on a page of 23, and 23 does not. Page
    // lengths of 0 and 5 do not pause although 24 is greater, so the rule is more than a plain
    // comparison.
    const Case cases[] = {
        {23, 24, false, true}, {23, 23, false, false}, {5, 24, false, false},
        {0, 24, false, false}, {23, 24, true, false},  {23, -30000, false, false},
    };
    for (const Case& c : cases) {
        TextDoor t;
        t.SetPageLength(c.pageLength);
        t->session.lineCounter = c.lineCounter;
        t->session.pagingOff = c.pagingOff;
        t.Type("\r");
        t.Listen();
        EXPECT_FALSE(MorePrompt(*t));
        EXPECT_EQ(t.Output().find("More:") != std::string::npos, c.pauses)
            << c.pageLength << " " << c.lineCounter;
    }
}

// No keys are queued, so both calls must return without asking. The counter is put back to 1
// before the second call, so that its result can come from forcedExit alone.
TEST(MorePrompt, StoppedOutputStaysStopped) {
    TextDoor t;
    t->session.lineCounter = 1000;
    EXPECT_TRUE(MorePrompt(*t));
    t->session.lineCounter = 1;
    t->session.forcedExit = true;
    EXPECT_TRUE(MorePrompt(*t));
}

// A Ctrl-K the driver saw while the last line went out (its line end, say) stops the display
// here, before the next line is handed on; taken only at the next text, a whole line more
// followed the "^K".
TEST(MorePrompt, ACtrlKSeenDuringTheLastLineStopsTheNext) {
    TextDoor t;
    // Non-stop output does not pause for a full page, yet the Ctrl-K must still end it and leave
    // the counter in the stopped state.
    t->session.lineCounter = lines::kNonStop;
    t->serial.abortRequested = true;
    EXPECT_TRUE(MorePrompt(*t));
    EXPECT_TRUE(AbortPending(t->session.lineCounter));
}

TEST(MorePrompt, ShowsTimeLeftUnlessModeK) {
    for (uint8_t mode : {uint8_t('-'), uint8_t('K')}) {
        PagedDoor t;
        t->session.modeLetter = mode;
        t.Type("\r");
        t.Listen();
        MorePrompt(*t);
        std::string sent = t.Output();
        // Just the time display depends on the mode letter; the question itself is checked in both
        // modes.
        EXPECT_EQ(sent.find(" left") != std::string::npos, mode != 'K') << sent;
        EXPECT_NE(sent.find(kYellow + kMoreText), std::string::npos) << sent;
    }
}

TEST(MorePrompt, OffersFlagWhileTheFlagChoiceIsSet) {
    PagedDoor t;
    t->prompts.moreFlagChoice = true;
    t.Type("\r");
    t.Listen();
    MorePrompt(*t);
    EXPECT_NE(t.Output().find("(Enter) or (Y)es, (N)o, (F)lag, (NS)non-stop? "), std::string::npos);
}

TEST(MorePrompt, SendsTheColourInForceAgain) {
    PagedDoor t;
    // The prompt sends yellow and green of its own. The colour from before must therefore be the
    // last thing sent, and still be the remembered one, or the text after the prompt would appear
    // in the prompt's colour.
    t->session.lastColourSequence = kCyan;
    t.Type("\r");
    t.Listen();
    MorePrompt(*t);
    std::string sent = t.Output();
    EXPECT_EQ(sent.substr(sent.size() - kCyan.size()), kCyan);
    EXPECT_EQ(t->session.lastColourSequence.Str(), kCyan);
    EXPECT_FALSE(t->console.cursorPlaced);
}

// Each F is refused and costs one prompt, so twenty of them reach the limit and force the session
// to end instead of asking for ever. The input error count must read 3 again afterwards, as it did
// before the prompt.
TEST(MorePrompt, TwentyPromptsInARowEndTheSession) {
    PagedDoor t;
    t->session.inputErrorCount = 3;
    std::string keys;
    for (int i = 0; i < 20; ++i) keys += "F\r";
    t.Type(keys);
    EXPECT_TRUE(MorePrompt(*t));
    EXPECT_TRUE(t->session.forcedExit);
    EXPECT_EQ(t->session.inputErrorCount, 3);
}

TEST(MorePrompt, QuestionMarkShowsTheHelpAndAsksAgain) {
    PagedDoor t;
    t.WriteFile("ZELMORE", "Help for More\r\n");
    // The question mark uses up the first prompt and shows the help file; the Y answers the
    // second, hence the count of two.
    t.Type("?\rY\r");
    t.Listen();
    EXPECT_FALSE(MorePrompt(*t));
    std::string sent = t.Output();
    EXPECT_NE(sent.find("Help for More"), std::string::npos) << sent;
    EXPECT_EQ(Count(sent, kMoreText), 2) << sent;
}

TEST(ReadAnswer, NonStopSuffix) {
    struct Case {
        const char* typed;
        bool plain;  // AskPlain, else Ask
        const char* answer;
        int16_t lineCounter;
    };
    // A closing NS, after a blank or a semicolon, is cut from the answer by both functions, but
    // AskPlain alone also switches to non-stop. NS by itself is an ordinary answer, and so is a
    // text with another NS further forward. In those cases the counter goes from 1 to 2 through
    // the line end.
    const Case cases[] = {
        // AskPlain ends with a line end, which counts one line.
        {"R NS\r", true, "R", -30000},   {"r;ns\r", true, "R", -30000},
        {"R NS\r", false, "R", 1},       {"NS\r", true, "NS", 2},
        {"A NS B\r", true, "A NS B", 2}, {"A NS B NS\r", true, "A NS B NS", 2},
    };
    for (const Case& c : cases) {
        TextDoor t;
        t->session.lineCounter = 1;
        t.Type(c.typed);
        if (c.plain)
            AskPlain(*t, "Your move:", "");
        else
            Ask(*t, "Your move:", "");
        EXPECT_EQ(t->session.pendingInput.Str(), c.answer) << c.typed;
        EXPECT_EQ(t->session.lineCounter, c.lineCounter) << c.typed;
    }
}

TEST(Prompts, PromptShapes) {
    TextDoor t;
    // One Enter for each of the two prompts.
    t.Type("\r\r");
    t.Listen();
    PressEnter(*t);
    AskEnterNone(*t, "Topic:");
    std::string sent = t.Output();
    EXPECT_NE(sent.find(kYellow + "Press (Enter) to continue: " + kGreen), std::string::npos);
    EXPECT_NE(sent.find(kYellow + "Topic: " + kGreen + "(Enter)=none? "), std::string::npos);
}

TEST(Words, TakeWord) {
    struct Case {
        const char* text;
        const char* word;
        const char* rest;
    };
    // The word is cut from the text in place, together with one separator: a blank, comma or
    // semicolon. A second blank therefore stays, as in "A  B", which leaves " B". Blanks and tabs
    // before the word are skipped, and a control character behind it does not become part of it.
    const Case cases[] = {
        {"  ABC DEF ", "ABC", "DEF"}, {"A,B", "A", "B"},  {"A;B C", "A", "B C"}, {"", "", ""},
        {"\tX\x01", "X", ""},         {"ONE", "ONE", ""}, {"A  B", "A", " B"},
    };
    for (const Case& c : cases) {
        Text255 text = c.text;
        EXPECT_EQ(TakeWord(text).Str(), c.word) << c.text;
        EXPECT_EQ(text.Str(), c.rest) << c.text;
    }
}

TEST(Words, NextAndPushBack) {
    TextDoor t;
    DoorSession& s = t->session;
    s.pendingInput = "12 REST ";
    // A counter of 1000 or more means stopped output; taking the next word puts it back to 1, so
    // that output can start again.
    s.lineCounter = 1500;
    NextWord(*t);
    EXPECT_EQ(s.currentWord.Str(), "12");
    EXPECT_EQ(t->prompts.wordValue, 12);
    EXPECT_EQ(s.lineCounter, 1);
    // The word goes back in front with one blank between, and the trailing blank of the input is
    // gone. With no current word, as in the second call, trimming is all that happens.
    PushBackWord(*t);
    EXPECT_EQ(s.pendingInput.Str(), "12 REST");
    s.currentWord.Clear();
    s.pendingInput = "X  ";
    PushBackWord(*t);
    EXPECT_EQ(s.pendingInput.Str(), "X");
}

TEST(TranslateCommand, RulesBySecurityLevel) {
    struct Case {
        int security;
        const char* typed;
        const char* result;
    };
    // A rule applies from its level upwards, so level 10 gets DOWNLOAD and level 5 keeps D. The
    // whole first word must match, which leaves DD alone, and the words after it are carried over.
    // A replacement may hold several words. A semicolon starts a comment anywhere in a rule line,
    // so the line with ";C" defines nothing.
    const Case cases[] = {
        {5, "D", "D"},           {10, "D", "DOWNLOAD"}, {10, "D REST", "DOWNLOAD REST"},
        {10, "d", "DOWNLOAD"},   {0, "B", "BYE"},       {0, "C", "C"},
        {0, "E", "EIGHT WORDS"}, {0, "DD", "DD"},
    };
    for (const Case& c : cases) {
        TextDoor t;
        t.WriteFile("ZELXMORE",
                    "; translation rules\r\n"
                    "\r\n"
                    "10 D DOWNLOAD\r\n"
                    "   0,B,BYE   ; trailing comment\r\n"
                    "0 ;C CEE\r\n"
                    "0 E EIGHT WORDS\r\n");
        t.SetSecurity(c.security);
        t.Type(std::string(c.typed) + "\r");
        // The command goes through AskPlain because that is where it is put in capitals; the rule
        // for D could then match a typed "d".
        AskPlain(*t, "Command?", "");
        TranslateCommand(*t, "ZELXMORE");
        EXPECT_EQ(t->session.pendingInput.Str(), c.result) << c.security << " " << c.typed;
    }
}

TEST(TranslateCommand, PrefersTheLanguageVariant) {
    TextDoor t;
    t.WriteFile("ZELXMORE", "0 D DOWNLOAD\r\n");
    t.WriteFile("ZELXMOREFR", "0 D DECHARGER\r\n");
    // The language code is appended to the file name, and with both files present the variant wins
    // over the plain one.
    t.SetLanguage("FR");
    t->session.pendingInput = "D";
    TranslateCommand(*t, "ZELXMORE");
    EXPECT_EQ(t->session.pendingInput.Str(), "DECHARGER");
}

TEST(TranslateCommand, NotesTheTranslationInTheCapture) {
    TextDoor t;
    t.WriteFile("ZELXMORE", "0 D DOWNLOAD\r\n");
    t->session.pendingInput = "D NOW";
    // The capture needs its name before it is opened, and it is closed before the test reads the
    // file back.
    t->caller.captureFile = "CAPTURE.OUT";
    OpenDebugCapture(*t);
    TranslateCommand(*t, "ZELXMORE");
    CloseDebugCapture(*t);
    // The note gives the matched word on the left but the complete new input, with the untouched
    // NOW, on the right.
    EXPECT_NE(t.ReadFile("CAPTURE.OUT").find("[xlat: from=D to=DOWNLOAD NOW]"), std::string::npos);
    EXPECT_EQ(t->session.pendingInput.Str(), "DOWNLOAD NOW");
}

TEST(TranslateCommand, MissingFileTranslatesNothing) {
    TextDoor t;
    t->session.pendingInput = "D";
    TranslateCommand(*t, "ZELXMORE");
    EXPECT_EQ(t->session.pendingInput.Str(), "D");
}

// The file-security list of a board: NEWS for everybody, SECRET for level 100 and above.
void WriteList(TextDoor& t) {
    t.WriteFile("FSEC.LST", ",NEWS,0,\r\n,SECRET,100,\r\n");
    // TranslateCommand finds the list through this board field, so it has to be set before a DISP
    // rule is used.
    savestr(*t, t->helpers, t->board.fileSecurityList, "FSEC.LST");
}

TEST(TranslateCommand, DispRuleShowsAGrantedFile) {
    TextDoor t;
    WriteList(t);
    t.WriteFile("ZELXMORE", "0 X DISP-NEWS REST\r\n0 S DISP-SECRET\r\n");
    t.WriteFile("NEWS", "Today's news\r\n");
    // The file does exist, so the refusal comes from the level of 100 in the list and not from a
    // missing file.
    t.WriteFile("SECRET", "The sysop's secret\r\n");
    t->session.pendingInput = "X";
    t.Listen();
    TranslateCommand(*t, "ZELXMORE");
    t.Type("\r\r");  // for the pause after the refusal
    t->session.pendingInput = "S";
    TranslateCommand(*t, "ZELXMORE");
    std::string sent = t.Output();
    EXPECT_NE(sent.find("Today's news"), std::string::npos) << sent;
    // The search is for lower-case letters, as in the text of the file; the name SECRET in the
    // refusal message does not match it.
    EXPECT_EQ(sent.find("secret"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Rejected DISP request: SECRET"), std::string::npos) << sent;
}

TEST(TranslateCommand, DispRuleLeavesTheRestAsTheAnswer) {
    TextDoor t;
    WriteList(t);
    t.WriteFile("ZELXMORE", "0 X DISP-NEWS REST\r\n");
    t.WriteFile("NEWS", "Today's news\r\n");
    t->session.pendingInput = "X";
    TranslateCommand(*t, "ZELXMORE");
    // The words after the DISP part of the rule take the place of the typed command, so one rule
    // can show a file and then carry on with another command.
    EXPECT_EQ(t->session.pendingInput.Str(), "REST");
}

TEST(Prompts, ForceMorePromptAndPauseIfOutput) {
    TextDoor t;
    t->console.cursorPlaced = true;
    ForceMorePrompt(*t);
    EXPECT_EQ(t->session.lineCounter, 24);
    // The mark has to go along with the new count, since MorePrompt would otherwise work out the
    // count again from the cursor row and might not pause.
    EXPECT_FALSE(t->console.cursorPlaced);

    struct Case {
        int16_t lineCounter;
        bool expert;
        bool pagingOff;
        bool pauses;
    };
    // A counter of 1 means that nothing has been shown since the last prompt, and 1000 that the
    // caller stopped the output; between them, up to 999, there is something to read. Experts and
    // sessions with paging off are not held up.
    const Case cases[] = {
        {5, false, false, true},     {1, false, false, false}, {999, false, false, true},
        {1000, false, false, false}, {5, true, false, false},  {5, false, true, false},
    };
    for (const Case& c : cases) {
        TextDoor u;
        u->session.lineCounter = c.lineCounter;
        u->caller.userRecord[users::kExpert] = c.expert ? 'Y' : 'N';
        u->session.pagingOff = c.pagingOff;
        u.Type("\r");
        u.Listen();
        PauseIfOutput(*u);
        EXPECT_EQ(u.Output().find("Press (Enter)") != std::string::npos, c.pauses) << c.lineCounter;
    }
}

}  // namespace

namespace {

// After a screen placed with cursor sequences, the count follows the row the cursor reached.
TEST(MorePrompt, FollowsTheCursorRowAfterPlacedOutput) {
    struct Case {
        int row;
        int16_t lineCounter;
        bool placed;
        bool pauses;
    };
    const Case cases[] = {
        {22, 5, true, true},    // counted from row 22: past a page of 20
        {22, 5, false, false},  // nothing placed: the count stands
        {10, 21, true, false},  // row 10: the count drops below the page
        {1, 21, true, true},    // row 1 is no evidence
        {22, 150, true, true},  // a count of 100 or more is kept
    };
    for (const Case& c : cases) {
        TextDoor t;
        // The console has to be set up before the cursor is moved, and the move must come before
        // MorePrompt reads the row.
        ConsoleDefaults(*t);
        t.SetPageLength(20);
        LocalGotoXY(*t, 1, c.row);
        t->console.cursorPlaced = c.placed;
        t->session.lineCounter = c.lineCounter;
        t.Type("\r");
        t.Listen();
        MorePrompt(*t);
        EXPECT_EQ(t.Output().find("More:") != std::string::npos, c.pauses) << c.row;
        // The mark must be gone once a pause has been made; without a pause the test leaves its
        // state open.
        EXPECT_FALSE(t->console.cursorPlaced && c.pauses) << c.row;
    }
}

}  // namespace

}  // namespace kelbra
