// The PC's clocks: the date and time of day with hundredths, and the BIOS tick counter.
//
// The real form reads the local wall clock. The simulated form holds a settable date and time
// that moves only when the door waits or idles, so time-outs, pauses and midnight crossings run
// instantly and the same way every time.
#pragma once

#include <cstdint>

namespace kelbra {

struct DateTime {
    int year = 1991;  // four digits
    int month = 4;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;   // 0..59
    int second = 0;   // 0..59
    int hundredths = 0;
};

struct Clock {
    bool simulated = true;
    DateTime now;  // simulated form only
    // How far one idle step moves the simulated clock, in hundredths of a second.
    int32_t idleStepHundredths = 5;
    // Idle steps taken since the last SetSimulatedTime; a test harness caps them so that a
    // door waiting for input that never comes fails the test instead of running forever.
    uint64_t idleSteps = 0;
    uint64_t idleStepLimit = 0;  // 0 = no cap
    // ClockStamp(now) of the simulated form once it has been asked for, kept as the clock moves
    // (SetSimulatedTime and AdvanceSimulatedClock are the only ways it moves); -1: not yet.
    int64_t stamp = -1;
};

struct Platform;

DateTime ClockNow(Platform& p);
// BIOS ticks since midnight: about 18.2 a second, 0 again at midnight.
uint32_t BiosTicks(Platform& p);
// ClockStamp(ClockNow(p)), the simulated form's without working it out again at every look.
int64_t ClockNowStamp(Platform& p);
void SetSimulatedTime(Platform& p, const DateTime& t);
// Moves the simulated clock forward (across midnight into the next date when it must).
void AdvanceSimulatedClock(Platform& p, int32_t hundredths);
// The host's monotonic clock in milliseconds: for waits and throttles that must not jump when
// the wall clock is set.
int64_t MonotonicMilliseconds();
// The same clock read cheaply, to within a few milliseconds (no hardware counter is read): for
// the rate limits that are checked at every byte the door sends, such as how often the caller's
// line is looked at.
int64_t CoarseMonotonicMilliseconds();
// A running count of milliseconds for a platform wait's deadline: the monotonic clock in the
// real form, the simulated clock (which moves one step per idle call) in the simulated form.
int64_t PlatformMilliseconds(Platform& p);

}  // namespace kelbra
