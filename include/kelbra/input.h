// Input from the caller and the sysop's keyboard. Every wait runs the session's guards (the time
// limit, the carrier, the keyboard time-out, the sysop's keys) and returns at once when the
// session must end (ForcedExit, <kelbra/door.h>).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelbra {

struct Door;

// What GetKey gives when the session must end.
inline constexpr uint8_t kSessionEndedKey = 227;
// What GetKey gives when the wait ended without a character for the door (a sysop's function key,
// a caller's cursor or function key: ReadKey tells those apart).
inline constexpr uint8_t kNoKeyCode = 255;

// One key (a code page 437 byte) from the caller or the sysop's keyboard.
uint8_t GetKey(Door& door);
// A line of at most maxLength characters (1..255), with editing and echo. The caller's Enter
// ends the line on the screen too: what the door sends next starts on a new line.
std::string GetLine(Door& door, int maxLength);
// Waits for one of the keys in choices (letters case-blind) and returns it upper-cased; other
// keys, a caller's cursor and function keys among them, are ignored. 0 when the session must end.
char GetChoice(Door& door, std::string_view choices);

// A whole number typed by the caller, read strictly: optional blanks around it, an optional sign,
// digits only, and within least..most.
enum class NumberError : uint8_t { None, Empty, NotANumber, TooSmall, TooLarge };
struct ParsedNumber {
    int64_t value = 0;
    NumberError error = NumberError::None;
    explicit operator bool() const { return error == NumberError::None; }
};
ParsedNumber ParseNumber(std::string_view text, int64_t least, int64_t most);
// What a failed ParseNumber means, for the caller: "Please type a number." ...
std::string_view NumberErrorText(NumberError error);

}  // namespace kelbra
