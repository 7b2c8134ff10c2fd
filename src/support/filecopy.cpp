// File copy and move on the file layer. Copies go through one DOS memory block and never leave a
// partial destination behind.
#include "support/filecopy.h"

#include "support/dosfile.h"

namespace kelbra {

namespace {

constexpr uint32_t kMaxCopyBuffer = 32768;
constexpr uint32_t kCopyReserve = 2048;

}  // namespace

CopyResult CopyDosFile(FileAccess io, std::string_view source, std::string_view destination) {
    source = Cut(source, 65);
    destination = Cut(destination, 65);
    int16_t in = dos_open(io, source, kDosRead);
    if (in == -1) return CopyResult::Failed;
    // The memory is asked for before the destination is created, so that a copy that cannot
    // run leaves an existing destination as it was.
    uint32_t available = dos_maxavail(io);
    if (available <= kCopyReserve) {
        dos_close(io, in);
        return CopyResult::NoBuffer;
    }
    uint32_t size = available - kCopyReserve;
    if (size > kMaxCopyBuffer) size = kMaxCopyBuffer;
    int16_t out = dos_create(io, destination);
    if (out == -1) {
        dos_close(io, in);
        return CopyResult::Failed;
    }
    uint8_t* buffer = nullptr;
    dos_getmem(io, buffer, static_cast<uint16_t>(size));

    bool readFailed = false;
    uint32_t lastRead = 0;
    int32_t lastWritten = 0;
    for (;;) {
        int32_t got = dos_read(io, in, buffer, static_cast<uint16_t>(size));
        if (got == -1) {
            readFailed = true;
            break;
        }
        lastRead = static_cast<uint32_t>(got);
        lastWritten = dos_write(io, out, buffer, static_cast<uint16_t>(lastRead));
        if (lastWritten != static_cast<int32_t>(size)) break;
    }
    // A short write is DOS's way of saying the disk is full; a failed one has a cause of its
    // own, which the closes and the removal below would overwrite.
    const bool writeFailed = !readFailed && lastWritten == -1;
    const uint16_t writeError = io.files.lastDosError;
    dos_freemem(io, buffer);
    dos_close(io, in);
    dos_close(io, out);

    bool shortWrite = !readFailed && lastWritten != static_cast<int32_t>(lastRead);
    if (readFailed || shortWrite) {
        dos_unlink(io, destination);
        if (writeFailed) {
            io.files.lastDosError = writeError;
            return CopyResult::WriteFailed;
        }
        return shortWrite ? CopyResult::DiskFull : CopyResult::Failed;
    }
    return CopyResult::Done;
}

CopyResult MoveDosFile(FileAccess io, std::string_view source, std::string_view destination) {
    source = Cut(source, 65);
    destination = Cut(destination, 65);
    if (dos_rename(io, source, destination)) {
        // A rename keeps the file's time; rewriting its first byte gives it the time of the
        // move, and an empty file gets it from being created again (it stays empty).
        int16_t handle = dos_open(io, destination, kDosReadWrite);
        if (handle == -1) return CopyResult::Done;
        uint8_t first = 0;
        int32_t got = dos_read(io, handle, &first, 1);
        if (got == 1) {
            dos_lseek(io, handle, 0, kSeekStart);
            dos_write(io, handle, &first, 1);
            dos_close(io, handle);
        } else {
            dos_close(io, handle);
            if (got == 0) {
                int16_t again = dos_create(io, destination);
                if (again != -1) dos_close(io, again);
            }
        }
        return CopyResult::Done;
    }
    CopyResult copied = CopyDosFile(io, source, destination);
    if (copied == CopyResult::Done) dos_unlink(io, source);
    return copied;
}

}  // namespace kelbra
