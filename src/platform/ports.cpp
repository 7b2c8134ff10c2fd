// Port I/O dispatch. An access comes several times for every byte the serial driver sends, so
// the interrupt point before it is looked at here first: with nothing new for the line's UART
// and nothing the 8259 could take, it costs a few comparisons.
#include "platform/ports.h"

#include "platform/platform.h"

namespace {

void Point(Platform& p) {
    if (UartPassDue(p.uarts, p.idle.steps, p.line.changes))
        UartInterruptPoint(p);
    else if (!PicSettled(p.pic, p.interrupts.changes))
        PicEvaluate(p);
}

}  // namespace

uint8_t inportb(Platform& p, uint16_t port) {
    Point(p);
    if (port == 0x20 || port == 0x21) return PicRead(p, port);
    if (Uart* u = UartOfPort(p, p.uarts, port)) return UartRead(p, *u, port - u->base);
    return 0xFF;
}

void outportb(Platform& p, uint16_t port, uint8_t value) {
    Point(p);
    if (port == 0x20 || port == 0x21) {
        PicWrite(p, port, value);
        return;
    }
    if (Uart* u = UartOfPort(p, p.uarts, port)) UartWrite(p, *u, port - u->base, value);
}
