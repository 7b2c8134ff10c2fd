/*
 * Cuts a fuzzer's raw bytes into a settings header and separated sections, and checks that a door
 * operation gave back what it took. A target splits its input first, takes a Holdings count before
 * the operation and passes it to RequireReleased once the operation has returned. A mismatch ends
 * in Broken, which aborts the process.
 */
#include "fuzz_door.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace kelbra {

namespace fuzz {

int32_t Input::Int32(std::size_t i) const {
    uint32_t v = 0;
    // Lowest byte first: 2C 01 00 00 gives 300. Bytes past the header count as 0.
    for (std::size_t k = 0; k < 4; ++k) v |= static_cast<uint32_t>(Byte(i + k)) << (8 * k);
    return static_cast<int32_t>(v);
}

// The view points into this Input's own string, so the Input must outlive it.
std::string_view Input::Section(std::size_t i) const {
    return i < sections.size() ? std::string_view(sections[i]) : std::string_view();
}

Input SplitInput(const uint8_t* data, std::size_t size, std::size_t headerSize) {
    Input in;
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t h = size < headerSize ? size : headerSize;
    in.header = std::string(all.substr(0, h));
    std::string_view rest = all.substr(h);
    for (;;) {
        std::size_t at = rest.find(kSplit);
        if (at == std::string_view::npos) {
            // The remainder is kept even when empty, so there is at least one section, and a
            // trailing separator adds an empty one.
            in.sections.emplace_back(rest);
            break;
        }
        in.sections.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + kSplit.size());
    }
    return in;
}

std::string JoinInput(std::string header, std::size_t headerSize,
                      const std::vector<std::string>& sections) {
    // Without the padding, SplitInput would take the first section's opening bytes as header.
    header.resize(headerSize, '\0');
    std::string out = header;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) out += kSplit;
        out += sections[i];
    }
    return out;
}

int OpenHandles(Door& door) {
    int n = 0;
    const auto& handles = door.platform.files.handles;
    // Handles 0 to 4 are the standard devices.
    for (std::size_t i = 5; i < handles.size(); ++i)
        if (handles[i].fd >= 0) ++n;
    return n;
}

std::size_t DosBlocks(Door& door) {
    return door.platform.memory.blocks.size();
}

void Broken(const char* target, std::string_view what) {
    // The precision bounds the print, as a string_view need not end in a zero byte.
    std::fprintf(stderr, "\n%s: %.*s\n", target, static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

void RequireReleased(Door& door, const Holdings& before, const char* target) {
    Holdings after = Holdings::Of(door);
    for (std::size_t i = 5; i < door.platform.files.handles.size(); ++i)
        if (door.platform.files.handles[i].fd >= 0)
            std::fprintf(stderr, "left open: handle %zu, %s\n", i,
                         door.platform.files.handles[i].dosName.c_str());
    Require(after.handles == before.handles, target,
            "file handles left open: " + std::to_string(after.handles - before.handles));
    // Signed, so that 3 blocks before and 2 after reads -1 instead of wrapping.
    Require(after.blocks == before.blocks, target,
            "DOS memory blocks not given back: " +
                std::to_string(static_cast<long>(after.blocks) - static_cast<long>(before.blocks)));
}

}  // namespace fuzz

}  // namespace kelbra
