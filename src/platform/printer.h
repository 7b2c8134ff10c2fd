// The LPT ports: KELBRA_LPT1..3 name a file or pipe that printed bytes are appended to; an
// unmapped port, or one whose file cannot be opened or written, reports a time-out (the door
// then switches printing off, as it did when a printer was not ready).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace kelbra {

struct Printer {
    int fd[3] = {-1, -1, -1};  // LPT1..3 once opened
    bool failed[3] = {};       // the port's file could not be opened: it stays timed out

    Printer() = default;
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;
    ~Printer();
};

struct Platform;

// What DOS says of a printer that does not take the bytes in time.
constexpr uint16_t kDosNotReady = 21;

// Prints bytes on LPT port (1 to 3). A failure (DosStep::Device, kDosNotReady) is a printer
// time-out.
DosResult PrinterWrite(Platform& p, int port, std::string_view bytes);
// Closes the ports' files (they are opened again on the next write).
void PrinterClose(Platform& p);

}  // namespace kelbra
