// The door's file copy and move: the file layer's (support/filecopy.h), with the failures the
// sysop and the caller must hear about written to the caller log and shown.
#pragma once

#include <string_view>

namespace kelbra {

struct Door;

// False when nothing was copied; a missing buffer or a full disk is logged.
bool CopyFile(Door& door, std::string_view source, std::string_view destination);
void MoveFile(Door& door, std::string_view source, std::string_view destination);

}  // namespace kelbra
