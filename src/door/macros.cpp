#include "door/door.h"
#include "door/macros.h"

void ExpandMacros([[maybe_unused]] Door& door, [[maybe_unused]] Text255& line) {  }
