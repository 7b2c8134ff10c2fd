// Port I/O dispatch: the interrupt point, then the 8259 or the UART whose registers the port is.
#include "platform/ports.h"

namespace {

void Point(Platform& p) {
    if (UartPassDue(p.uarts, p.line.changes))
        UartInterruptPoint(p);
    else if (!PicSettled(p.pic))
        PicEvaluate(p);
}

}  // namespace

uint8_t PortRead(Platform& p, uint16_t port) {
    Point(p);
    if (port == 0x20 || port == 0x21) return PicRead(p, port);
    if (Uart* u = UartOfPort(p, p.uarts, port)) return UartRead(p, *u, port - u->base);
    return 0xFF;
}

void PortWrite(Platform& p, uint16_t port, uint8_t value) {
    Point(p);
    if (port == 0x20 || port == 0x21) {
        PicWrite(p, port, value);
        return;
    }
    if (Uart* u = UartOfPort(p, p.uarts, port)) UartWrite(p, *u, port - u->base, value);
}
