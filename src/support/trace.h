// The trace output: DOS error lines and trace lines go to the local screen, or to the debug
// capture file while it is open.
#pragma once

#include <string_view>

#include "support/dosfile.h"

namespace kelbra {

struct TraceOutput {
    DosTextFile capture;  // the debug capture file
    // The debug capture file is open: it receives a copy of all output and every trace line.
    bool debugCaptureOpen = false;
    // ZELDEBUG asked for the debug capture: start-up opens it. Until the capture is first opened
    // or closed, the request alone switches the optional trace lines on (to the local screen).
    bool debugRequested = false;
    // Set while a line is being written: a failing capture write reports through the trace
    // output itself, and that report is dropped rather than recursing.
    bool writing = false;
};

// One line on the trace output; write errors on it are ignored.
void WriteTraceLine(FileAccess io, std::string_view line);
// Whether the optional trace lines (the file layer's lookups) are written: while the debug capture
// is open, and before start-up has acted on a ZELDEBUG request.
bool TraceLinesOn(const TraceOutput& trace);

}  // namespace kelbra
