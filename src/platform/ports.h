// Port I/O: the IN and OUT instructions (inportb, outportb), reaching the virtual UARTs and the
// 8259 at 20h/21h.
//
// Every access is an interrupt point: first what the UARTs' lines have done since the last one
// is taken in (which may run an interrupt handler at once, when interrupts are enabled), then the
// access itself. A port nothing answers at reads FFh, and a write to it is lost.
//
// The serial driver makes several accesses for every byte it sends, so the accesses are inline
// (uart.h, with the UART registers they mostly reach): one the line's UART can answer at once
// costs a comparison, and every other takes the slow path (PortRead, PortWrite), which does
// exactly the same in general. A driver that passes its UART's base and the register apart
// (UartRegisterRead, UartRegisterWrite) gets the one register's form, decoded by a comparison of
// the base.
#pragma once

#include "platform/platform.h"
