// How a call reports its result: success, or the DOS result code and the step that failed. The
// DOS file services, the file layer over them and the other fallible calls below the door return
// it, and it is [[nodiscard]], so a result nobody looks at is a compiler warning. A call that
// gives a value as well (a handle, a byte count, a position) hands it back through a reference
// (its header says what the reference holds after a failure); nothing is left behind for a later
// call to read.
#pragma once

#include <cstdint>

namespace kelbra {

// The step of a call that failed.
enum class DosStep : uint8_t {
    None,  // nothing failed
    Name,  // the name: empty once trailing blanks are cut (no DOS call was made), or it maps to
           // no host path
    Open,  // an open, or an open-or-create
    Create,
    Close,
    Read,
    Write,  // a write DOS refused, or one that stored fewer bytes than asked (a full disk)
    Seek,
    Lock,
    Unlock,
    Delete,
    Rename,  // a rename, a replacing rename or an exchange
    Memory,  // a DOS memory block
    Device,  // a device: the printer, the serial port
};

struct [[nodiscard]] DosResult {
    uint16_t code = 0;  // the DOS result code: 0 for success
    DosStep failed = DosStep::None;
    // The file layer has written its DOS error line for this failure (and paused), so the caller
    // need not tell the sysop again.
    bool reported = false;

    constexpr bool Ok() const { return code == 0; }
    constexpr explicit operator bool() const { return code == 0; }
};

constexpr DosResult DosSuccess() {
    return DosResult{};
}
// A failure of step with a DOS result code (a code of 0 is made a general failure, 31, so that a
// failure can never read as success).
constexpr DosResult DosFailure(DosStep step, uint16_t code, bool reported = false) {
    return DosResult{code != 0 ? code : uint16_t{31}, step, reported};
}
// A DOS code from a call of step: success when it is 0.
constexpr DosResult DosOutcome(DosStep step, uint16_t code) {
    return code == 0 ? DosSuccess() : DosFailure(step, code);
}

}  // namespace kelbra
