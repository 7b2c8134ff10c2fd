// File copy and move on the file layer. They say what happened and leave telling anyone to the
// caller: the door's CopyFile and MoveFile (door/filecopy.h) log the failures the sysop and the
// caller must hear about.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/dosfile.h"

namespace kelbra {

enum class CopyResult : uint8_t {
    Done,      // every byte reached the destination (or a move renamed the file)
    Failed,    // the source could not be opened or read, or the destination not created; the
               // file layer has reported it, and no partial destination is left
    NoBuffer,  // too little DOS memory for the copy buffer; an existing destination is untouched
    DiskFull,  // a write came up short; the partial destination was removed
    // A write failed outright (a write fault, access denied, ...); the file layer has reported
    // it, the partial destination was removed, and lastDosError holds the write's DOS code.
    WriteFailed,
};

// Names are cut to 65 characters.
CopyResult CopyDosFile(FileAccess io, std::string_view source, std::string_view destination);
// A rename when DOS allows it (the file then gets the time of the move), else a copy and, when it
// was done, the source's removal.
CopyResult MoveDosFile(FileAccess io, std::string_view source, std::string_view destination);

}  // namespace kelbra
