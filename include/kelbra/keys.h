// Keys as the caller and the sysop press them: a caller's cursor, editing and function keys (the
// escape sequences a terminal sends) and the sysop's extended keys each arrive as one key, never as
// the characters of their sequence.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelbra {

struct Door;

enum class KeyType : uint8_t {
    Character,  // a typed character (or one of GetKey's special codes), in Key::code
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    BackTab,  // Shift-Tab
};

// Modifier bits of a decoded key, as the terminal or the keyboard reported them.
namespace keymod {
constexpr uint8_t kShift = 1;
constexpr uint8_t kAlt = 2;
constexpr uint8_t kCtrl = 4;
}  // namespace keymod

struct Key {
    KeyType type = KeyType::Character;
    uint8_t code = 0;       // the character, for KeyType::Character
    uint8_t modifiers = 0;  // keymod bits, for the other types
};

constexpr bool IsCharacter(Key key, uint8_t code) {
    return key.type == KeyType::Character && key.code == code;
}

// "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", "Insert", "Delete", "F1"
// .. "F12", "BackTab", or for a character the character itself (one byte).
std::string_view KeyName(Key key);

// One key from the caller or the sysop's keyboard. A character (KeyType::Character) is a typed
// character, or kSessionEndedKey when the session must end (<kelbra/input.h>), or kNoKeyCode when
// the wait ended without a key for the door (a sysop's function key carried out). The sysop's
// local keys are carried out by the kit first and then given as their key; a caller's keys never
// reach the sysop's functions.
Key ReadKey(Door& door);

}  // namespace kelbra
