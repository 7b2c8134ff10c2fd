#include "door/door.h"
#include "door/errors.h"

void TraceDefaults([[maybe_unused]] Door& door) {  }
[[noreturn]] void FatalError([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) { throw DoorEnd{99}; }
[[noreturn]] void ErrorExit([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) { throw DoorEnd{99}; }
[[noreturn]] void CantOpenError([[maybe_unused]] Door& door, [[maybe_unused]] uint16_t code) { throw DoorEnd{99}; }
int16_t OpenOrFail([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name, [[maybe_unused]] int access, [[maybe_unused]] uint16_t code) { return {}; }
void ReadExact([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle, [[maybe_unused]] void* buffer, [[maybe_unused]] uint16_t count) {  }
void WriteExact([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle, [[maybe_unused]] const void* buffer, [[maybe_unused]] uint16_t count) {  }
void ReadRecord([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name, [[maybe_unused]] uint16_t record, [[maybe_unused]] void* buffer, [[maybe_unused]] uint16_t size) {  }
void WriteRecord([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name, [[maybe_unused]] uint16_t record, [[maybe_unused]] const void* buffer, [[maybe_unused]] uint16_t size) {  }
void WriteRecordAt([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle, [[maybe_unused]] uint16_t record, [[maybe_unused]] const void* buffer, [[maybe_unused]] uint16_t size) {  }
void CountInputError([[maybe_unused]] Door& door, [[maybe_unused]] int16_t limit) {  }
void OpenDebugCapture([[maybe_unused]] Door& door) {  }
void CloseDebugCapture([[maybe_unused]] Door& door) {  }
void FinalPause([[maybe_unused]] Door& door) {  }
