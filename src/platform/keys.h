// PC keyboard scan codes: an extended key arrives as 0 followed by one of these. And the
// character codes of the editing keys, as the keyboard and the caller's terminal send them.
#pragma once

#include <cstdint>

namespace kelbra {

namespace keycode {
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCtrlK = 11;  // stops the output
constexpr uint8_t kEnter = 13;  // carriage return
constexpr uint8_t kEscape = 27;
constexpr uint8_t kRubout = 127;
}  // namespace keycode

namespace scan {
constexpr uint8_t kF1 = 0x3B;       // F1..F10: 3Bh..44h
constexpr uint8_t kShiftF1 = 0x54;  // Shift-F1..F10: 54h..5Dh
constexpr uint8_t kCtrlF1 = 0x5E;   // Ctrl-F1..F10: 5Eh..67h
constexpr uint8_t kAltF1 = 0x68;    // Alt-F1..F10: 68h..71h
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPgUp = 0x49;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kPgDn = 0x51;
constexpr uint8_t kInsert = 0x52;
constexpr uint8_t kDelete = 0x53;

// Alt-A .. Alt-Z.
constexpr uint8_t kAltLetter[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t Alt(char letter) {
    return kAltLetter[(letter >= 'a' ? letter - 'a' : letter - 'A')];
}
constexpr uint8_t F(int n) {  // F1..F10
    return static_cast<uint8_t>(kF1 + n - 1);
}
constexpr uint8_t ShiftF(int n) {
    return static_cast<uint8_t>(kShiftF1 + n - 1);
}
}  // namespace scan

}  // namespace kelbra
