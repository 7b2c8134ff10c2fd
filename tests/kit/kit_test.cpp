// The kit's public calls as a door uses them, through <kelbra/kit.h>: Print's fields and its
// refusal to read arguments as macros, GetChoice, GetLine's line end, the strict number parser,
// the session end that a door cannot forget, the door's name and display files, and the word
// that the sysop's chat is over.
#include <gtest/gtest.h>
#include <kelbra/kit.h>

#include <cstdint>
#include <limits>
#include <string>

#include "door/door.h"
#include "door/session.h"
#include "harness/pcb_files.h"
#include "harness/screen.h"
#include "harness/test_door.h"
#include "harness/text_fixture.h"
#include "sysop/chat.h"
#include "sysop/sysop.h"

namespace kelbra {

namespace {

TEST(Print, FieldsAreFormattedAndNeverExpanded) {
    struct Case {
        const char* what;
        std::string (*print)(Door&);
        std::string expected;
    };
    const Case cases[] = {
        {"a caller's text with macro codes stays as typed",
         [](Door& d) {
             Print(d, "Hello {}!", std::string_view("@USER@ $RED$ @X1F $5W$"));
             return std::string();
         },
         "Hello @USER@ $RED$ @X1F $5W$!"},
        {"the format text takes the macros",
         [](Door& d) {
             Print(d, "$RED$@FIRST@ {}", "x");
             return std::string();
         },
         kRed + "JOHN x"},
        {"numbers at their full width, past the 16-bit macros",
         [](Door& d) {
             Print(d, "{} {} {}", 70000, -2147483647 - 1, int64_t{4000000000});
             return std::string();
         },
         "70000 -2147483648 4000000000"},
        {"widths, alignment and a width from an argument",
         [](Door& d) {
             Print(d, "[{:>5}][{:<3}][{:{}}]", 42, "ab", "c", 3);
             return std::string();
         },
         "[   42][ab ][c  ]"},
        {"doubled braces are braces, explicit indices reorder",
         [](Door& d) {
             Print(d, "{{{1}}} {0}", "a", "b");
             return std::string();
         },
         "{b} a"},
        {"PrintLine ends the line",
         [](Door& d) {
             PrintLine(d, "{}", 7);
             return std::string();
         },
         "7\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextDoor t;
        t.Listen();
        c.print(*t);
        EXPECT_EQ(t.Output(), c.expected);
    }
}

TEST(GetChoice, WaitsForOneOfItsKeys) {
    struct Case {
        const char* what;
        std::string typed;
        char expected;
    };
    const Case cases[] = {
        {"other keys are ignored, letters are case-blind", "xz7p", 'P'},
        {"a caller's arrow key is no letter of its sequence", "\x1b[Aq", 'Q'},
        {"Enter can be a choice", "\r", '\r'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextDoor t;
        t.Type(c.typed);
        EXPECT_EQ(GetChoice(*t, "PITQ\r"), c.expected);
    }
    TextDoor gone;
    gone.HangUpAfterRead(0);
    EXPECT_EQ(GetChoice(*gone, "PITQ"), 0) << "the session must end";
    EXPECT_TRUE(ForcedExit(*gone));
}

TEST(GetLine, GivesTheAnswerAndEndsTheLine) {
    TextDoor t;
    t.Type("blue\r");
    t.Listen();
    EXPECT_EQ(GetLine(*t, 20), "blue");
    DisplayPlain(*t, "next");
    EXPECT_TRUE(t.Output().ends_with("e\x1b[0m\r\nnext")) << "the echo, then the line end";

    TextDoor gone;
    gone.HangUpAfterRead(0);
    EXPECT_EQ(GetLine(*gone, 20), "") << "nothing of the lost-carrier code";
}

TEST(ParseNumber, StrictAboutWhatItTakes) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        std::string_view text;
        int64_t least, most;
        NumberError error;
        int64_t value;
    };
    const Case cases[] = {
        {"42", 0, 100, NumberError::None, 42},
        {"  -7\t", -10, 10, NumberError::None, -7},
        {"+3", 0, 9, NumberError::None, 3},
        {"007", 0, 9, NumberError::None, 7},
        {"", 0, 9, NumberError::Empty, 0},
        {"   ", 0, 9, NumberError::Empty, 0},
        {"-", 0, 9, NumberError::NotANumber, 0},
        {"1a2", 0, 999, NumberError::NotANumber, 0},
        {"1 2", 0, 99, NumberError::NotANumber, 0},
        {"--1", -9, 9, NumberError::NotANumber, 0},
        {"3.5", 0, 9, NumberError::NotANumber, 0},
        {"70000", 1, 65535, NumberError::TooLarge, 70000},
        {"-1", 0, 9, NumberError::TooSmall, -1},
        {"9223372036854775807", kMin, kMax, NumberError::None, kMax},
        {"-9223372036854775808", kMin, kMax, NumberError::None, kMin},
        {"9223372036854775808", kMin, kMax, NumberError::TooLarge, 0},
        {"-99999999999999999999", kMin, kMax, NumberError::TooSmall, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        ParsedNumber n = ParseNumber(c.text, c.least, c.most);
        EXPECT_EQ(n.error, c.error);
        EXPECT_EQ(static_cast<bool>(n), c.error == NumberError::None);
        if (c.value != 0) {
            EXPECT_EQ(n.value, c.value);
        }
        EXPECT_EQ(NumberErrorText(n.error).empty(), c.error == NumberError::None);
    }
}

// A door that never tests ForcedExit and keeps asking for keys after its caller hung up is ended
// by the kit, as ExitDoor ends a session: exit code 0, the caller blanked out of PCBOARD.SYS and
// the USERS record written back, after an allowance of input calls for an orderly way out.
TEST(SessionEnd, AForgottenEndIsEndedByTheKit) {
    TestDoor t;
    TestBoard board;
    board.configFirstLine = "INTERRUPT";
    WriteTestBoard(t, board);
    std::string sysBefore = t.ReadFile("../pcb/PCBOARD.SYS");
    int calls = 0;
    int code = RunSession(t, BoardArgs(), [&] {
        t.ConnectCaller();
        t.HangUpAfterRead(0);
        for (; calls < 100000; ++calls) GetKey(*t);  // never tests ForcedExit
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(calls, 65) << "the call that met the hang-up and the 64 allowed after it";
    std::string sys = t.ReadFile("../pcb/PCBOARD.SYS");
    ASSERT_EQ(sys.size(), sysBefore.size());
    EXPECT_EQ(sys.substr(9, 119), std::string(119, ' ')) << "the caller blanked out";
    EXPECT_FALSE(t.FileExists("$door.err"));
}

// The door's name stands on the status line from the session's first draw; a door that gives
// none gets the kit's.
TEST(DoorName, OnTheStatusLineFromTheFirstDraw) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {{"High-Low", "High-Low"}, {"", "Quibel"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TestDoor t;
        WriteTestBoard(t, TestBoard{});
        int code = ExitCodeOf([&] {
            RunModuleDefaults(*t, BoardArgs({"LOCAL"}));
            t->session.doorName = c.name;
            StartDoor(*t);
        });
        EXPECT_EQ(code, -1);
        EXPECT_NE(ScreenText(*t).find(c.shown), std::string::npos) << ScreenText(*t);
    }
}

// The sysop's chat shows the door's own chat file when the door names one, and the door learns,
// once, that the chat has been and gone (its prompt was overwritten meanwhile).
TEST(SysopReturned, AfterTheChatWithTheDoorsOwnFile) {
    TestDoor t;
    Door& d = *t;
    ReadyForKeys(d);
    t.ConnectCaller();
    InstallSysopHooks(d, t.sysop);
    t.WriteFile("ZELCHAT", "the kit's chat file\r\n");
    t.WriteFile("MYCHAT", "the door's chat file\r\n");
    DisplayNames names;
    names.chat = "MYCHAT";
    SetDisplayNames(d, names);
    EXPECT_FALSE(SysopReturned(d));
    TypeKeys(d, "\x1b");
    SysopChat(d);
    EXPECT_NE(t.Received().find("the door's chat file"), std::string::npos) << t.Received();
    EXPECT_EQ(t.Received().find("the kit's chat file"), std::string::npos);
    EXPECT_TRUE(SysopReturned(d));
    EXPECT_FALSE(SysopReturned(d)) << "once per chat";
}

}  // namespace

}  // namespace kelbra
