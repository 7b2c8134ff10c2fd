#include "door/door.h"
#include "console/console.h"

void ConsoleDefaults([[maybe_unused]] Door& door) {  }
uint8_t LocalReadKey([[maybe_unused]] Door& door) { return {}; }
bool LocalKeyPressed([[maybe_unused]] Door& door) { return {}; }
void SetTextWindow([[maybe_unused]] Door& door, [[maybe_unused]] uint8_t lastRow) {  }
void FullWindow([[maybe_unused]] Door& door) {  }
void LocalGotoXY([[maybe_unused]] Door& door, [[maybe_unused]] int column, [[maybe_unused]] int row) {  }
uint8_t LocalWhereX([[maybe_unused]] Door& door) { return {}; }
uint8_t LocalWhereY([[maybe_unused]] Door& door) { return {}; }
void LocalClearScreen([[maybe_unused]] Door& door) {  }
void LocalClearEol([[maybe_unused]] Door& door) {  }
void HideCursor([[maybe_unused]] Door& door) {  }
void NormalColour([[maybe_unused]] Door& door) {  }
void ReverseColour([[maybe_unused]] Door& door) {  }
void BlinkReverseColour([[maybe_unused]] Door& door) {  }
void SaveAttr([[maybe_unused]] Door& door) {  }
void RestoreAttr([[maybe_unused]] Door& door) {  }
void LocalWrite([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) {  }
void LocalWriteLine([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) {  }
