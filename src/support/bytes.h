// Little-endian fields of the binary records the BBS shares with the door (PCBOARD.SYS, the USERS
// record, the statistics record). Records are byte arrays with named offsets; these helpers read
// and write their fields without overlaying structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelbra {

inline uint16_t GetLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// A fixed-width text field as it stands (blank padding included).
inline std::string_view FieldView(const uint8_t* p, std::size_t width) {
    return std::string_view(reinterpret_cast<const char*>(p), width);
}
// Writes s into a fixed-width field, padding with blanks and cutting at the width.
inline void PutField(uint8_t* p, std::size_t width, std::string_view s) {
    std::size_t n = s.size() < width ? s.size() : width;
    std::memcpy(p, s.data(), n);
    std::memset(p + n, ' ', width - n);
}

}  // namespace kelbra
