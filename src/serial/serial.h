// The serial line to the caller. Without a port (portNumber 0: a caller at the console, or no
// port configured) every operation returns at once and does nothing, unless the platform has a
// caller line bound: then the bytes and the carrier are the line's.
#pragma once

#include <cstdint>
#include <string_view>

struct Door;

struct SerialPort {
    uint8_t portNumber = 0;  // 0 none, 1.. COM1..
    bool biosMode = true;
    uint8_t pauseChar = 0x13;
    bool outputPaused = false;
    bool stripHighBit = false;
    // A byte taken from a bound caller line by SerialByteReady, kept for SerialReadByte.
    bool byteHeld = false;
    uint8_t heldByte = 0;
};

void OpenSerialPort(Door& door);
void CloseSerialPort(Door& door);
bool SerialByteReady(Door& door);
uint8_t SerialReadByte(Door& door);
void SerialSendText(Door& door, std::string_view text);
void SerialDrain(Door& door);
void SerialThrottle(Door& door);
bool CarrierPresent(Door& door);
void LowerDtr(Door& door);
void RaiseDtrRts(Door& door);
void SetPauseChar(Door& door, uint8_t c);
// Empties the receive and transmit rings (the driver's part of an abort; the channel's
// AbortOutput does the rest).
void SerialEmptyRings(Door& door);
void HangUp(Door& door);
void GoOffHook(Door& door);
