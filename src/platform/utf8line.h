// A caller whose terminal speaks UTF-8 rather than code page 437: a protocol layer of the line
// (line.h) that sends every code page 437 byte as its UTF-8 character and turns typed UTF-8 back
// into code page 437. The door itself, and the sysop's screen, keep to code page 437: every byte
// count the door keeps (line lengths, piece limits, the ring's thresholds) is in those bytes.
//
// Sent: the control bytes a terminal acts on (NUL, BEL, BS, TAB, LF, FF, CR, ESC) and the bytes
// of an ESC [ ... sequence pass unchanged, so that colours and cursor moves reach the caller as
// written; printable ASCII passes unchanged; the PC glyphs of 1 to 31 and 127 and every byte
// from 128 up become their characters. Typed: ASCII passes; a well-formed character that
// code page 437 shows becomes its byte; one it does not show, an overlong form, a surrogate, a
// code point past U+10FFFF, a byte that cannot begin a character and a lone continuation byte
// each become "?"; a sequence cut short by a byte that cannot continue it is dropped. No typed
// byte ever gives more than one byte, so decoding never needs more room than the input had.
#pragma once

#include <cstdint>

namespace kelbra {

// A door byte gives at most this many bytes to the caller.
constexpr int kUtf8MostPerByte = 3;

struct Utf8Encoder {
    uint8_t state = 0;  // plain text, after ESC, inside ESC [ ...
};

struct Utf8Decoder {
    uint32_t code = 0;    // the bits gathered so far
    uint32_t least = 0;   // the smallest code point the sequence's length may carry
    uint8_t missing = 0;  // continuation bytes still to come
};

// Encodes `count` door bytes into `out`, which has room for kUtf8MostPerByte * count; returns
// the bytes written. The state carries an escape sequence across calls.
int Utf8Encode(Utf8Encoder& e, const uint8_t* bytes, int count, uint8_t* out);
// Decodes `count` typed bytes into `out` (which may be `bytes` itself); returns the code page
// 437 bytes written, never more than `count`. A character cut by the end of a read is finished by
// the next call.
int Utf8Decode(Utf8Decoder& d, const uint8_t* bytes, int count, uint8_t* out);

}  // namespace kelbra
