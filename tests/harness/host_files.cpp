/*
 * Moves whole files between the host's disk and byte strings, in binary mode so that CR LF pairs
 * stay as they are, and picks numbers out of those bytes.
 */
#include "harness/host_files.h"

#include <fstream>
#include <sstream>

#include "support/bytes.h"

namespace kelbra {

std::string HostFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteHostFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int LE16At(std::string_view bytes, std::size_t at) {
    return GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// The result is signed: bytes FF FF FF FF give -1. The four bytes must lie inside the view.
int32_t LE32At(std::string_view bytes, std::size_t at) {
    return static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
}

}  // namespace kelbra
