// The serial line while no port is driven: a caller at the console, or a board configured with
// no port. Each operation is the one a port number of 0 gives.
#include "serial/serial.h"

#include "door/door.h"

void OpenSerialPort(Door& door) {
    if (door.session.localConnection) door.serial.portNumber = 0;
}
void CloseSerialPort(Door&) {}
bool SerialByteReady(Door&) { return false; }
uint8_t SerialReadByte(Door&) { return CarrierLostCode; }
void SerialSendText(Door& door, std::string_view) { door.serial.pauseChar = 0x13; }
void SerialDrain(Door&) {}
void SerialThrottle(Door&) {}
// Without a port there is no carrier to lose: the caller is at the console.
bool CarrierPresent(Door&) { return true; }
void LowerDtr(Door&) {}
void RaiseDtrRts(Door&) {}
void SetPauseChar(Door& door, uint8_t c) { door.serial.pauseChar = c; }

// No port, no rings. The receive interrupt's Ctrl-K will set a flag that the channel takes up.
void SerialEmptyRings(Door&) {}

void HangUp(Door&) {}
void GoOffHook(Door&) {}
