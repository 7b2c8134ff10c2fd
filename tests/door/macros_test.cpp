#include "door/macros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "harness/text_fixture.h"
#include "support/bytes.h"

namespace kelbra {

namespace {

std::string Expand(TextDoor& t, std::string_view line) {
    Text255 text = line;
    ExpandMacros(*t, text);
    return text.Str();
}

// An MBF double holding 2^power bytes times (1 + fraction/128).
void PutMbf(uint8_t* p, int power, uint8_t fraction = 0) {
    for (int i = 0; i < 8; ++i) p[i] = 0;
    p[6] = fraction;
    p[7] = static_cast<uint8_t>(power + 129);
}

struct MacroCase {
    const char* what;
    std::string line;
    std::function<void(Door&)> setup;
    std::string expected;
};

void None(Door&) {}

std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ExpandMacros, ReplacesTheVocabulary) {
    const MacroCase cases[] = {
        {"colours with ANSI", "$RED$Hello$WHITE$", None, kRed + "Hello" + kWhite},
        {"colours without ANSI", "$RED$Hello$WHITE$",
         [](Door& d) { d.session.ansiGraphics = false; }, "Hello"},
        {"names are case-sensitive", "$red$", None, "$red$"},
        {"caller and time", "@USER@ has @TIMELEFT@ minutes",
         [](Door& d) { PutLE16(d.caller.pcbSysImage + pcbsys::kMinutesLeft, 45); },
         "JOHN DOE has 45 minutes"},
        {"twelve of one name need a restart", Repeat("$RED$", 12), None, Repeat(kRed, 12)},
        {"$DISP- stays for the translation", "$DISP-FILE", None, "$DISP-FILE"},
        {"invalid colour code loses four characters", "@XMAS", None, "S"},
        {"colour code", "@X1FHi", None, "\x1b[0;1;44mHi"},
        {"colour code lower-case digit", "@X1fHi", None, "Hi"},
        {"colour code cut short", "Hi@X1", None, "Hi"},
        {"colour code without ANSI", "@X4EHi", [](Door& d) { d.session.ansiGraphics = false; },
         "Hi"},
        {"every occurrence of a code", "@X4Ea@X4Eb", None, "\x1b[0;1;33;41ma\x1b[0;1;33;41mb"},
        {"unsigned word grouped", "$5W$", [](Door& d) { d.session.params.number5 = 65535; },
         "65,535"},
        {"second word", "[$6W$]", [](Door& d) { d.session.params.number6 = 1000; }, "[1,000]"},
        {"signed long", "$7L$", [](Door& d) { d.session.params.number7 = -5; }, "-5"},
        {"long grouped", "$7L$", [](Door& d) { d.session.params.number7 = 1234567; }, "1,234,567"},
        {"real shows 0", "$8S$", None, "0"},
        {"unlimited byte limit", "@BYTELIMIT@ @BYTESLEFT@", None, "Unlimited Unlimited"},
        {"byte limit in k", "@BYTELIMIT@",
         [](Door& d) { PutLE16(d.caller.pcbSysImage + pcbsys::kDownloadLimit, 2048); }, "2,048k"},
        {"kilobytes left", "@BYTESLEFT@",
         [](Door& d) {
             PutLE16(d.caller.pcbSysImage + pcbsys::kDownloadLimit, 100);
             PutLE16(d.caller.userRecord + users::kExtraDownloadK, 2000);
             PutMbf(d.caller.userRecord + users::kBytesToday, 15, 0x48);  // 51200 bytes
         },
         "2,050k"},
        {"kilobytes left never below 0", "@BYTESLEFT@",
         [](Door& d) {
             PutLE16(d.caller.pcbSysImage + pcbsys::kDownloadLimit, 10);
             PutMbf(d.caller.userRecord + users::kBytesToday, 20);
         },
         "0k"},
        {"downloaded bytes in k", "@DLBYTES@",
         [](Door& d) { PutMbf(d.caller.userRecord + users::kTotalDownBytes, 20); }, "1,024k"},
        {"stored date", "@EXPDATE@",
         [](Door& d) { PutField(d.caller.userRecord + users::kExpiryDate, 6, "911231"); },
         "12-31-91"},
        {"USERS texts lose trailing blanks", "<@CITY@>",
         [](Door& d) { PutField(d.caller.userRecord + users::kCity, 24, "SPRINGFIELD"); },
         "<SPRINGFIELD>"},
        {"connect speed of a remote caller", "$C$/$B$/@BPS@",
         [](Door& d) {
             PutField(d.caller.pcbSysImage + pcbsys::kConnectSpeed, 5, "2400");
             PutField(d.caller.pcbSysImage + pcbsys::kDteSpeed, 5, "9600");
         },
         "2400/9600/2400"},
        {"speeds of a local session", "$C$/$B$", [](Door& d) { d.session.localMode = true; },
         "Local/19200"},
        {"door name file", "$@$", [](Door& d) { d.session.pcbDirectory = "C:\\PCB"; },
         "@C:\\PCB\\$DOOR.NAM"},
        {"fixed texts", "@NUMCALLS@ $LASTMSGNO$ $MSGCOUNT$ $YES$ $NO$ [@INCONF@]", None,
         "-1 0 0 YES NO []"},
        {"clock", "@SYSDATE@ @SYSTIME@", None, "04-01-91 00:00"},
        {"security and conference", "@SECURITY@ $CONFNUM$", None, "20 0"},
        {"member of the main board", "$IFMEMBER-0$", None, "YES"},
        {"member without a number", "[$IFMEMBER-$]", None, "[YES]"},
        {"beyond the highest conference", "$IFMEMBER-3$x", None, "NO x"},
        {"a parameter is not expanded again", "$2$",
         [](Door& d) { d.session.params.text2 = "$RED$@USER@"; }, "$RED$@USER@"},
        {"a replacement holding its name expands ten times", "$2$",
         [](Door& d) { d.session.params.text2 = "$2$$2$"; }, Repeat("$2$", 11)},
        {"capture open and a language: braces stay", "{$RED$x}",
         [](Door& d) {
             d.trace.debugCaptureOpen = true;
             PutField(d.caller.pcbSysImage + pcbsys::kLanguage, 4, "FR");
         },
         "{$RED$x}"},
        {"capture open, no language: braces expand", "{$RED$x}",
         [](Door& d) { d.trace.debugCaptureOpen = true; }, "{" + kRed + "x}"},
    };
    for (const MacroCase& c : cases) {
        TextDoor t;
        c.setup(*t);
        EXPECT_EQ(Expand(t, c.line), c.expected) << c.what;
        t->trace.debugCaptureOpen = false;
    }
}

// The names are tried in the table's order: from "$5W$" on, restarting after each hit, then
// "$DISP-", "$2$", "$3$" and "$4$" once. A name is therefore found only while the names before
// it have not taken its characters, and a replacement is expanded only by the names tried later.
TEST(ExpandMacros, SearchOrder) {
    const MacroCase cases[] = {
        {"$N$ is tried before the colours", "$GREEN$N$DEFAULT$",
         [](Door& d) { d.serial.portNumber = 2; }, "$GREEN2DEFAULT$"},
        {"a hit restarts: an earlier name in a later replacement", "@USER@",
         [](Door& d) { d.caller.fullName = "$FIRST$"; }, "JOHN"},
        {"a later name in an earlier replacement", "$NAME$",
         [](Door& d) {
             d.caller.fullName = "@CITY@";
             PutField(d.caller.userRecord + users::kCity, 24, "SPRINGFIELD");
         },
         "SPRINGFIELD"},
        {"the last four come after all the others", "$NAME$",
         [](Door& d) {
             d.caller.fullName = "$2$";
             d.session.params.text2 = "two";
         },
         "two"},
        {"the last four in their order: $3$ after $2$", "$2$",
         [](Door& d) {
             d.session.params.text2 = "$3$";
             d.session.params.text3 = "three";
         },
         "three"},
        {"the last four in their order: $2$ not after $3$", "$3$",
         [](Door& d) {
             d.session.params.text3 = "$2$";
             d.session.params.text2 = "two";
         },
         "$2$"},
        // A replacement that meets the text around it can make a name the later tries find.
        {"an \"@X\" made with the text before", "@$MAIL$",
         [](Door& d) { d.caller.mailFile = "X1F Q"; }, "\x1b[0;1;44m Q"},
        {"a \"$IFMEMBER-\" made with the text before", "$IFMEMBER$SCRATCH$",
         [](Door& d) { d.caller.scratchFile = "-0 Q"; }, "YESQ"},
        {"a name made with the text on both sides", "$R@FIRST@D$",
         [](Door& d) { d.caller.firstName = "E"; }, kRed},
        {"a name made with the name after", "$@USER@$",
         [](Door& d) {
             d.caller.fullName = "N";
             d.serial.portNumber = 2;
         },
         "2"},
        {"an empty colour joins its neighbours", "$RE$GREEN$D$Hi",
         [](Door& d) { d.session.ansiGraphics = false; }, "Hi"},
    };
    for (const MacroCase& c : cases) {
        TextDoor t;
        c.setup(*t);
        EXPECT_EQ(Expand(t, c.line), c.expected) << c.what;
    }
}

TEST(ExpandMacros, CutsTheLineAt255) {
    TextDoor t;
    t->caller.fullName = "JOHN JACOB JINGLEHEIMER SCHMID";
    std::string line = std::string(240, 'a') + "$NAME$";
    EXPECT_EQ(Expand(t, line), std::string(240, 'a') + "JOHN JACOB JING");
}

// A name whose replacement holds it twice grows the line at every try; the restarts and the
// ten replacements per try bound the work, and the line is cut at 255.
TEST(ExpandMacros, SelfReproducingNameEndsCut) {
    TextDoor t;
    t->caller.firstName = "$FIRST$$FIRST$";
    std::string expected;
    while (expected.size() + 7 <= 255) expected += "$FIRST$";
    expected += std::string("$FIRST$").substr(0, 255 - expected.size());
    EXPECT_EQ(Expand(t, "$FIRST$"), expected);
}

TEST(ExpandMacros, ActionsRunDuringTheExpansion) {
    struct ActionCase {
        const char* what;
        std::string line;
        std::string expected;
        int16_t lineCounter;
        std::string sent;
        bool ansi = true;
    };
    const ActionCase cases[] = {
        // The home comes after the form feed, which an xterm-family terminal takes as a line
        // feed; a terminal without ANSI clears on the form feed and would show the home.
        {"clear screen", "Now @CLS@", "Now \x1b[2J\x0c\x1b[H", 1, ""},
        {"clear screen without ANSI", "Now @CLS@", "Now \x1b[2J\x0c", 1, "", false},
        {"clear to the end of the line", "a$CLREOL$b", "a\x1b[Kb", 7, ""},
        {"non-stop", "x$NONSTOP$y", "xy", -30000, ""},
        {"More pause due", "@MORE@z", "z", 24, ""},
        {"bell before the text", "Hello @BEEP@", "Hello ", 7, "\x07"},
    };
    for (const ActionCase& c : cases) {
        TextDoor t;
        t->session.ansiGraphics = c.ansi;
        t->session.lineCounter = 7;
        t->console.cursorPlaced = true;
        t.Listen();
        EXPECT_EQ(Expand(t, c.line), c.expected) << c.what;
        EXPECT_EQ(t->session.lineCounter, c.lineCounter) << c.what;
        EXPECT_EQ(t.Output(), c.sent) << c.what;
    }
}

// "@WAIT@" runs the Press (Enter) prompt, itself expanded, in the middle of the outer line.
TEST(ExpandMacros, WaitShowsItsPromptFirst) {
    TextDoor t;
    t.Type("\r");
    t.Listen();
    EXPECT_EQ(Expand(t, "Please wait @WAIT@ then continue"), "Please wait  then continue");
    std::string sent = t.Output();
    EXPECT_NE(sent.find(kYellow + "Press (Enter) to continue: " + kGreen), std::string::npos)
        << sent;
    EXPECT_EQ(t->session.lineCounter, 1);
}

// Lines of names, names cut short or in lower case, colour codes valid and not, "$IFMEMBER-"
// numbers, lone "$" and "@" and plain words, so that names meet, overlap and form anew where a
// replacement joins its neighbours.
std::string GeneratedLine(std::mt19937& random) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const char* const kOther[] = {"$", "@", "x", "Hi ", "  ", "X", "1F", "W$", "$$", "@@"};
    std::string line;
    int pieces = pick(14);
    for (int i = 0; i < pieces; ++i) {
        std::string name(MacroName(pick(kMacroNameCount)));
        switch (pick(8)) {
            case 0:
                line += name.substr(0, name.size() - 1);  // cut short
                break;
            case 1:
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                line += name;
                break;
            case 2:
                line += "@X";
                for (int k = 0; k < 2; ++k) line += "0123456789ABCDEFaZ$@"[pick(20)];
                break;
            case 3:
                line += "$IFMEMBER-" + std::string(pick(3), "0123"[pick(4)]) + "$";
                break;
            case 4:
                line += kOther[pick(10)];
                break;
            default:
                line += name;
                break;
        }
    }
    return line;
}

// The search that jumps to the names the line holds gives what trying every name in turn gives:
// the same line, the same actions in the same order (the bytes sent, the line counter, the
// colour remembered for the More: prompt and the local colour "@X00" saves) over many generated
// lines, with replacement texts that hold names, grow or reproduce themselves, or fill the line.
TEST(ExpandMacros, SameAsTryingEveryNameInTurn) {
    const std::function<void(Door&)> setups[] = {
        None,
        [](Door& d) {
            d.session.params.text2 = "$3$@X1F$2$";
            d.session.params.text3 = "$RED$$4$@BEEP@";
            d.session.params.text4 = "@USER@$DISP-$5W$";
            d.caller.fullName = "$FIRST$ @X0F$N$";
            d.caller.firstName = "$CLREOL$@CITY@$";
            d.serial.portNumber = 1;
        },
        [](Door& d) {
            d.caller.firstName = "$FIRST$$FIRST$";
            d.caller.fullName = "@USER@x$NAME$";
            d.session.params.text2 = "$2$$2$";
            d.channel.colourTable[static_cast<int>(Colour::Red)] = "$GREEN$";
        },
        [](Door& d) {
            d.session.ansiGraphics = false;
            d.caller.fullName = "$GREEN$N$DEFAULT$";
        },
        // Replacements made of the bytes names are made of, whole or up to a blank, and empty
        // colours: a name can form where one of them meets its neighbours.
        [](Door& d) {
            d.session.ansiGraphics = false;
            d.caller.fullName = "N";
            d.caller.firstName = "RE";
            d.caller.mailFile = "X1F Q";
            d.caller.scratchFile = "-1 Q";
            d.caller.resultFile = "DISP";
            d.session.params.text2 = "X";
            d.session.params.text3 = "DISP Q";
            d.session.params.text4 = "-";
            d.serial.portNumber = 5;
        },
        // Replacements of the most characters that end in names, whole or cut short: lines
        // reach 255, and the cut takes names whole or leaves half of one at the end.
        [](Door& d) {
            auto filled = [](Text128& t, std::size_t n, std::string_view end) {
                t.Clear();
                for (std::size_t i = 0; i < n; ++i) t.Append('.');
                t.Append(end);
            };
            filled(d.session.params.text2, 118, "$GREEN$@X1");
            filled(d.session.params.text3, 115, "$FIRST$@USER@");
            filled(d.session.params.text4, 126, "$N");
            d.caller.firstName = "$NAME$";
        },
    };
    std::mt19937 random(20240611);
    int multipleHits = 0;
    int atTheCap = 0;
    int cut = 0;
    for (const auto& setup : setups) {
        TextDoor plain;
        TextDoor fast;
        setup(*plain);
        setup(*fast);
        plain.Listen();
        fast.Listen();
        for (int n = 0; n < 3000; ++n) {
            std::string line = GeneratedLine(random);
            // Enter for every "@WAIT@" that may come to be tried; what is left over is read
            // alike by both doors later.
            std::string enters(1 + std::count(line.begin(), line.end(), 'W'), '\r');
            plain.Type(enters);
            fast.Type(enters);
            for (TextDoor* t : {&plain, &fast}) {
                (*t)->session.lineCounter = 7;
                (*t)->console.cursorPlaced = true;
                // A door without carrier keeps expanding @WAIT@ here: the kit would end it.
                (*t)->input.inputCallsAfterEnd = 0;
            }
            Text255 expected = std::string_view(line);
            int hits = ExpandByTryingEveryName(*plain, expected);
            multipleHits += hits > 1;
            atTheCap += hits > 20;
            Text255 got = std::string_view(line);
            ExpandMacros(*fast, got);
            cut += expected.Size() == Text255::kMax;
            ASSERT_EQ(got.Str(), expected.Str()) << line;
            ASSERT_EQ(fast.Output(), plain.Output()) << line;
            ASSERT_EQ(fast->session.lineCounter, plain->session.lineCounter) << line;
            ASSERT_EQ(fast->console.cursorPlaced, plain->console.cursorPlaced) << line;
            ASSERT_EQ(fast->session.lastColourSequence, plain->session.lastColourSequence) << line;
            ASSERT_EQ(fast->console.savedColour, plain->console.savedColour) << line;
        }
    }
    // The lines reach what the search order decides: several names in one line, and the cap on
    // restarts.
    EXPECT_GT(multipleHits, 3000);
    EXPECT_GT(atTheCap, 10);
    EXPECT_GT(cut, 300);
}

TEST(ExpandMacros, LineWithoutMacroCharactersIsUntouched) {
    TextDoor t;
    t->session.lineCounter = 5;
    EXPECT_EQ(Expand(t, "RED WHITE {x} 100%"), "RED WHITE {x} 100%");
    EXPECT_EQ(t->session.lineCounter, 5);
}

}  // namespace

}  // namespace kelbra
