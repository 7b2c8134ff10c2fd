// The sysop's input file, read a block at a time through the text-file binding.
#include "door/inputfile.h"

#include "door/door.h"
#include "support/blockread.h"
#include "support/dosfile.h"

namespace kelbra {

// The old file is stopped before the new name is looked up, so a failed start still ends the
// earlier feeding.
bool StartInputFile(Door& door, std::string_view name) {
    StopInputFile(door);
    if (!dos_exists(door, name)) return false;
    InputFileState& in = door.inputFile;
    dos_assign(door, in.file, name);
    in.active = TextOpenRead(door, in.file).Ok();
    return in.active;
}

void StopInputFile(Door& door) {
    InputFileState& in = door.inputFile;
    in.active = false;
    if (TextIsOpen(in.file)) (void)TextClose(door, in.file);  // read only
}

bool NextInputFileKey(Door& door, uint8_t& key) {
    InputFileState& in = door.inputFile;
    if (!in.active) return false;
    // A file no longer in input mode counts as ended, without a read.
    int c = in.file.mode == TextMode::Input ? TextReadByte(door, in.file) : kBlockEnd;
    if (c == kBlockEnd) {
        // With active cleared, ReadKey goes on to the keyboard and the caller in this same call.
        StopInputFile(door);
        return false;
    }
    key = static_cast<uint8_t>(c);
    return true;
}

}  // namespace kelbra
