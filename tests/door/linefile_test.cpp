// The line file's blocks: lines and tokens that cross the 8704-byte block boundary come out
// whole, the file is read one block per read, and its end (the end of the file, a Ctrl-Z or a
// failed read) stays final until the next open.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "harness/dosfile_fixture.h"

namespace kelbra {

namespace {

constexpr std::size_t kBlock = 8704;
const std::string kEof(1, '\x1a');

TEST(LineFileBlocks, ALineAcrossTheBlockBoundaryComesOutWhole) {
    struct Case {
        const char* what;
        std::size_t start;  // offset of the line "ABCD" CR LF in the file
    };
    const Case cases[] = {
        {"text on both sides", kBlock - 2},
        {"CR last in the block, LF first in the next", kBlock - 5},
        {"CR LF first in the next block", kBlock - 4},
        {"the line opens the next block", kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        // 86 lines of 100 bytes, then a pad line that brings the next line to its start.
        std::string contents;
        for (int i = 0; i < 86; ++i) contents += std::string(98, 'f') + "\r\n";
        std::string pad(c.start - contents.size() - 2, 'p');
        contents += pad + "\r\nABCD\r\nlast\r\n";
        t.WriteFile("lines.txt", contents);
        OpenLineFile(*t, "lines.txt");
        ASSERT_TRUE(t->lineFile.lineFileOk);
        for (int i = 0; i < 86; ++i) ASSERT_EQ(ReadField(*t, 256).Str(), std::string(98, 'f'));
        EXPECT_EQ(ReadField(*t, 256).Str(), pad);
        EXPECT_EQ(ReadField(*t, 256).Str(), "ABCD");
        EXPECT_EQ(ReadField(*t, 256).Str(), "last");
        EXPECT_EQ(ReadField(*t, 256).Str(), kEof);
        EXPECT_EQ(t->lineFile.reader.reads, 3u) << "two blocks and the empty read at the end";
        EXPECT_EQ(ReadField(*t, 256).Str(), kEof);
        EXPECT_EQ(t->lineFile.reader.reads, 3u) << "the end is not read again";
        CloseLineFile(*t);
    }
}

TEST(LineFileBlocks, TokensAcrossTheBoundaryAndACtrlZInTheNextBlock) {
    TestDoor t;
    // "TOKEN" starts 2 bytes before the boundary; a Ctrl-Z stands in the second block.
    std::string head = "# " + std::string(kBlock - 2 - 2 - 2, '-') + "\r\n";
    t.WriteFile("list.txt", head +
                                "TOKEN,NEXT\r\n\x1a"
                                "HIDDEN\r\n");
    OpenLineFile(*t, "list.txt");
    ASSERT_TRUE(t->lineFile.lineFileOk);
    EXPECT_EQ(ReadToken(*t, 10).Str(), "TOKEN");
    EXPECT_EQ(ReadToken(*t, 10).Str(), "NEXT");
    EXPECT_TRUE(LineFileEnded(*t));
    EXPECT_EQ(ReadToken(*t, 10).Str(), kEof);
    EXPECT_EQ(ReadField(*t, 256).Str(), kEof);
    EXPECT_EQ(t->lineFile.reader.reads, 2u);
    CloseLineFile(*t);
    EXPECT_EQ(ReadField(*t, 256).Str(), kEof) << "a closed line file reads as its end";
}

TEST(LineFileBlocks, AFailedReadEndsTheFileAfterTheFileLayersReport) {
    TraceDoor t;
    t.WriteFile("lines.txt", "one\r\ntwo\r\n");
    OpenLineFile(*t, "lines.txt");
    ASSERT_TRUE(t->lineFile.lineFileOk);
    ForceDosResult(t->platform, DosCall::Read, "LINES.TXT", 30, 1);
    EXPECT_EQ(ReadField(*t, 256).Str(), kEof);
    EXPECT_EQ(t.TraceLines().size(), 1u);
    EXPECT_EQ(ReadField(*t, 256).Str(), kEof) << "the end stays, the file is not read again";
    EXPECT_EQ(t->lineFile.reader.reads, 1u);
    CloseLineFile(*t);
    OpenLineFile(*t, "lines.txt");
    EXPECT_EQ(ReadField(*t, 256).Str(), "one") << "a new open starts afresh";
    CloseLineFile(*t);
}

}  // namespace

}  // namespace kelbra
