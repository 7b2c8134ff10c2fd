#include "door/door.h"
#include "door/logoff.h"

void ForcedLogoff([[maybe_unused]] Door& door) {  }
void WriteLogoffLines([[maybe_unused]] Door& door, [[maybe_unused]] int16_t minutesUsed) {  }
