#include "door/door.h"
#include "door/pcboard.h"

void ReadPcbSys([[maybe_unused]] Door& door) {  }
void WritePcbSys([[maybe_unused]] Door& door) {  }
void BlankPcbSys([[maybe_unused]] Door& door) {  }
void LoadUserRecord([[maybe_unused]] Door& door) {  }
void SaveUserRecord([[maybe_unused]] Door& door) {  }
void ReadBoardConfig([[maybe_unused]] Door& door) {  }
void BuildResultNames([[maybe_unused]] Door& door) {  }
void OpenLineFile([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view name) {  }
bool LineFileEnded([[maybe_unused]] Door& door) { return {}; }
void CloseLineFile([[maybe_unused]] Door& door) {  }
Text255 ReadField([[maybe_unused]] Door& door, [[maybe_unused]] int maxSize) { return {}; }
Text255 ReadTextField([[maybe_unused]] Door& door, [[maybe_unused]] int maxSize) { return {}; }
int16_t ReadNumberField([[maybe_unused]] Door& door) { return {}; }
bool ReadFlagField([[maybe_unused]] Door& door) { return {}; }
void ReadSharedText([[maybe_unused]] Door& door, [[maybe_unused]] SavedString& s) {  }
void SkipField([[maybe_unused]] Door& door) {  }
void SkipFields([[maybe_unused]] Door& door, [[maybe_unused]] int n) {  }
Text255 ReadToken([[maybe_unused]] Door& door, [[maybe_unused]] int maxLength) { return {}; }
Text255 ReadDirectoryToken([[maybe_unused]] Door& door, [[maybe_unused]] int maxLength) { return {}; }
int16_t ReadNumberToken([[maybe_unused]] Door& door) { return {}; }
uint8_t CallerPageLength([[maybe_unused]] const Door& door) { return {}; }
bool CallerIsExpert([[maybe_unused]] const Door& door) { return {}; }
