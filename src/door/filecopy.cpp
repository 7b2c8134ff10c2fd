// The door's file copy and move. The file layer does the work and says what happened; here a
// copy that could not run for want of memory, or ran out of disk space, is logged as such. A
// source or destination that could not be opened has been reported by the file layer already.
#include "door/filecopy.h"

#include "door/door.h"
#include "door/guards.h"
#include "support/filecopy.h"
#include "support/text.h"

namespace {

void Report(Door& door, CopyResult result, std::string_view destination) {
    if (result == CopyResult::NoBuffer) {
        LogMessage(door, "Can't allocate COPY_FILE buffer!", true);
    } else if (result == CopyResult::DiskFull) {
        Text128 message = "Sorry, no disk space for ";
        message += destination.substr(0, 65);  // the name as the copy used it
        LogMessage(door, message.View(), true);
    }
}

}  // namespace

bool CopyFile(Door& door, std::string_view source, std::string_view destination) {
    CopyResult result = CopyDosFile(door, source, destination);
    Report(door, result, destination);
    return result == CopyResult::Done;
}

void MoveFile(Door& door, std::string_view source, std::string_view destination) {
    Report(door, MoveDosFile(door, source, destination), destination);
}
