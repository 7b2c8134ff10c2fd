// The key decoder fed a byte stream, each byte after a gap of milliseconds: whatever the bytes,
// every byte gives at most one key, the decoder is between keys once nothing more comes, a stream
// without ESC comes out as its own characters, and no control character (other than ESC) or byte
// from 128 up is ever swallowed by a sequence: Enter, Backspace and Ctrl-K always arrive.
//
// No header. Section 0: the bytes. Section 1: the gap before each byte, in milliseconds (a byte
// each; missing gaps are 0).
#include <array>

#include "door/keys.h"
#include "fuzz_door.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "keys";

bool Kept(uint8_t c) {
    return (c < 32 && c != 27) || c >= 128;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, 0);
    const std::string_view bytes = in.Section(0);
    const std::string_view gaps = in.Section(1);

    KeyDecoder d;
    std::array<std::size_t, 256> typed{};
    std::array<std::size_t, 256> given{};
    std::size_t keys = 0;
    std::string characters;
    auto take = [&](const Key& k) {
        ++keys;
        if (k.type == KeyType::Character) {
            ++given[k.code];
            characters += static_cast<char>(k.code);
            return;
        }
        fuzz::Require(k.type <= KeyType::BackTab, kTarget, "a key of no known type");
        fuzz::Require(k.modifiers <= 7, kTarget, "modifiers past Shift, Alt and Ctrl");
        fuzz::Require(!KeyName(k).empty(), kTarget, "a key without a name");
    };

    int64_t now = 0;
    bool escape = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        now += i < gaps.size() ? static_cast<uint8_t>(gaps[i]) : 0;
        const uint8_t byte = static_cast<uint8_t>(bytes[i]);
        ++typed[byte];
        escape = escape || byte == 27;
        Key k;
        if (KeyDecoderExpire(d, now, false, k)) take(k);
        uint8_t next = byte;
        // A byte is fed, and then at most once more as the byte held after an ESC or a broken
        // sequence.
        for (int feeds = 0;; ++feeds) {
            fuzz::Require(feeds < 2, kTarget, "a byte held back twice");
            if (KeyDecoderFeed(d, next, now, k)) take(k);
            if (!KeyDecoderTakeHeld(d, next)) break;
        }
    }
    Key k;
    if (KeyDecoderExpire(d, now, true, k)) take(k);
    uint8_t held = 0;
    fuzz::Require(!KeyDecoderWaiting(d) && !KeyDecoderTakeHeld(d, held), kTarget,
                  "the decoder still waits after the last byte");
    fuzz::Require(keys <= bytes.size(), kTarget, "more keys than bytes");
    if (!escape)
        fuzz::Require(characters == bytes, kTarget, "text without ESC did not come out as typed");
    for (int c = 0; c < 256; ++c)
        if (Kept(static_cast<uint8_t>(c)) && given[c] < typed[c])
            fuzz::Broken(kTarget, "control or high byte " + std::to_string(c) + " swallowed");
    return 0;
}
