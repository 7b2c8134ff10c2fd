// The block reader: one read per block into the owner's buffer, the Ctrl-Z end rule on top.
#include "support/blockread.h"

#include "platform/dosfs.h"
#include "platform/platform.h"
#include "support/dosfile.h"

namespace kelbra {

void BlockStart(BlockReader& r, int16_t handle, uint8_t* buffer, uint16_t size, BlockSource source,
                bool endIsFinal) {
    r = BlockReader{};
    r.handle = handle;
    r.buffer = buffer;
    r.size = size;
    r.source = source;
    r.endIsFinal = endIsFinal;
}

// Resets only the reader's record; the handle is not closed here.
void BlockStop(BlockReader& r) {
    r = BlockReader{};
}

DosResult BlockRewind(const FileAccess& io, BlockReader& r) {
    DosResult sought = dos_lseek(io, r.handle, 0, kSeekStart);
    r.pos = r.end = 0;
    // A file that could not be sought back would go on from where it stood: it ends instead.
    r.ended = !sought;
    r.failed = !sought;
    return sought;
}

int BlockRefill(const FileAccess& io, BlockReader& r) {
    if (r.pos < r.end) return BlockPeek(io, r);
    if (r.ended || r.handle < 0 || r.buffer == nullptr || r.size == 0) return kBlockEnd;
    uint16_t got = 0;
    DosResult read = r.source == BlockSource::FileLayer
                         ? dos_read(io, r.handle, r.buffer, r.size, got)
                         : DosRead(io.platform, r.handle, r.buffer, r.size, got);
    ++r.reads;
    r.pos = 0;
    r.failed = !read;
    r.end = read ? got : 0;
    if (r.end == 0) {
        r.ended = r.endIsFinal;
        return kBlockEnd;
    }
    return BlockPeek(io, r);
}

}  // namespace kelbra
