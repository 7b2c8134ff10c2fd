#include "door/door.h"
#include "platform/env.h"

std::optional<std::string> GetEnv([[maybe_unused]] Platform& p, [[maybe_unused]] const std::string& name) { return {}; }
void SetEnv([[maybe_unused]] Platform& p, [[maybe_unused]] const std::string& name, [[maybe_unused]] const std::string& value) {  }
