// The environment: the process's own in a real run, the door's own table in a test.
#include "platform/env.h"

#include <cstdlib>

#include "platform/platform.h"

namespace kelbra {

std::optional<std::string> GetEnv(Platform& p, const std::string& name) {
    if (p.env.useProcessEnvironment) {
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    }
    auto it = p.env.vars.find(name);
    if (it == p.env.vars.end()) return std::nullopt;
    return it->second;
}

void SetEnv(Platform& p, const std::string& name, const std::string& value) {
    if (p.env.useProcessEnvironment)
        setenv(name.c_str(), value.c_str(), 1);
    else
        p.env.vars[name] = value;
}

}  // namespace kelbra
