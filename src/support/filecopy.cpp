// File copy and move on the file layer. Copies go through one DOS memory block and never leave a
// partial destination behind.
#include "support/filecopy.h"

#include "platform/dosfs.h"
#include "platform/memory.h"
#include "support/dosfile.h"

namespace kelbra {

namespace {

constexpr uint32_t kMaxCopyBuffer = 32768;
constexpr uint32_t kCopyReserve = 2048;

}  // namespace

DosResult CopyDosFile(FileAccess io, std::string_view source, std::string_view destination) {
    source = Cut(source, 65);
    destination = Cut(destination, 65);
    int16_t in = -1;
    if (DosResult r = dos_open(io, source, kDosRead, in); !r) return r;
    // The memory is asked for before the destination is created, so that a copy that cannot
    // run leaves an existing destination as it was.
    uint32_t available = dos_maxavail(io);
    if (available <= kCopyReserve) {
        (void)dos_close(io, in);
        return DosFailure(DosStep::Memory, kDosNotEnoughMemory);
    }
    uint32_t size = available - kCopyReserve;
    if (size > kMaxCopyBuffer) size = kMaxCopyBuffer;
    int16_t out = -1;
    if (DosResult r = dos_create(io, destination, out); !r) {
        (void)dos_close(io, in);
        return r;
    }
    uint8_t* buffer = nullptr;
    dos_getmem(io, buffer, static_cast<uint16_t>(size));

    DosResult copied;
    for (;;) {
        uint16_t got = 0;
        copied = dos_read(io, in, buffer, static_cast<uint16_t>(size), got);
        if (!copied) break;
        copied = dos_write(io, out, buffer, got);
        if (!copied || got != size) break;
    }
    dos_freemem(io, buffer);
    (void)dos_close(io, in);  // read only: nothing to lose
    DosResult closed = dos_close(io, out);
    if (copied && !closed) copied = closed;
    if (!copied) (void)dos_unlink(io, destination);
    return copied;
}

DosResult MoveDosFile(FileAccess io, std::string_view source, std::string_view destination) {
    source = Cut(source, 65);
    destination = Cut(destination, 65);
    if (dos_rename(io, source, destination)) {
        // A rename keeps the file's time; rewriting its first byte gives it the time of the
        // move, and an empty file gets it from being created again (it stays empty). The move
        // is done whether or not that works.
        int16_t handle = -1;
        if (!dos_open(io, destination, kDosReadWrite, handle)) return DosSuccess();
        uint8_t first = 0;
        uint16_t got = 0;
        DosResult read = dos_read(io, handle, &first, 1, got);
        if (read && got == 1) {
            if (dos_lseek(io, handle, 0, kSeekStart)) (void)dos_write(io, handle, &first, 1);
            (void)dos_close(io, handle);
        } else {
            (void)dos_close(io, handle);
            int16_t again = -1;
            if (read && dos_create(io, destination, again)) (void)dos_close(io, again);
        }
        return DosSuccess();
    }
    DosResult copied = CopyDosFile(io, source, destination);
    if (!copied) return copied;
    return dos_unlink(io, source);
}

}  // namespace kelbra
