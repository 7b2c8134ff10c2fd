// Names for the cases of a parameterised suite whose rows carry no name of their own: the row's
// place in its table, then a few words of what it holds (letters and digits kept, every other run
// of characters one underscore, cut at 40 characters). Such a name is readable, the same from run
// to run (no addresses or bytes of the row) and unique in its table, so `ctest -R` and
// --gtest_filter can pick one case.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelbra {

inline std::string CaseName(std::size_t index, std::string_view words) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (char ch : words) {
        if (name.size() >= 40) break;
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            if (gap) name += '_';
            name += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

}  // namespace kelbra
