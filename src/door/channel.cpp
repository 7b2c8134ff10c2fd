#include "door/channel.h"

#include "door/door.h"

void ChannelDefaults([[maybe_unused]] Door& door) {}
void SendText([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) {}
void SendChar([[maybe_unused]] Door& door, [[maybe_unused]] uint8_t c) {}
void NewLine([[maybe_unused]] Door& door) {}
void DisplayPlain([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) {}
void DisplayPlainLine([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) {}
void DisplayText([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) {}
void DisplayLine([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) {}
void Beep([[maybe_unused]] Door& door) {}
void SendSpaces([[maybe_unused]] Door& door, [[maybe_unused]] int count) {}
void EraseLine([[maybe_unused]] Door& door, [[maybe_unused]] uint16_t extra) {}
void PositionCursor([[maybe_unused]] Door& door, [[maybe_unused]] int column,
                    [[maybe_unused]] int row) {}
void ClearScreen([[maybe_unused]] Door& door) {}
void ClearToEol([[maybe_unused]] Door& door) {}
Text<30> ColourSequence([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view parameters) {
    return {};
}
Text<20> ColourText([[maybe_unused]] Door& door, [[maybe_unused]] Colour colour) {
    return {};
}
void SendDefaultColour([[maybe_unused]] Door& door) {}
Text<30> ColourFromCode([[maybe_unused]] Door& door, [[maybe_unused]] uint8_t code) {
    return {};
}
void PrintText([[maybe_unused]] Door& door, [[maybe_unused]] std::string_view text) {}
void InterruptInput([[maybe_unused]] Door& door) {}
