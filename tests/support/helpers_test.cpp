/*
 * Pins the exact results of the support helpers, edge cases included. Pure conversions are called
 * directly, often over a table of cases whose input is printed on failure. Helpers that need an
 * environment, a clock or a heap count run on a TestDoor or TraceDoor. Its time is set on a
 * simulated clock, so waits can be compared to the hundredth.
 */
#include "support/helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/dosfile_fixture.h"

namespace kelbra {

TEST(Numbers, ToText) {
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(-32768), "-32768");
    // The text is cut at eight characters, so the ninth digit is lost; -1234567 with its sign just
    // fits.
    EXPECT_EQ(LongToText(123456789), "12345678");
    EXPECT_EQ(LongToText(-1234567), "-1234567");
    EXPECT_EQ(WordToText(65535), "65535");
    EXPECT_EQ(HexWord(0xBEEF), "BEEF");
    EXPECT_EQ(HexWord(10), "000A");
    EXPECT_EQ(TwoDigits(7), "07");
    EXPECT_EQ(TwoDigits(2024), "24");
    EXPECT_EQ(RealToText(3.14159, 8, 2), "    3.14");
}

TEST(Numbers, FromTextKeepsOnlyDigits) {
    struct Case {
        const char* text;
        int16_t asInt;
        uint16_t asWord;
    };
    // The minus sign is skipped like other non-digits, so -5 reads as 5. The number then keeps its
    // low 16 bits: 70000 - 65536 = 4464, and 99999 - 65536 = 34463, which is -31073 when signed.
    // 2147483648 is one past the largest signed 32-bit number and gives 0.
    const Case cases[] = {
        {"12a3", 123, 123},        {"-5", 5, 5},         {"", 0, 0},        {"70000", 4464, 4464},
        {"99999", -31073, 34463},  {"2147483648", 0, 0}, {"00012", 12, 12}, {"no digits", 0, 0},
        {"2147483647", -1, 65535},  // the largest number read: its low 16 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToInt(c.text), c.asInt) << c.text;
        EXPECT_EQ(TextToWord(c.text), c.asWord) << c.text;
    }
    // Only the first 128 characters count.
    EXPECT_EQ(TextToInt(std::string(128, 'x') + "5"), 0);
    EXPECT_EQ(TextToInt(std::string(127, 'x') + "5"), 5);
}

TEST(Numbers, InsertCommas) {
    // Groups are counted from the last digit, not from the end of the text, so the k in 1234k is
    // left out of the count.
    const std::pair<const char*, const char*> cases[] = {
        {"999", "999"}, {"1000", "1,000"},   {"1234567", "1,234,567"}, {"1234k", "1,234k"},
        {"", ""},       {"-1234", "-1,234"}, {"123456", "123,456"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(InsertCommas(in), out) << in;
}

TEST(Numbers, MbfConversions) {
    // The last byte is the exponent, and the byte before it holds the sign in its top bit, over an
    // implied leading 1. For hundred, 0x48 becomes 0xC8 / 0x80 = 1.5625, times 2^(0x87 - 0x81) =
    // 64, which is 100.
    const uint8_t one[4] = {0, 0, 0, 0x81};
    const uint8_t hundred[4] = {0, 0, 0x48, 0x87};
    const uint8_t minus2_5[4] = {0, 0, 0xA0, 0x82};
    const uint8_t plus2_5[4] = {0, 0, 0x20, 0x82};
    const uint8_t half[4] = {0, 0, 0, 0x80};
    const uint8_t zero[4] = {0x12, 0x34, 0x56, 0};
    const uint8_t two31[4] = {0, 0, 0, 0xA0};
    // -2^31 would fit an int32_t, yet it converts to 0 just as +2^31 does.
    const uint8_t minus2_31[4] = {0, 0, 0x80, 0xA0};
    EXPECT_EQ(MbfSingleToDouble(one), 1.0);
    EXPECT_EQ(MbfSingleToDouble(hundred), 100.0);
    EXPECT_EQ(MbfSingleToDouble(minus2_5), -2.5);
    EXPECT_EQ(MbfSingleToDouble(half), 0.5);
    EXPECT_EQ(MbfSingleToDouble(zero), 0.0) << "exponent 0 is zero, whatever the mantissa";
    // The text rounds halves away from zero, while MbfSingleToLong drops the fraction: -2.5 gives
    // the text -3 but the number -2.
    EXPECT_EQ(MbfSingleToText(plus2_5), "3");
    EXPECT_EQ(MbfSingleToText(minus2_5), "-3");
    EXPECT_EQ(MbfSingleToText(half), "1");
    EXPECT_EQ(MbfSingleToLong(minus2_5), -2);
    EXPECT_EQ(MbfSingleToLong(hundred), 100);
    EXPECT_EQ(MbfSingleToLong(two31), 0);
    EXPECT_EQ(MbfSingleToLong(minus2_31), 0);

    const uint8_t mega[8] = {0, 0, 0, 0, 0, 0, 0, 0x95};      // 2^20
    const uint8_t k1536[8] = {0, 0, 0, 0, 0, 0, 0x40, 0x8B};  // 1536
    const uint8_t minus1536[8] = {0, 0, 0, 0, 0, 0, 0xC0, 0x8B};
    // The low bits add about 2^-39, which a double could hold, so the exact 1.0 expected below
    // shows that the conversion itself drops them.
    const uint8_t lowBytes[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0x81};  // 1 + what is dropped
    EXPECT_EQ(MbfDoubleToLong(mega), 1048576);
    EXPECT_EQ(KilobytesText(mega), "1024k");
    // 1536 / 1024 = 1.5 is cut toward zero, hence 1k here and -1k below.
    EXPECT_EQ(KilobytesText(k1536), "1k");
    EXPECT_EQ(KilobytesText(minus1536), "-1k");
    const uint8_t fourGiB[8] = {0, 0, 0, 0, 0, 0, 0, 0xA1};    // 2^32, past any 32-bit count
    const uint8_t hugeBytes[8] = {0, 0, 0, 0, 0, 0, 0, 0xC0};  // 2^63
    EXPECT_EQ(KilobytesText(fourGiB), "4194304k");
    // 2^63 / 1024 = 9007199254740992, so the cut takes the k as well; 4194304k is exactly eight
    // characters.
    EXPECT_EQ(KilobytesText(hugeBytes), "90071992") << "cut at 8 characters";
    EXPECT_EQ(MbfDoubleToDouble(lowBytes), 1.0);
}

TEST(Strings, PadCharPosReplace) {
    EXPECT_EQ(PadRight("abcdefghij", 5), "abcde");
    EXPECT_EQ(PadRight("abcdefghij", 0), "");
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    EXPECT_EQ(PadRight("abcd", 4), "abcd");
    EXPECT_EQ(PadRight("", 80).Size(), 80u);
    // Positions count from 1, which leaves 0 free to mean not found.
    EXPECT_EQ(CharPos("hello", 'l'), 3);
    EXPECT_EQ(CharPos("hello", 'z'), 0);
    EXPECT_EQ(CharPos("", 'a'), 0);

    Text255 t = "a-b-c";
    ReplaceText(t, "-", "+");
    EXPECT_EQ(t, "a+b+c");
    t = "a";
    // The search meets its own output again: a single pass would stop at aa, but ten replacements
    // each add one a, giving eleven.
    ReplaceText(t, "a", "aa");
    EXPECT_EQ(t, std::string(11, 'a')) << "at most 10 replacements";
    t = "abc";
    ReplaceText(t, "", "x");
    EXPECT_EQ(t, "abc");
    t = std::string(250, 'y') + "@";
    ReplaceText(t, "@", "0123456789");
    EXPECT_EQ(t.Size(), 255u);

    Text<20> u = "\x82t\xe9 abc";
    UpperCase(u);
    EXPECT_EQ(u, "\x82T\xe9 ABC") << "only a to z change";
    Text<20> s = " \t x \r\n";
    TrimRight(s);
    EXPECT_EQ(s, " \t x");
    TrimLeft(s);
    EXPECT_EQ(s, "x");
}

TEST(Strings, EnvFlagOn) {
    const std::pair<const char*, bool> cases[] = {{"ON", true},   {"on", true}, {"On", true},
                                                  {"ONX", false}, {"", false},  {"1", false}};
    for (auto [value, on] : cases) {
        TestDoor t;
        SetEnv(t->platform, "ZELDEBUG", value);
        EXPECT_EQ(EnvFlagOn(*t, "ZELDEBUG"), on) << value;
    }
    TestDoor t;
    EXPECT_FALSE(EnvFlagOn(*t, "ZELDEBUG"));
}

TEST(SavedStrings, CopyAppendFreeAndWarnWhenHeapIsShort) {
    TraceDoor t;
    SavedString s;
    savestr(*t, t->helpers, s, "hello");
    EXPECT_EQ(s.View(), "hello");
    appendstr(*t, t->helpers, s, " world");
    EXPECT_EQ(s.View(), "hello world");
    // Only 128 of the 200 characters are added, 11 + 128 = 139; the next append would reach 267
    // and stops at 255.
    appendstr(*t, t->helpers, s, std::string(200, 'x'));
    EXPECT_EQ(s.View().size(), 139u) << "the appended text is cut to 128";
    appendstr(*t, t->helpers, s, std::string(128, 'y'));
    EXPECT_EQ(s.View().size(), 255u);
    EXPECT_TRUE(t.TraceLines().empty());
    freestr(t->helpers, s);
    EXPECT_EQ(s.block, nullptr);
    freestr(t->helpers, s);

    t->helpers.heapFree = 104;
    savestr(*t, t->helpers, s, "abcd");  // exactly length + 100: no warning
    // Five characters need 105, over the 104 set above, so a warning is traced; the string is
    // saved all the same.
    savestr(*t, t->helpers, s, "abcde");
    EXPECT_EQ(t.TraceLines(), std::vector<std::string>{"out of heap, savestr: [abcde]"});
    EXPECT_EQ(s.View(), "abcde");
}

TEST(Paths, JoinAndSplit) {
    EXPECT_EQ(JoinPath("C:\\PCB\\", "users"), "C:\\PCB\\USERS");
    EXPECT_EQ(JoinPath("C:\\PCB", "users"), "C:\\PCB\\USERS");
    EXPECT_EQ(JoinPath("", "users"), "\\USERS");
    EXPECT_EQ(JoinPath(std::string(48, 'd'), "name").Size(), 50u);
    EXPECT_EQ(JoinPath3("c:\\", "pcb\\", "x.dat"), "C:\\PCB\\X.DAT");

    const std::pair<const char*, const char*> dirs[] = {
        {"C:\\PCB\\USERS", "C:\\PCB"}, {"C:USERS", "C:"}, {"USERS", ""}, {"\\USERS", ""}};
    for (auto [path, dir] : dirs) EXPECT_EQ(DirectoryPart(path), dir) << path;

    // The directory is cut off only when the path starts with a backslash or with a drive letter
    // and colon. PCB\USERS and 1:\X, whose first character is no letter, come back whole.
    const std::pair<const char*, const char*> names[] = {
        {"C:\\PCB\\USERS", "USERS"},
        {"C:/PCB/USERS", "USERS"},
        {"\\PCB\\USERS.DAT", "USERS.DAT"},
        {"a:\\x\\y.txt", "y.txt"},
        {"PCB\\USERS", "PCB\\USERS"},
        {"PCB/USERS", "PCB/USERS"},
        {"AB", "AB"},
        {"1:\\X", "1:\\X"},
        {"C:", ""},
    };
    for (auto [path, name] : names) EXPECT_EQ(FileNamePart(path), name) << path;
}

TEST(Paths, WildcardMatch) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The name is upper-cased before the comparison but the pattern is not, so a?c fails against
    // ABC. The star in A*B may match nothing, while the one ending DATA* needs at least one
    // character. The last case ignores the name's thirteenth character.
    const Case cases[] = {
        {"A?C.TXT", "abc.txt", true},
        {"*.TXT", "README", false},
        {"*.", "README", true},
        {"*.", "README.TXT", false},
        {"*.", "LONGNAME12.X", true},
        {"*.", "ABCDEFGH.TXT", false},  // the first dot after the eighth character: too soon
        {"*.", "ABCDEFGHI.TXT", true},  // after the ninth: the first that counts
        {"DATA*", "DATA1", true},
        {"DATA*", "DATA", false},
        {"A*B", "AB", true},
        {"A*B", "AXXB", true},
        {"A*B", "AXXC", false},
        {"*.*", "", true},
        {"*.TXT", "NOTES.TXT", true},
        {"*", "X", true},
        {"*", "", false},
        {"a?c", "ABC", false},
        {"ABC", "ABCD", false},
        {"", "", true},
        {"ABCDEFGH.TXT", "abcdefgh.txtx", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Dates, TextsFromTheClock) {
    TestDoor t;
    SetSimulatedTime(t->platform, DateTime{1991, 4, 1, 21, 7, 5, 42});
    EXPECT_EQ(DateText(*t), "04-01-91");
    EXPECT_EQ(TimeText(*t), "21:07");
    EXPECT_EQ(DateStamp(*t), "910401");
    EXPECT_EQ(StampToDate("910401"), "04-01-91");
    EXPECT_EQ(StampToDate("91"), "--91");
    EXPECT_EQ(DayText(*t), "01");
    EXPECT_EQ(MonthText(*t), "04");
    EXPECT_EQ(YearText(*t), "91");
    EXPECT_EQ(SecondsSinceMidnight(*t), 21 * 3600 + 7 * 60 + 5);
    // The clock's last field is hundredths, so 42 adds 420 ms.
    EXPECT_EQ(MillisecondsSinceMidnight(*t), (21 * 3600 + 7 * 60 + 5) * 1000 + 420);
    EXPECT_EQ(MinutesSinceMidnight(*t), 21 * 60 + 7);
    SetSimulatedTime(t->platform, DateTime{2024, 12, 31, 0, 0, 0, 0});
    EXPECT_EQ(DateText(*t), "12-31-24");
}

TEST(Waits, WaitMillisecondsEndsAtMidnight) {
    struct Case {
        DateTime start;
        int32_t ms;
        DateTime end;
    };
    // The clock moves in steps of five hundredths, and a wait ends once more than the asked time
    // has passed: 1000 ms takes 1.05 s, and 0 ms still takes one step. Midnight ends the wait
    // early, here after half a second.
    const Case cases[] = {
        {{1991, 4, 1, 12, 0, 0, 0}, 1000, {1991, 4, 1, 12, 0, 1, 5}},
        {{1991, 4, 1, 23, 59, 59, 50}, 1000, {1991, 4, 2, 0, 0, 0, 0}},
        {{1991, 4, 1, 12, 0, 0, 0}, 0, {1991, 4, 1, 12, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        TestDoor t;
        SetSimulatedTime(t->platform, c.start);
        WaitMilliseconds(*t, c.ms);
        const DateTime& n = t->platform.clock.now;
        // A time of day alone cannot tell whether midnight was passed, so the day is checked too.
        EXPECT_EQ(n.day, c.end.day);
        EXPECT_EQ(HundredthsOfDay(n), HundredthsOfDay(c.end)) << c.ms;
    }
}

TEST(Waits, GiveUpTimeSliceIsOneIdleStep) {
    TestDoor t;
    SetSimulatedTime(t->platform, DateTime{1991, 4, 1, 12, 0, 0, 0});
    for (int i = 0; i < 3; ++i) GiveUpTimeSlice(*t);
    EXPECT_EQ(t->platform.clock.now.hundredths, 15) << "each call is one idle step";
}

}  // namespace kelbra
