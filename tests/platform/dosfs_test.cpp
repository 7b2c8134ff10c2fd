// The DOS name mapping and handles, on a real temporary directory.
#include "platform/dosfs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness/test_door.h"

namespace fs = std::filesystem;
using namespace std::literals;

TEST(DosNames, MapOntoMixedCaseHostFiles) {
    TestDoor t;
    t.WriteFile("Pcb/Users", "u");
    t.WriteFile("Pcb/Main/Caller.Log", "c");
    t.WriteFile("kelbra.cnf", "k");
    SetEnv(t->platform, "KELBRA_DRIVE_C", t.root.string());
    SetEnv(t->platform, "KELBRA_DRIVE_E", (t.root / "missing").string());
    const std::string door = t.doorDir.string();
    struct Case {
        std::string dosName;
        bool mustExist;
        uint16_t code;
        std::string host;  // expected on success
    };
    const Case cases[] = {
        {"PCB\\USERS", true, 0, door + "/Pcb/Users"},
        {"pcb/users", true, 0, door + "/Pcb/Users"},
        {"PCB\\MAIN\\CALLER.LOG", true, 0, door + "/Pcb/Main/Caller.Log"},
        {"KELBRA.CNF", true, 0, door + "/kelbra.cnf"},
        {"PCB\\\\USERS", true, 0, door + "/Pcb/Users"},
        {"C:\\DOOR\\PCB\\USERS", true, 0, door + "/Pcb/Users"},
        {"c:door/Pcb/USERS", true, 0, door + "/Pcb/Users"},
        {"D:\\PCB\\USERS", true, 3, ""},
        {"E:\\USERS", true, 3, ""},
        {"NOPE\\USERS", true, 3, ""},
        {"PCB\\USERS\\X", true, 3, ""},
        {"PCB\\NOPE", true, 2, ""},
        {"PCB\\NewFile.Txt", false, 0, door + "/Pcb/NewFile.Txt"},
        {"NOPE\\NEW.TXT", false, 3, ""},
        {"KELBRA.CNF\0JUNK"s, true, 0, door + "/kelbra.cnf"},  // a zero byte ends the name
        // ".." at a drive's root is the root: nothing beside the mapped directory is reached.
        {"C:\\..\\DOOR\\KELBRA.CNF", true, 0, door + "/kelbra.cnf"},
        {"C:..\\..\\DOOR\\KELBRA.CNF", true, 0, door + "/kelbra.cnf"},
        {"C:\\DOOR\\..\\..\\..\\DOOR\\.\\KELBRA.CNF", true, 0, door + "/../door/./kelbra.cnf"},
        {"C:\\..\\" + t.root.filename().string() + "\\DOOR\\KELBRA.CNF", true, 3, ""},
        {"PCB\\..\\KELBRA.CNF", true, 0, door + "/Pcb/../kelbra.cnf"},
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_EQ(MapDosName(t->platform, c.dosName, c.mustExist, host), c.code) << c.dosName;
        if (c.code == 0) {
            EXPECT_EQ(host, c.host) << c.dosName;
        }
    }
}

TEST(DosNames, ExactMatchWinsOverOtherCase) {
    TestDoor t;
    t.WriteFile("users", "lower");
    t.WriteFile("USERS", "upper");
    std::string host;
    ASSERT_EQ(MapDosName(t->platform, "USERS", true, host), 0);
    EXPECT_EQ(fs::path(host).filename(), "USERS");
    ASSERT_EQ(MapDosName(t->platform, "Users", true, host), 0);
    EXPECT_EQ(fs::path(host).filename(), "USERS") << "the first by name, not directory order";
}

TEST(DosHandles, LowestFreeFromFiveUpToTheLimit) {
    TestDoor t;
    t.WriteFile("a", "a");
    t->platform.files.maxHandles = 8;
    int16_t h[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(DosOpen(t->platform, "A", 0, h[i]), 0);
        EXPECT_EQ(h[i], 5 + i);
    }
    int16_t more = 0;
    EXPECT_EQ(DosOpen(t->platform, "A", 0, more), kDosTooManyOpenFiles);
    EXPECT_EQ(more, -1);
    // With no handle left, a create or open-or-create touches nothing on disk.
    EXPECT_EQ(DosCreate(t->platform, "A", more), kDosTooManyOpenFiles);
    EXPECT_EQ(t.ReadFile("a"), "a") << "not truncated";
    EXPECT_EQ(DosOpenOrCreate(t->platform, "NEW", more), kDosTooManyOpenFiles);
    EXPECT_FALSE(t.FileExists("NEW"));
    EXPECT_EQ(DosClose(t->platform, 6), 0);
    EXPECT_EQ(DosClose(t->platform, 6), kDosInvalidHandle);
    ASSERT_EQ(DosOpen(t->platform, "A", 0, more), 0);
    EXPECT_EQ(more, 6);
    uint16_t got = 0;
    char c;
    EXPECT_EQ(DosRead(t->platform, 42, &c, 1, got), kDosInvalidHandle);
    EXPECT_EQ(DosRead(t->platform, 3, &c, 1, got), kDosInvalidHandle);
}

TEST(DosFiles, DirectoriesAndReadOnlyAccess) {
    TestDoor t;
    fs::create_directories(t.doorDir / "Sub");
    int16_t h = 0;
    EXPECT_EQ(DosOpen(t->platform, "SUB", 0, h), kDosAccessDenied);
    EXPECT_EQ(DosCreate(t->platform, "SUB", h), kDosAccessDenied);
    EXPECT_EQ(DosDelete(t->platform, "SUB"), kDosAccessDenied);
    EXPECT_TRUE(DosFindFirst(t->platform, "sub"));
    EXPECT_EQ(DosOpen(t->platform, "NUL", 1, h), 0) << "the null device";
    uint16_t written = 0;
    EXPECT_EQ(DosWrite(t->platform, h, "x", 1, written), 0);
    EXPECT_EQ(written, 1);
}

TEST(DosFiles, ForcedResultsAreConsumedPerCallAndName) {
    TestDoor t;
    t.WriteFile("Pcb/Users", "u");
    ForceDosResult(t->platform, DosCall::Open, "users", kDosAccessDenied, 2);
    int16_t h = 0;
    EXPECT_EQ(DosCreate(t->platform, "OTHER", h), 0) << "another call";
    EXPECT_EQ(DosOpen(t->platform, "PCB\\USERS", 0, h), kDosAccessDenied);
    EXPECT_EQ(DosOpen(t->platform, "pcb/USERS", 0, h), kDosAccessDenied);
    EXPECT_EQ(DosOpen(t->platform, "PCB\\USERS", 0, h), 0);
}

TEST(DosFindFirst, Wildcards) {
    TestDoor t;
    t.WriteFile("Notes.Txt", "n");
    t.WriteFile(std::string(60, 'a'), "a");
    std::string stars;  // a pattern that an exhaustive search would take years over
    for (int i = 0; i < 20; ++i) stars += "*A";
    stars += "*B";
    struct Case {
        std::string pattern;
        bool found;
    };
    const Case cases[] = {
        {"*.*", true},
        {"NOTES.*", true},
        {"n?tes.txt", true},
        {"*.TXT", true},
        {"*S.T*", true},
        {"NOTES.TX", false},
        {"*.DAT", false},
        {"N*S*X*T", true},
        {"*Q*", false},
        {stars, false},
        {stars.substr(0, 40), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DosFindFirst(t->platform, c.pattern), c.found) << c.pattern;
}
