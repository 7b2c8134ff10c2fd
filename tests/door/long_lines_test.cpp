// PCBOARD.DAT lines longer than 255 characters: each is read as its first 255 characters and the
// rest of it is dropped, so every later line keeps its number. And whatever names the logs, a
// log line never lands in the board's USERS file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "door/door.h"
#include "door/errors.h"
#include "harness/pcb_files.h"
#include "harness/test_door.h"

namespace kelbra {

namespace {

TEST(LongBoardLines, LaterLinesKeepTheirPlaces) {
    std::map<int, std::string> everyUnusedLine;
    const std::vector<std::string> sample = PcbDatLines("../pcb/");
    for (std::size_t i = 2; i < sample.size(); ++i) {
        int line = static_cast<int>(i) + 1;
        // Line 111 holds its "0" as the colour intensity; the door uses no other "0" line.
        if (sample[i] == "0" && line != 111) everyUnusedLine[line] = std::string(1000, 'u');
    }
    struct Case {
        const char* what;
        std::map<int, std::string> overrides;
        std::string sysopName;
    };
    const Case cases[] = {
        {"an unused line of 256", {{3, std::string(256, 'u')}}, "SYSOP"},
        {"an unused line of 300 ending in CR CR LF", {{3, std::string(300, 'u') + "\r"}}, "SYSOP"},
        {"every unused line 1000 long (past the reader's block)", everyUnusedLine, "SYSOP"},
        {"a used line of 300 keeps its first 254",
         {{2, std::string(300, 'S')}},
         std::string(254, 'S')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        RunModuleDefaults(*t, BoardArgs());
        t.WriteFile("../pcb/PCBOARD.DAT", MakePcbDat("../pcb/", c.overrides));
        ReadBoardConfig(*t);
        const BoardConfig& b = t->board;
        EXPECT_EQ(b.sysopName.View(), c.sysopName);
        EXPECT_EQ(b.usersFile.View(), "../pcb/USERS");
        EXPECT_EQ(b.callerLogFile.View(), "../pcb/CALLER");
        EXPECT_EQ(b.fileSecurityList.View(), "../pcb/FSEC");
        EXPECT_EQ(b.keyboardTimeout, 5);
        EXPECT_EQ(b.boardName.View(), "Kelbra Sample Board");
        EXPECT_EQ(b.eventTime.Str(), "04:00");
        EXPECT_EQ(t->channel.colourTable[0].Str(), "0;37");
    }
}

// The fault as a sysop met it: the session runs, and the USERS file stays whole records.
TEST(LongBoardLines, ASessionReadsTheRightFiles) {
    TestDoor t;
    TestBoard board;
    board.datOverrides = {{3, std::string(300, 'u')}};
    WriteTestBoard(t, board);
    std::string usersBefore = t.ReadFile("../pcb/USERS");
    EXPECT_EQ(RunSession(t, BoardArgs(), [&] { t->session.forcedExit = true; }), 0);
    EXPECT_EQ(t.ReadFile("../pcb/USERS").size(), usersBefore.size());
    EXPECT_FALSE(t.ReadFile("../pcb/CALLER").empty()) << "the log-off went to the caller log";
}

TEST(LogsAndTheUsersFile, ALogNamedAsTheUsersFileIsNotWritten) {
    struct Case {
        const char* what;
        std::string logName;
        bool written;  // the control case: a log of its own
    };
    const Case cases[] = {
        {"the same name", "../pcb/USERS", false},
        {"other capitals", "../PCB/users", false},
        {"backslashes", "..\\pcb\\USERS", false},
        {"trailing blanks", "../pcb/USERS  ", false},
        {"a link to it under another name", "../pcb/USERS.LNK", false},
        {"a log of its own", "../pcb/CALLER", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        WriteTestBoard(t, TestBoard{});
        std::filesystem::create_hard_link(t.pcbDir / "USERS", t.pcbDir / "USERS.LNK");
        std::string usersBefore = t.ReadFile("../pcb/USERS");
        savestr(*t, t->helpers, t->board.usersFile, "../pcb/USERS");
        savestr(*t, t->helpers, t->board.callerLogFile, c.logName);
        LogMessage(*t, "Carrier Lost ...", false);
        EXPECT_EQ(t.ReadFile("../pcb/USERS"), usersBefore);
        EXPECT_EQ(t.FileExists("../pcb/CALLER"), c.written);
    }
}

TEST(LogsAndTheUsersFile, TheErrorLogIsNotWrittenWhenTheBoardNamesItAsUsers) {
    TestDoor t;
    const std::string records(800, 'R');
    t.WriteFile("$door.err", records);
    savestr(*t, t->helpers, t->board.usersFile, "$DOOR.ERR");
    EXPECT_EQ(ExitCodeOf([&] { FatalError(*t, "Something went wrong"); }), 99);
    EXPECT_EQ(t.ReadFile("$door.err"), records);
}

}  // namespace

}  // namespace kelbra
