// The ANSI interpreter keeps a sequence's state across pieces of text: whatever the cuts, the
// screen and the interpreter end as they do for the text in one piece. One piece parses a whole
// sequence at once; one byte at a time goes through every cut a sequence can have.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "harness/screen.h"
#include "harness/test_door.h"

namespace kelbra {

namespace {

// Text with sequences of every shape: parameters of many digits (past 255), more than ten of
// them, empty ones, stray characters, every final letter the interpreter knows and some it does
// not, and text, line ends and a lone ESC between them.
std::string GeneratedText(std::mt19937& random) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const char kFinals[] = "ABCDHfJKmsuZxq";
    std::string text;
    int pieces = pick(12);
    for (int i = 0; i < pieces; ++i) {
        switch (pick(4)) {
            case 0:
                text += std::string(1 + pick(30), static_cast<char>('a' + pick(26)));
                break;
            case 1:
                text += pick(2) ? "\r\n" : "\x1b";
                break;
            default: {
                text += "\x1b";
                text += pick(5) ? '[' : static_cast<char>(pick(256));  // skipped unexamined
                int params = pick(pick(4) == 0 ? 14 : 4);
                for (int p = 0; p < params; ++p) {
                    if (p > 0) text += ';';
                    int digits = pick(5);
                    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + pick(10));
                    if (pick(10) == 0) text += "?= "[pick(3)];
                }
                text += kFinals[pick(static_cast<int>(sizeof kFinals) - 1)];
                break;
            }
        }
    }
    return text;
}

void ExpectSameState(TestDoor& a, TestDoor& b, const std::string& text) {
    const VideoConsole& va = a->platform.video;
    const VideoConsole& vb = b->platform.video;
    ASSERT_TRUE(SameCells(va, vb)) << text;
    ASSERT_EQ(va.cursorColumn, vb.cursorColumn) << text;
    ASSERT_EQ(va.cursorRow, vb.cursorRow) << text;
    const LocalConsole& ca = a->console;
    const LocalConsole& cb = b->console;
    ASSERT_EQ(ca.textAttr, cb.textAttr) << text;
    ASSERT_EQ(ca.ansiFg, cb.ansiFg) << text;
    ASSERT_EQ(ca.ansiBg, cb.ansiBg) << text;
    ASSERT_EQ(ca.cursorPlaced, cb.cursorPlaced) << text;
    ASSERT_EQ(ca.savedCursorX, cb.savedCursorX) << text;
    ASSERT_EQ(ca.savedCursorY, cb.savedCursorY) << text;
    ASSERT_EQ(ca.inSequence, cb.inSequence) << text;
    ASSERT_EQ(ca.skipNext, cb.skipNext) << text;
    ASSERT_EQ(ca.paramCount, cb.paramCount) << text;
    ASSERT_EQ(ca.accumulator, cb.accumulator) << text;
    ASSERT_EQ(ca.digitSeen, cb.digitSeen) << text;
    ASSERT_EQ(std::memcmp(ca.params, cb.params, sizeof ca.params), 0) << text;
}

TEST(LocalWrite, SequencesCutAnywhereAsInOnePiece) {
    std::mt19937 random(29);
    // One door per way of cutting, for all texts: each text starts where the last one left the
    // screen and the interpreter (a sequence may still be open).
    TestDoor whole;
    TestDoor bytes;
    TestDoor pieces;
    for (int n = 0; n < 3000; ++n) {
        std::string text = GeneratedText(random);
        LocalWrite(*whole, text);
        for (char c : text) LocalWrite(*bytes, std::string_view(&c, 1));
        for (std::size_t at = 0; at < text.size();) {
            std::size_t len = 1 + random() % 12;
            LocalWrite(*pieces, std::string_view(text).substr(at, len));
            at += len;
        }
        ExpectSameState(whole, bytes, text);
        ExpectSameState(whole, pieces, text);
    }
}

}  // namespace

}  // namespace kelbra
