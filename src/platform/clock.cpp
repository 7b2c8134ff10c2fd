// The PC's clocks over the host: the real form reads the local wall clock, the simulated form
// keeps a settable date and time that moves only when the door idles.
#include "platform/clock.h"

#include <ctime>

#include "platform/platform.h"
#include "platform/video.h"

namespace kelbra {

namespace {

constexpr int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;
// The BIOS counts 1573040 (0x1800B0) ticks a day, about 18.2 a second.
constexpr int64_t kTicksPerDay = 0x1800B0;

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && IsLeapYear(y)) return 29;
    return (m >= 1 && m <= 12) ? kDays[m - 1] : 31;
}

int64_t HundredthsOfDay(const DateTime& t) {
    return ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

void NextDay(DateTime& t) {
    if (++t.day > DaysInMonth(t.year, t.month)) {
        t.day = 1;
        if (++t.month > 12) {
            t.month = 1;
            ++t.year;
        }
    }
}

DateTime WallClock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    DateTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
    t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
    return t;
}

}  // namespace

DateTime ClockNow(Platform& p) {
    return p.clock.simulated ? p.clock.now : WallClock();
}

int64_t ClockNowStamp(Platform& p) {
    Clock& c = p.clock;
    if (!c.simulated) return ClockStamp(WallClock());
    if (c.stamp < 0) c.stamp = ClockStamp(c.now);
    return c.stamp;
}

uint32_t BiosTicks(Platform& p) {
    return static_cast<uint32_t>(HundredthsOfDay(ClockNow(p)) * kTicksPerDay / kHundredthsPerDay);
}

// A scripted caller's bytes arrive by the simulated clock, so every move of it is told to the UART.
void SetSimulatedTime(Platform& p, const DateTime& t) {
    p.clock.now = t;
    p.clock.stamp = -1;
    p.clock.idleSteps = 0;
    UartClockMoved(p);
}

void AdvanceSimulatedClock(Platform& p, int32_t hundredths) {
    if (hundredths <= 0) return;
    // The stamp counts hundredths across midnight and month ends alike.
    if (p.clock.stamp >= 0) p.clock.stamp += hundredths;
    DateTime& t = p.clock.now;
    int64_t total = HundredthsOfDay(t) + hundredths;
    while (total >= kHundredthsPerDay) {
        total -= kHundredthsPerDay;
        NextDay(t);
    }
    t.hundredths = static_cast<int>(total % 100);
    total /= 100;
    t.second = static_cast<int>(total % 60);
    total /= 60;
    t.minute = static_cast<int>(total % 60);
    t.hour = static_cast<int>(total / 60);
    UartClockMoved(p);
}

int64_t MonotonicMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int64_t CoarseMonotonicMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int64_t PlatformMilliseconds(Platform& p) {
    return p.clock.simulated ? ClockNowStamp(p) * 10 : MonotonicMilliseconds();
}

}  // namespace kelbra
