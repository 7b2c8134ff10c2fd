// The block reader under every buffered reader of the door (text files, the line file of
// PCBOARD.DAT and the lists, display files, the game's screen files, the sysop's input file).
// It reads a file a block at a time into a buffer that its owner supplies, so each owner keeps
// its own memory (a DOS memory block, a buffer inside a record) and its own block size; bytes are
// then taken from the buffer one by one without a call per byte, or a run at a time.
//
// One end rule holds for all of them: a byte 26 (Ctrl-Z) ends the file. It is never taken, so
// every later look sees the end as well. An empty or failed read ends the file too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/result.h"

namespace kelbra {

struct FileAccess;  // support/dosfile.h

// Where a block comes from: dos_read, with its retries and its DOS error line; or one platform
// read with no retry and no report, as the text-file line reader makes it.
enum class BlockSource : uint8_t { FileLayer, Platform };

constexpr int kBlockEnd = -1;

struct BlockReader {
    int16_t handle = -1;
    uint8_t* buffer = nullptr;
    uint16_t size = 0;
    uint16_t pos = 0;  // next byte in the buffer
    uint16_t end = 0;  // bytes the last read gave
    BlockSource source = BlockSource::FileLayer;
    // Set: once a read has come back empty or failed, the file stays ended and is not read
    // again. Clear: every look at the end reads once more (the text-file line reader's way).
    bool endIsFinal = true;
    bool ended = false;
    bool failed = false;  // the last read failed (the rest of the buffer is gone)
    uint32_t reads = 0;   // reads made since the reader was started
};

// Starts reading handle from its current position into buffer[0, size). A handle of -1 or an
// empty buffer reads as an ended file, without any read.
void BlockStart(BlockReader& r, int16_t handle, uint8_t* buffer, uint16_t size, BlockSource source,
                bool endIsFinal);
// Back to the state of a reader that has no file: every look gives the end.
void BlockStop(BlockReader& r);
// Positions the file at its first byte; the next look reads a fresh block. When the seek fails
// (reported by the file layer) the file reads as ended and failed.
DosResult BlockRewind(const FileAccess& io, BlockReader& r);

// Reads the next block; the byte now next, or kBlockEnd.
int BlockRefill(const FileAccess& io, BlockReader& r);

// The next byte (0 to 255) without taking it, or kBlockEnd at the end of the file.
inline int BlockPeek(const FileAccess& io, BlockReader& r) {
    if (r.pos < r.end) return r.buffer[r.pos] == 26 ? kBlockEnd : r.buffer[r.pos];
    return BlockRefill(io, r);
}
// Takes the byte that BlockPeek just gave (not the end).
inline void BlockSkip(BlockReader& r) {
    ++r.pos;
}
// The next byte, taken, or kBlockEnd (which takes nothing).
inline int BlockNext(const FileAccess& io, BlockReader& r) {
    int c = BlockPeek(io, r);
    if (c != kBlockEnd) ++r.pos;
    return c;
}
// The buffered bytes from the next one on, before the first `stop` byte or Ctrl-Z and at most
// `most` of them: what BlockPeek and BlockSkip would give one by one before they reach either
// of those bytes or the end of the buffer. Nothing is taken (BlockTake takes them); empty when
// the next byte is `stop` or the end, or the buffer is used up.
inline std::string_view BlockRunBefore(const BlockReader& r, uint8_t stop, std::size_t most) {
    if (r.pos >= r.end) return {};
    const uint8_t* from = r.buffer + r.pos;
    std::size_t n = static_cast<std::size_t>(r.end - r.pos);
    if (n > most) n = most;
    if (const void* at = std::memchr(from, stop, n)) n = static_cast<const uint8_t*>(at) - from;
    if (const void* at = std::memchr(from, 26, n)) n = static_cast<const uint8_t*>(at) - from;
    return {reinterpret_cast<const char*>(from), n};
}
// Takes n buffered bytes (no more than BlockRunBefore gave).
inline void BlockTake(BlockReader& r, std::size_t n) {
    r.pos = static_cast<uint16_t>(r.pos + n);
}

}  // namespace kelbra
