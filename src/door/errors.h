// Fatal errors and file error reporting: the one way the door gives up (FatalError, exit code 99,
// two lines in "$door.err"), the record reads and writes that end the door on failure, the
// invalid-answer counter and the debug capture.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelbra {

struct Door;

// Reads ZELDEBUG into debugRequested (the trace flag's module defaults).
void TraceDefaults(Door& door);

[[noreturn]] void FatalError(Door& door, std::string_view text);
[[noreturn]] void ErrorExit(Door& door, std::string_view text);
[[noreturn]] void CantOpenError(Door& door, uint16_t code);
int16_t OpenOrFail(Door& door, std::string_view name, int access, uint16_t code);
void ReadExact(Door& door, int16_t handle, void* buffer, uint16_t count);
void WriteExact(Door& door, int16_t handle, const void* buffer, uint16_t count);
void ReadRecord(Door& door, std::string_view name, uint16_t record, void* buffer, uint16_t size);
void WriteRecord(Door& door, std::string_view name, uint16_t record, const void* buffer,
                 uint16_t size);
void WriteRecordAt(Door& door, int16_t handle, uint16_t record, const void* buffer, uint16_t size);
void CountInputError(Door& door, int16_t limit);
void OpenDebugCapture(Door& door);
void CloseDebugCapture(Door& door);
void FinalPause(Door& door);

}  // namespace kelbra
