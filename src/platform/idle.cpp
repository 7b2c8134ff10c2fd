#include "door/door.h"
#include "platform/idle.h"

void PlatformIdle([[maybe_unused]] Platform& p) {  }
