// The UTF-8 layer of a caller's line on arbitrary bytes. Typed bytes are decoded in pieces of an
// input-chosen size, into a buffer of their own and in place; door bytes are encoded in pieces
// and decoded again.
//
// What holds when decoding: never more bytes out than came in, whatever the pieces; the pieces
// change nothing; every ASCII byte typed comes out as it is, and nothing else gives ASCII but
// "?"; every byte from 128 up that comes out is a code page 437 byte whose character was typed,
// whole, in that order. When encoding: at most three bytes per door byte, the pieces change
// nothing, the bytes a caller's terminal takes as they are (printable ASCII, ESC [ sequences, and
// NUL, BEL, BS, TAB, LF, FF, CR and ESC) go out unchanged and in order and are the only ASCII that
// goes out (the other control bytes and 127 go as their PC glyphs), and decoding what went out
// gives back the door's bytes, each of those glyphs as "?" (a glyph a caller types is never made
// a control byte).
//
// Header: the decoding piece size and the encoding piece size, one byte each (b + 1). Section 0:
// the bytes, decoded as typed and encoded as the door's.
#include <string>
#include <vector>

#include "fuzz_door.h"
#include "platform/cp437.h"
#include "platform/utf8line.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "utf8";
constexpr std::size_t kHeader = 2;

const uint8_t* U8(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string Decode(std::string_view typed, std::size_t piece, bool inPlace) {
    Utf8Decoder d;
    std::string out;
    for (std::size_t at = 0; at < typed.size(); at += piece) {
        std::string bytes(typed.substr(at, piece));
        std::vector<uint8_t> into(bytes.size() + 1, 0xAA);
        uint8_t* to = inPlace ? reinterpret_cast<uint8_t*>(bytes.data()) : into.data();
        int n = Utf8Decode(d, U8(bytes), static_cast<int>(bytes.size()), to);
        fuzz::Require(n >= 0 && static_cast<std::size_t>(n) <= bytes.size(), kTarget,
                      std::to_string(n) + " bytes decoded from " + std::to_string(bytes.size()));
        out.append(reinterpret_cast<const char*>(to), static_cast<std::size_t>(n));
    }
    return out;
}

std::string Encode(std::string_view door, std::size_t piece) {
    Utf8Encoder e;
    std::string out;
    for (std::size_t at = 0; at < door.size(); at += piece) {
        std::string_view bytes = door.substr(at, piece);
        std::vector<uint8_t> into(kUtf8MostPerByte * bytes.size() + 1);
        int n = Utf8Encode(e, U8(bytes), static_cast<int>(bytes.size()), into.data());
        fuzz::Require(n >= 0 && static_cast<std::size_t>(n) <= kUtf8MostPerByte * bytes.size(),
                      kTarget, std::to_string(n) + " bytes encoded from " +
                                   std::to_string(bytes.size()));
        out.append(reinterpret_cast<const char*>(into.data()), static_cast<std::size_t>(n));
    }
    return out;
}

std::string Ascii(std::string_view s, bool withQuestionMarks) {
    std::string a;
    for (char c : s)
        if (static_cast<uint8_t>(c) < 0x80 && (withQuestionMarks || c != '?')) a += c;
    return a;
}

// Whether a door byte goes out as it is: printable ASCII and the controls a terminal acts on.
bool SentAsItIs(uint8_t b) {
    constexpr uint32_t kControls =
        1u << 0 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 12 | 1u << 13 | 1u << 27;
    return (b >= 0x20 && b < 0x7F) || (b < 0x20 && ((1u << b) & kControls) != 0);
}

// The door's bytes that go out as they are.
std::string TerminalBytes(std::string_view s) {
    std::string a;
    for (char c : s)
        if (SentAsItIs(static_cast<uint8_t>(c))) a += c;
    return a;
}

// What decoding the door's sent bytes gives: the door's bytes, a glyph-sent control byte as "?".
std::string DecodedBack(std::string_view s) {
    std::string a(s);
    for (char& c : a) {
        auto b = static_cast<uint8_t>(c);
        if (b < 0x80 && !SentAsItIs(b)) c = '?';
    }
    return a;
}

std::string Utf8Of(uint8_t pc) {
    uint16_t u = kCp437[pc];
    std::string s;
    if (u < 0x800) {
        s += static_cast<char>(0xC0 | (u >> 6));
    } else {
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    s += static_cast<char>(0x80 | (u & 0x3F));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    const std::size_t decodePiece = in.Byte(0) + 1u;
    const std::size_t encodePiece = in.Byte(1) + 1u;
    std::string_view bytes = in.Section(0);

    // Typed bytes.
    const std::string whole = Decode(bytes, bytes.size() + 1, false);
    fuzz::Require(Decode(bytes, decodePiece, false) == whole, kTarget,
                  "decoding in pieces gives other bytes");
    fuzz::Require(Decode(bytes, decodePiece, true) == whole, kTarget,
                  "decoding in place gives other bytes");
    fuzz::Require(Ascii(whole, false) == Ascii(bytes, false), kTarget,
                  "the typed ASCII does not come out as it went in");
    std::size_t from = 0;
    for (char c : whole) {
        auto pc = static_cast<uint8_t>(c);
        if (pc < 0x80) continue;
        std::size_t at = bytes.find(Utf8Of(pc), from);
        fuzz::Require(at != std::string_view::npos, kTarget,
                      "decoded the byte " + std::to_string(pc) + ", whose character was not typed");
        from = at + Utf8Of(pc).size();
    }

    // Door bytes.
    const std::string sent = Encode(bytes, bytes.size() + 1);
    fuzz::Require(Encode(bytes, encodePiece) == sent, kTarget,
                  "encoding in pieces gives other bytes");
    fuzz::Require(Ascii(sent, true) == TerminalBytes(bytes), kTarget,
                  "the door's terminal bytes do not go out as they are, or other ASCII does");
    fuzz::Require(Decode(sent, decodePiece, false) == DecodedBack(bytes), kTarget,
                  "decoding what was sent does not give back the door's bytes");
    return 0;
}
