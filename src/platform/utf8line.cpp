// The UTF-8 layer of a caller's line: code page 437 out as UTF-8, typed UTF-8 back to code page
// 437, on the one table the sysop's screen uses too (cp437.h).
#include "platform/utf8line.h"

#include "platform/cp437.h"

namespace kelbra {

namespace {

enum EncoderState : uint8_t { kText, kEscape, kSequence };

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kUnknown = '?';

// The bytes below 32 a caller's terminal acts on, sent as they are: NUL, the bell, backspace,
// tab, line feed, form feed (the clear screen of a caller without ANSI), carriage return and
// ESC. Every other one, and 127, is a PC glyph (the card suits 3 to 6 among them): it goes out as
// the character the sysop's screen shows for it, never as a control code the caller's terminal
// would act on or drop.
constexpr uint32_t kTerminalControls =
    1u << 0 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 12 | 1u << 13 | 1u << kEsc;
constexpr bool SentAsItIs(uint8_t b) {
    return b < 0x20 ? ((1u << b) & kTerminalControls) != 0 : b < 0x7F;
}

int PutCharacter(uint16_t u, uint8_t* out) {
    if (u < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    return 3;
}

// The byte a finished character gives.
uint8_t Finished(uint32_t code, uint32_t least) {
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return kUnknown;
    int pc = Cp437FromUnicode(code);
    return pc < 0 ? kUnknown : static_cast<uint8_t>(pc);
}

}  // namespace

int Utf8Encode(Utf8Encoder& e, const uint8_t* bytes, int count, uint8_t* out) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (e.state == kSequence) {
            // Parameters and intermediates (32 to 63) go on; a final byte (64 to 126) ends the
            // sequence; anything else ends it and is taken as it comes.
            if (b >= 0x20 && b <= 0x7E) {
                out[n++] = b;
                if (b >= 0x40) e.state = kText;
                continue;
            }
            e.state = kText;
        } else if (e.state == kEscape) {
            e.state = b == '[' ? kSequence : kText;
            if (b == '[') {
                out[n++] = b;
                continue;
            }
        }
        if (b == kEsc) e.state = kEscape;
        if (SentAsItIs(b))
            out[n++] = b;
        else
            n += PutCharacter(kCp437[b], out + n);
    }
    return n;
}

int Utf8Decode(Utf8Decoder& d, const uint8_t* bytes, int count, uint8_t* out) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (d.missing > 0) {
            if ((b & 0xC0) == 0x80) {
                d.code = (d.code << 6) | (b & 0x3F);
                if (--d.missing == 0) out[n++] = Finished(d.code, d.least);
                continue;
            }
            d.missing = 0;  // cut short: the sequence is dropped, and b starts afresh
        }
        if (b < 0x80) {
            out[n++] = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            d.code = b & 0x1F;
            d.least = 0x80;
            d.missing = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            d.code = b & 0x0F;
            d.least = 0x800;
            d.missing = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            d.code = b & 0x07;
            d.least = 0x10000;
            d.missing = 3;
        } else {
            out[n++] = kUnknown;  // a lone continuation byte, C0, C1 or F5 to FF
        }
    }
    return n;
}

}  // namespace kelbra
