// The check that decides whether the caller may have a file, using the board's file-security
// list, and the password dialogue behind it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelbra {

struct Door;

bool TransferCheck(Door& door, std::string_view fileName, std::string_view listName);
bool PasswordCheck(Door& door, std::string_view shownName, uint16_t level,
                   std::string_view password, std::string_view refusal);

}  // namespace kelbra
