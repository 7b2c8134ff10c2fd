// The environment the door was started with. Tests give each door its own table instead of
// changing the process environment.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kelbra {

struct Environment {
    bool useProcessEnvironment = true;
    std::map<std::string, std::string> vars;  // used when useProcessEnvironment is false
};

struct Platform;

std::optional<std::string> GetEnv(Platform& p, const std::string& name);
void SetEnv(Platform& p, const std::string& name, const std::string& value);

}  // namespace kelbra
