// Conventional DOS memory: an arena of 16-byte paragraphs with DOS's allocate/free semantics
// (the largest free block is what the door may take in one piece).
//
// The arena is bookkeeping only: each block gets its own host storage, so that a buffer overrun
// shows up in the sanitizer build instead of silently spoiling the next block.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/result.h"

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

// DOS's codes for a refused block and for a pointer that is no block's start.
constexpr uint16_t kDosNotEnoughMemory = 8;
constexpr uint16_t kDosInvalidBlock = 9;

// Allocates a block (first fit, as DOS does): block is set on success, left alone on a refusal
// (DosStep::Memory, 8). largestFree (in paragraphs) is always filled in: the largest free block
// before this allocation.
DosResult DosAllocate(Platform& p, uint32_t paragraphs, uint8_t*& block, uint32_t& largestFree);
// Frees a block taken by DosAllocate; fails (DosStep::Memory, 9) when the pointer is not a
// block's start.
DosResult DosFree(Platform& p, uint8_t* block);
uint32_t DosLargestFree(Platform& p);

}  // namespace kelbra
