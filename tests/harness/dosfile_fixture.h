// Helpers for tests of the file layer: a test door whose trace output goes to a capture file, so
// that DOS error lines can be read back, and the time spent on the simulated clock.
#pragma once

#include <string>
#include <vector>

#include "harness/test_door.h"

namespace kelbra {

struct TraceDoor : TestDoor {
    TraceDoor();
    // The trace lines written so far (without their CR LF).
    std::vector<std::string> TraceLines();
    // Simulated hundredths of a second since the clock was last set (through this fixture).
    int64_t ElapsedHundredths();
    void ResetElapsed();

  private:
    int64_t mark_ = 0;
};

// The handle dos_open gives, or -1 when it fails: for tests that look at the handle itself.
int16_t OpenedHandle(FileAccess io, std::string_view name, int access);

// Hundredths since midnight of a simulated date-time.
int64_t HundredthsOfDay(const DateTime& t);

}  // namespace kelbra
