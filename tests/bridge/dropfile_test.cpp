// The drop-file readers against tables of files: what each takes from DOOR32.SYS and DOOR.SYS,
// the line ends and lengths BBSes write, and the values the bridge refuses or replaces.
#include "bridge/dropfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelbra {

namespace {

// A file from its lines, each ended by `end`.
std::string FileOf(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string out;
    // The last line gets its end too, so the case about a file without a final line end has to cut
    // it off again: 2 characters with the default "\r\n".
    for (const std::string& l : lines) out += l + end;
    return out;
}

std::vector<std::string> Door32Lines() {
    return {"2", "5", "38400", "Some BBS 1.0", "7", "Ann Example", "Annie", "30", "45", "1", "2"};
}

// DOOR.SYS of 52 lines; the password on line 14 is "SECRET".
std::vector<std::string> DoorSysLines() {
    // Lines that are not set below stay blank (27 to 35, 37 and 39 to 52). The field test expects
    // no notes from this file, so blanks there must pass without one.
    std::vector<std::string> l(52, "");
    // Takes the line number as DOOR.SYS counts it, from 1, and has no range check: n must lie from
    // 1 to 52.
    auto set = [&](int n, std::string v) { l[n - 1] = std::move(v); };
    set(1, "COM1:");
    set(2, "19200");
    set(3, "8");
    set(4, "3");
    set(5, "38400");
    set(6, "Y");
    set(7, "N");
    set(8, "N");
    set(9, "Y");
    set(10, "Bob Sample");
    set(11, "Lakeside, OR");
    set(12, "541-555-0111");
    set(13, "541-555-0122");
    set(14, "SECRET");
    set(15, "40");
    set(16, "12");
    set(17, "03-14-26");
    set(18, "3600");
    set(19, "60");
    set(20, "GR");
    set(21, "24");
    set(22, "Y");
    set(23, "ABC");
    set(24, "1");
    set(25, "12-31-99");
    set(26, "9");
    set(36, "Bobby");
    set(38, "Y");
    return l;
}

// Works on its own copy, so calls can be nested to change several lines of one file. n counts from
// 1; a 0 would index outside the vector.
std::vector<std::string> With(std::vector<std::string> lines, int n, const std::string& v) {
    if (static_cast<std::size_t>(n) > lines.size()) lines.resize(static_cast<std::size_t>(n));
    lines[static_cast<std::size_t>(n) - 1] = v;
    return lines;
}

// Keeps the first n lines. An n above the number of lines would add blank ones instead of cutting,
// so callers pass a smaller one.
std::vector<std::string> Cut(std::vector<std::string> lines, std::size_t n) {
    lines.resize(n);
    return lines;
}

}  // namespace

TEST(DropFile, Door32FieldsInEveryLineEnd) {
    // The same expectations hold for both line ends; a "\r" left on a value would show in the
    // comparisons of the names.
    for (const char* end : {"\r\n", "\n"}) {
        DropReadResult r = ReadDropFile(FileOf(Door32Lines(), end));
        // The fields mean nothing after a failed read, so the test stops here; a failure with
        // "\r\n" also leaves "\n" untried.
        ASSERT_TRUE(r.ok) << r.error;
        const DropFile& d = r.drop;
        EXPECT_EQ(d.format, DropFormat::Door32);
        EXPECT_EQ(d.reach, CallerReach::Descriptor);
        EXPECT_EQ(d.handle, 5);
        EXPECT_EQ(d.connectSpeed, 38400);
        EXPECT_EQ(d.userNumber, 7);
        EXPECT_EQ(d.realName, "Ann Example");
        EXPECT_EQ(d.alias, "Annie");
        EXPECT_EQ(d.securityLevel, 30);
        EXPECT_EQ(d.minutesLeft, 45);
        // The emulation number comes out as a letter: 1 is 'Y' here, and 0 is 'N' in the table of
        // fallbacks.
        EXPECT_EQ(d.graphics, 'Y');
        EXPECT_EQ(d.node, 2);
        // A note stands for a value the reader had to replace and report, so an ordinary file must
        // leave none.
        EXPECT_TRUE(d.notes.empty());
    }
}

TEST(DropFile, DoorSysFieldsAndNoPassword) {
    DropReadResult r = ReadDropFile(FileOf(DoorSysLines()));
    ASSERT_TRUE(r.ok) << r.error;
    const DropFile& d = r.drop;
    EXPECT_EQ(d.format, DropFormat::DoorSys);
    EXPECT_EQ(d.reach, CallerReach::Stdio);
    EXPECT_EQ(d.connectSpeed, 19200);
    EXPECT_EQ(d.dteSpeed, 38400);
    EXPECT_EQ(d.node, 3);
    EXPECT_TRUE(d.display);
    EXPECT_FALSE(d.printer);
    EXPECT_TRUE(d.callerAlarm);
    EXPECT_EQ(d.realName, "Bob Sample");
    EXPECT_EQ(d.city, "Lakeside, OR");
    EXPECT_EQ(d.homePhone, "541-555-0111");
    EXPECT_EQ(d.businessPhone, "541-555-0122");
    EXPECT_EQ(d.securityLevel, 40);
    EXPECT_EQ(d.timesOn, 12);
    // The file's month-day-year "03-14-26" is turned round to year, month, day, the order in which
    // the USERS record tests give their dates.
    EXPECT_EQ(d.lastDateOn, "260314");
    EXPECT_EQ(d.minutesLeft, 60);
    EXPECT_EQ(d.pageLength, 24);
    EXPECT_EQ(d.expert, 'Y');
    EXPECT_EQ(d.userNumber, 9);
    EXPECT_EQ(d.alias, "Bobby");
    EXPECT_TRUE(d.errorCorrected);
    EXPECT_TRUE(d.notes.empty());
    // Nothing the reader keeps holds the password.
    for (const std::string* s : {&d.realName, &d.alias, &d.city, &d.homePhone, &d.businessPhone})
        EXPECT_EQ(s->find("SECRET"), std::string::npos);
}

// Files that read, with the one value the case is about.
TEST(DropFile, FallbacksAndVariants) {
    // `holds` checks the value the case is about, and `notes` is the exact number of notes the
    // reader must leave, 0 where the value is accepted or defaulted silently.
    struct Case {
        const char* what;
        std::string file;
        std::function<bool(const DropFile&)> holds;
        std::size_t notes;
    };
    const Case cases[] = {
        {"DOOR32.SYS local: the handle line is not looked at",
         FileOf(With(With(Door32Lines(), 1, "0"), 2, "garbage")),
         [](const DropFile& d) { return d.reach == CallerReach::Local; }, 0},
        {"DOOR32.SYS local still gives the baud rate, for a caller on standard I/O",
         FileOf(With(With(Door32Lines(), 1, "0"), 2, "-1")),
         [](const DropFile& d) { return d.connectSpeed == 38400 && d.dteSpeed == 38400; }, 0},
        {"DOOR32.SYS serial", FileOf(With(Door32Lines(), 1, "1")),
         [](const DropFile& d) { return d.reach == CallerReach::Descriptor && d.handle == 5; }, 0},
        // A BBS that hands over no handle: the bridge decides, since --com does without it.
        {"DOOR32.SYS handle -1", FileOf(With(Door32Lines(), 2, "-1")),
         [](const DropFile& d) {
             // The handle's text is kept beside the -1 because HandleUsable quotes it to the sysop
             // when no other line is named.
             return d.reach == CallerReach::Descriptor && d.handle == -1 && d.handleText == "-1";
         },
         0},
        {"DOOR32.SYS handle that is no number", FileOf(With(Door32Lines(), 2, "")),
         [](const DropFile& d) { return d.handle == -1 && d.handleText.empty(); }, 0},
        {"extra lines after line 11", FileOf(With(Door32Lines(), 15, "more")),
         [](const DropFile& d) { return d.node == 2; }, 0},
        {"blanks around values", FileOf(With(Door32Lines(), 8, "  30 \t")),
         [](const DropFile& d) { return d.securityLevel == 30; }, 0},
        {"no line end on the last line",
         FileOf(Door32Lines()).substr(0, FileOf(Door32Lines()).size() - 2),
         [](const DropFile& d) { return d.node == 2; }, 0},
        {"a Ctrl-Z ends the file", FileOf(Door32Lines()) + "\x1a" + "junk\r\n",
         [](const DropFile& d) { return d.node == 2; }, 0},
        {"cut after line 9: ANSI and node 1", FileOf(Cut(Door32Lines(), 9)),
         [](const DropFile& d) { return d.graphics == 'Y' && d.node == 1; }, 2},
        {"emulation 0 is no graphics", FileOf(With(Door32Lines(), 10, "0")),
         [](const DropFile& d) { return d.graphics == 'N'; }, 0},
        {"emulation out of range is ANSI", FileOf(With(Door32Lines(), 10, "9")),
         [](const DropFile& d) { return d.graphics == 'Y'; }, 1},
        {"more than a day of time reads as a day", FileOf(With(Door32Lines(), 9, "32767")),
         [](const DropFile& d) { return d.minutesLeft == 1440; }, 1},
        {"a day of time is taken as it is", FileOf(With(Door32Lines(), 9, "1440")),
         [](const DropFile& d) { return d.minutesLeft == 1440; }, 0},
        {"18 digits are a number", FileOf(With(Door32Lines(), 9, "000000000000000045")),
         [](const DropFile& d) { return d.minutesLeft == 45; }, 0},
        // A line faster than the five digits PCBoard keeps is no fault, so it leaves no note.
        {"a baud rate of 115200 reads as 38400", FileOf(With(Door32Lines(), 3, "115200")),
         [](const DropFile& d) { return d.connectSpeed == 38400; }, 0},
        {"a baud rate that is no number reads as 38400", FileOf(With(Door32Lines(), 3, "fast")),
         [](const DropFile& d) { return d.connectSpeed == 38400; }, 1},
        {"DOOR.SYS local", FileOf(With(DoorSysLines(), 1, "COM0:")),
         [](const DropFile& d) { return d.reach == CallerReach::Local; }, 0},
        {"DOOR.SYS port without a colon, small letters", FileOf(With(DoorSysLines(), 1, "com2")),
         [](const DropFile& d) { return d.reach == CallerReach::Stdio; }, 0},
        {"DOOR.SYS cut after line 26: no alias", FileOf(Cut(DoorSysLines(), 26), "\n"),
         [](const DropFile& d) { return d.userNumber == 9 && d.alias.empty(); }, 0},
        {"seconds left when line 19 is no number",
         FileOf(With(With(DoorSysLines(), 19, "x"), 18, "1250")),
         [](const DropFile& d) { return d.minutesLeft == 20; }, 0},
        {"NG is no graphics", FileOf(With(DoorSysLines(), 20, "NG")),
         [](const DropFile& d) { return d.graphics == 'N'; }, 0},
        {"7E is seven-bit", FileOf(With(DoorSysLines(), 20, "7E")),
         [](const DropFile& d) { return d.graphics == '7'; }, 0},
        {"an unknown graphics word is ANSI", FileOf(With(DoorSysLines(), 20, "RIP")),
         [](const DropFile& d) { return d.graphics == 'Y'; }, 1},
        {"a page length of 999 keeps the stored one", FileOf(With(DoorSysLines(), 21, "999")),
         [](const DropFile& d) { return d.pageLength == -1; }, 1},
        {"a flag that is neither Y nor N", FileOf(With(DoorSysLines(), 7, "maybe")),
         [](const DropFile& d) { return !d.printer; }, 1},
        // Lines a BBS leaves blank on every call take their defaults without a note each time.
        {"blank lines 20, 21 and 38",
         FileOf(With(With(With(DoorSysLines(), 20, ""), 21, ""), 38, "")),
         [](const DropFile& d) {
             // A page length of -1 means that the file gives none. The same defaults cost a note
             // when the line holds a wrong value instead of a blank, as "RIP" and 999 do above.
             return d.graphics == 'Y' && d.pageLength == -1 && !d.errorCorrected;
         },
         0},
        {"a last-call date that is no date", FileOf(With(DoorSysLines(), 17, "13-45-26")),
         [](const DropFile& d) { return d.lastDateOn.empty(); }, 0},
    };
    for (const Case& c : cases) {
        DropReadResult r = ReadDropFile(c.file);
        // A file that is refused ends the whole test, so the cases after it are not run; the two
        // checks below let the loop go on.
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        EXPECT_TRUE(c.holds(r.drop)) << c.what;
        // Checked apart from the value, since a right default with a missing or an extra note is a
        // failure too.
        EXPECT_EQ(r.drop.notes.size(), c.notes) << c.what;
    }
}

// Files the bridge refuses, with a part of the line the sysop gets.
TEST(DropFile, RefusedWithTheLine) {
    // `message` is only a part of the error, enough to name the line and the reason, so the words
    // around it may change without touching the table.
    struct Case {
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {"", "first line \"\" is neither"},
        {"hello\r\n", "first line \"hello\" is neither"},
        {FileOf(Cut(Door32Lines(), 8)), "DOOR32.SYS ends after line 8: lines 1 to 9 are needed"},
        {FileOf(With(Door32Lines(), 1, "3")),
         "line 1 (comm type): \"3\" is not a number from 0 to 2"},
        {FileOf(With(Door32Lines(), 5, "0")), "line 5 (user record number): \"0\""},
        {FileOf(With(Door32Lines(), 5, "70000")), "from 1 to 65535"},
        {FileOf(With(Door32Lines(), 8, "99999")),
         "line 8 (security level): \"99999\" is not a number from 0 to 255"},
        {FileOf(With(Door32Lines(), 8, "-5")), "line 8 (security level)"},
        {FileOf(With(Door32Lines(), 9, "-10")), "line 9 (time left): -10 is less than 0"},
        {FileOf(With(Door32Lines(), 9, "99999999999999999999")), "line 9 (minutes left)"},
        {FileOf(With(Door32Lines(), 9, "0000000000000000045")), "line 9 (minutes left)"},
        {FileOf(With(Door32Lines(), 11, "0")), "line 11 (node number)"},
        {FileOf(With(Door32Lines(), 8, "3\x1b[2J")), "\"3?[2J\""},
        {FileOf(With(Door32Lines(), 8,
                     "3\x9b"
                     "2J\x85")),
         "\"3?2J?\""},  // C1 bytes
        // Shown whole up to 20 characters, then cut.
        {FileOf(With(Door32Lines(), 8, "x234567890123456789y")), "\"x234567890123456789y\" is"},
        {FileOf(With(Door32Lines(), 8, "x234567890123456789yz")), "\"x234567890123456789y...\""},
        {FileOf(Cut(DoorSysLines(), 25)), "DOOR.SYS ends after line 25: lines 1 to 26 are needed"},
        {FileOf(With(DoorSysLines(), 1, "COM9:")),
         "line 1 (COM port): \"COM9:\" is not COM0: to COM8:"},
        {FileOf(With(DoorSysLines(), 4, "")), "line 4 (node number)"},
        {FileOf(With(DoorSysLines(), 15, "300")), "line 15 (security level)"},
        {FileOf(With(DoorSysLines(), 19, "-1")), "line 19 (time left): -1 is less than 0"},
        {FileOf(With(With(DoorSysLines(), 19, ""), 18, "")), "line 19 (minutes left)"},
        {FileOf(With(DoorSysLines(), 26, "")), "line 26 (user record number)"},
        {std::string(kMaxDropFileSize + 1, '1'), "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        DropReadResult r = ReadDropFile(c.file);
        // Does not stop the test, so one file wrongly accepted still lets the remaining cases run.
        EXPECT_FALSE(r.ok) << c.message;
        // Prints the whole error on a failure, which shows how the wording differs from the part
        // looked for.
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
}

// A refused value is shown cut, so that a line of garbage makes one short error line.
TEST(DropFile, LongValuesAreShownCut) {
    // The value is all digits, so it is refused for its size and not for a stray character.
    DropReadResult r = ReadDropFile(FileOf(With(Door32Lines(), 8, std::string(5000, '7'))));
    ASSERT_FALSE(r.ok);
    // The bound leaves room for the message's own words around the 20 characters shown; the 5000
    // digits quoted in full would go far beyond it.
    EXPECT_LT(r.error.size(), 120u) << r.error;
}

}  // namespace kelbra
