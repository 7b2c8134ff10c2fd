// The serial driver alone: its record and a simulated platform, with a scripted caller on COM1,
// and no door around them (no directories, no other layer's records). The receive fuzz target
// drives the driver through it; the test door binds its caller the same way.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "serial/serial.h"

// Binds a scripted caller line to COM1 (3F8h, IRQ 4) and opens the port on it, in the driver's
// present mode (BIOS unless the UART mode was chosen).
void ConnectScriptedCaller(SerialLink link);

struct SerialRig {
    std::unique_ptr<Platform> platform;
    SerialPort serial;

    SerialRig();
    SerialRig(const SerialRig&) = delete;
    SerialRig& operator=(const SerialRig&) = delete;

    operator SerialLink() { return {*platform, serial}; }
};
