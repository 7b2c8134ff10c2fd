#include "door/door.h"
#include "door/door.h"

void InitRealPlatform([[maybe_unused]] Door& door) {  }
void InitSimulatedPlatform([[maybe_unused]] Door& door) {  }
void RestorePlatform([[maybe_unused]] Door& door) {  }
