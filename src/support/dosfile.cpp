#include "door/door.h"
#include "support/dosfile.h"

void RetryDefaults([[maybe_unused]] Door& door) {  }
int16_t dos_open([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name, [[maybe_unused]] int access) { return {}; }
int16_t dos_create([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name) { return {}; }
int16_t dos_read([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle, [[maybe_unused]] void* buffer, [[maybe_unused]] uint16_t count) { return {}; }
int32_t dos_write([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle, [[maybe_unused]] const void* buffer, [[maybe_unused]] uint16_t count) { return {}; }
void dos_lseek([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle, [[maybe_unused]] int32_t offset, [[maybe_unused]] int method) {  }
void dos_rseek([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle, [[maybe_unused]] uint16_t record, [[maybe_unused]] uint16_t size, [[maybe_unused]] int method) {  }
uint32_t dos_position([[maybe_unused]] Door& door) { return {}; }
void dos_seek_eof_mark([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle) {  }
void dos_close([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle) {  }
void dos_unlink([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name) {  }
bool dos_exists([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name) { return {}; }
bool dos_rename([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view from, [[maybe_unused]] std::string_view to) { return {}; }
uint32_t dos_maxavail([[maybe_unused]] Door& door) { return {}; }
void dos_getmem([[maybe_unused]] Door& door, [[maybe_unused]] uint8_t*& block, [[maybe_unused]] uint16_t size) {  }
void dos_freemem([[maybe_unused]] Door& door, [[maybe_unused]] uint8_t*& block) {  }
Text64 HandleName([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle) { return {}; }
void dos_assign([[maybe_unused]] Door& door, [[maybe_unused]] DosTextFile& f, [[maybe_unused]] std::string_view name) {  }
uint16_t TextOpenRead([[maybe_unused]] Door& door, [[maybe_unused]] DosTextFile& f) { return {}; }
uint16_t TextOpenWrite([[maybe_unused]] Door& door, [[maybe_unused]] DosTextFile& f) { return {}; }
uint16_t TextOpenAppend([[maybe_unused]] Door& door, [[maybe_unused]] DosTextFile& f) { return {}; }
void TextWrite([[maybe_unused]] Door& door, [[maybe_unused]] DosTextFile& f, [[maybe_unused]] std::string_view s) {  }
void TextWriteLine([[maybe_unused]] Door& door, [[maybe_unused]] DosTextFile& f, [[maybe_unused]] std::string_view s) {  }
void TextClose([[maybe_unused]] Door& door, [[maybe_unused]] DosTextFile& f) {  }
void dos_read_line_bytes([[maybe_unused]] Door& door, [[maybe_unused]] DosTextFile& f, [[maybe_unused]] uint8_t* out, [[maybe_unused]] uint8_t& len, [[maybe_unused]] std::size_t capacity) {  }
void CheckDosResult([[maybe_unused]] Door& door, [[maybe_unused]] int operation) {  }
bool dos_lock([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle, [[maybe_unused]] uint32_t offset, [[maybe_unused]] uint32_t length) { return true; }
void dos_unlock([[maybe_unused]] Door& door, [[maybe_unused]] int16_t handle, [[maybe_unused]] uint32_t offset, [[maybe_unused]] uint32_t length) {}
