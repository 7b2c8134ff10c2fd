#include "door/input.h"

#include "door/door.h"

uint8_t GetKey([[maybe_unused]] Door& door) {
    return {};
}
void EditLine([[maybe_unused]] Door& door, [[maybe_unused]] Text255& line,
              [[maybe_unused]] int maxLength, [[maybe_unused]] bool echo) {}
void GetLine([[maybe_unused]] Door& door, [[maybe_unused]] Text255& line,
             [[maybe_unused]] int maxLength) {}
void SetActivity([[maybe_unused]] Door& door, [[maybe_unused]] uint8_t code) {}
