#include "door/door.h"
#include "support/trace.h"

void WriteTraceLine([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view line) {  }
