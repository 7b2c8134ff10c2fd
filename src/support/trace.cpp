// The trace output's one entry point.
#include "support/trace.h"

#include "console/console.h"
#include "door/door.h"
#include "support/dosfile.h"

void WriteTraceLine(Door& door, std::string_view line) {
    TraceOutput& t = door.trace;
    if (t.writing) return;
    t.writing = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{t.writing};
    if (door.trace.debugCaptureOpen && t.capture.mode == TextMode::Output)
        TextWriteLine(door, t.capture, line);
    else
        LocalWriteLine(door, line);
}

bool TraceLinesOn(const Door& door) {
    return door.trace.debugRequested || door.trace.debugCaptureOpen;
}
