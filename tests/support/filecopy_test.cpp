#include "support/filecopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "harness/memory_hog.h"
#include "harness/text_fixture.h"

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
        CopyResult result;
        const char* destination;  // what COPY.DAT holds afterwards
    };
    constexpr uint32_t kPlenty = UINT32_MAX;
    const Case cases[] = {
        {"copied", false, true, kPlenty, CopyResult::Done, "new"},
        {"missing source", false, false, kPlenty, CopyResult::Failed, "old"},
        {"too little memory", false, true, 2048, CopyResult::NoBuffer, "old"},
        {"moved", true, true, kPlenty, CopyResult::Done, "new"},
        {"move of a missing source", true, false, kPlenty, CopyResult::Failed, "old"},
    };
    for (const Case& c : cases) {
        TextDoor t;
        if (c.sourceThere) t.WriteFile("SOURCE.DAT", "new");
        t.WriteFile("COPY.DAT", "old");
        MemoryHog hog(*t, c.memoryLeft);
        t.Listen();
        CopyResult result = c.move ? MoveDosFile(*t, "SOURCE.DAT", "COPY.DAT")
                                   : CopyDosFile(*t, "SOURCE.DAT", "COPY.DAT");
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(t.ReadFile("COPY.DAT"), c.destination) << c.what;
        EXPECT_EQ(t.Output(), "") << c.what;
    }
}

}  // namespace

}  // namespace kelbra
