#include "harness/serial_rig.h"

#include "platform/line.h"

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
