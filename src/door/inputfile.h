// The sysop's input file: while it is fed, GetKey takes its characters as typed keys, after the
// type-ahead and before the keyboard and the modem. The sysop's Alt-I starts and stops it.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/dosfile.h"

namespace kelbra {

struct Door;

struct InputFileState {
    bool active = false;
    DosTextFile file;
};

// Starts feeding the named file when it exists and opens; false (and nothing fed) otherwise.
// A file already being fed is closed first.
bool StartInputFile(Door& door, std::string_view name);
// Stops the feeding and closes the file; nothing happens when none is fed.
void StopInputFile(Door& door);
// The next key of the input file while one is fed. The end of the file, a failed read or a
// Ctrl-Z (an editor's end mark, not a key) closes the file and stops the feeding: the result is
// then false.
bool NextInputFileKey(Door& door, uint8_t& key);

}  // namespace kelbra
