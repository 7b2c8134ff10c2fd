// DOS file services over POSIX: DOS names ("\" or "/" separated, drive letters through
// KELBRA_DRIVE_<letter>), each path component matched exactly, else case-insensitively, DOS
// result codes (2 file not found, 3 path not found, 5 access denied, ...), and DOS-style handle
// numbers (5 upward, lowest free) mapped to host descriptors.
#pragma once

#include <cstdint>
#include <string>

struct HostFiles {
    // The host directory that relative DOS names start from (the door's current directory).
    std::string currentDirectory = ".";
};

struct Platform;
