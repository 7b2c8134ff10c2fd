/*
 * Checks that a Text cuts whatever exceeds its maximum and reads its bytes as unsigned.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace kelbra {

TEST(Text, CutsAtItsMaximum) {
    Text<5> t = "abcdefgh";
    EXPECT_EQ(t.View(), "abcde");
    t = "ab";
    t.Append("cdefg");
    EXPECT_EQ(t.View(), "abcde");
    t.AppendByte('z');
    EXPECT_EQ(t.View(), "abcde");
    // Inserting makes aXYbcde, seven characters, so the last two fall off.
    t.Insert(1, "XY");
    EXPECT_EQ(t.View(), "aXYbc");
    t.Erase(1, 2);
    EXPECT_EQ(t.View(), "abc");
}

TEST(Text, BytesAreUnsigned) {
    Text<4> t = "\xFF";
    EXPECT_EQ(t[0], 255);
    EXPECT_GT(t[0], 'a');
}

}  // namespace kelbra
