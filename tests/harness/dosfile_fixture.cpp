#include "harness/dosfile_fixture.h"

#include <sstream>

namespace kelbra {

namespace {
constexpr const char* kTraceFile = "TRACE.OUT";
int64_t DayNumber(const DateTime& t) {
    // Days since a fixed origin (civil calendar), so elapsed time spans midnights and months.
    int y = t.year - (t.month <= 2);
    int era = y / 400;
    int yoe = y - era * 400;
    int mp = (t.month + 9) % 12;
    int doy = (153 * mp + 2) / 5 + t.day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<int64_t>(era) * 146097 + doe;
}
int64_t Absolute(const DateTime& t) {
    return DayNumber(t) * 8'640'000 + HundredthsOfDay(t);
}
}  // namespace

int16_t OpenedHandle(FileAccess io, std::string_view name, int access) {
    int16_t handle = -1;
    (void)dos_open(io, name, access, handle);  // -1 says it failed
    return handle;
}

int64_t HundredthsOfDay(const DateTime& t) {
    return ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

TraceDoor::TraceDoor() {
    Door& d = **this;
    dos_assign(d, d.trace.capture, kTraceFile);
    d.trace.debugCaptureOpen = TextOpenWrite(d, d.trace.capture).Ok();
    ResetElapsed();
}

std::vector<std::string> TraceDoor::TraceLines() {
    Door& d = **this;
    // Close to get the buffered text out, then carry on appending; what the file layer
    // remembers (the current file name) is left as the test made it.
    FileLayer saved = d.files;
    (void)TextClose(d, d.trace.capture);
    std::string all = ReadFile(kTraceFile);
    dos_assign(d, d.trace.capture, kTraceFile);
    d.trace.debugCaptureOpen = TextOpenAppend(d, d.trace.capture).Ok();
    d.files = saved;
    std::vector<std::string> lines;
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

int64_t TraceDoor::ElapsedHundredths() {
    return Absolute((**this).platform.clock.now) - mark_;
}
void TraceDoor::ResetElapsed() {
    mark_ = Absolute((**this).platform.clock.now);
}

}  // namespace kelbra
