#include "door/door.h"
#include "door/session.h"

void RunModuleDefaults([[maybe_unused]] Door& door, [[maybe_unused]] const std::vector<std::string>& args) {  }
void SessionDefaults([[maybe_unused]] Door& door) {  }
void StartDoor([[maybe_unused]] Door& door) {  }
[[noreturn]] void ExitDoor([[maybe_unused]] Door& door) { throw DoorEnd{0}; }
[[noreturn]] void RuntimeFailureHook([[maybe_unused]] Door& door, [[maybe_unused]] const RuntimeFailure& failure) { throw DoorEnd{99}; }
