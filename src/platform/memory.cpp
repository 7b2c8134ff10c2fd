// The DOS memory arena: paragraph bookkeeping with first-fit allocation.
#include "platform/memory.h"

#include <cstring>

#include "platform/platform.h"

namespace kelbra {

namespace {

// Calls f(first, count) for every free gap of the arena, in order.
template <typename F>
void ForEachGap(const DosMemory& m, F f) {
    // `at` is the first paragraph past the blocks seen so far, which needs the list sorted and
    // free of overlaps. With 100 paragraphs and blocks 0+10 and 30+20, the gaps are (10, 20) and
    // (50, 50).
    uint32_t at = 0;
    for (const auto& b : m.blocks) {
        if (b.first > at) f(at, b.first - at);
        at = b.first + b.count;
    }
    if (m.paragraphs > at) f(at, m.paragraphs - at);
}

}  // namespace

uint32_t DosLargestFree(Platform& p) {
    uint32_t largest = 0;
    ForEachGap(p.memory, [&](uint32_t, uint32_t count) {
        if (count > largest) largest = count;
    });
    return largest;
}

DosResult DosAllocate(Platform& p, uint32_t paragraphs, uint8_t*& block, uint32_t& largestFree) {
    DosMemory& m = p.memory;
    largestFree = DosLargestFree(p);
    bool found = false;
    uint32_t where = 0;
    ForEachGap(m, [&](uint32_t first, uint32_t count) {
        // A zero-paragraph request takes the start of the first gap, so it fails only when the
        // arena is full.
        if (!found && count >= paragraphs && (paragraphs > 0 || count > 0)) {
            found = true;
            where = first;
        }
    });
    if (!found) return DosFailure(DosStep::Memory, kDosNotEnoughMemory);
    DosMemory::Block b;
    b.first = where;
    b.count = paragraphs;
    // A zero-paragraph block still needs an address of its own.
    std::size_t bytes = paragraphs ? static_cast<std::size_t>(paragraphs) * 16 : 16;
    b.bytes = std::make_unique<uint8_t[]>(bytes);
    block = b.bytes.get();
    // Going past equal starts keeps a zero-paragraph block ahead of a later one at the same
    // paragraph; the other way round, `at` would step back and report used paragraphs as free.
    auto it = m.blocks.begin();
    while (it != m.blocks.end() && it->first <= where) ++it;
    m.blocks.insert(it, std::move(b));
    return DosSuccess();
}

DosResult DosFree(Platform& p, uint8_t* block) {
    auto& blocks = p.memory.blocks;
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (it->bytes.get() == block) {
            // Erasing releases the host storage too; neighbouring gaps need no merging, as they
            // are worked out from the remaining blocks.
            blocks.erase(it);
            return DosSuccess();
        }
    }
    return DosFailure(DosStep::Memory, kDosInvalidBlock);
}

}  // namespace kelbra
