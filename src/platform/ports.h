// Port I/O: the IN and OUT instructions, reaching the virtual UARTs and the 8259 at 20h/21h.
//
// Every access is an interrupt point: first what the UARTs' lines have done since the last one
// is taken in (which may run an interrupt handler at once, when interrupts are enabled), then the
// access itself. A port nothing answers at reads FFh, and a write to it is lost.
#pragma once

#include <cstdint>

struct Platform;

uint8_t inportb(Platform& p, uint16_t port);
void outportb(Platform& p, uint16_t port, uint8_t value);
