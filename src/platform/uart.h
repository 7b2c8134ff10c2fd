// The PC's serial ports: virtual 8250/16450/16550 UARTs at I/O base addresses, each wired to one
// interrupt request line of the 8259.
//
// A UART's line side is the platform's CallerLine when the line is attached to it. Bytes the
// caller sent enter the receive FIFO (one byte without FIFO) from LineRead whenever the main flow
// reaches an interrupt point (any port I/O, the idle step); only as many as there is room for,
// so the host keeps the rest and nothing overruns. Bytes written to the transmit holding
// register collect in a host-side batch that reaches LineWrite in one call: at once on a line
// without a host descriptor (a test's caller, where a write costs nothing), otherwise when the
// batch is full, before the modem control register changes, and at the latest at the next idle
// step. While the line takes nothing the batch stays full and the transmitter stays busy, so
// output backs up into the driver's ring at the caller's pace; the full batch is offered again
// after the next idle step (which wakes when the line can take bytes) or write of the holding
// register. A batch is 4 KiB, so that a caller who keeps up costs the door a system call per
// 4 KiB sent. A line that has hung up takes everything and loses it, as a modem without carrier
// does. A door that sends without ever idling (to a caller who keeps up) still gets the caller's
// bytes: a batch handed to a descriptor also looks for input.
//
// An interrupt point comes several times for every byte the driver sends, so one with nothing
// new to deliver costs a few comparisons: the line's UART gets a whole servicing pass only when
// something the pass looks at may have changed since the last one. That is an idle step (what
// the descriptor reported), a change the line counts (its carrier, CTS, a fresh look asked
// for), input found by a send, or a register access that makes room in the receive FIFO, fills
// the batch, or changes the modem lines. Between passes the line's carrier and CTS are as the
// last pass read them, and no clock is read: a hang-up is seen at the next idle step or the next
// batch sent. A test's scripted caller on the simulated clock changes only through the line's
// functions, which make a pass due, and as the clock reaches its next typed byte, which the clock
// makes a pass due for (Uarts::scriptAhead). A line without a host descriptor otherwise (a
// scripted caller on the wall clock) gets a whole pass at every point, and so does a serial
// device, whose CTS is looked at every few milliseconds as before (its bytes go at the device's
// speed: the passes cost nothing that matters there).
//
// Between passes, while the UART is steady, the driver's accesses for every byte it sends take
// quick forms compiled into it (see UartQuickRead below): the steady view is taken at the end of
// every whole access and interrupt point, and whatever may change what it holds ends it first.
//
// Modem status: DCD is LineConnected, CTS is LineClearToSend, DSR is "a line is attached".
// DTR falling hangs the line up (LineSetDtr). Loopback mode is not modelled.
#pragma once

#include <cstdint>

#include "platform/pic.h"

namespace kelbra {

struct Uart {
    bool present = false;
    uint16_t base = 0;
    uint8_t irq = 0;          // the 8259 input the UART's interrupt output is wired to
    bool fifoCapable = true;  // a 16550; false: an 8250/16450, FCR writes do nothing
    bool lineAttached = false;

    // Registers as the CPU sees them.
    uint8_t ier = 0;
    uint8_t lcr = 0x03;  // 8 data bits, no parity, one stop bit
    uint8_t mcr = 0;
    uint8_t scratch = 0;
    uint8_t divisorLow = 0x06;  // 19200 bit/s
    uint8_t divisorHigh = 0;
    bool fifoEnabled = false;
    uint8_t triggerLevel = 1;

    // Receive FIFO (capacity 16, or 1 without FIFO).
    uint8_t rx[16] = {};
    int rxHead = 0;
    int rxCount = 0;

    // Transmitter: a byte in the holding register that the batch had no room for, and the
    // THRE interrupt, pending from the moment the holding register empties until the IIR reports
    // it or the CPU writes the register again.
    bool thrFull = false;
    uint8_t thr = 0;
    bool threPending = false;

    // Modem status as last seen, and the delta bits (MSR bits 0 to 3) not yet read.
    uint8_t msrState = 0;
    uint8_t msrDeltas = 0;
    bool irqLevel = false;     // the interrupt output as last driven
    uint8_t drivenIrq = 0xFF;  // the 8259 input it was driven on (none yet)

    // Host side. inBatch holds bytes read from the line that the FIFO has no room for yet.
    static constexpr int kBatch = 4096;
    // A serial device's batch: what reaches the modem after it has dropped CTS stays small.
    static constexpr int kDeviceBatch = 512;
    uint8_t outBatch[kBatch] = {};
    int batchSize = kBatch;  // the batch is full at this many (kDeviceBatch on a serial device)
    int outCount = 0;
    uint8_t inBatch[256] = {};
    int inPos = 0;
    int inLen = 0;
    bool batchAlways = false;  // tests: batch output even on a line without a descriptor

    // The quick forms' view of the registers, taken by UartQuickRefresh while steady.
    struct Quick {
        bool thre = false;  // THRE interrupt enabled: an IIR read reports it
        // THR takes the quick form while outCount - 1 is below this: batchSize - 2, or 0 while a
        // byte is held or the carrier is lost.
        unsigned thrLimit = 0;
        bool riseTakes = false;  // a rising input would be taken by the 8259 at once
        bool output = false;     // OUT2 and THRE enabled: the output is threPending
        uint8_t others = 0;      // other UARTs driving the same input high
        uint8_t lsr = 0;         // LSR
        uint32_t edge = 0;       // the 8259's bits (PicState) the edge moves; 0: none
        uint32_t picLow = 0;     // the settled 8259 (PicState) with the input low
        uint32_t picHigh = 0;    // and high, the rise seen
    } quick;
};

struct Uarts {
    static constexpr int kUnits = 8;
    Uart units[kUnits];
    int idleSlot = -1;  // the line's descriptor as an idle source, once it has one
    int idleFd = -1;
    int depth = 0;      // interrupt points in progress (an interrupt handler's port I/O nests)
    int lineUnit = -1;  // the unit the caller's line is attached to, if any
    Uart* lineUart = nullptr;  // that unit
    int lineBase = -16;  // its base address (-16 without one, or one whose ports wrap: none near)
    int lineFd = -1;     // the line's descriptor as the last pass saw it

    // The line's changes the last pass saw: the next interrupt point gives the line's UART a
    // whole servicing pass when they have moved. Whatever else calls for a pass (an idle step,
    // a register access) moves them back (UartMakePassDue), so that the interrupt point has one
    // comparison to make. The line's count starts at 0: the first point makes a pass.
    uint32_t seenLineChanges = ~0u;
    // The next pass offers a full batch to the line again: it has just filled, or an idle step
    // has looked at the line since.
    bool offerFullBatch = false;
    // The line's base while its UART is steady and no pass is due (UartQuickRefresh), otherwise
    // -16: the quick forms' one comparison.
    int quickBase = -16;
    // Tests: a whole pass at every interrupt point, the plain form the passes are held to.
    bool alwaysService = false;
    // The line is a scripted caller on the simulated clock, as the last pass saw it: it changes
    // only through the line's functions, which make a pass due, and as the clock reaches the
    // moment of its next typed byte. Its passes are then due only as those make them.
    bool lineScripted = false;
    // How far (hundredths on the simulated clock) that next byte is from the moment of the last
    // pass; the clock counts it down as it moves, and makes a pass due once it arrives. INT64_MAX:
    // nothing is to come (the script is read, or the carrier is gone), or the line is not
    // scripted.
    int64_t scriptAhead = INT64_MAX;
    // The line may hold bytes that wait for room in the receive FIFO, so that a read of RBR makes
    // a pass due: a host line always, a scripted one while a byte has arrived that the last pass
    // had no room for (otherwise nothing arrives before the clock counts scriptAhead down).
    bool lineWaiting = true;
    // How many UARTs drive each 8259 input high (two UARTs on one line share it).
    uint8_t drivingHigh[8] = {};

    // The four standard addresses of COM1 to COM4, on IRQ 4, 3, 4 and 3, as on a PC.
    Uarts();
    Uarts(const Uarts&) = delete;  // lineUart points into units
    Uarts& operator=(const Uarts&) = delete;
};

struct Platform;

// The UART at base, created (wired to irq) when there is none yet; nullptr when all are in use.
Uart* UartAt(Platform& p, uint16_t base, uint8_t irq);
// The UART whose eight registers include port, or nullptr.
Uart* UartForPort(Platform& p, uint16_t port);
// Attaches the platform's CallerLine to the UART at base (wired to irq), detaching it from any
// other. The far end finds DTR and RTS raised, as the BBS left them.
void AttachLineToUart(Platform& p, uint16_t base, uint8_t irq);
void DetachLine(Platform& p);

// Register access (offsets 0 to 7 from the base). The port I/O functions call these.
uint8_t UartRead(Platform& p, Uart& u, int offset);
void UartWrite(Platform& p, Uart& u, int offset, uint8_t value);

// The UART whose registers include port: the line's own, looked at first, or UartForPort's.
inline Uart* UartOfPort(Platform& p, Uarts& all, uint16_t port) {
    if (all.lineUnit >= 0) {
        Uart& line = all.units[all.lineUnit];
        if (port >= line.base && port - line.base < 8) return &line;
    }
    return UartForPort(p, port);
}

// Ends the steady view of the line's UART: what the quick forms left out (its interrupt output
// as the 8259 sees it) is brought up to date. Every change outside the quick forms to what they
// look at (the UART's registers, the 8259) comes after this, and so does every change the line
// counts (CallerLine::changes) outside a port access or an interrupt point; those look again at
// their end (UartQuickRefresh).
void UartQuickEnd(Uarts& all);
inline void UartQuickLeave(Uarts& all) {
    if (all.quickBase >= 0) UartQuickEnd(all);
}

// Whether an interrupt point has anything new for the line's UART, given the line's changes so
// far.
inline bool UartPassDue(const Uarts& all, uint32_t lineChanges) {
    return all.seenLineChanges != lineChanges;
}

// The next interrupt point gives the line's UART a whole pass, given the line's changes so far.
// Until that pass the count can only move on, and it never comes round to this value again.
inline void UartMakePassDue(Uarts& all, uint32_t lineChanges) {
    UartQuickLeave(all);
    all.seenLineChanges = lineChanges - 1;
}

// The accesses the driver makes for every byte it sends, in the form they take while the line's
// UART is steady (Uarts::quickBase, see UartQuickRefresh): LSR, MSR, IIR, and THR while the
// batch has room and is neither empty nor about to fill. Each does what UartRead and UartWrite
// do, the 8259's input included; false leaves everything untouched for the whole form. While
// steady, LSR and MSR do not change (THR's quick form only adds to a batch that is not empty),
// the UART's interrupt output is "OUT2, THRE enabled and threPending", and only the
// transmitter's edge moves the 8259's input: a fall when IIR reports THRE, a rise when THR is
// written again, each taking the settled 8259 to one of its two states (picLow, picHigh).
// irqLevel and drivingHigh are brought up to date when the steady view ends (UartQuickLeave).
inline bool UartQuickRead(Pic& pic, Uart& u, unsigned offset, uint8_t& value) {
    switch (offset) {
        case 2:
            if (u.threPending && u.quick.thre) {
                // The transmitter interrupt is reported, and with that it is over.
                u.threPending = false;
                PicSettleAt(pic, u.quick.picLow);
                value = u.fifoEnabled ? 0xC2 : 0x02;
            } else {
                value = u.fifoEnabled ? 0xC1 : 0x01;
            }
            return true;
        case 5:
            value = u.quick.lsr;
            return true;
        case 6:
            value = u.msrState;  // no delta bits while steady
            return true;
        default:
            return false;
    }
}

// THR: the byte joins the batch at once. 0: not taken; 1: taken; 2: taken, and the 8259 has a
// new request it may take now (the caller then runs UartQuickTakeRequest). The holding register
// itself (Uart::thr) is looked at only while it holds a byte, which the quick form never leaves.
inline int UartQuickWrite(Pic& pic, Uart& u, unsigned offset, uint8_t value) {
    // outCount from 1 to batchSize - 2: one unsigned comparison.
    if (offset != 0 || static_cast<unsigned>(u.outCount - 1) >= u.quick.thrLimit) return 0;
    u.outBatch[u.outCount++] = value;
    if (u.threPending) return 1;
    u.threPending = true;
    if (!u.quick.riseTakes) {
        PicSettleAt(pic, u.quick.picHigh);
        return 1;
    }
    PicRise(pic, u.quick.edge);
    return 2;
}

// A rise of the line's UART's input that the 8259 may take: the steady view ends, the 8259
// takes what it may, and the view is taken again.
void UartQuickTakeRequest(Platform& p);
// Takes the steady view of the line's UART when it has one (see UartQuickRefresh in uart.cpp):
// its registers are such that the quick forms above cover the driver's accesses, no pass is due,
// and the 8259 is settled.
void UartQuickRefresh(Platform& p);
// The view's 8259 part, taken again after the 8259 has changed by itself (an end of interrupt
// that leaves it settled).
void UartQuickPic(Uart& u, const Pic& pic);

// An interrupt point for every UART: bytes that have arrived enter the FIFOs, a backed-up
// batch is offered to the line again, modem status changes are noted, and each UART's
// interrupt output is brought up to date (which may run an interrupt handler at once). Without
// anything new (UartPassDue) it only lets the 8259 take what it may.
void UartInterruptPoint(Platform& p);
// The idle step's part: an interrupt point that also hands every batch to the line.
void UartIdlePoint(Platform& p);

}  // namespace kelbra
