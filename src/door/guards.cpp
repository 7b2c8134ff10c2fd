#include "door/door.h"
#include "door/guards.h"

int16_t MinutesOnline([[maybe_unused]] Door& door) { return {}; }
int16_t MinutesToEvent([[maybe_unused]] Door& door) { return {}; }
int16_t MinutesLeft([[maybe_unused]] Door& door) { return {}; }
bool EventCheck([[maybe_unused]] Door& door, [[maybe_unused]] int mode) { return {}; }
void TimeLimitCheck([[maybe_unused]] Door& door) {  }
void CheckCarrier([[maybe_unused]] Door& door) {  }
void KeyboardTimeExpired([[maybe_unused]] Door& door) {  }
void TimeWarning([[maybe_unused]] Door& door) {  }
void DisconnectWarning([[maybe_unused]] Door& door, [[maybe_unused]] int minutes) {  }
void ShowTimeLeft([[maybe_unused]] Door& door) {  }
void AdjustTime([[maybe_unused]] Door& door, [[maybe_unused]] int32_t seconds) {  }
void LogMessage([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text, [[maybe_unused]] bool show) {  }
void WriteLog([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) {  }
