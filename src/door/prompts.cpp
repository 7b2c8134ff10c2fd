#include "door/door.h"
#include "door/prompts.h"

bool MorePrompt([[maybe_unused]] Door& door) { return {}; }
void PressEnter([[maybe_unused]] Door& door) {  }
void Ask([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view prompt, [[maybe_unused]] std::string_view choices) {  }
void AskPlain([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view prompt, [[maybe_unused]] std::string_view choices) {  }
void AskEnterNone([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view prompt) {  }
void ShowPromptText([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view prompt, [[maybe_unused]] std::string_view choices) {  }
void ReadAnswer([[maybe_unused]] Door& door, [[maybe_unused]] int width) {  }
Text128 TakeWord([[maybe_unused]] Text255& text) { return {}; }
void NextWord([[maybe_unused]] Door& door) {  }
void PushBackWord([[maybe_unused]] Door& door) {  }
void TranslateCommand([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view fileName) {  }
void ForceMorePrompt([[maybe_unused]] Door& door) {  }
void PauseIfOutput([[maybe_unused]] Door& door) {  }
