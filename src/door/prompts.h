// Paging and prompts: the More: prompt, Press (Enter), the question prompts, the answer words,
// and the caller-command translation file.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

namespace kelbra {

struct Door;

// What the prompts keep between calls (the answer word itself is shared, in DoorSession).
struct PromptState {
    // The number the last answer word read as (NextWord).
    int16_t wordValue = 0;
    // Whether the More: prompt offers the (F)lag choice; StartDoor turns it off.
    bool moreFlagChoice = true;
};

bool MorePrompt(Door& door);
void PressEnter(Door& door);
void Ask(Door& door, std::string_view prompt, std::string_view choices);
void AskPlain(Door& door, std::string_view prompt, std::string_view choices);
void AskEnterNone(Door& door, std::string_view prompt);
void ShowPromptText(Door& door, std::string_view prompt, std::string_view choices);
void ReadAnswer(Door& door, int width);
Text128 TakeWord(Text255& text);
void NextWord(Door& door);
void PushBackWord(Door& door);
void TranslateCommand(Door& door, std::string_view fileName);
void ForceMorePrompt(Door& door);
void PauseIfOutput(Door& door);

}  // namespace kelbra
