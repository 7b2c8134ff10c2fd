/*
 * Runs CopyFile and MoveFile on small files in a fresh TextDoor and checks the bytes that arrive,
 * the files left after a failure and the message shown. Failures are forced on the platform by
 * file name before the call, so the copy runs as usual until it meets the forced result. Where a
 * test reads Output, it calls Listen before the copy starts.
 */
#include "door/filecopy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "harness/memory_hog.h"
#include "harness/text_fixture.h"
#include "platform/dosfs.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

TEST(CopyFile, CopiesEveryByte) {
    // From an empty file up to 100000 bytes, which is three times 32768 plus 1696, so a copy in
    // pieces of 32768 would need several full ones and a short last one.
    for (std::size_t size :
         {std::size_t(0), std::size_t(5), std::size_t(32768), std::size_t(100000)}) {
        TextDoor t;
        std::string data(size, '\0');
        // Seven is odd, so the low byte takes each of the 256 values once before repeating. A full
        // cycle includes zero and the 0x1A end-of-file mark, and a shift by less than 256 bytes
        // shows as a mismatch.
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7);
        t.WriteFile("SOURCE.DAT", data);
        EXPECT_TRUE(CopyFile(*t, "SOURCE.DAT", "COPY.DAT")) << size;
        EXPECT_EQ(t.ReadFile("COPY.DAT"), data) << size;
        EXPECT_EQ(t.ReadFile("SOURCE.DAT"), data) << size;
    }
}

TEST(CopyFile, MissingSource) {
    TextDoor t;
    EXPECT_FALSE(CopyFile(*t, "NOSUCH.DAT", "COPY.DAT"));
    EXPECT_FALSE(t.FileExists("COPY.DAT"));
}

// The buffer has to be obtained before the destination is emptied; in the other order the old
// contents would be gone by the time the allocation fails.
TEST(CopyFile, TooLittleMemoryLeavesTheDestinationAlone) {
    TextDoor t;
    t.WriteFile("SOURCE.DAT", "new");
    t.WriteFile("COPY.DAT", "old");
    MemoryHog hog(*t, 2048);
    t.Listen();
    EXPECT_FALSE(CopyFile(*t, "SOURCE.DAT", "COPY.DAT"));
    EXPECT_NE(t.Output().find(kWhite + "Can't allocate COPY_FILE buffer!"), std::string::npos);
    EXPECT_EQ(t.ReadFile("COPY.DAT"), "old");
}

// A copy whose write does not go through: a full disk (a short write) is named as such, any
// other failure by its cause; the partial destination goes, and a move keeps its source.
TEST(CopyFile, AFailedWriteNamesItsCause) {
    struct Case {
        const char* what;
        bool move;
        std::function<void(Platform&)> force;
        const char* shown;
    };
    const Case cases[] = {
        {"full disk", false, [](Platform& p) { ForceDiskFull(p, "COPY.DAT", 10); },
         "Sorry, no disk space for COPY.DAT"},
        {"write fault", false,
         [](Platform& p) { ForceDosResult(p, DosCall::Write, "COPY.DAT", kDosWriteFault); },
         "Sorry, can't write COPY.DAT: write fault"},
        {"access denied", false,
         [](Platform& p) { ForceDosResult(p, DosCall::Write, "COPY.DAT", kDosAccessDenied); },
         "Sorry, can't write COPY.DAT: access denied"},
        {"a code without a name", false,
         [](Platform& p) { ForceDosResult(p, DosCall::Write, "COPY.DAT", 99); },
         "Sorry, can't write COPY.DAT: DOS error 99"},
        {"move, write fault", true,
         [](Platform& p) {
             // The failed rename sends the move down its copy path. Without it the rename would
             // succeed and the forced write fault would never be met.
             ForceDosResult(p, DosCall::Rename, "SOURCE.DAT", kDosNotSameDevice);
             ForceDosResult(p, DosCall::Write, "COPY.DAT", kDosWriteFault);
         },
         "Sorry, can't write COPY.DAT: write fault"},
    };
    for (const Case& c : cases) {
        TextDoor t;
        // More than the 10 bytes the full-disk case lets through, so that write comes up short.
        t.WriteFile("SOURCE.DAT", std::string(100, 's'));
        c.force(t->platform);
        t.Listen();
        if (c.move)
            MoveFile(*t, "SOURCE.DAT", "COPY.DAT");
        else
            EXPECT_FALSE(CopyFile(*t, "SOURCE.DAT", "COPY.DAT")) << c.what;
        std::string shown = t.Output();
        EXPECT_NE(shown.find(kWhite + c.shown), std::string::npos) << c.what << ": " << shown;
        // First and last match at the same place means one apology only, not a second one from an
        // outer step.
        EXPECT_EQ(shown.find("Sorry"), shown.rfind("Sorry")) << c.what << ": " << shown;
        EXPECT_FALSE(t.FileExists("COPY.DAT")) << c.what;
        EXPECT_TRUE(t.FileExists("SOURCE.DAT")) << c.what;
    }
}

TEST(CopyFile, BufferIsGivenBack) {
    TextDoor t;
    t.WriteFile("SOURCE.DAT", "data");
    uint32_t before = dos_maxavail(*t);
    EXPECT_TRUE(CopyFile(*t, "SOURCE.DAT", "COPY.DAT"));
    // A buffer still held after the copy would show up here as less free memory.
    EXPECT_EQ(dos_maxavail(*t), before);
}

TEST(MoveFile, RenamesAndRenewsTheTime) {
    for (const char* content : {"@echo event\r\n", ""}) {
        TextDoor t;
        t.WriteFile("EVENT.SYS", content);
        fs::path source = t.doorDir / "EVENT.SYS";
        // The source is set 48 hours back. A plain rename would carry that time along, while the
        // check at the end wants one more than 47 hours later.
        auto old = fs::last_write_time(source) - std::chrono::hours(48);
        fs::last_write_time(source, old);
        MoveFile(*t, "EVENT.SYS", "EVENT.BAT");
        EXPECT_FALSE(t.FileExists("EVENT.SYS"));
        ASSERT_TRUE(t.FileExists("EVENT.BAT"));
        EXPECT_EQ(t.ReadFile("EVENT.BAT"), content);
        EXPECT_GT(fs::last_write_time(t.doorDir / "EVENT.BAT"), old + std::chrono::hours(47));
    }
}

TEST(MoveFile, OntoAnExistingFile) {
    TextDoor t;
    // The source is shorter than the destination on purpose: 6 bytes written over 11 without
    // cutting the file would leave "sourceation".
    t.WriteFile("A.DAT", "source");
    t.WriteFile("B.DAT", "destination");
    MoveFile(*t, "A.DAT", "B.DAT");
    EXPECT_FALSE(t.FileExists("A.DAT"));
    EXPECT_EQ(t.ReadFile("B.DAT"), "source");
}

TEST(MoveFile, MissingSourceChangesNothing) {
    TextDoor t;
    MoveFile(*t, "A.DAT", "B.DAT");
    EXPECT_FALSE(t.FileExists("B.DAT"));
}

}  // namespace

}  // namespace kelbra
