/*
 * Tests who may have a file, given a list of records with directory, name pattern, level and
 * password. TransferCheck is run with a list written to disk and PasswordCheck with a single
 * requirement passed in directly. The keys are queued before the call, since the check reads its
 * answers while it runs, and the output is examined afterwards for prompts and refusals.
 */
#include "door/filesecurity.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/text_fixture.h"
#include "support/ends.h"

namespace kelbra {

namespace {

struct CheckCase {
    const char* what;
    const char* list;
    int security;
    const char* file;
    // Holds the keys the check is expected to use up, including the Enter that answers the pause
    // after a refusal.
    const char* typed;
    bool granted;
    const char* message;  // shown to the caller, "" for none
};

TEST(TransferCheck, FileSecurityList) {
    // The first record that fits decides: a *.* record at level 0 grants NEWS although a later one
    // wants 50. A level equal to the record's is enough, so 20 passes 20 and 10 does not.
    // Directories are compared after dot steps are resolved: C:\PCB\OPEN\..\GUARD\.\NEWS lies in
    // C:\PCB\GUARD and is refused. FREE and NOTIME in the password field ask for nothing.
    const CheckCase cases[] = {
        {"no record fits", ",OTHER,50,\r\n", 10, "NEWS", "", true, ""},
        {"free catch-all decides first", ",*.*,0,FREE\r\n,NEWS,50,\r\n", 10, "NEWS", "", true, ""},
        {"level too low", ",NEWS,20,\r\n", 10, "NEWS", "\r", false,
         "Insufficient Download Security for (NEWS)"},
        {"level reached", ",NEWS,20,\r\n", 20, "NEWS", "", true, ""},
        {"pattern is the shown name", ",NEW*,20,\r\n", 10, "NEWS", "\r", false,
         "Insufficient Download Security for (NEW*)"},
        {"*.* shows the file's name", ",*.*,20,\r\n", 10, "NEWS.TXT", "\r", false,
         "Insufficient Download Security for (NEWS.TXT)"},
        {"comment lines", "# guarded files\r\n,NEWS,20,\r\n", 10, "NEWS", "\r", false,
         "Insufficient"},
        {"empty pattern never decides", ",,50,\r\n", 10, "NEWS", "", true, ""},
        {"other directory skips the record", "C:\\PCB\\GUARD\\,*.*,50,\r\n", 10,
         "C:\\PCB\\OPEN\\NEWS", "", true, ""},
        {"directory compared without case", "C:\\PCB\\GUARD,*.*,50,\r\n", 10,
         "c:\\pcb\\guard\\news", "\r", false, "Insufficient"},
        {"dot steps do not hide the directory", "C:\\PCB\\GUARD,*.*,50,\r\n", 10,
         "C:\\PCB\\OPEN\\..\\GUARD\\.\\NEWS", "\r", false, "Insufficient"},
        {"a relative name meets its record", ",SECRET.TXT,50,\r\n", 10, ".\\SECRET.TXT", "\r",
         false, "Insufficient"},
        {"password typed in lower case", ",NEWS,0,SECRET\r\n", 10, "NEWS", "secret\r", true,
         "Enter password for (NEWS) access: "},
        {"wrong password", ",NEWS,0,SECRET\r\n", 10, "NEWS", "guess\r\r", false,
         "Incorrect password"},
        {"no password typed", ",NEWS,0,SECRET\r\n", 10, "NEWS", "\r", false, ""},
        {"NOTIME is no password", ",NEWS,0,NOTIME\r\n", 10, "NEWS", "", true, ""},
    };
    for (const CheckCase& c : cases) {
        TextDoor t;
        t.WriteFile("FSEC.LST", c.list);
        savestr(*t, t->helpers, t->board.callerLogFile, "CALLER.LOG");
        t.SetSecurity(c.security);
        t->session.lineCounter = 5;  // output since the last prompt: refusals pause
        t.Type(c.typed);
        t.Listen();
        EXPECT_EQ(TransferCheck(*t, c.file, "FSEC.LST"), c.granted) << c.what;
        std::string sent = t.Output();
        if (*c.message) {
            EXPECT_NE(sent.find(c.message), std::string::npos) << c.what << sent;
        }
        if (!c.granted && *c.message == 'I') {
            EXPECT_NE(sent.find("Press (Enter) to continue:"), std::string::npos) << c.what;
        }
        // A key left over means a prompt or pause did not come. After a wrong password the first
        // Enter ends the word and the second must be taken by the pause.
        EXPECT_EQ(t.UnreadKeys(), 0u) << c.what;
    }
}

// The typed password reaches neither the caller's screen, the capture nor the caller log.
TEST(PasswordCheck, TypedTextIsNeverShownOrLogged) {
    for (const char* typed : {"hunter2\r", "SWORDFISH\r"}) {
        TextDoor t;
        savestr(*t, t->helpers, t->board.callerLogFile, "CALLER.LOG");
        t.Type(typed);
        // Answers the pause that follows a wrong password.
        t.Type("\r");
        t.Listen();
        bool granted = PasswordCheck(*t, "NEWS", 0, "SWORDFISH", "Insufficient");
        std::string sent = t.Output();
        EXPECT_EQ(granted, std::string(typed) == "SWORDFISH\r");
        // Drops the closing Enter, so the search is for the word alone.
        std::string word = std::string(typed).substr(0, std::string(typed).size() - 1);
        EXPECT_EQ(sent.find(word), std::string::npos) << sent;
        EXPECT_EQ(t.ReadFile("CALLER.LOG").find(word), std::string::npos);
        // Shows that the prompt did reach the output, so the absence of the word above is not just
        // the result of empty output.
        EXPECT_NE(sent.find(kYellow + "Enter password for (NEWS) access: "), std::string::npos);
    }
}

TEST(TransferCheck, MissingListEndsTheDoor) {
    TextDoor t;
    try {
        TransferCheck(*t, "NEWS", "NOSUCH.LST");
        // Reached only if the check returns; without it a normal return, granted or refused, would
        // pass the test unnoticed.
        FAIL() << "the door went on";
    } catch (const DoorEnd& end) {
        EXPECT_EQ(end.exitCode, 99);
    }
}

}  // namespace

}  // namespace kelbra
