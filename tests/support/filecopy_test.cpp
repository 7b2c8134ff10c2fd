#include "support/filecopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "harness/memory_hog.h"
#include "harness/text_fixture.h"
#include "platform/dosfs.h"
#include "platform/memory.h"

namespace kelbra {

namespace {

// The file layer's copy and move say what happened and leave the telling to the door: whatever
// the outcome, nothing reaches the caller from here.
TEST(CopyDosFile, SaysWhatHappenedAndTellsNoOne) {
    struct Case {
        const char* what;
        bool move;
        bool sourceThere;
        uint32_t memoryLeft;  // DOS memory left free during the copy
        DosStep failed;
        uint16_t code;
        const char* destination;   // what COPY.DAT holds afterwards
        bool forceDelete = false;  // the source's removal after a move's copy fails
    };
    constexpr uint32_t kPlenty = UINT32_MAX;
    const Case cases[] = {
        {"copied", false, true, kPlenty, DosStep::None, 0, "new"},
        {"missing source", false, false, kPlenty, DosStep::Open, kDosFileNotFound, "old"},
        {"too little memory", false, true, 2048, DosStep::Memory, kDosNotEnoughMemory, "old"},
        {"moved", true, true, kPlenty, DosStep::None, 0, "new"},
        {"move of a missing source", true, false, kPlenty, DosStep::Open, kDosFileNotFound, "old"},
        {"moved, but the source stays", true, true, kPlenty, DosStep::Delete, kDosAccessDenied,
         "new", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextDoor t;
        if (c.sourceThere) t.WriteFile("SOURCE.DAT", "new");
        t.WriteFile("COPY.DAT", "old");
        if (c.forceDelete) ForceDosResult(t->platform, DosCall::Delete, "SOURCE.DAT", 5);
        MemoryHog hog(*t, c.memoryLeft);
        t.Listen();
        DosResult result = c.move ? MoveDosFile(*t, "SOURCE.DAT", "COPY.DAT")
                                  : CopyDosFile(*t, "SOURCE.DAT", "COPY.DAT");
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(t.ReadFile("COPY.DAT"), c.destination);
        EXPECT_EQ(t.FileExists("SOURCE.DAT"), c.sourceThere && (!c.move || c.forceDelete));
        EXPECT_EQ(t.Output(), "");
    }
}

// A renamed file gets the time of the move by having its first byte written again; when the
// seek back to that byte fails, the byte is not written at all (it would land on the second).
TEST(MoveDosFile, AFailedSeekLeavesTheRenamedFileAsItWas) {
    TextDoor t;
    t.WriteFile("SOURCE.DAT", "abc");
    ForceDosResult(t->platform, DosCall::Seek, "MOVED.DAT", kDosSeekError);
    EXPECT_TRUE(MoveDosFile(*t, "SOURCE.DAT", "MOVED.DAT").Ok()) << "the rename moved it";
    EXPECT_EQ(t.ReadFile("MOVED.DAT"), "abc");
    EXPECT_FALSE(t.FileExists("SOURCE.DAT"));
}

}  // namespace

}  // namespace kelbra
