// The trace output's one entry point.
#include "support/trace.h"

#include "console/console.h"
#include "platform/platform.h"
#include "support/dosfile.h"
#include "support/helpers.h"

namespace kelbra {

void WriteTraceLine(FileAccess io, std::string_view line) {
    TraceOutput& t = io.trace;
    if (t.writing) return;
    ScopedFlag writing(t.writing);
    if (io.trace.debugCaptureOpen && t.capture.mode == TextMode::Output)
        (void)TextWriteLine(io, t.capture, line);  // a failing capture has nowhere else to go
    else
        LocalWriteLine(Console{io.platform, io.console}, line);
}

bool TraceLinesOn(const TraceOutput& trace) {
    return trace.debugRequested || trace.debugCaptureOpen;
}

}  // namespace kelbra
