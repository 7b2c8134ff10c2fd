// File copy and move on the file layer. Copies go through one DOS memory block and never leave a
// partial destination behind.
#include "support/filecopy.h"

#include "door/door.h"
#include "support/dosfile.h"

namespace {

constexpr uint32_t kMaxCopyBuffer = 32768;
constexpr uint32_t kCopyReserve = 2048;

std::string_view Cut(std::string_view s, std::size_t n) {
    return s.size() > n ? s.substr(0, n) : s;
}

}  // namespace

CopyResult CopyDosFile(Door& door, std::string_view source, std::string_view destination) {
    source = Cut(source, 65);
    destination = Cut(destination, 65);
    int16_t in = dos_open(door, source, kDosRead);
    if (in == -1) return CopyResult::Failed;
    // The memory is asked for before the destination is created, so that a copy that cannot
    // run leaves an existing destination as it was.
    uint32_t available = dos_maxavail(door);
    if (available <= kCopyReserve) {
        dos_close(door, in);
        return CopyResult::NoBuffer;
    }
    uint32_t size = available - kCopyReserve;
    if (size > kMaxCopyBuffer) size = kMaxCopyBuffer;
    int16_t out = dos_create(door, destination);
    if (out == -1) {
        dos_close(door, in);
        return CopyResult::Failed;
    }
    uint8_t* buffer = nullptr;
    dos_getmem(door, buffer, static_cast<uint16_t>(size));

    bool readFailed = false;
    uint32_t lastRead = 0;
    int32_t lastWritten = 0;
    for (;;) {
        int32_t got = dos_read(door, in, buffer, static_cast<uint16_t>(size));
        if (got == -1) {
            readFailed = true;
            break;
        }
        lastRead = static_cast<uint32_t>(got);
        lastWritten = dos_write(door, out, buffer, static_cast<uint16_t>(lastRead));
        if (lastWritten != static_cast<int32_t>(size)) break;
    }
    // A short write is DOS's way of saying the disk is full; a failed one has a cause of its
    // own, which the closes and the removal below would overwrite.
    const bool writeFailed = !readFailed && lastWritten == -1;
    const int32_t writeError = door.files.lastDosError;
    dos_freemem(door, buffer);
    dos_close(door, in);
    dos_close(door, out);

    bool shortWrite = !readFailed && lastWritten != static_cast<int32_t>(lastRead);
    if (readFailed || shortWrite) {
        dos_unlink(door, destination);
        if (writeFailed) {
            door.files.lastDosError = writeError;
            return CopyResult::WriteFailed;
        }
        return shortWrite ? CopyResult::DiskFull : CopyResult::Failed;
    }
    return CopyResult::Done;
}

CopyResult MoveDosFile(Door& door, std::string_view source, std::string_view destination) {
    source = Cut(source, 65);
    destination = Cut(destination, 65);
    if (dos_rename(door, source, destination)) {
        // A rename keeps the file's time; rewriting its first byte gives it the time of the
        // move, and an empty file gets it from being created again (it stays empty).
        int16_t handle = dos_open(door, destination, kDosReadWrite);
        if (handle == -1) return CopyResult::Done;
        uint8_t first = 0;
        int32_t got = dos_read(door, handle, &first, 1);
        if (got == 1) {
            dos_lseek(door, handle, 0, kSeekStart);
            dos_write(door, handle, &first, 1);
            dos_close(door, handle);
        } else {
            dos_close(door, handle);
            if (got == 0) {
                int16_t again = dos_create(door, destination);
                if (again != -1) dos_close(door, again);
            }
        }
        return CopyResult::Done;
    }
    CopyResult copied = CopyDosFile(door, source, destination);
    if (copied == CopyResult::Done) dos_unlink(door, source);
    return copied;
}
