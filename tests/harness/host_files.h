// Whole host files, for the tests that set up a board on disk and read back what the real
// program wrote there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelbra {

// Every byte of the file; empty when it cannot be read.
std::string HostFileBytes(const std::filesystem::path& path);
// Makes the file hold exactly these bytes.
void WriteHostFile(const std::filesystem::path& path, std::string_view bytes);

// The little-endian numbers of a record read back from such a file, at byte `at`.
int LE16At(std::string_view bytes, std::size_t at);
int32_t LE32At(std::string_view bytes, std::size_t at);

}  // namespace kelbra
