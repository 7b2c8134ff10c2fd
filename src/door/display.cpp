#include "door/door.h"
#include "door/display.h"

void DisplayDefaults([[maybe_unused]] Door& door) {  }
void DisplayFile([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name) {  }
void DisplayHelpFile([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name) {  }
void DisplayFileInMode([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name, [[maybe_unused]] DisplayMode mode) {  }
void DisplayRequestedFile([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name) {  }
Text<64> ResolveDisplayFile([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name) { return {}; }
