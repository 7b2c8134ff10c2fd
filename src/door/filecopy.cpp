// The door's file copy and move. The file layer does the work and says what happened; here a
// copy that could not run for want of memory, ran out of disk space or could not write is
// logged as such, the last with DOS's cause. A source or destination that could not be opened
// has been reported by the file layer already.
#include "door/filecopy.h"

#include "door/door.h"
#include "door/guards.h"
#include "platform/dosfs.h"
#include "support/filecopy.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

struct Cause {
    int32_t code;
    const char* words;
};
// The causes a write can fail for, as the file layer gives them.
constexpr Cause kWriteCauses[] = {
    {kDosAccessDenied, "access denied"},   {kDosInvalidHandle, "invalid handle"},
    {kDosWriteFault, "write fault"},       {kDosGeneralFailure, "general failure"},
    {kDosLockViolation, "lock violation"},
};

void Report(Door& door, DosResult result, std::string_view destination) {
    destination = destination.substr(0, 65);  // the name as the copy used it
    if (result.failed == DosStep::Memory) {
        LogMessage(door, "Can't allocate COPY_FILE buffer!", true);
    } else if (result.failed == DosStep::Write && result.code == kDosDiskFull) {
        Text128 message = "Sorry, no disk space for ";
        message += destination;
        LogMessage(door, message.View(), true);
    } else if (result.failed == DosStep::Write || result.failed == DosStep::Close) {
        const int32_t code = result.code;
        Text128 message = "Sorry, can't write ";
        message += destination;
        message += ": ";
        const char* words = nullptr;
        for (const Cause& c : kWriteCauses)
            if (c.code == code) words = c.words;
        if (words) {
            message += words;
        } else {
            message += "DOS error ";
            message += LongToText(code);
        }
        LogMessage(door, message.View(), true);
    }
}

}  // namespace

bool CopyFile(Door& door, std::string_view source, std::string_view destination) {
    DosResult result = CopyDosFile(door, source, destination);
    Report(door, result, destination);
    return result.Ok();
}

void MoveFile(Door& door, std::string_view source, std::string_view destination) {
    Report(door, MoveDosFile(door, source, destination), destination);
}

}  // namespace kelbra
