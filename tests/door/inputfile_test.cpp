// The sysop's input file: every byte up to its end or a Ctrl-Z is a key, across its 128-byte
// blocks; the file closes at its end, at a failed read and when the feeding is stopped.
#include "door/inputfile.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/dosfile_fixture.h"

namespace kelbra {

namespace {

// The keys fed until the feeding stops.
std::string Keys(Door& door) {
    std::string keys;
    uint8_t key = 0;
    for (int guard = 0; guard < 1000 && NextInputFileKey(door, key); ++guard)
        keys += static_cast<char>(key);
    return keys;
}

// The handle the next open gets: the same before and after means nothing was left open.
int16_t FreeHandle(Door& door) {
    int16_t h = OpenedHandle(door, "probe", kDosRead);
    if (h != -1) {
        EXPECT_TRUE(dos_close(door, h).Ok());
    }
    return h;
}

TEST(InputFile, FeedsEveryByteUpToTheEndOrACtrlZ) {
    std::string blocks;
    for (int i = 0; i < 300; ++i) blocks += static_cast<char>('0' + i % 75);
    struct Case {
        const char* what;
        std::string contents;
        std::string keys;
    };
    const Case cases[] = {
        {"empty file", "", ""},
        {"three blocks", blocks, blocks},
        {"Ctrl-Z in the third block",
         blocks + "\x1a"
                  "after",
         blocks},
        {"control characters and bytes above 127", "\r\n\x1b\xff", "\r\n\x1b\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        t.WriteFile("probe", "");
        int16_t free = FreeHandle(*t);
        t.WriteFile("keys.txt", c.contents);
        ASSERT_TRUE(StartInputFile(*t, "KEYS.TXT"));
        EXPECT_TRUE(t->inputFile.active);
        EXPECT_EQ(Keys(*t), c.keys);
        EXPECT_FALSE(t->inputFile.active);
        EXPECT_EQ(FreeHandle(*t), free) << "closed at its end";
        uint8_t key = 0;
        EXPECT_FALSE(NextInputFileKey(*t, key));
    }
}

TEST(InputFile, StartStopAndFailures) {
    TraceDoor t;
    t.WriteFile("probe", "");
    int16_t free = FreeHandle(*t);
    t.WriteFile("a.txt", "abc");
    t.WriteFile("b.txt", "xyz");

    EXPECT_FALSE(StartInputFile(*t, "MISSING.TXT"));
    EXPECT_FALSE(t->inputFile.active);

    uint8_t key = 0;
    ASSERT_TRUE(StartInputFile(*t, "A.TXT"));
    ASSERT_TRUE(NextInputFileKey(*t, key));
    EXPECT_EQ(key, 'a');
    ASSERT_TRUE(StartInputFile(*t, "B.TXT")) << "a second file replaces the first";
    EXPECT_EQ(Keys(*t), "xyz");
    EXPECT_EQ(FreeHandle(*t), free);

    ASSERT_TRUE(StartInputFile(*t, "A.TXT"));
    StopInputFile(*t);
    EXPECT_FALSE(t->inputFile.active);
    EXPECT_FALSE(NextInputFileKey(*t, key));
    EXPECT_EQ(FreeHandle(*t), free);
    StopInputFile(*t);  // nothing fed: nothing happens

    // A failed read is reported by the file layer and ends the feeding.
    ASSERT_TRUE(StartInputFile(*t, "A.TXT"));
    ForceDosResult(t->platform, DosCall::Read, "A.TXT", 30, 1);
    EXPECT_EQ(Keys(*t), "");
    // The capture also holds the file layer's look-ups (dos_exists); one DOS error line besides.
    int errorLines = 0;
    for (const std::string& line : t.TraceLines())
        if (line.rfind("dos_exists(", 0) != 0) ++errorLines;
    EXPECT_EQ(errorLines, 1);
    EXPECT_EQ(FreeHandle(*t), free);
}

}  // namespace

}  // namespace kelbra
