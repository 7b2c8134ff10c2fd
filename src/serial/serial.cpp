// The serial line. Until the driver drives a port, each operation has two forms: the no-port
// form (a caller at the console, or a board configured with no port), which is what a port
// number of 0 gives, and the line-bound form, taken while the platform has a caller line bound,
// which passes bytes and the carrier straight between the door and the caller's end. Received
// bytes are not examined in the line-bound form (no pause character, no abort key), as with the
// BIOS serial services.
#include "serial/serial.h"

#include "door/door.h"

namespace {

bool Bound(Door& door) {
    return LineBound(door.platform);
}

}  // namespace

void OpenSerialPort(Door& door) {
    if (door.session.localConnection) door.serial.portNumber = 0;
}
void CloseSerialPort(Door&) {}

bool SerialByteReady(Door& door) {
    SerialPort& s = door.serial;
    if (!Bound(door)) return false;
    if (!s.byteHeld) s.byteHeld = LineRead(door.platform, &s.heldByte, 1) == 1;
    return s.byteHeld;
}

// Waits for the caller's next byte; CarrierLostCode once the carrier is gone.
uint8_t SerialReadByte(Door& door) {
    SerialPort& s = door.serial;
    if (!Bound(door)) return CarrierLostCode;
    while (!SerialByteReady(door)) {
        if (!LineConnected(door.platform)) return CarrierLostCode;
        GiveUpTimeSlice(door);
    }
    s.byteHeld = false;
    return s.heldByte;
}

void SerialSendText(Door& door, std::string_view text) {
    door.serial.pauseChar = 0x13;
    if (!Bound(door)) return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int left = static_cast<int>(text.size());
    // What a hung-up line does not take is lost, as a modem without carrier loses it.
    while (left > 0) {
        int taken = LineWrite(door.platform, bytes, left);
        if (taken <= 0) break;
        bytes += taken;
        left -= taken;
    }
}

// Nothing is queued on the door's side of a bound line: there is never anything to wait for.
void SerialDrain(Door&) {}
void SerialThrottle(Door&) {}

// Without a port or line there is no carrier to lose: the caller is at the console.
bool CarrierPresent(Door& door) {
    return !Bound(door) || LineConnected(door.platform);
}
void LowerDtr(Door& door) {
    if (Bound(door)) LineHangUp(door.platform);
}
void RaiseDtrRts(Door&) {}
void SetPauseChar(Door& door, uint8_t c) {
    door.serial.pauseChar = c;
}

// No port, no rings. The receive interrupt's Ctrl-K will set a flag that the channel takes up.
void SerialEmptyRings(Door&) {}

void HangUp(Door& door) {
    if (Bound(door)) LineHangUp(door.platform);
}
void GoOffHook(Door&) {}
