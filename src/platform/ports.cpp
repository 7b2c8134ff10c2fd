// Port I/O dispatch.
#include "platform/ports.h"

#include "platform/platform.h"

uint8_t inportb(Platform& p, uint16_t port) {
    UartInterruptPoint(p);
    if (port == 0x20 || port == 0x21) return PicRead(p, port);
    if (Uart* u = UartForPort(p, port)) return UartRead(p, *u, port - u->base);
    return 0xFF;
}

void outportb(Platform& p, uint16_t port, uint8_t value) {
    UartInterruptPoint(p);
    if (port == 0x20 || port == 0x21) {
        PicWrite(p, port, value);
        return;
    }
    if (Uart* u = UartForPort(p, port)) UartWrite(p, *u, port - u->base, value);
}
