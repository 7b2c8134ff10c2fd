// File copy and move on the file layer. They say what happened and leave telling anyone to the
// caller: the door's CopyFile and MoveFile (door/filecopy.h) log the failures the sysop and the
// caller must hear about.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"
#include "support/dosfile.h"

namespace kelbra {

// Names are cut to 65 characters. Success: every byte reached the destination. Else the failure:
// - the source could not be opened or read, or the destination not created (reported by the
//   file layer; no partial destination is left);
// - DosStep::Memory, kDosNotEnoughMemory (platform/memory.h): too little DOS memory for the copy
// buffer (an
//   existing destination is untouched);
// - DosStep::Write, kDosDiskFull: a write came up short (the partial destination was removed);
// - DosStep::Write with DOS's code: a write failed outright, a write fault, access denied, ...
//   (reported by the file layer; the partial destination was removed);
// - DosStep::Close: the destination could not be closed, so its last bytes may be lost (the
//   destination was removed).
DosResult CopyDosFile(FileAccess io, std::string_view source, std::string_view destination);
// A rename when DOS allows it (the file then gets the time of the move), else a copy and, when it
// was done, the source's removal. A copy whose source could not be removed afterwards fails with
// DosStep::Delete: the file is then in both places.
DosResult MoveDosFile(FileAccess io, std::string_view source, std::string_view destination);

}  // namespace kelbra
