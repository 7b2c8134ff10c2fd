// The rules that need no session: the dice generator and the centring of texts.
#include <gtest/gtest.h>

#include "game/play.h"

namespace kelbra {

// From the lowest byte up the seed holds minute, hour, hundredths and second. 13:45:30.99 gives
// 2D, 0D, 63 and 1E, read as 0x1E630D2D.
TEST(DiceGenerator, SeedHoldsTheTimeOfDayInItsFourBytes) {
    struct Case {
        int hour, minute, second, hundredths;
        uint32_t seed;
    } cases[] = {
        {0, 0, 0, 0, 0x00000000}, {13, 45, 30, 99, 0x1E630D2D}, {23, 59, 59, 99, 0x3B63173B},
        {0, 1, 0, 0, 0x00000001}, {0, 0, 0, 1, 0x00010000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiceSeed(c.hour, c.minute, c.second, c.hundredths), c.seed)
            << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
    }
}

// From seed 0 the first state is 1, whose high half is 0. The second is 134775814, whose high half
// 2056 leaves 5 modulo 7.
TEST(DiceGenerator, EachDrawAdvancesTheStateAndTakesItsHighHalfModuloTheRange) {
    // state' = state * 134775813 + 1 (mod 2^32); draw = (state' >> 16) % 7.
    struct Step {
        int16_t draw;
        uint32_t state;
    };
    struct Case {
        uint32_t seed;
        Step steps[4];
    } cases[] = {
        {0x00000000, {{0, 1u}, {5, 134775814u}, {2, 3698175007u}, {4, 870078620u}}},
        {0x1E630D2D, {{5, 2082633186u}, {0, 4035237227u}, {0, 872109848u}, {5, 361829241u}}},
    };
    for (const Case& c : cases) {
        // One state runs through all four steps, so a wrong advance also spoils the steps after
        // it.
        uint32_t state = c.seed;
        for (const Step& s : c.steps) {
            EXPECT_EQ(DrawBelow(state, 7), s.draw);
            EXPECT_EQ(state, s.state);
        }
    }
}

// The padding is half the free width rounded down: "abc" and "abcd" in 10 both get 3 blanks. In 79
// columns the 18 characters of "Brought to you by " leave room for 61 of the 70 letters.
TEST(CentreText, PadsOnTheLeftOnlyAndCutsAtTheWidth) {
    struct Case {
        std::string text;
        int width;
        std::string expected;
    } cases[] = {
        {"abc", 10, "   abc"},
        {"abcd", 10, "   abcd"},
        {"", 7, "   "},
        {"exactly", 7, "exactly"},
        {"too long here", 8, "too long"},
        {"x", 0, ""},
        {"Brought to you by " + std::string(70, 'B'), 79,
         "Brought to you by " + std::string(61, 'B')},
    };
    for (const Case& c : cases) {
        Text255 t = std::string_view(c.text);
        CentreText(t, c.width);
        EXPECT_EQ(t.Str(), c.expected) << "\"" << c.text << "\" in " << c.width;
    }
}

}  // namespace kelbra
