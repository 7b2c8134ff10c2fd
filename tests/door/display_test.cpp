/*
 * Drives the display routines against a simulated caller and checks the bytes sent. Each case
 * builds a fresh TextDoor, writes its files, sets up the caller, queues the typed answers, calls
 * Listen and then runs the display, reading the result back through Output. The tests go from
 * choosing a file variant, through byte rules and paging, to help topics, memory limits and file
 * security. Most are tables of cases in which one string or flag carries the expectation, and the
 * label streamed after a check names the case that failed.
 */
#include "door/display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/prompts.h"
#include "harness/text_fixture.h"

namespace kelbra {

namespace {

// The text as it goes out to an ANSI caller, with the colour sequence in the middle. Searching for
// the whole string counts prompts only, while a plain "More:" is enough where just the position
// matters.
const std::string kMoreText = "More: " + kGreen + "(Enter) or (Y)es, (N)o, (NS)non-stop? ";

// Moves on by one character after a hit, not by the length of `part`, so overlapping matches count
// too: "aa" is found twice in "aaa".
int Count(const std::string& s, const std::string& part) {
    int n = 0;
    for (std::size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
    return n;
}

// Both ends are included, and `from` above `to` gives an empty string. Each line has its own
// number, so a test can tell how far a display got.
std::string Lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "Line " + std::to_string(i) + "\r\n";
    return s;
}

TEST(ResolveDisplayFile, ChoosesTheVariant) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool ansi;
        int security;
        const char* language;
        const char* name;
        const char* expected;
    };
    // The name gains "G" for graphics and then the language, so NEWS can become NEWSGFR. A
    // security variant puts the level, padded to three digits, over the first three characters:
    // level 20 turns NEWS into 020S, or 020SG with graphics. ABC would leave nothing but the
    // digits, and AB1DEF has a digit in third place, so neither gets one even though 005 and
    // 005DEF exist. In the last case four directories of 11 characters and NEWSXYZ make 51, so the
    // Z is lost. An empty result means that no file was found.
    const Case cases[] = {
        {"graphics first", {"ZELMORE", "ZELMOREG"}, true, 20, "", "ZELMORE", "ZELMOREG"},
        {"no graphics without ANSI", {"ZELMORE", "ZELMOREG"}, false, 20, "", "ZELMORE", "ZELMORE"},
        {"security before plain", {"255MOREG", "ZELMOREG"}, true, 255, "", "ZELMORE", "255MOREG"},
        {"security digits padded", {"020MORE", "ZELMORE"}, false, 20, "", "ZELMORE", "020MORE"},
        {"graphics and language",
         {"NEWSGFR", "NEWSG", "NEWSFR", "NEWS"},
         true,
         20,
         "FR",
         "NEWS",
         "NEWSGFR"},
        {"language without ANSI", {"NEWSGFR", "NEWSFR", "NEWS"}, false, 20, "FR", "NEWS", "NEWSFR"},
        {"secure graphics variant", {"020SG", "NEWSG"}, true, 20, "", "NEWS", "020SG"},
        {"digit as third character", {"005DEF", "AB1DEF"}, false, 5, "", "AB1DEF", "AB1DEF"},
        {"short name has no security variant", {"005"}, false, 5, "", "ABC", ""},
        {"extension takes the G and cuts it", {"NEWS.TXT"}, true, 20, "", "NEWS.TXT", "NEWS.TXT"},
        {"directory kept", {"SUB/020S", "SUB/NEWS"}, false, 20, "", "SUB\\NEWS", "SUB\\020S"},
        {"nothing there", {}, true, 20, "", "NEWS", ""},
        {"a name is cut at 50 characters",
         {"D234567890/D234567890/D234567890/D234567890/NEWSXY"},
         false,
         20,
         "",
         "D234567890\\D234567890\\D234567890\\D234567890\\NEWSXYZ",
         "D234567890\\D234567890\\D234567890\\D234567890\\NEWSXY"},
    };
    // A new door for each case keeps the files of one case from being found as variants in the
    // next.
    for (const Case& c : cases) {
        TextDoor t;
        for (const std::string& f : c.files) t.WriteFile(f, "x");
        t.SetAnsi(c.ansi);
        t.SetSecurity(c.security);
        t.SetLanguage(c.language);
        EXPECT_EQ(ResolveDisplayFile(*t, c.name).Str(), c.expected) << c.what;
    }
}

TEST(DisplayFile, ByteHandling) {
    struct Case {
        const char* what;
        std::string content;
        bool ansi;
        std::string expected;
    };
    // In "1F" the 1 is the blue background (44) and the F is bright white (1 after the reset). A
    // "$NOMACS$" line is not shown but its line end still goes out, and the same holds for the
    // hidden topic header after "$HELPFILE$". In the long line, 198 letters and "$RE" make 201
    // characters, past the limit of 200, so the macro is split between two pieces and stays text.
    // The Ctrl-Z literal is broken in two because "\x1aB" would be read as one longer hex escape.
    const Case cases[] = {
        {"lines", "A\r\nB\r\n", true, "A\r\nB\r\n"},
        {"last line without a line feed", "A\nB", true, "A\r\nB"},
        {"Ctrl-Z ends the file",
         "A\n\x1a"
         "B\n",
         true, "A\r\n"},
        {"colour code", "@X1FHi\n", true, "\x1b[0;1;44mHi\r\n"},
        {"colour code without ANSI", "@X1FHi\n", false, "Hi\r\n"},
        {"lower-case x is text", "@x1FHi\n", true, "@x1FHi\r\n"},
        {"macros", "$RED$Hi @USER@\n", true, kRed + "Hi JOHN DOE\r\n"},
        {"$NOMACS$ toggles macros", "$NOMACS$\n$RED$\n$NOMACS$\n$RED$\n", true,
         "\r\n$RED$\r\n\r\n" + kRed + "\r\n"},
        {"$NOMACS$ with more on the line is text", "$NOMACS$ \n", true, "$NOMACS$ \r\n"},
        {"long line goes in pieces", std::string(198, 'a') + "$RED$\n", true,
         std::string(198, 'a') + "$RED$\r\n"},
        {"$HELPFILE$ turns to help", "Intro\n$HELPFILE$\n:HIDDEN\nShown\n", true,
         "Intro\r\n\r\n\r\nShown\r\n"},
    };
    for (const Case& c : cases) {
        TextDoor t;
        t.SetAnsi(c.ansi);
        t.WriteFile("SCREEN", c.content);
        // A display that finds its file first sends the default colour, so every expected output
        // starts with it.
        std::string prefix = t.DefaultColour();
        t.Listen();
        DisplayFile(*t, "SCREEN");
        EXPECT_EQ(t.Output(), prefix + c.expected) << c.what;
    }
}

// Simple mode has its own rules: a leading ";" goes out as a space, and "$NOMACS$" is ordinary
// text that is shown and switches nothing.
TEST(DisplayFile, SimpleModeExpandsEveryLine) {
    TextDoor t;
    t.WriteFile("LOGOFF", ";Bye @FIRST@\n$NOMACS$\n");
    std::string prefix = t.DefaultColour();
    t.Listen();
    DisplayFileInMode(*t, "LOGOFF", DisplayMode::Simple);
    EXPECT_EQ(t.Output(), prefix + " Bye JOHN\r\n$NOMACS$\r\n");
}

// Not even the default colour is sent, whether the name matches no file or is empty.
TEST(DisplayFile, MissingFileShowsNothing) {
    TextDoor t;
    t.Listen();
    DisplayFile(*t, "NOSUCH");
    DisplayFile(*t, "");
    EXPECT_EQ(t.Output(), "");
}

TEST(DisplayFile, PagesAtTheCallersPageLength) {
    struct Case {
        const char* typed;
        int prompts;
        int lastLine;
    };
    const Case cases[] = {
        {"\r\r", 2, 50},  // a pause after lines 23 and 46
        {"N\r", 1, 23},
        {"NS\r", 1, 50},
    };
    for (const Case& c : cases) {
        TextDoor t;
        t.WriteFile("LONG", Lines(1, 50));
        t->session.lineCounter = 1;
        t.Type(c.typed);
        t.Listen();
        DisplayFile(*t, "LONG");
        std::string sent = t.Output();
        EXPECT_EQ(Count(sent, kMoreText), c.prompts) << c.typed;
        std::string last = "Line " + std::to_string(c.lastLine) + "\r\n";
        EXPECT_NE(sent.find(last), std::string::npos) << c.typed;
        // The "\r" after the number makes the match exact, so a longer number that starts with the
        // same digits is not taken for this line.
        EXPECT_EQ(sent.find("Line " + std::to_string(c.lastLine + 1) + "\r"), std::string::npos)
            << c.typed;
        // The first pause comes after the 23rd line.
        std::size_t more = sent.find("More:");
        EXPECT_LT(sent.find("Line 23\r\n"), more) << c.typed;
        EXPECT_GT(sent.find("Line 24\r\n"), more) << c.typed;
    }
}

// A display that begins with a clear screen (the erase and the home that follows it, as the
// winners bulletin does) still gives the caller a whole page: as many line ends as the page
// length before the first pause.
TEST(DisplayFile, AClearScreenAtTheTopKeepsTheWholePage) {
    for (int pageLength : {23, 10}) {
        TextDoor t;
        ConsoleDefaults(*t);  // the local screen follows, as the sysop sees the call
        PutField(t->caller.pcbSysImage + pcbsys::kDisplay, 2, "-1");
        t.SetPageLength(pageLength);
        t.WriteFile("LIST", "\x1b[40m\x1b[2J\x1b[H\x1b[0m\r\n" + Lines(1, 50));
        t->session.lineCounter = 1;  // as the line editor leaves it
        t.Type("N\r");
        t.Listen();
        DisplayFile(*t, "LIST");
        std::string sent = t.Output();
        std::size_t more = sent.find("More:");
        ASSERT_NE(more, std::string::npos) << pageLength;
        EXPECT_EQ(Count(sent.substr(0, more), "\n"), pageLength) << sent;
    }
}

// A caller whose paging is off (a page length of 5 or less) sees a display of any length: the
// line count never climbs into the values that mean output was stopped.
TEST(DisplayFile, PagingOffShowsAThousandLinesAndMore) {
    TextDoor t;
    t.SetPageLength(0);
    t.WriteFile("LONG", Lines(1, 1200));
    t->session.lineCounter = 1;
    t.Listen();
    DisplayFile(*t, "LONG");
    std::string sent = t.Output();
    EXPECT_EQ(Count(sent, kMoreText), 0);
    // Finding the last line shows that the display ran to its end, since a missing prompt alone
    // would also fit a display that had stopped early.
    EXPECT_NE(sent.find("Line 1200\r\n"), std::string::npos);
}

// Read in binary so that line ends and control bytes reach the test unchanged. A file that cannot
// be opened gives an empty string, which then fails the checks of the calling test.
std::string SampleFile(const std::string& name) {
    std::ifstream in(std::string(KELBRA_SOURCE_DIR) + "/sample/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "?" at the More: prompt of a long display opens the prompt's own help at its topics.
TEST(DisplayFile, QuestionMarkAtMoreOpensTheSampleHelp) {
    TextDoor t;
    t.WriteFile("ZELMORE", SampleFile("ZELMORE"));
    t.WriteFile("LONG", Lines(1, 30));
    t->session.lineCounter = 1;
    // "?" opens the help, "NS" picks a topic, the empty answer at the subtopic prompt leaves the
    // help, and "N" answers the More: prompt, which is asked a second time. That is why two
    // prompts are expected below.
    t.Type("?\rNS\r\rN\r");
    t.Listen();
    DisplayFile(*t, "LONG");
    std::string sent = t.Output();
    EXPECT_NE(sent.find("Topics: ENTER  YES  NO  NS  TYPE-AHEAD"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Topic: " + kGreen + "(Enter)=none? "), std::string::npos) << sent;
    EXPECT_NE(sent.find("NS shows the rest of the listing"), std::string::npos) << sent;
    EXPECT_NE(sent.find("[NS] Subtopic: "), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Line 24"), std::string::npos) << sent;  // N after the help
    EXPECT_EQ(Count(sent, kMoreText), 2) << sent;
}

// The sample help's own example of a topic typed with the question mark works as it says.
TEST(DisplayFile, TheSampleHelpsTypeAheadExample) {
    TextDoor t;
    std::string help = SampleFile("ZELMORE");
    std::size_t example = help.find("(? ");
    ASSERT_NE(example, std::string::npos);
    // Takes the text between the brackets: "(? NS)" would give "? NS", and dropping its first two
    // characters below leaves the topic "NS".
    std::string typed = help.substr(example + 1, help.find(')', example) - example - 1);
    t.WriteFile("ZELMORE", help);
    // Stands for a full page: the paging tests start this counter at 1 and get their pause after
    // 23 lines.
    t->session.lineCounter = 24;
    t.Type(typed + "\r\rY\r");
    t.Listen();
    // False is the result when the caller answers "Y" and the listing goes on.
    EXPECT_FALSE(MorePrompt(*t));
    std::string sent = t.Output();
    std::string topic = typed.substr(2);
    EXPECT_NE(sent.find("[" + topic + "] Subtopic: "), std::string::npos) << typed << sent;
    EXPECT_EQ(sent.find("Topics:"), std::string::npos) << typed << sent;
}

// A line starting with ":" heads a topic. "~" ends a text with a topic or subtopic prompt, while
// "~~" asks for Enter and then starts again from the introduction. SCORES therefore needs one more
// answer than GAME RULES before the display ends.
const char* kHelp =
    "Intro\n"
    "~\n"
    ":GAME RULES\n"
    "Rules text\n"
    "~\n"
    ":GAME RULES DICE\n"
    "Dice text\n"
    "~\n"
    ":SCORES\n"
    "Score text\n"
    "~~\n";

TEST(DisplayHelpFile, TopicDialogues) {
    struct Case {
        const char* what;
        const char* pending;
        const char* typed;
        std::vector<std::string> shown;  // in this order
        std::vector<std::string> absent;
    };
    // A topic may be shortened, as "GA" for GAME RULES, and is found in either case. At a subtopic
    // prompt the answer is looked up under the current topic, so "DICE" leads to GAME RULES DICE.
    // An empty answer there or at "Topic:" ends the display.
    const Case cases[] = {
        {"introduction, then no topic", "", "\r", {"Intro\r\n", "Topic: "}, {"Rules text"}},
        {"topic and subtopic",
         "",
         "GA\rDICE\r\r",
         {"Intro", "Rules text", "[GAME RULES] Subtopic: ", "Dice text",
          "[GAME RULES DICE] Subtopic: "},
         {"Score text"}},
        {"lower-case topic",
         "",
         "scores\r\r\r",
         {"Score text", "Press (Enter) to continue:", "Intro", "Topic: "},
         {"Rules text"}},
        {"unknown topic",
         "",
         "XYZ\r\r",
         {"Intro", "Sorry, help topic not available.", "Intro", "Topic: "},
         {"Rules text"}},
        {"topic typed ahead",
         "SCORES",
         "\r\r",
         {"Score text", "Press (Enter)", "Intro"},
         {"Rules text"}},
    };
    for (const Case& c : cases) {
        TextDoor t;
        t.WriteFile("HELP", kHelp);
        t->session.pendingInput = c.pending;
        t.Type(c.typed);
        t.Listen();
        DisplayHelpFile(*t, "HELP");
        std::string sent = t.Output();
        // Each search starts behind the previous match, so a text listed twice, such as "Intro"
        // around the unknown topic, has to be sent twice.
        std::size_t at = 0;
        for (const std::string& s : c.shown) {
            std::size_t p = sent.find(s, at);
            ASSERT_NE(p, std::string::npos) << c.what << ": " << s << " in " << sent;
            at = p + s.size();
        }
        for (const std::string& s : c.absent)
            EXPECT_EQ(sent.find(s), std::string::npos) << c.what << ": " << s;
        EXPECT_EQ(sent.find(":GAME"), std::string::npos) << c.what;  // headers are never shown
        // The dialogue must use up exactly the keys given. A prompt that was skipped would leave
        // an Enter behind.
        EXPECT_EQ(t.UnreadKeys(), 0u) << c.what;
    }
}

// The last line of a file often has no line end; a closing "~" or "~~" there works as anywhere.
TEST(DisplayHelpFile, ALastTildeLineWithoutALineEnd) {
    TextDoor t;
    t.WriteFile("HELP", "Intro\n:RULES\nRules text\n~");
    t.Type("RULES\r\r");
    t.Listen();
    DisplayHelpFile(*t, "HELP");
    std::string sent = t.Output();
    EXPECT_NE(sent.find("[RULES] Subtopic: "), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Sorry"), std::string::npos) << sent;
}

// A caller lost at a topic prompt ends the display, also in a file that has no line end at all.
TEST(DisplayHelpFile, AForcedExitAtATopicPromptEndsTheDisplay) {
    for (const char* content : {"~", "~~", "Intro\n~"}) {
        TextDoor t;
        t.WriteFile("HELP", content);
        t->board.keyboardTimeout = 1;  // nobody answers: the keyboard time-out ends the session
        t.Listen();
        DisplayHelpFile(*t, "HELP");
        t.Output();
        // Getting here is half of the test: after "~~" the help goes back to its beginning, so a
        // display that ignored the forced exit would keep asking.
        EXPECT_TRUE(t->session.forcedExit) << content;
    }
}

TEST(DisplayHelpFile, QuestionMarkWithATopicOpensIt) {
    TextDoor t;
    t.WriteFile("ZELMORE", kHelp);
    t->session.lineCounter = 24;
    // The keys after the topic are Enter for the pause at "~~", Enter at the "Topic:" prompt of
    // the introduction, and "Y" for the More: prompt that returns after the help.
    t.Type("? SCORES\r\r\rY\r");
    t.Listen();
    EXPECT_FALSE(MorePrompt(*t));
    std::string sent = t.Output();
    EXPECT_NE(sent.find("Score text"), std::string::npos) << sent;
    // The introduction appears only once the topic has been read, when the help starts over.
    EXPECT_LT(sent.find("Score text"), sent.find("Intro")) << sent;
}

TEST(DisplayFile, TooLittleMemoryForTheBuffer) {
    TextDoor t;
    t.WriteFile("SCREEN", "Hello\n");
    uint8_t* blocks[64] = {};
    int n = 0;
    // Takes the largest free block until none is left. A request has a 16-bit size, so it is held
    // to 65520 bytes; without the limit 65536 would become 0 in the cast.
    for (uint32_t free = dos_maxavail(*t); free > 0 && n < 64; free = dos_maxavail(*t))
        dos_getmem(*t, blocks[n++], static_cast<uint16_t>(free > 65520 ? 65520 : free));
    t.Listen();
    DisplayFile(*t, "SCREEN");
    std::string sent = t.Output();
    // The failure is reported to the caller in place of the file, and the display returns
    // normally.
    EXPECT_NE(sent.find(kWhite + "Can't allocate DISPLAY_FILE buffer!"), std::string::npos);
    EXPECT_EQ(sent.find("Hello"), std::string::npos);
    for (int i = 0; i < n; ++i) dos_freemem(*t, blocks[i]);
}

// The display reads its file in blocks of a quarter of the free DOS memory, at most 4096 bytes:
// what is shown does not depend on where the blocks end.
TEST(DisplayFile, TheSameAtAnyBlockSize) {
    struct Case {
        const char* what;
        std::string content;
        const char* typed;  // a help display when not null
        std::string expected;
        std::vector<std::string> shown;  // for the help display, in this order
    };
    // The 600 lines come to 72 + 810 + 5010 = 5892 bytes, so the Ctrl-Z behind them lies in the
    // second block even at the largest buffer size.
    const std::string longFile = Lines(1, 600);  // past the first 4096-byte block
    const Case cases[] = {
        // With a 16-byte buffer "@" ends the first block and "X1F" opens the second.
        {"colour code across blocks",
         "0123456789abc\r\n@X1FHi\r\n",
         nullptr,
         "0123456789abc\r\n\x1b[0;1;44mHi\r\n",
         {}},
        {"CR and LF in two blocks",
         "0123456789abcd\r\nNext",
         nullptr,
         "0123456789abcd\r\nNext",
         {}},
        {"Ctrl-Z past the first blocks",
         longFile + "\x1a"
                    "After\r\n",
         nullptr,
         longFile,
         {}},
        {"help topics rewind to the top",
         "Intro line\n~\n:GAME RULES\nRules text\n~\n",
         "GA\r\r",
         "",
         {"Intro line", "Topic: ", "Rules text", "[GAME RULES] Subtopic: "}},
    };
    // Free memory to leave (0: all of it) and the buffer that follows from it.
    for (uint32_t left : {0u, 64u, 160u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(left) + " bytes left");
            TextDoor t;
            // With paging off the 600 lines need no answers, and the typed keys are left for the
            // topic prompts.
            t.SetPageLength(0);
            t.WriteFile("SCREEN", c.content);
            std::string prefix = t.DefaultColour();
            uint8_t* blocks[64] = {};
            int n = 0;
            // Takes memory until just `left` bytes remain, in several steps when more than 65520
            // have to go. For 0 the loop does not run and the display has all the memory to draw
            // on.
            for (uint32_t free = dos_maxavail(*t); left > 0 && free > left && n < 64;
                 free = dos_maxavail(*t)) {
                uint32_t take = free - left;
                dos_getmem(*t, blocks[n++], static_cast<uint16_t>(take > 65520 ? 65520 : take));
            }
            if (left > 0) {
                // The block size follows from this figure, 16 bytes for 64 and 40 for 160, so the
                // case tests the intended boundaries only when the remainder is exact.
                ASSERT_EQ(dos_maxavail(*t), left);
            }
            if (c.typed) t.Type(c.typed);
            t.Listen();
            if (c.typed)
                DisplayHelpFile(*t, "SCREEN");
            else
                DisplayFile(*t, "SCREEN");
            std::string sent = t.Output();
            // A help display mixes prompts with its text and is checked for its parts in order; a
            // plain file must match byte for byte.
            if (c.typed) {
                std::size_t at = 0;
                for (const std::string& part : c.shown) {
                    std::size_t p = sent.find(part, at);
                    ASSERT_NE(p, std::string::npos) << part << " in " << sent;
                    at = p + part.size();
                }
                // "Sorry" would mean that the search for the topic, which starts over at the top
                // of the file, had missed it.
                EXPECT_EQ(sent.find("Sorry"), std::string::npos) << sent;
            } else {
                EXPECT_EQ(sent, prefix + c.expected);
            }
            for (int i = 0; i < n; ++i) dos_freemem(*t, blocks[i]);
        }
    }
}

TEST(DisplayFile, BufferIsGivenBack) {
    TextDoor t;
    t.WriteFile("SCREEN", "Hello\n");
    uint32_t before = dos_maxavail(*t);
    DisplayFile(*t, "SCREEN");
    // A buffer still held after the display would make the largest free block smaller.
    EXPECT_EQ(dos_maxavail(*t), before);
}

// A "DISP-" request shows its file only when the file-security list grants it, and also the
// variant that would stand in for it.
TEST(DisplayRequestedFile, FileSecurityDecides) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        int security;
        bool shown;
    };
    // NEWS needs level 10 and NEWSG level 50. A caller at level 20 is therefore granted NEWS
    // alone, but is refused once NEWSG exists, because that is the file which would be shown. A
    // missing file gets the same rejection as a forbidden one.
    const Case cases[] = {
        {"granted", {"NEWS"}, 20, true},
        {"level too low", {"NEWS"}, 5, false},
        {"graphics variant refused", {"NEWS", "NEWSG"}, 20, false},
        {"missing file", {}, 20, false},
    };
    for (const Case& c : cases) {
        TextDoor t;
        t.WriteFile("FSEC.LST", ",NEWS,10,\r\n,NEWSG,50,\r\n");
        savestr(*t, t->helpers, t->board.fileSecurityList, "FSEC.LST");
        // Each file holds its own name, so a failure message tells which variant was sent.
        for (const std::string& f : c.files) t.WriteFile(f, "Contents of " + f + "\r\n");
        t.SetSecurity(c.security);
        t.Type("\r\r");
        t.Listen();
        DisplayRequestedFile(*t, "NEWS");
        std::string sent = t.Output();
        EXPECT_EQ(sent.find("Contents of") != std::string::npos, c.shown) << c.what << sent;
        // The rejection names the file as requested, not the variant, and appears exactly when no
        // contents do, so one flag decides both checks.
        EXPECT_EQ(sent.find(kWhite + "Rejected DISP request: NEWS") != std::string::npos, !c.shown)
            << c.what << sent;
    }
}

}  // namespace

}  // namespace kelbra
