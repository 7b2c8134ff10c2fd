// The values of lineCounter that are signals rather than line counts. lineCounter counts the
// lines sent since the last pause (1 is the top of a page); the ranges below say that output was
// stopped, aborted or is to run without pauses. All comparisons are signed.
#pragma once

#include <cstdint>

namespace kelbra {

namespace lines {
constexpr int16_t kStart = 0;        // the session has only just begun
constexpr int16_t kTopOfPage = 1;    // just after a prompt, a clear screen or a line editor start
constexpr int16_t kLastCount = 999;  // 2 to 999: lines sent since the last pause
constexpr int16_t kStopped = 1000;   // 1000 to 1999: a "No" at the More: prompt stopped output
constexpr int16_t kInterrupted = 2000;      // 2000 to 8000: output aborted or interrupted
constexpr int16_t kRedrawAbove = 3000;      // above this the line editor redraws before it starts
constexpr int16_t kAbortShownAbove = 8000;  // above this the next SendText shows "^K"
constexpr int16_t kAbortPending = 9000;     // AbortOutput: an abort has just happened
constexpr int16_t kEnding = -10000;         // the session is ending: nothing stops at More:
constexpr int16_t kNonStop = -30000;        // non-stop: no More: pause comes
}  // namespace lines

// Lines have been sent since the last pause (2 to 999).
inline bool LinesSentSincePause(int16_t counter) {
    return counter >= 2 && counter <= lines::kLastCount;
}
// A More: prompt answers stop at once: output was stopped or aborted.
inline bool OutputStopped(int16_t counter) {
    return counter >= lines::kStopped;
}
// Stopped by a "No" at the More: prompt, not aborted (1000 to 1999).
inline bool StoppedAtMore(int16_t counter) {
    return counter >= lines::kStopped && counter < lines::kInterrupted;
}
// Output was aborted or interrupted: GetKey returns AbortKey, the line editor redraws.
inline bool OutputInterrupted(int16_t counter) {
    return counter >= lines::kInterrupted;
}
// The line editor redraws its prompt before it starts: output was cut well before it.
inline bool RedrawBeforeEditing(int16_t counter) {
    return counter > lines::kRedrawAbove;
}
// An abort has just happened and has not been shown to the caller yet.
inline bool AbortPending(int16_t counter) {
    return counter > lines::kAbortShownAbove;
}

}  // namespace kelbra
