// The caller's end of the serial line. Only the scripted form exists so far; host forms
// (standard input and output, an inherited descriptor, TCP, a serial device) add their kinds here.
#include "platform/line.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

// A caller who has reached a hang-up point drops the carrier; checked after every read and
// write, and whenever the carrier is asked for.
void ReachHangUpPoints(CallerLine& line) {
    if (!line.connected) return;
    if (line.hangUpAfterReceived >= 0 &&
        static_cast<int64_t>(line.received.size()) >= line.hangUpAfterReceived)
        line.connected = false;
    if (line.hangUpAfterRead >= 0 && static_cast<int64_t>(line.typedRead) >= line.hangUpAfterRead)
        line.connected = false;
}

}  // namespace

void BindScriptedLine(Platform& p) {
    p.line = CallerLine{};
    p.line.kind = LineKind::Scripted;
    p.line.connected = true;
}

bool LineBound(const Platform& p) {
    return p.line.kind != LineKind::None;
}

int LineRead(Platform& p, uint8_t* into, int room) {
    CallerLine& line = p.line;
    if (line.kind != LineKind::Scripted || !line.connected || room <= 0) return 0;
    int64_t now = ClockStamp(ClockNow(p));
    int n = 0;
    while (n < room && line.typedRead < line.typed.size() &&
           line.typed[line.typedRead].due <= now) {
        into[n++] = line.typed[line.typedRead++].code;
        // Bytes typed after the hang-up point never arrive.
        ReachHangUpPoints(line);
        if (!line.connected) break;
    }
    return n;
}

int LineWrite(Platform& p, const uint8_t* bytes, int count) {
    CallerLine& line = p.line;
    if (line.kind != LineKind::Scripted || !line.connected || count <= 0) return 0;
    int taken = count;
    if (line.hangUpAfterReceived >= 0) {
        int64_t room = line.hangUpAfterReceived - static_cast<int64_t>(line.received.size());
        if (room < taken) taken = static_cast<int>(room < 0 ? 0 : room);
    }
    line.received.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(taken));
    ReachHangUpPoints(line);
    return taken;
}

bool LineConnected(Platform& p) {
    ReachHangUpPoints(p.line);
    return p.line.kind != LineKind::None && p.line.connected;
}

void LineHangUp(Platform& p) {
    p.line.connected = false;
}

void LineSetDtr(Platform& p, bool up) {
    if (!up && !p.line.ignoresDtr) LineHangUp(p);
}

bool LineClearToSend(const Platform& p) {
    return p.line.kind == LineKind::Scripted && p.line.clearToSend;
}

int LineDescriptor(const Platform&) {
    return -1;
}

void LineType(Platform& p, int64_t due, std::string_view bytes) {
    std::vector<TypedByte>& typed = p.line.typed;
    for (unsigned char c : bytes) {
        // After every byte due no later, so that equal times keep their typing order; bytes
        // already read stay where they are.
        auto from = typed.begin() + static_cast<std::ptrdiff_t>(p.line.typedRead);
        auto at = std::upper_bound(from, typed.end(), due,
                                   [](int64_t d, const TypedByte& b) { return d < b.due; });
        typed.insert(at, TypedByte{due, c});
    }
}

void LineHangUpAfterReceived(Platform& p, int64_t count) {
    p.line.hangUpAfterReceived = count;
    ReachHangUpPoints(p.line);
}

void LineHangUpAfterRead(Platform& p, int64_t count) {
    p.line.hangUpAfterRead = count;
    ReachHangUpPoints(p.line);
}

std::size_t LineUnread(const Platform& p) {
    return p.line.typed.size() - p.line.typedRead;
}
