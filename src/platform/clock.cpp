#include "door/door.h"
#include "platform/clock.h"

DateTime ClockNow([[maybe_unused]] Platform& p) { return {}; }
uint32_t BiosTicks([[maybe_unused]] Platform& p) { return {}; }
void SetSimulatedTime([[maybe_unused]] Platform& p, [[maybe_unused]] const DateTime& t) {  }
void AdvanceSimulatedClock([[maybe_unused]] Platform& p, [[maybe_unused]] int32_t hundredths) {  }
