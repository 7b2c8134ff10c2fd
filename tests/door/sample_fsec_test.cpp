// The sample board's file-security list: a copy of sample/ as the door's directory, its own
// PCBOARD.DAT naming the list, and the translated display commands of its example translation
// file. The sample's display files are shown to an ordinary caller; other files of the door's
// directory only to the sysop's level.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/door.h"
#include "door/prompts.h"
#include "harness/pcb_files.h"
#include "harness/text_fixture.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

struct SampleDoor : TextDoor {
    SampleDoor() {
        fs::copy(fs::path(KELBRA_SOURCE_DIR) / "sample", doorDir,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        door->session.pcbDirectory = "pcb";
        ReadBoardConfig(**this);
    }
};

TEST(SampleFileSecurity, GrantsTheSampleDisplayFiles) {
    struct Case {
        const char* file;
        int security;
        bool shown;
    };
    const Case cases[] = {
        {"NEWS", 10, true},        {"ZELMORE", 10, true},     {"kelbra.hlp", 10, true},
        {"kelbra1.scr", 10, true}, {"kelbra2.scr", 10, true}, {"kelbra.cnf", 10, false},
        {"kelbra.cnf", 110, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at level " + std::to_string(c.security));
        SampleDoor t;
        t.WriteFile("NEWS", "Today's news\r\n");
        t.SetSecurity(c.security);
        t.Type("\r\r");  // for the pause after a refusal
        t.Listen();
        EXPECT_EQ(ExitCodeOf([&] { DisplayRequestedFile(*t, c.file); }), -1);
        std::string sent = t.Output();
        EXPECT_EQ(sent.find("Rejected DISP request") == std::string::npos, c.shown) << sent;
    }
}

// The example translation file's NEWS rule, put in place as the example says.
TEST(SampleFileSecurity, TheExampleDisplayRuleShowsItsFile) {
    SampleDoor t;
    fs::copy_file(t.doorDir / "ZELXMORE.example", t.doorDir / "ZELXMORE");
    t.WriteFile("NEWS", "Today's news\r\n");
    t->session.pendingInput = "NEWS";
    t.Listen();
    EXPECT_EQ(ExitCodeOf([&] { TranslateCommand(*t, "ZELXMORE"); }), -1);
    EXPECT_NE(t.Output().find("Today's news"), std::string::npos);
}

}  // namespace

}  // namespace kelbra
