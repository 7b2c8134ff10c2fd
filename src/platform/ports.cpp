// Port I/O dispatch: the interrupt point, then the 8259 or the UART whose registers the port is.
#include "platform/ports.h"

namespace kelbra {

namespace {

void Point(Platform& p) {
    if (UartPassDue(p.uarts, p.line.changes))
        UartInterruptPoint(p);
    else if (!PicSettled(p.pic))
        PicEvaluate(p);
}

}  // namespace

// The whole way ends the quick forms' steady view first and takes it again at the end.
uint8_t PortRead(Platform& p, uint16_t port) {
    UartQuickLeave(p.uarts);
    Point(p);
    uint8_t value = 0xFF;
    if (port == 0x20 || port == 0x21)
        value = PicRead(p, port);
    else if (Uart* u = UartOfPort(p, p.uarts, port))
        value = UartRead(p, *u, port - u->base);
    UartQuickRefresh(p);
    return value;
}

void PortWrite(Platform& p, uint16_t port, uint8_t value) {
    UartQuickLeave(p.uarts);
    Point(p);
    if (port == 0x20 || port == 0x21)
        PicWrite(p, port, value);
    else if (Uart* u = UartOfPort(p, p.uarts, port))
        UartWrite(p, *u, port - u->base, value);
    UartQuickRefresh(p);
}

}  // namespace kelbra
