// The block reader: one read per block into the owner's buffer, a Ctrl-Z that ends the file and
// stays in place, the final or repeated end, failed reads from either source, and rewinding.
#include "support/blockread.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/dosfile_fixture.h"
#include "support/dosfile.h"

namespace kelbra {

namespace {

// Everything the reader gives until its end.
std::string ReadAll(Door& door, BlockReader& r) {
    std::string got;
    // The result stays an int until it has been compared with kBlockEnd, and only then becomes a
    // char. Narrowed earlier, the end could no longer be told from a data byte such as 0xFF, which
    // one of the cases below reads.
    for (int c; (c = BlockNext(door, r)) != kBlockEnd;) got += static_cast<char>(c);
    return got;
}

TEST(BlockReader, ReadsInBlocksAndEndsAtTheEndOrACtrlZ) {
    struct Case {
        const char* what;
        std::string contents;
        // The block size given to BlockStart. It may be at most 512, the size of the buffer in the
        // loop.
        uint16_t size;
        std::string bytes;
        uint32_t reads;  // until the end is first seen
        bool endedByCtrlZ;
    };
    // A short block does not count as the end, only an empty read or a Ctrl-Z does. Nine bytes in
    // blocks of 4 come as 4, 4 and 1, and a fourth, empty read finds the end. With a Ctrl-Z the
    // block that holds it is the last one read, so "abcdefg" and its Ctrl-Z take 2 reads. Literals
    // are split after \x1a where the next letter would otherwise be taken as another hex digit.
    const Case cases[] = {
        {"empty file", "", 4, "", 1, false},
        {"whole blocks, then an empty read", "abcdefgh", 4, "abcdefgh", 3, false},
        {"a short last block", "abcdefghi", 4, "abcdefghi", 4, false},
        {"one block larger than the file", "abc", 512, "abc", 2, false},
        {"Ctrl-Z in the first block",
         "ab\x1a"
         "cd",
         4, "ab", 1, true},
        {"Ctrl-Z opens the second block",
         "abcd\x1a"
         "efgh",
         4, "abcd", 2, true},
        {"Ctrl-Z ends the last block", "abcdefg\x1a", 4, "abcdefg", 2, true},
        {"bytes above 127 are bytes", "\xff\x80\x1b", 2, "\xff\x80\x1b", 3, false},
    };
    for (bool final : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (final ? ", end final" : ", end looked at again"));
            TraceDoor t;
            t.WriteFile("in.dat", c.contents);
            int16_t h = OpenedHandle(*t, "IN.DAT", kDosRead);
            ASSERT_NE(h, -1);
            uint8_t buffer[512];
            BlockReader r;
            BlockStart(r, h, buffer, c.size, BlockSource::FileLayer, final);
            EXPECT_EQ(ReadAll(*t, r), c.bytes);
            EXPECT_EQ(r.reads, c.reads);
            // The end stays the end. A Ctrl-Z is still in the buffer, so it costs no read; an
            // empty read is made again only when the end is not final.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(BlockPeek(*t, r), kBlockEnd);
            // For the eight whole-block bytes the count stays at 3 when the end is final and
            // becomes 6 when it is not, one empty read for each of the three peeks.
            EXPECT_EQ(r.reads, c.reads + (final || c.endedByCtrlZ ? 0 : 3));
            EXPECT_FALSE(r.failed);
            EXPECT_TRUE(t.TraceLines().empty());
            EXPECT_TRUE(dos_close(*t, h).Ok());
        }
    }
}

TEST(BlockReader, AFileThatGrowsIsSeenWhenTheEndIsNotFinal) {
    for (bool final : {true, false}) {
        SCOPED_TRACE(final ? "final" : "not final");
        TestDoor t;
        t.WriteFile("log.txt", "ab");
        int16_t h = OpenedHandle(*t, "LOG.TXT", kDosRead);
        uint8_t buffer[8];
        BlockReader r;
        BlockStart(r, h, buffer, sizeof buffer, BlockSource::Platform, final);
        EXPECT_EQ(ReadAll(*t, r), "ab");
        t.WriteFile("log.txt", "abcd");
        // The first pass left the file position at 2, so a fresh read finds only the two added
        // bytes. With a final end the reader does not look at the file again.
        EXPECT_EQ(ReadAll(*t, r), final ? "" : "cd");
        EXPECT_TRUE(dos_close(*t, h).Ok());
    }
}

TEST(BlockReader, AFailedReadEndsTheFile) {
    struct Case {
        const char* what;
        BlockSource source;
        uint16_t code;
        // How many reads in a row are forced to fail: 1 lets a retry succeed, 100 outlasts the
        // file layer's five attempts.
        int times;
        std::size_t traceLines;
        std::string bytes;
        bool failed;
    };
    const Case cases[] = {
        {"file layer: read fault, one line", BlockSource::FileLayer, 30, 1, 1, "", true},
        {"file layer: a lock that stays, a line per attempt", BlockSource::FileLayer, 5, 100, 5, "",
         true},
        {"file layer: a lock that goes, read after the retry", BlockSource::FileLayer, 5, 1, 1,
         "data", false},
        {"platform: no retry, no report", BlockSource::Platform, 5, 1, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceDoor t;
        t.WriteFile("in.dat", "data");
        int16_t h = OpenedHandle(*t, "IN.DAT", kDosRead);
        ForceDosResult(t->platform, DosCall::Read, "IN.DAT", c.code, c.times);
        uint8_t buffer[16];
        BlockReader r;
        BlockStart(r, h, buffer, sizeof buffer, c.source, true);
        EXPECT_EQ(ReadAll(*t, r), c.bytes);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(t.TraceLines().size(), c.traceLines);
        // Retries inside the file layer are not counted here: five attempts at a locked file are
        // still one read of the reader. A success takes two, the data and then the empty read.
        EXPECT_EQ(r.reads, c.failed ? 1u : 2u);
        EXPECT_TRUE(dos_close(*t, h).Ok());
    }
}

TEST(BlockReader, RewindStartsAgainFromTheTopAfterTheEnd) {
    TestDoor t;
    t.WriteFile("in.dat",
                "abcdef\x1a"
                "x");
    int16_t h = OpenedHandle(*t, "IN.DAT", kDosRead);
    uint8_t buffer[4];
    BlockReader r;
    BlockStart(r, h, buffer, sizeof buffer, BlockSource::FileLayer, true);
    EXPECT_EQ(BlockNext(*t, r), 'a');
    // Three bytes of the first block are still unread here. The rewind must drop them, or "bcd"
    // would come before the file's start.
    ASSERT_TRUE(BlockRewind(*t, r).Ok());
    EXPECT_EQ(ReadAll(*t, r), "abcdef");
    ASSERT_TRUE(BlockRewind(*t, r).Ok());
    EXPECT_EQ(ReadAll(*t, r), "abcdef");
    // The count runs on across rewinds: one read for the first 'a', then two blocks for each full
    // pass, the second of which holds the Ctrl-Z.
    EXPECT_EQ(r.reads, 5u);

    // A rewind whose seek fails would go on from where the file stands: it ends the file.
    ASSERT_TRUE(BlockRewind(*t, r).Ok());
    EXPECT_EQ(BlockNext(*t, r), 'a');
    ForceDosResult(t->platform, DosCall::Seek, "IN.DAT", kDosSeekError);
    EXPECT_EQ(BlockRewind(*t, r).code, kDosSeekError);
    // The failed rewind also gives up the "bcd" still waiting in the buffer.
    EXPECT_EQ(ReadAll(*t, r), "");
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(dos_close(*t, h).Ok());
}

TEST(BlockReader, WithoutAFileOrABufferEverythingIsTheEnd) {
    TestDoor t;
    t.WriteFile("in.dat", "abc");
    int16_t h = OpenedHandle(*t, "IN.DAT", kDosRead);
    uint8_t buffer[4];
    BlockReader none, noBuffer, stopped;
    BlockStart(noBuffer, h, nullptr, 0, BlockSource::FileLayer, true);
    BlockStart(stopped, h, buffer, sizeof buffer, BlockSource::FileLayer, true);
    // This costs one read and leaves "bc" buffered, so the checks below show that BlockStop drops
    // the bytes and sets the count back to 0.
    EXPECT_EQ(BlockNext(*t, stopped), 'a');
    BlockStop(stopped);
    for (BlockReader* r : {&none, &noBuffer, &stopped}) {
        EXPECT_EQ(BlockPeek(*t, *r), kBlockEnd);
        EXPECT_EQ(r->reads, 0u);
    }
    // The handle still closes properly after BlockStop: the reader only borrows it, and closing it
    // is left to whoever opened it.
    EXPECT_TRUE(dos_close(*t, h).Ok());
}

}  // namespace

}  // namespace kelbra
