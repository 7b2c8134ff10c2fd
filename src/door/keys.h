// Decoded keys: what a caller's terminal sends for its cursor, editing and function keys (CSI
// sequences, ESC [ parameters final, and SS3 sequences, ESC O final) made into one key each, and
// the local keyboard's PC scan codes made into the same keys. The decoder is a small state
// machine fed one byte at a time with the time it was read; it keeps no more than a bounded
// sequence, so no input can make it grow, and a lone ESC is the ESC key once nothing followed
// it within kKeySequenceMilliseconds. Input (door/input) runs it on the caller's bytes; it
// reads no line and no clock itself. The key types and KeyName are the kit's public ones
// (<kelbra/keys.h>), declared there alone.
#pragma once

#include <kelbra/keys.h>

#include <cstdint>
#include <string_view>

namespace kelbra {

// F1 .. F12 as a KeyType; n outside 1..12 gives F1.
constexpr KeyType FunctionKey(int n) {
    return static_cast<KeyType>(static_cast<int>(KeyType::F1) + (n >= 1 && n <= 12 ? n - 1 : 0));
}

// The key a PC scan code stands for (the local keyboard's extended keys); false for a scan code
// that is no such key (Alt with a letter, say).
bool KeyFromScanCode(uint8_t scanCode, Key& key);

// How long the rest of a sequence may take to follow the byte before it.
constexpr int32_t kKeySequenceMilliseconds = 100;

struct KeyDecoder {
    enum class State : uint8_t {
        Ground,      // between keys
        Escape,      // ESC read: a sequence may follow
        Csi,         // ESC [ read: parameters, intermediates, then the final byte
        CsiBracket,  // ESC [ [ read: the Linux console's F1..F5 (ESC [ [ A .. E)
        Ss3,         // ESC O read: an optional modifier digit, then the final byte
    };
    static constexpr int kMaxParameters = 2;
    static constexpr uint16_t kMaxParameterValue = 9999;

    State state = State::Ground;
    uint16_t parameters[kMaxParameters] = {};
    uint8_t parameterCount = 0;  // parameters begun (at most kMaxParameters are kept)
    bool unusual = false;        // an intermediate byte or a private marker: no key we know
    // When the started sequence stops waiting for its next byte (the caller's clock, in
    // milliseconds); meaningful while the state is not Ground.
    int64_t deadline = 0;
    // A byte read after ESC that began no sequence: it is the next input, after the ESC key.
    bool held = false;
    uint8_t heldByte = 0;
};

// Whether the decoder is inside a sequence, waiting for its next byte until its deadline.
inline bool KeyDecoderWaiting(const KeyDecoder& d) {
    return d.state != KeyDecoder::State::Ground;
}
// Feeds one byte read at nowMs. True when a key is complete, in `key`. A byte that ends an
// ESC without being part of a sequence is held (KeyDecoder::held) for the caller to feed again
// after the ESC key it completed; a byte that breaks off a sequence is held the same way, and the
// broken sequence is dropped.
bool KeyDecoderFeed(KeyDecoder& d, uint8_t byte, int64_t nowMs, Key& key);
// Nothing more came: when the deadline has passed (or `final` is set), a lone ESC becomes the
// ESC key (true) and an unfinished sequence is dropped (false); the decoder is back between keys.
bool KeyDecoderExpire(KeyDecoder& d, int64_t nowMs, bool final, Key& key);
// Takes the held byte, if any.
bool KeyDecoderTakeHeld(KeyDecoder& d, uint8_t& byte);

}  // namespace kelbra
