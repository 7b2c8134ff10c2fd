// The serial driver alone: its record and a simulated platform, with a scripted caller on COM1,
// and no door around them (no directories, no other layer's records). The receive fuzz target
// drives the driver through it; the test door binds its caller the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "serial/serial.h"

namespace kelbra {

// Binds a scripted caller line to COM1 (3F8h, IRQ 4) and opens the port on it, in the driver's
// present mode (BIOS unless the UART mode was chosen).
void ConnectScriptedCaller(SerialLink link);

struct SerialRig {
    std::unique_ptr<Platform> platform;
    SerialPort serial;

    SerialRig();
    SerialRig(const SerialRig&) = delete;
    SerialRig& operator=(const SerialRig&) = delete;

    // Makes the rig what a new one is, in the same memory, so that a fuzz target running one
    // input per call can keep a single rig: the platform's pages are not allocated and touched
    // afresh for every input, and the caller's script keeps its storage for the next Connect.
    void Reset();
    // ConnectScriptedCaller on the rig, with the script's storage from before the last Reset.
    void Connect();
    // The caller types `bytes` at `due`, as LineType does. A due no earlier than every byte typed
    // so far (the usual script, typed in order) appends without searching.
    void Type(int64_t due, std::string_view bytes);

    operator SerialLink() { return {*platform, serial}; }

  private:
    std::vector<TypedByte> spareScript_;
};

}  // namespace kelbra
