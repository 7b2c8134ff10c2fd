#include "platform/memory.h"

#include <gtest/gtest.h>

#include "harness/test_door.h"

namespace kelbra {

TEST(DosArena, FirstFitWithLargestFreeBlock) {
    TestDoor t;
    Platform& p = t->platform;
    p.memory.paragraphs = 10;
    uint32_t largest = 0;
    uint8_t* a = DosAllocate(p, 3, largest);
    EXPECT_EQ(largest, 10u);
    uint8_t* b = DosAllocate(p, 3, largest);
    uint8_t* c = DosAllocate(p, 3, largest);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(DosLargestFree(p), 1u);
    EXPECT_TRUE(DosFree(p, b));
    EXPECT_FALSE(DosFree(p, b));
    EXPECT_EQ(DosLargestFree(p), 3u);
    EXPECT_EQ(DosAllocate(p, 4, largest), nullptr);
    EXPECT_EQ(largest, 3u);
    uint8_t* d = DosAllocate(p, 2, largest);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DosLargestFree(p), 1u) << "the gap left by b was used first";
    EXPECT_TRUE(DosFree(p, a));
    EXPECT_TRUE(DosFree(p, c));
    EXPECT_TRUE(DosFree(p, d));
    EXPECT_EQ(DosLargestFree(p), 10u);
}

}  // namespace kelbra
