// Time limits and session guards: the caller's minutes, the scheduled event, carrier loss, the
// keyboard time-out, the disconnect warnings, and the caller log.
#pragma once

#include <cstdint>
#include <string_view>

struct Door;

struct GuardState {
    // The three guard flags and what the guards keep between calls.
    bool timeLimitChecked = false;
    bool carrierChecked = false;
    bool eventNoticeGiven = false;
    int16_t lastMinutesLeft = 0;
};

int16_t MinutesOnline(Door& door);
int16_t MinutesToEvent(Door& door);
int16_t MinutesLeft(Door& door);
bool EventCheck(Door& door, int mode);
void TimeLimitCheck(Door& door);
void CheckCarrier(Door& door);
void KeyboardTimeExpired(Door& door);
void TimeWarning(Door& door);
void DisconnectWarning(Door& door, int minutes);
void ShowTimeLeft(Door& door);
void AdjustTime(Door& door, int32_t seconds);
void LogMessage(Door& door, std::string_view text, bool show);
void WriteLog(Door& door, std::string_view text);
