// A file the board's nodes share, held under a whole-file lock while it is read and rewritten, so
// that two nodes never interleave their updates. Names are the door's DOS names (relative to the
// door's directory, or with a drive letter), as every file of the kit is named.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelbra {

struct Door;

// Opens the file, creating it empty when it is missing, and locks it whole, waiting while another
// node holds it (giving up the time slice, never spinning). The handle, or -1 when the file cannot
// be opened or the lock cannot be had within the board's lock wait (the sysop is told which).
int16_t OpenLockedFile(Door& door, std::string_view name);
// Reads up to count bytes at offset; the bytes read (0 past the end), or -1 on a failed read.
int32_t ReadLockedFile(Door& door, int16_t handle, uint32_t offset, void* buffer, uint16_t count);
// Writes count bytes at offset; false when not all of them were written.
bool WriteLockedFile(Door& door, int16_t handle, uint32_t offset, const void* buffer,
                     uint16_t count);
// Releases the lock and closes the file.
void CloseLockedFile(Door& door, int16_t handle);

// The same as a scope: locked from construction to destruction.
class LockedFile {
  public:
    LockedFile(Door& door, std::string_view name)
        : door_(door), handle_(OpenLockedFile(door, name)) {}
    ~LockedFile() {
        if (handle_ >= 0) CloseLockedFile(door_, handle_);
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool IsOpen() const { return handle_ >= 0; }
    int32_t Read(uint32_t offset, void* buffer, uint16_t count) {
        return handle_ >= 0 ? ReadLockedFile(door_, handle_, offset, buffer, count) : -1;
    }
    bool Write(uint32_t offset, const void* buffer, uint16_t count) {
        return handle_ >= 0 && WriteLockedFile(door_, handle_, offset, buffer, count);
    }

  private:
    Door& door_;
    int16_t handle_;
};

}  // namespace kelbra
