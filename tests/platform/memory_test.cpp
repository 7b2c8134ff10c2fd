/*
 * Checks how the DOS memory arena splits, refuses, reuses and rejoins blocks, by following the
 * largest free block through one sequence in an arena of ten paragraphs.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include "harness/test_door.h"

namespace kelbra {

TEST(DosArena, FirstFitWithLargestFreeBlock) {
    TestDoor t;
    Platform& p = t->platform;
    p.memory.paragraphs = 10;
    uint32_t largest = 0;
    uint8_t *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    ASSERT_TRUE(DosAllocate(p, 3, a, largest).Ok());
    // The size reported is the one before this block was taken.
    EXPECT_EQ(largest, 10u);
    ASSERT_TRUE(DosAllocate(p, 3, b, largest).Ok());
    ASSERT_TRUE(DosAllocate(p, 3, c, largest).Ok());
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(DosLargestFree(p), 1u);
    EXPECT_TRUE(DosFree(p, b).Ok());
    EXPECT_EQ(DosFree(p, b).code, kDosInvalidBlock);
    // The gap of 3 and the tail of 1 are kept apart by c, so they do not add up to 4.
    EXPECT_EQ(DosLargestFree(p), 3u);
    DosResult refused = DosAllocate(p, 4, d, largest);
    EXPECT_EQ(refused.code, kDosNotEnoughMemory);
    EXPECT_EQ(refused.failed, DosStep::Memory);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(largest, 3u);
    ASSERT_TRUE(DosAllocate(p, 2, d, largest).Ok());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DosLargestFree(p), 1u) << "the gap left by b was used first";
    EXPECT_TRUE(DosFree(p, a).Ok());
    EXPECT_TRUE(DosFree(p, c).Ok());
    EXPECT_TRUE(DosFree(p, d).Ok());
    // Only if neighbouring free blocks are joined can all ten paragraphs be one block again.
    EXPECT_EQ(DosLargestFree(p), 10u);
}

}  // namespace kelbra
