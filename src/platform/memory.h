// Conventional DOS memory: an arena of 16-byte paragraphs with DOS's allocate/free semantics
// (the largest free block is what the door may take in one piece).
#pragma once

#include <cstdint>
#include <vector>

struct DosMemory {
    uint32_t paragraphs = 0x6000;  // 384 KiB unless a test sets another size before first use
    std::vector<uint8_t> arena;
    // One entry per allocated block: first paragraph and paragraph count.
    struct Block {
        uint32_t first = 0;
        uint32_t count = 0;
    };
    std::vector<Block> blocks;
};

struct Platform;

// Allocates a block; nullptr on refusal. largestFree (in paragraphs) is always filled in.
uint8_t* DosAllocate(Platform& p, uint32_t paragraphs, uint32_t& largestFree);
// Frees a block taken by DosAllocate; false when the pointer is not a block's start.
bool DosFree(Platform& p, uint8_t* block);
uint32_t DosLargestFree(Platform& p);
