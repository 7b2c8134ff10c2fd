// Holds DOS memory for a test until at most `left` bytes of it are free; gives it back at the end.
#pragma once

#include <cstdint>

#include "door/door.h"

namespace kelbra {

struct MemoryHog {
    Door& door;
    uint8_t* blocks[64] = {};
    int count = 0;
    MemoryHog(Door& d, uint32_t left) : door(d) {
        for (uint32_t free = dos_maxavail(door); free > left && count < 64;
             free = dos_maxavail(door)) {
            uint32_t take = free - left;
            dos_getmem(door, blocks[count++], static_cast<uint16_t>(take > 65520 ? 65520 : take));
        }
    }
    ~MemoryHog() {
        for (int i = 0; i < count; ++i) dos_freemem(door, blocks[i]);
    }
};

}  // namespace kelbra
