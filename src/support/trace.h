// The trace output: DOS error lines and trace lines go to the local screen, or to the debug
// capture file while it is open.
#pragma once

#include <string_view>

#include "support/dosfile.h"

struct Door;

struct TraceOutput {
    bool toCapture = false;  // set while the debug capture file is open
    DosTextFile capture;     // the debug capture file
    // Set while a line is being written: a failing capture write reports through the trace
    // output itself, and that report is dropped rather than recursing.
    bool writing = false;
};

// One line on the trace output; write errors on it are ignored.
void WriteTraceLine(Door& door, std::string_view line);
