// The sysop's keys: each scan code against the fields it changes and the status view it leaves,
// the toggles, the time steps, the key macros, the lock-out and the disconnect, the input file.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/pcb_files.h"
#include "harness/screen.h"
#include "harness/test_door.h"
#include "sysop/sysop.h"

namespace kelbra {

namespace {

// Everything a key may change, read back from the door.
struct Fields {
    // Held as raw bytes, not flags, because the tests compare the exact letters and signs the keys
    // write, such as 'N', 'X', '-' or a blank.
    uint8_t display, printer, pageBell, alarm, sysopFlag, graphics, security;
    // Signed, because the Down key takes the credit below zero: one press with 30 minutes left
    // gives -5.
    int16_t credit;
    bool forcedExit, printerEcho, ansi, capture, inputFile;
    std::string typeAhead;
    StatusMode mode;
    int16_t inputErrors;
    // The defaulted comparison covers each member, so a key that changes a field its table row
    // does not name fails the test. A field added to the struct joins the comparison by itself.
    bool operator==(const Fields&) const = default;
};

// The braces in the return fill Fields by position, so the values must stay in the order of the
// struct's declarations. Neighbours of the same type, swapped by mistake, would still compile.
Fields Read(Door& d) {
    const uint8_t* sys = d.caller.pcbSysImage;
    return Fields{sys[pcbsys::kDisplay],
                  sys[pcbsys::kPrinter],
                  sys[pcbsys::kPageBell],
                  sys[pcbsys::kCallerAlarm],
                  sys[pcbsys::kNextCallFlag],
                  sys[pcbsys::kGraphics],
                  d.caller.userRecord[users::kSecurityLevel],
                  GetInt16(sys, pcbsys::kCreditMinutes),
                  d.session.forcedExit,
                  d.session.printerEcho,
                  d.session.ansiGraphics,
                  d.trace.debugCaptureOpen,
                  d.inputFile.active,
                  std::string(d.session.typeAhead.View()),
                  d.status.statusMode,
                  d.session.inputErrorCount};
}

// A remote caller with ANSI, security 20, 30 minutes left, printer and page bell off, a macro on
// Shift-F3, a debug capture file name, and a status line showing the legend.
struct KeyDoor {
    // The fixture must be declared before the reference: members are initialised in declaration
    // order, and d is bound to what t holds.
    TestDoor t;
    Door& d = *t;
    KeyDoor() {
        ReadyForKeys(d);
        t.ConnectCaller();
        d.session.ansiGraphics = true;
        PutByte(d.caller.pcbSysImage, pcbsys::kGraphics, 'Y');
        // Thirty minutes is well inside the range where Down takes five, which is why the key
        // table expects a credit of -5.
        PutWord16(d.caller.pcbSysImage, pcbsys::kMinutesLeft, 30);
        PutByte(d.caller.userRecord, users::kSecurityLevel, 20);
        d.caller.captureFile = "DEBUG.OUT";
        savestr(d, d.helpers, d.board.functionKeyMacros[3], "JOIN 3");
        savestr(d, d.helpers, d.board.callerLogFile, "CALLER");
        // The starting view is the legend so that the change to the caller view, which the key
        // table expects even of codes that are no key, can be seen.
        DrawStatusLine(d, StatusMode::Legend);
        // Any value but zero would do here: the key table expects the dispatcher to set the count
        // to 0, and that shows only if it starts elsewhere.
        d.session.inputErrorCount = 7;
    }
};

// Works by difference: the fields are read before the key, the row's function edits that copy into
// what is expected, and the whole is compared with the fields read after it. Side effects on other
// fields are caught the same way.
TEST(SysopKeys, EachKeyChangesItsFieldsAndLeavesItsStatusView) {
    struct Case {
        const char* name;
        uint8_t scan;
        // The copy it receives already has the caller view and an error count of 0, so a row names
        // only what its key adds. Home, PgUp and PgDn overwrite the view again.
        std::function<void(Fields&)> change;  // from the fields before, with the caller view
        // F10 and Alt-I read the keyboard before they return, so their ESC or Enter has to be
        // waiting when the dispatcher is called.
        const char* localKeys = "";           // typed at the console before the key
    };
    const Case cases[] = {
        {"F2 locks out", scan::F(2),
         [](Fields& f) {
             // The lock-out does two things: the security level drops from 20 to 0 in the user
             // record, and the forced exit ends the visit.
             f.security = 0;
             f.forcedExit = true;
         }},
        {"F3 printer", scan::F(3), [](Fields& f) { f.printer = '-'; }},
        {"F4 page bell", scan::F(4), [](Fields& f) { f.pageBell = '-'; }},
        {"F5 has no shell without a terminal", scan::F(5), [](Fields&) {}},
        {"F7 alarm", scan::F(7), [](Fields& f) { f.alarm = ' '; }},
        {"F8 disconnects", scan::F(8), [](Fields& f) { f.forcedExit = true; }},
        {"F9 display", scan::F(9), [](Fields& f) { f.display = ' '; }},
        {"F10 chats until the sysop's ESC", scan::F(10), [](Fields&) {}, "\x1b"},
        {"up: five more minutes", scan::kUp, [](Fields& f) { f.credit = 5; }},
        {"down: five less", scan::kDown, [](Fields& f) { f.credit = -5; }},
        {"Alt-B", scan::Alt('B'), [](Fields&) {}},
        {"Alt-F opens the capture", scan::Alt('F'), [](Fields& f) { f.capture = true; }},
        {"Alt-I with no answer", scan::Alt('I'), [](Fields&) {}, "\r"},
        {"Alt-M without a node file", scan::Alt('M'), [](Fields&) {}},
        {"Alt-N", scan::Alt('N'), [](Fields& f) { f.sysopFlag = 'N'; }},
        {"Alt-P echoes and drops colour", scan::Alt('P'),
         [](Fields& f) {
             // Three fields go together here: echo on, the session's ANSI switch off, and the
             // graphics letter in the system record from 'Y' to 'N'.
             f.printerEcho = true;
             f.ansi = false;
             f.graphics = 'N';
         }},
        {"Alt-X", scan::Alt('X'), [](Fields& f) { f.sysopFlag = 'X'; }},
        {"Shift-F3 types macro 3", scan::ShiftF(3), [](Fields& f) { f.typeAhead = "JOIN 3\r"; }},
        {"Shift-F1 types an empty macro", scan::ShiftF(1), [](Fields& f) { f.typeAhead = "\r"; }},
        {"Home", scan::kHome, [](Fields& f) { f.mode = StatusMode::Legend; }},
        {"PgUp", scan::kPgUp, [](Fields& f) { f.mode = StatusMode::Areas; }},
        {"PgDn", scan::kPgDn, [](Fields& f) { f.mode = StatusMode::Contacts; }},
        {"F1 is no key", scan::F(1), [](Fields&) {}},
        {"F6 is no key", scan::F(6), [](Fields&) {}},
        {"Ctrl-F1 is no key", scan::kCtrlF1, [](Fields&) {}},
        {"Alt-F1 is no key", scan::kAltF1, [](Fields&) {}},
        {"Alt-A is no key", scan::Alt('A'), [](Fields&) {}},
        {"scan code 0", 0x00, [](Fields&) {}},
    };
    for (const Case& c : cases) {
        // A new door for each row, since many keys are toggles or add to a sum and would otherwise
        // build on the row before.
        KeyDoor k;
        Fields expected = Read(k.d);
        // These two lines hold for each row, the codes that are no key included: those too bring
        // the caller view and clear the error count.
        expected.mode = StatusMode::Caller;
        expected.inputErrors = 0;
        c.change(expected);
        TypeKeys(k.d, c.localKeys);
        DispatchSysopKey(k.d, c.scan);
        EXPECT_EQ(Read(k.d), expected) << c.name;
        // The F10 row opens a chat, and its queued ESC closes it again inside the same call, so no
        // row may leave a chat active.
        EXPECT_EQ(k.d.session.chatActive, false) << c.name;
    }
}

// The other tests here call the dispatcher directly. This one goes the whole way: an extended key
// in the keyboard buffer, GetKey, and the installed hook.
TEST(SysopKeys, AnExtendedKeyAtTheKeyboardReachesTheDispatcher) {
    TestDoor t;
    Door& d = *t;
    ReadyForKeys(d);
    InstallSysopHooks(d, t.sysop);
    TypeExtended(d, scan::kPgDn);
    // The key is used up by the dispatcher, so the reader of ordinary input gets NoKey and not a
    // character.
    EXPECT_EQ(GetKey(d), NoKey);
    EXPECT_EQ(d.status.statusMode, StatusMode::Contacts);
    EXPECT_NE(ScreenRow(d, 24).find("E/D:"), std::string::npos);
    // Nothing of the extended key may stay in the buffer, where a later GetKey would find it.
    EXPECT_EQ(d.platform.keyboard.count, 0);
}

TEST(SysopKeys, TogglesComeBackAfterTwoPresses) {
    // The time keys and the macros are left out because a second press does not undo them: two
    // presses of Up add up, and a macro replaces the type-ahead again.
    for (uint8_t key : {scan::F(3), scan::F(4), scan::F(7), scan::F(9), scan::Alt('N'),
                        scan::Alt('X'), scan::Alt('F'), scan::Alt('P')}) {
        KeyDoor k;
        Fields before = Read(k.d);
        DispatchSysopKey(k.d, key);
        EXPECT_NE(Read(k.d), before) << int(key);
        DispatchSysopKey(k.d, key);
        Fields after = Read(k.d);
        // Printer echo gives the caller's colour back only with a new session.
        if (key == scan::Alt('P')) {
            after.ansi = before.ansi;
            after.graphics = before.graphics;
        }
        // View and error count are not part of the toggle. The first press moves them from the
        // legend and 7 to the caller view and 0, and the second leaves them there, so they are set
        // back before the comparison.
        after.mode = before.mode;
        after.inputErrors = before.inputErrors;
        EXPECT_EQ(after, before) << int(key);
    }
}

TEST(SysopKeys, SysopFlagLetters) {
    struct Case {
        uint8_t before;
        char key;
        uint8_t after;
    };
    // One byte holds the flag, so the two letters exclude each other. Pressing the letter already
    // there blanks it, and pressing the other replaces it: 'X' then Alt-N gives 'N'. An unknown
    // byte such as '?' is simply overwritten.
    const Case cases[] = {
        {' ', 'N', 'N'}, {'N', 'N', ' '}, {'X', 'N', 'N'}, {' ', 'X', 'X'},
        {'X', 'X', ' '}, {'N', 'X', 'X'}, {'?', 'N', 'N'},
    };
    for (const Case& c : cases) {
        KeyDoor k;
        PutByte(k.d.caller.pcbSysImage, pcbsys::kNextCallFlag, c.before);
        DispatchSysopKey(k.d, scan::Alt(c.key));
        EXPECT_EQ(GetByte(k.d.caller.pcbSysImage, pcbsys::kNextCallFlag), c.after)
            << c.before << c.key;
    }
}

TEST(SysopKeys, AFlagFieldThatIsNeitherOnNorOffTurnsOn) {
    // Four fields of two characters each, at offsets 0, 2, 4 and 6. The first character decides:
    // "xy" and " 0" become "-1", while "-1" and also "-7" become " 0".
    uint8_t record[8] = {'x', 'y', ' ', '0', '-', '1', '-', '7'};
    ToggleFlagField(record, FlagField{0});
    ToggleFlagField(record, FlagField{2});
    ToggleFlagField(record, FlagField{4});
    ToggleFlagField(record, FlagField{6});
    // The record has no terminating zero, so the string is built with its length of 8.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 8), "-1-1 0 0");
}

// Down takes five minutes while five or more are left, else one; up always adds five.
TEST(SysopKeys, TimeSteps) {
    struct Case {
        int16_t left;
        uint8_t key;
        int16_t credit;
    };
    // The step changes between 5 and 4 minutes left: 5 gives -5, 4 gives -1. With nothing left, or
    // less than nothing, Down still takes one minute.
    const Case cases[] = {
        {30, scan::kDown, -5}, {5, scan::kDown, -5},  {4, scan::kDown, -1},
        {0, scan::kDown, -1},  {-3, scan::kDown, -1}, {4, scan::kUp, 5},
    };
    for (const Case& c : cases) {
        KeyDoor k;
        PutWord16(k.d.caller.pcbSysImage, pcbsys::kMinutesLeft, c.left);
        DispatchSysopKey(k.d, c.key);
        EXPECT_EQ(GetInt16(k.d.caller.pcbSysImage, pcbsys::kCreditMinutes), c.credit) << c.left;
    }
}

TEST(SysopKeys, MacrosBecomeTheNextKeys) {
    KeyDoor k;
    // The macros are indexed from 1, so that the index is the number of the Shift-F key.
    for (int n = 1; n <= 10; ++n)
        savestr(k.d, k.d.helpers, k.d.board.functionKeyMacros[n], "M" + std::to_string(n));
    for (int n = 1; n <= 10; ++n) {
        // Text already in the type-ahead is replaced, not added to: after the key only the macro
        // and its carriage return are there.
        k.d.session.typeAhead = "left over";
        DispatchSysopKey(k.d, scan::ShiftF(n));
        std::string expected = "M" + std::to_string(n) + "\r";
        EXPECT_EQ(k.d.session.typeAhead.View(), expected) << n;
    }
    // GetKey hands them out one by one.
    std::string got;
    // The type-ahead still holds the macro of the loop's last turn, "M10" and a carriage return,
    // which makes four keys.
    for (int i = 0; i < 4; ++i) got += static_cast<char>(GetKey(k.d));
    EXPECT_EQ(got, "M10\r");

    // A macro as long as the type-ahead loses its carriage return, never more.
    savestr(k.d, k.d.helpers, k.d.board.functionKeyMacros[2], std::string(200, 'z'));
    // Of the 200 characters the first 128 fit, which leaves no room for the carriage return, so
    // this macro does not enter itself.
    DispatchSysopKey(k.d, scan::ShiftF(2));
    EXPECT_EQ(k.d.session.typeAhead.View(), std::string(128, 'z'));
}

TEST(SysopKeys, LockOutOfARemoteCaller) {
    KeyDoor k;
    DispatchSysopKey(k.d, scan::F(2));
    EXPECT_NE(k.t.Received().find("\x1b[0;1;37mAutomatic Lock-Out completed!"), std::string::npos)
        << k.t.Received();
    // Six blanks and the 29 characters of the message make 35. Whatever follows on the log line is
    // left out of the comparison.
    EXPECT_EQ(k.t.ReadFile("CALLER").substr(0, 35), "      Automatic Lock-Out completed!");
    // The caller is still connected here. It is the forced exit that makes GetKey report a lost
    // carrier, so code waiting for input leaves by its usual way out.
    EXPECT_EQ(GetKey(k.d), CarrierLostCode) << "the door ends at the next input";
}

// No caller is connected, which makes the session local. The level, the exit flag and the log must
// all stay untouched.
TEST(SysopKeys, LockOutInALocalSessionDoesNothing) {
    TestDoor t;
    Door& d = *t;
    ReadyForKeys(d);
    savestr(d, d.helpers, d.board.callerLogFile, "CALLER");
    // A level other than 0, so that a lock-out carried out by mistake would show.
    PutByte(d.caller.userRecord, users::kSecurityLevel, 110);
    std::string before = ScreenText(d);
    DispatchSysopKey(d, scan::F(2));
    EXPECT_EQ(d.caller.userRecord[users::kSecurityLevel], 110);
    EXPECT_FALSE(d.session.forcedExit);
    EXPECT_FALSE(t.FileExists("CALLER"));
}

TEST(SysopKeys, DisconnectShowsOnlyTheDumpScreenAndLogs) {
    for (bool withScreen : {false, true}) {
        KeyDoor k;
        if (withScreen) k.t.WriteFile("ZELDUMP", "Goodbye for now.\r\n");
        DispatchSysopKey(k.d, scan::F(8));
        EXPECT_EQ(k.t.ReadFile("CALLER").substr(0, 37), "      Automatic Disconnect Completed!");
        std::string shown = k.t.Received();
        // The message belongs in the log alone. With or without a dump screen, the caller must not
        // receive it.
        EXPECT_EQ(shown.find("Disconnect"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Goodbye for now.") != std::string::npos, withScreen) << shown;
        EXPECT_TRUE(k.d.session.forcedExit);
    }
}

TEST(SysopKeys, PrinterEchoSendsNoMoreColour) {
    KeyDoor k;
    DispatchSysopKey(k.d, scan::Alt('P'));
    // Throws away whatever the key press itself sent, so the next comparison sees only the text
    // displayed afterwards.
    k.t.ReceivedSinceLast();
    // With ANSI off the colour code disappears from the output altogether: it is neither turned
    // into a sequence nor shown as text.
    DisplayText(k.d, "$RED$red");
    EXPECT_EQ(k.t.ReceivedSinceLast(), "red");
}

TEST(SysopKeys, TheMemoryLineHasEveryLabelInOrder) {
    KeyDoor k;
    // The memory line is written where the cursor stands, so the cursor is put on a known row
    // first.
    LocalGotoXY(k.d, 1, 5);
    DispatchSysopKey(k.d, scan::Alt('B'));
    std::string row = ScreenRow(k.d, 5);
    // The expected figures are read after the key, so they match only if showing the line leaves
    // the memory figures as they were.
    std::string expected = "[A" + std::to_string(dos_maxavail(k.d)) + "/B0/R0/T0/L0]0/" +
                           std::to_string(k.d.helpers.heapFree);
    EXPECT_EQ(row.substr(0, expected.size()), expected);
    // The rest of the row must be blank. Otherwise a longer number that merely begins with the
    // expected digits would pass.
    EXPECT_EQ(row.find_first_not_of(' ', expected.size()), std::string::npos);
    EXPECT_EQ(k.t.Received().find("[A"), std::string::npos) << "the caller sees nothing";
}

TEST(SysopKeys, InputFileFeedsKeysUntilItsEndOrTheNextAltI) {
    KeyDoor k;
    k.t.WriteFile("KEYS.TXT", "ab");
    k.t.CallerTypes("x");  // the caller's answer so far survives the question
    k.d.session.pendingInput = "BEGUN";
    TypeKeys(k.d, "keys.txt\r");
    DispatchSysopKey(k.d, scan::Alt('I'));
    EXPECT_NE(k.t.Received().find("Input from what file:"), std::string::npos);
    EXPECT_TRUE(k.d.inputFile.active);
    EXPECT_EQ(k.d.session.pendingInput.View(), "BEGUN");
    // The file goes before the caller's waiting x, and its keys count as typed at the console, not
    // by the caller.
    EXPECT_EQ(GetKey(k.d), 'a');
    EXPECT_FALSE(k.d.input.keyFromCaller);
    // The same key that asks for a file ends the feeding when one is active. The b still to come
    // from the file is dropped.
    DispatchSysopKey(k.d, scan::Alt('I'));  // stops the feeding
    EXPECT_FALSE(k.d.inputFile.active);
    EXPECT_EQ(GetKey(k.d), AbortKey) << "the interrupted line editor redraws its prompt";
    // With an ordinary count instead of the redraw signal, GetKey goes back to the caller's queue,
    // where the x has waited since before the question.
    k.d.session.lineCounter = 1;
    EXPECT_EQ(GetKey(k.d), 'x');
}

// A binary file, deleted while it is fed: its bytes are keys (227 is no lost carrier, and is
// dropped) up to a Ctrl-Z, where the feeding ends.
TEST(SysopKeys, InputFileOfAnyBytes) {
    KeyDoor k;
    // The explicit length of 7 is needed because the text contains a zero byte. The literal is
    // split because a, b and c are hex digits and would otherwise be taken into the escape before
    // them.
    k.t.WriteFile("BIN", std::string("\xE3"
                                     "a\0\xFF"
                                     "b\x1a"
                                     "c",
                                     7));
    TypeKeys(k.d, "BIN\r");
    DispatchSysopKey(k.d, scan::Alt('I'));
    ASSERT_TRUE(k.d.inputFile.active);
    // Once opened, the feeding must not depend on the file's name still being there.
    std::filesystem::remove(k.t.doorDir / "BIN");
    k.d.session.lineCounter = 1;
    std::vector<int> keys;
    // Five calls for five bytes: 227 uses up one call and comes out as NoKey, while 0 and 255 are
    // passed on as they are.
    for (int i = 0; i < 5; ++i) keys.push_back(GetKey(k.d));
    EXPECT_EQ(keys, (std::vector<int>{NoKey, 'a', 0, 0xFF, 'b'}));
    // The end is not noticed in advance. After the b the feeding still counts as active, and only
    // the next call meets the Ctrl-Z.
    EXPECT_TRUE(k.d.inputFile.active);
    k.t.CallerTypes("z");
    // The call that meets the Ctrl-Z goes straight on to the caller's key, and the c behind the
    // Ctrl-Z is never delivered.
    EXPECT_EQ(GetKey(k.d), 'z') << "the file has ended";
    EXPECT_FALSE(k.d.inputFile.active);
}

TEST(SysopKeys, InputFileThatDoesNotExistFeedsNothing) {
    KeyDoor k;
    TypeKeys(k.d, "nothing.txt\r");
    DispatchSysopKey(k.d, scan::Alt('I'));
    EXPECT_FALSE(k.d.inputFile.active);
}

TEST(SysopKeys, DebugCaptureGetsTheOutputWhileOpen) {
    KeyDoor k;
    DispatchSysopKey(k.d, scan::Alt('F'));
    DisplayPlain(k.d, "captured");
    DispatchSysopKey(k.d, scan::Alt('F'));
    DisplayPlain(k.d, "not captured");
    // The whole file is compared, so text displayed after the second press, or anything else
    // written to the capture, would fail.
    EXPECT_EQ(k.t.ReadFile("DEBUG.OUT"), "captured");
}

}  // namespace

}  // namespace kelbra
