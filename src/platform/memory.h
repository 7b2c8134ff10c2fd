// Conventional DOS memory: an arena of 16-byte paragraphs with DOS's allocate/free semantics
// (the largest free block is what the door may take in one piece).
//
// The arena is bookkeeping only: each block gets its own host storage, so that a buffer overrun
// shows up in the sanitizer build instead of silently spoiling the next block.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kelbra {

struct DosMemory {
    uint32_t paragraphs = 0x6000;  // 384 KiB unless a test sets another size
    // One entry per allocated block, in paragraph order: first paragraph and paragraph count.
    struct Block {
        uint32_t first = 0;
        uint32_t count = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };
    std::vector<Block> blocks;
};

struct Platform;

// Allocates a block (first fit, as DOS does); nullptr on refusal. largestFree (in paragraphs) is
// always filled in: the largest free block before this allocation.
uint8_t* DosAllocate(Platform& p, uint32_t paragraphs, uint32_t& largestFree);
// Frees a block taken by DosAllocate; false when the pointer is not a block's start.
bool DosFree(Platform& p, uint8_t* block);
uint32_t DosLargestFree(Platform& p);

}  // namespace kelbra
