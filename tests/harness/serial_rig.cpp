/*
 * Runs the serial driver against a scripted caller on a simulated platform, many times over in one
 * rig. Reset takes the script's storage out before it rebuilds the platform. The next Connect
 * swaps that storage into the newly bound line.
 */
#include "harness/serial_rig.h"

#include <utility>

#include "platform/line.h"

namespace kelbra {

void ConnectScriptedCaller(SerialLink link) {
    BindScriptedLine(link.platform);
    AttachLineToUart(link.platform, 0x3F8, 4);
    SerialLineSettings line;
    line.portNumber = 1;
    OpenSerialPort(link, line);
}

SerialRig::SerialRig() : platform(std::make_unique<Platform>()) {
    InitSimulatedPlatform(*platform);
}

void SerialRig::Reset() {
    std::vector<TypedByte> script = std::move(LineToChange(*platform).typed);
    script.clear();
    std::destroy_at(platform.get());
    std::construct_at(platform.get());
    InitSimulatedPlatform(*platform);
    serial = SerialPort{};
    // Resets without a Connect between them may bring back smaller scripts, which must not
    // displace the large spare.
    if (script.capacity() > spareScript_.capacity()) spareScript_ = std::move(script);
}

void SerialRig::Connect() {
    ConnectScriptedCaller(*this);
    // Binding the line started an empty script; the spare one is as empty and has room.
    std::vector<TypedByte>& typed = LineToChange(*platform).typed;
    if (typed.empty() && typed.capacity() < spareScript_.capacity()) std::swap(typed, spareScript_);
}

void SerialRig::Type(int64_t due, std::string_view bytes) {
    LineType(*platform, due, bytes);
}

}  // namespace kelbra
