// Decoded keys: the sequence decoder, the names of keys and the PC scan codes as keys. The
// decoder knows the sequences today's terminals and the BBS terminals send (xterm and its family,
// the VT220's numbered keys, the Linux console's F1..F5, rxvt's shifted arrows, the ANSI BBS
// terminals' End, Insert and page keys); any other complete sequence is read whole and dropped,
// so none of its bytes becomes typed text.
#include "door/keys.h"

#include <array>

#include "platform/keys.h"

namespace kelbra {

namespace {

using State = KeyDecoder::State;

constexpr uint8_t kEsc = 27;

constexpr std::string_view kNames[] = {
    "",         "Up",     "Down",   "Left", "Right", "Home", "End", "PageUp",
    "PageDown", "Insert", "Delete", "F1",   "F2",    "F3",   "F4",  "F5",
    "F6",       "F7",     "F8",     "F9",   "F10",   "F11",  "F12", "BackTab",
};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<int>(KeyType::BackTab) + 1);

constexpr std::array<char, 256> kCharacters = [] {
    std::array<char, 256> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<std::size_t>(i)] = static_cast<char>(i);
    return a;
}();

Key Special(KeyType type, uint8_t modifiers = 0) {
    return Key{type, 0, modifiers};
}

Key Character(uint8_t code) {
    return Key{KeyType::Character, code, 0};
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl); absent or 1 is none.
uint8_t Modifiers(uint16_t parameter) {
    return parameter >= 2 ? static_cast<uint8_t>((parameter - 1) & 7) : 0;
}

// The key of ESC [ number ~ (the VT220's numbered keys); false for a number that is none.
bool NumberedKey(uint16_t number, KeyType& type) {
    switch (number) {
        case 1:
        case 7:
            type = KeyType::Home;
            return true;
        case 2:
            type = KeyType::Insert;
            return true;
        case 3:
            type = KeyType::Delete;
            return true;
        case 4:
        case 8:
            type = KeyType::End;
            return true;
        case 5:
            type = KeyType::PageUp;
            return true;
        case 6:
            type = KeyType::PageDown;
            return true;
        default:
            break;
    }
    // F1..F5 are 11..15, F6..F10 17..21, F11 and F12 23 and 24: the numbers skip 16 and 22.
    if (number >= 11 && number <= 15) {
        type = FunctionKey(number - 10);
        return true;
    }
    if (number >= 17 && number <= 21) {
        type = FunctionKey(number - 11);
        return true;
    }
    if (number == 23 || number == 24) {
        type = FunctionKey(number - 12);
        return true;
    }
    return false;
}

bool CsiKey(const KeyDecoder& d, uint8_t final, Key& key) {
    const uint16_t number = d.parameterCount > 0 ? d.parameters[0] : 0;
    const uint8_t mods = d.parameterCount > 1 ? Modifiers(d.parameters[1]) : 0;
    KeyType type;
    switch (final) {
        case 'A':
            type = KeyType::Up;
            break;
        case 'B':
            type = KeyType::Down;
            break;
        case 'C':
            type = KeyType::Right;
            break;
        case 'D':
            type = KeyType::Left;
            break;
        case 'H':
            type = KeyType::Home;
            break;
        case 'F':
        case 'K':  // the ANSI BBS terminals' End
            type = KeyType::End;
            break;
        case '@':
            type = KeyType::Insert;
            break;
        case 'V':
            type = KeyType::PageUp;
            break;
        case 'U':
            type = KeyType::PageDown;
            break;
        case 'Z':
            type = KeyType::BackTab;
            break;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            // xterm's F1..F4 with a modifier, ESC [ 1 ; 2 P; a cursor position report (ESC [
            // row ; column R) is no key.
            if (number > 1) return false;
            type = FunctionKey(final - 'P' + 1);
            break;
        case 'a':
        case 'b':
        case 'c':
        case 'd':  // rxvt's shifted arrows
            key = Special(final == 'a'   ? KeyType::Up
                          : final == 'b' ? KeyType::Down
                          : final == 'c' ? KeyType::Right
                                         : KeyType::Left,
                          keymod::kShift);
            return true;
        case '~':
            if (!NumberedKey(number, type)) return false;
            break;
        default:
            return false;
    }
    key = Special(type, mods);
    return true;
}

bool Ss3Key(const KeyDecoder& d, uint8_t final, Key& key) {
    // Older xterms put the modifier between O and the final byte: ESC O 2 R is Shift-F3.
    const uint8_t mods = d.parameterCount > 0 ? Modifiers(d.parameters[0]) : 0;
    switch (final) {
        case 'A':
            key = Special(KeyType::Up, mods);
            return true;
        case 'B':
            key = Special(KeyType::Down, mods);
            return true;
        case 'C':
            key = Special(KeyType::Right, mods);
            return true;
        case 'D':
            key = Special(KeyType::Left, mods);
            return true;
        case 'H':
            key = Special(KeyType::Home, mods);
            return true;
        case 'F':
            key = Special(KeyType::End, mods);
            return true;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            key = Special(FunctionKey(final - 'P' + 1), mods);
            return true;
        case 'M':  // the keypad's Enter in application mode
            key = Character(keycode::kEnter);
            return true;
        default:
            break;
    }
    // The rest of the keypad in application mode: ESC O j .. y are * + , - . / and 0 .. 9.
    if (final >= 'j' && final <= 'y') {
        key = Character(static_cast<uint8_t>("*+,-./0123456789"[final - 'j']));
        return true;
    }
    return false;
}

void Begin(KeyDecoder& d, State state, int64_t nowMs) {
    d.state = state;
    d.parameters[0] = d.parameters[1] = 0;
    d.parameterCount = 0;
    d.unusual = false;
    d.deadline = nowMs + kKeySequenceMilliseconds;
}

void Digit(KeyDecoder& d, uint8_t byte) {
    if (d.parameterCount == 0) d.parameterCount = 1;
    if (d.parameterCount <= KeyDecoder::kMaxParameters) {
        uint16_t& p = d.parameters[d.parameterCount - 1];
        unsigned v = p * 10u + (byte - '0');
        p = static_cast<uint16_t>(
            v > KeyDecoder::kMaxParameterValue ? KeyDecoder::kMaxParameterValue : v);
    }
}

// A byte that no sequence may hold: the sequence is dropped and the byte is the next input.
bool BreakOff(KeyDecoder& d, uint8_t byte) {
    d.state = State::Ground;
    d.held = true;
    d.heldByte = byte;
    return false;
}

}  // namespace

std::string_view KeyName(Key key) {
    if (key.type == KeyType::Character) return std::string_view(&kCharacters[key.code], 1);
    const auto index = static_cast<std::size_t>(key.type);
    return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : std::string_view();
}

bool KeyFromScanCode(uint8_t scanCode, Key& key) {
    struct Entry {
        uint8_t scan;
        KeyType type;
        uint8_t modifiers;
    };
    static constexpr Entry kTable[] = {
        {scan::kUp, KeyType::Up, 0},
        {scan::kDown, KeyType::Down, 0},
        {scan::kLeft, KeyType::Left, 0},
        {scan::kRight, KeyType::Right, 0},
        {scan::kHome, KeyType::Home, 0},
        {scan::kEnd, KeyType::End, 0},
        {scan::kPgUp, KeyType::PageUp, 0},
        {scan::kPgDn, KeyType::PageDown, 0},
        {scan::kInsert, KeyType::Insert, 0},
        {scan::kDelete, KeyType::Delete, 0},
        {0x0F, KeyType::BackTab, 0},  // Shift-Tab
        {0x73, KeyType::Left, keymod::kCtrl},
        {0x74, KeyType::Right, keymod::kCtrl},
        {0x75, KeyType::End, keymod::kCtrl},
        {0x76, KeyType::PageDown, keymod::kCtrl},
        {0x77, KeyType::Home, keymod::kCtrl},
        {0x84, KeyType::PageUp, keymod::kCtrl},
        {0x85, KeyType::F11, 0},
        {0x86, KeyType::F12, 0},
        {0x87, KeyType::F11, keymod::kShift},
        {0x88, KeyType::F12, keymod::kShift},
        {0x89, KeyType::F11, keymod::kCtrl},
        {0x8A, KeyType::F12, keymod::kCtrl},
        {0x8B, KeyType::F11, keymod::kAlt},
        {0x8C, KeyType::F12, keymod::kAlt},
    };
    // F1..F10 and their Shift, Ctrl and Alt forms are four runs of ten.
    static constexpr struct {
        uint8_t first;
        uint8_t modifiers;
    } kFunctionRuns[] = {{scan::kF1, 0},
                         {scan::kShiftF1, keymod::kShift},
                         {scan::kCtrlF1, keymod::kCtrl},
                         {scan::kAltF1, keymod::kAlt}};
    for (const auto& run : kFunctionRuns) {
        if (scanCode >= run.first && scanCode < run.first + 10) {
            key = Special(FunctionKey(scanCode - run.first + 1), run.modifiers);
            return true;
        }
    }
    for (const Entry& e : kTable) {
        if (e.scan == scanCode) {
            key = Special(e.type, e.modifiers);
            return true;
        }
    }
    return false;
}

bool KeyDecoderFeed(KeyDecoder& d, uint8_t byte, int64_t nowMs, Key& key) {
    switch (d.state) {
        case State::Ground:
            if (byte == kEsc) {
                Begin(d, State::Escape, nowMs);
                return false;
            }
            key = Character(byte);
            return true;
        case State::Escape:
            if (byte == '[') {
                Begin(d, State::Csi, nowMs);
                return false;
            }
            if (byte == 'O') {
                Begin(d, State::Ss3, nowMs);
                return false;
            }
            // No sequence: the ESC is the ESC key, and the byte is typed after it.
            d.state = State::Ground;
            d.held = true;
            d.heldByte = byte;
            key = Character(kEsc);
            return true;
        case State::Csi:
            d.deadline = nowMs + kKeySequenceMilliseconds;
            if (byte >= '0' && byte <= '9') {
                Digit(d, byte);
                return false;
            }
            if (byte == ';' || byte == ':') {
                if (d.parameterCount == 0) d.parameterCount = 1;
                if (d.parameterCount <= KeyDecoder::kMaxParameters) ++d.parameterCount;
                return false;
            }
            if (byte == '[' && d.parameterCount == 0 && !d.unusual) {
                d.state = State::CsiBracket;
                return false;
            }
            if (byte >= 0x20 && byte <= 0x3F) {  // private markers and intermediates
                d.unusual = true;
                return false;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                d.state = State::Ground;
                return !d.unusual && CsiKey(d, byte, key);
            }
            return BreakOff(d, byte);
        case State::CsiBracket:
            if (byte >= 'A' && byte <= 'E') {
                d.state = State::Ground;
                key = Special(FunctionKey(byte - 'A' + 1));
                return true;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                d.state = State::Ground;
                return false;
            }
            if (byte >= 0x20 && byte <= 0x3F) {
                d.state = State::Csi;
                d.unusual = true;
                d.deadline = nowMs + kKeySequenceMilliseconds;
                return false;
            }
            return BreakOff(d, byte);
        case State::Ss3:
            d.deadline = nowMs + kKeySequenceMilliseconds;
            if (byte >= '0' && byte <= '9') {
                Digit(d, byte);
                return false;
            }
            if (byte >= 0x40 && byte <= 0x7E) {
                d.state = State::Ground;
                return Ss3Key(d, byte, key);
            }
            return BreakOff(d, byte);
    }
    return false;
}

bool KeyDecoderExpire(KeyDecoder& d, int64_t nowMs, bool final, Key& key) {
    if (d.state == State::Ground) return false;
    if (!final && nowMs < d.deadline) return false;
    const bool loneEscape = d.state == State::Escape;
    d.state = State::Ground;
    if (loneEscape) key = Character(kEsc);
    return loneEscape;
}

bool KeyDecoderTakeHeld(KeyDecoder& d, uint8_t& byte) {
    if (!d.held) return false;
    d.held = false;
    byte = d.heldByte;
    return true;
}

}  // namespace kelbra
