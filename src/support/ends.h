// The never-returning ends of the program. ExitDoor, FatalError, ErrorExit, CantOpenError and a
// refused DOS memory block do all their work, then throw DoorEnd; only main (and tests) catch it,
// restore the terminal and return the code. An unchecked operation that fails throws
// RuntimeFailure, which main hands to the run-time failure hook (it ends through FatalError).
#pragma once

#include <cstdint>

namespace kelbra {

struct DoorEnd {
    int exitCode = 0;
};

struct RuntimeFailure {
    uint16_t number = 0;  // the old runtime's failure number (for instance 2, 100, 101, 103)
    uint32_t place = 0;   // where it happened; shown as two groups of four hex digits
};

}  // namespace kelbra
