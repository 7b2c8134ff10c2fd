// The key decoder on its own: bytes arriving in bursts at given moments, and the keys that come
// of them; the names of keys; the local keyboard's scan codes as keys.
#include "door/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace kelbra {

namespace {

// A key as the cases write it: "Up", "Ctrl-Up", a printable character as itself, any other
// character as <code>.
std::string Describe(Key key) {
    if (key.type == KeyType::Character) {
        if (key.code > 32 && key.code < 127) return std::string(1, static_cast<char>(key.code));
        return "<" + std::to_string(key.code) + ">";
    }
    std::string s;
    if (key.modifiers & keymod::kShift) s += "Shift-";
    if (key.modifiers & keymod::kAlt) s += "Alt-";
    if (key.modifiers & keymod::kCtrl) s += "Ctrl-";
    return s + std::string(KeyName(key));
}

struct Burst {
    int64_t atMs;
    std::string bytes;
};

// Feeds the bursts as the door's input does: before each burst the decoder gets its chance to
// give up on a sequence whose rest is late; after the last, nothing more comes.
std::string Decode(const std::vector<Burst>& bursts) {
    KeyDecoder d;
    std::string out;
    auto put = [&](Key k) { out += (out.empty() ? "" : " ") + Describe(k); };
    auto feed = [&](uint8_t byte, int64_t now) {
        Key k;
        if (KeyDecoderFeed(d, byte, now, k)) put(k);
        uint8_t held = 0;
        while (KeyDecoderTakeHeld(d, held))
            if (KeyDecoderFeed(d, held, now, k)) put(k);
    };
    int64_t now = 0;
    for (const Burst& b : bursts) {
        now = b.atMs;
        Key k;
        if (KeyDecoderExpire(d, now, false, k)) put(k);
        for (char c : b.bytes) feed(static_cast<uint8_t>(c), now);
    }
    Key k;
    if (KeyDecoderExpire(d, now + kKeySequenceMilliseconds, false, k)) put(k);
    EXPECT_FALSE(KeyDecoderWaiting(d)) << "still waiting after the deadline";
    return out;
}

struct DecodeCase {
    const char* name;
    std::vector<Burst> bursts;
    const char* keys;
};

TEST(KeyDecoder, SequencesAndBursts) {
    const std::string digits(1000, '7');
    const std::string separators(1000, ';');
    const DecodeCase cases[] = {
        // One burst, one key.
        {"arrows", {{0, "\x1b[A\x1b[B\x1b[C\x1b[D"}}, "Up Down Right Left"},
        {"home and end",
         {{0, "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}},
         "Home End Home End Home End"},
        {"editing keys", {{0, "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}}, "Insert Delete PageUp PageDown"},
        {"numbered function keys",
         {{0, "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"}},
         "F1 F5 F6 F10 F11 F12"},
        {"SS3 keys", {{0, "\x1bOP\x1bOS\x1bOA\x1bOD\x1bOH\x1bOF"}}, "F1 F4 Up Left Home End"},
        {"modifiers",
         {{0, "\x1b[1;5A\x1b[1;2P\x1b[3;5~\x1bO2R\x1b[15;3~"}},
         "Ctrl-Up Shift-F1 Ctrl-Delete Shift-F3 Alt-F5"},
        {"shift-tab", {{0, "\x1b[Z"}}, "BackTab"},
        {"Linux console F1..F5", {{0, "\x1b[[A\x1b[[E"}}, "F1 F5"},
        {"BBS terminals' keys", {{0, "\x1b[K\x1b[@\x1b[V\x1b[U"}}, "End Insert PageUp PageDown"},
        {"keypad in application mode", {{0, "\x1bOM\x1bOq\x1bOy"}}, "<13> 1 9"},
        {"text around a key", {{0, "a\x1b[Ab"}}, "a Up b"},
        // A lone ESC keeps its meaning.
        {"ESC with nothing after it", {{0, "\x1b"}}, "<27>"},
        {"ESC then a letter", {{0, "\x1bx"}}, "<27> x"},
        {"ESC then Enter", {{0, "\x1b\r"}}, "<27> <13>"},
        {"ESC twice, then a key", {{0, "\x1b\x1b[A"}}, "<27> Up"},
        {"ESC, and a key's rest too late", {{0, "\x1b"}, {150, "[A"}}, "<27> [ A"},
        // A sequence split across reads inside the time window is still one key.
        {"split after ESC", {{0, "\x1b"}, {50, "[A"}}, "Up"},
        {"split after the bracket", {{0, "\x1b["}, {60, "3~"}}, "Delete"},
        {"split in three", {{0, "\x1b"}, {90, "[1"}, {180, ";5D"}}, "Ctrl-Left"},
        // Whatever else comes is read whole or dropped, never typed.
        {"a sequence cut off by its deadline", {{0, "\x1b[1"}}, ""},
        {"SS3 with nothing after it", {{0, "\x1bO"}}, ""},
        {"an answer to a terminal query", {{0, "\x1b[?1;2c\x1b[24;80R"}}, ""},
        {"an unknown numbered key", {{0, "\x1b[200~\x1b[99~"}}, ""},
        {"an unknown final byte", {{0, "\x1b[q\x1bOz"}}, ""},
        {"a control character breaks a sequence off and is kept", {{0, "\x1b[1\r"}}, "<13>"},
        {"ESC breaks a sequence off and starts the next", {{0, "\x1b[1\x1b[B"}}, "Down"},
        {"a high byte breaks a sequence off and is kept", {{0, "\x1b[\x82"}}, "<130>"},
        {"a thousand digits", {{0, "\x1b[" + digits + "A"}}, "Up"},
        {"a thousand separators", {{0, "\x1b[" + separators + "~x"}}, "x"},
        {"an intermediate byte", {{0, "\x1b[1$~y"}}, "y"},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(Decode(c.bursts), c.keys) << c.name;
}

TEST(KeyDecoder, NamesOfKeys) {
    const struct {
        Key key;
        const char* name;
    } cases[] = {
        {{KeyType::Up}, "Up"},
        {{KeyType::Down}, "Down"},
        {{KeyType::Left}, "Left"},
        {{KeyType::Right}, "Right"},
        {{KeyType::Home}, "Home"},
        {{KeyType::End}, "End"},
        {{KeyType::PageUp}, "PageUp"},
        {{KeyType::PageDown}, "PageDown"},
        {{KeyType::Insert}, "Insert"},
        {{KeyType::Delete}, "Delete"},
        {{KeyType::F1}, "F1"},
        {{KeyType::F10}, "F10"},
        {{KeyType::F12}, "F12"},
        {{KeyType::BackTab}, "BackTab"},
        {{KeyType::Up, 0, keymod::kCtrl}, "Up"},
        {{KeyType::Character, 'a'}, "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyName(c.key), c.name);
    EXPECT_EQ(KeyName(Key{KeyType::Character, 0}), std::string_view("\0", 1));
    EXPECT_EQ(KeyName(Key{KeyType::Character, 0xE3}), "\xE3");
}

TEST(KeyDecoder, ScanCodesAreTheSameKeys) {
    const struct {
        uint8_t scan;
        const char* key;  // "" for a scan code that is no key
    } cases[] = {
        {scan::kUp, "Up"},
        {scan::kLeft, "Left"},
        {scan::kDelete, "Delete"},
        {scan::kPgDn, "PageDown"},
        {scan::F(1), "F1"},
        {scan::F(10), "F10"},
        {scan::ShiftF(3), "Shift-F3"},
        {0x85, "F11"},
        {0x86, "F12"},
        {0x0F, "BackTab"},
        {0x73, "Ctrl-Left"},
        {scan::Alt('x'), ""},
    };
    for (const auto& c : cases) {
        Key k;
        const bool isKey = KeyFromScanCode(c.scan, k);
        EXPECT_EQ(isKey ? Describe(k) : "", c.key) << int(c.scan);
    }
}

}  // namespace

}  // namespace kelbra
