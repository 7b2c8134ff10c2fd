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
// new to deliver costs a few comparisons: the line's UART gets a servicing pass only when
// something the pass looks at may have changed since the last one. That is an idle step (what
// the descriptor reported), a change the line counts (its carrier, CTS, a fresh look asked
// for), input found by a send, or a register access that makes room in the receive FIFO, fills
// the batch, or changes the modem lines. Between passes the line's carrier and CTS are as the
// last pass read them, and no clock is read: a hang-up is seen at the next idle step or the next
// batch sent. A test's scripted caller on the simulated clock gets a pass when the line counts a
// change or the clock reaches the moment of its next typed byte (UartClockMoved); on the wall
// clock it gets a pass at every point, and so does a serial device, whose CTS is looked at every
// few milliseconds as before (its bytes go at the device's speed: the passes cost nothing that
// matters there).
//
// Between passes the driver's accesses for every byte it sends are served from a cache of the
// line's UART's registers (UartCache below), valid while nothing is due: each access is then one
// comparison and the register's cached value. Everything the cache copies (the UARTs, the 8259,
// the caller's line) is held in CachedByUart: read freely, changed only through UartCache::Change
// (UartsToChange, PicToChange, LineToChange), which invalidates the cache first.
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
};

class UartCache;

// State the UART register cache copies: read through -> and *, changed only through
// UartCache::Change, which invalidates the cache first (a direct write does not compile).
template <class T>
class CachedByUart {
  public:
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

  private:
    friend class UartCache;
    T value_;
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
    // How many UARTs drive each 8259 input high (two UARTs on one line share it).
    uint8_t drivingHigh[8] = {};
    // The line is a scripted caller on the simulated clock, as the last pass saw it. It changes
    // only through the line's functions, which count a change, and as the clock reaches the
    // moment of its next typed byte: scriptNext (ClockStamp), or INT64_MAX when nothing is to
    // come. The clock tells the UART when it moves (UartClockMoved), which makes a pass due once
    // it is there; between the script's moments its UART needs no pass.
    bool lineScripted = false;
    int64_t scriptNext = INT64_MAX;
    // The line may hold bytes that wait for room in the receive FIFO, so that a read of RBR makes
    // a pass due: a host line always, a scripted one while its next byte's moment has come.
    bool lineWaiting = true;
    // Tests: a servicing pass at every interrupt point and no register cache, the slow path the
    // cache is held to.
    bool alwaysService = false;

    // The four standard addresses of COM1 to COM4, on IRQ 4, 3, 4 and 3, as on a PC.
    Uarts();
    Uarts(const Uarts&) = delete;  // lineUart points into units
    Uarts& operator=(const Uarts&) = delete;

  private:
    friend class UartCache;
    friend struct UartCacheFriend;
    // The line's changes the last pass saw: the next interrupt point gives the line's UART a
    // servicing pass when they have moved. Whatever else calls for a pass (an idle step,
    // a register access) moves them back, so that the interrupt point has one comparison to
    // make. The line's count starts at 0: the first point makes a pass.
    uint32_t seenLineChanges = ~0u;
    // The next pass offers a full batch to the line again: it has just filled, or an idle step
    // has looked at the line since.
    bool offerFullBatch = false;
    // The line's base while the cache is valid, otherwise -16: the cached accesses' one
    // comparison.
    int cachedBase = -16;
    // The cached registers of the line's UART, valid while cachedBase is its base.
    struct Cached {
        bool thre = false;  // THRE interrupt enabled: an IIR read reports it
        // THR is cached while outCount - 1 is below this: batchSize - 2, or 0 while a byte is
        // held or the carrier is lost.
        unsigned thrLimit = 0;
        bool riseTakes = false;  // a rising input would be taken by the 8259 at once
        bool output = false;     // OUT2 and THRE enabled: the output is threPending
        uint8_t others = 0;      // other UARTs driving the same input high
        uint8_t lsr = 0;         // LSR
        uint32_t edge = 0;       // the 8259's bits (PicState) the edge moves; 0: none
        uint32_t picLow = 0;     // the settled 8259 (PicState) with the input low
        uint32_t picHigh = 0;    // and high, the rise seen
    } cached;
};

struct Platform;
struct CallerLine;

// The slow path of port I/O (ports.h): an interrupt point, then the 8259 or the UART whose
// registers the port is; it invalidates the register cache first and fills it again at the end.
uint8_t PortRead(Platform& p, uint16_t port);
void PortWrite(Platform& p, uint16_t port, uint8_t value);

// A cache of the line's UART's registers, for the accesses the driver makes for every byte it
// sends: LSR, MSR, IIR, and THR while the batch has room and is neither empty nor about to fill.
// It is valid while no pass is due, the UART reports no received data and no modem status
// change, its divisor latch is closed, and the 8259 is settled (Fill, in uart.cpp). Then LSR and
// MSR do not change (a cached THR write only adds to a batch that is not empty), the UART's
// interrupt output is "OUT2, THRE enabled and threPending", and only the transmitter's edge moves
// the 8259's input: a fall when IIR reports THRE, a rise when THR is written again, each taking
// the settled 8259 to one of its two states (picLow, picHigh). The UART's irqLevel and
// drivingHigh are brought up to date when the cache is invalidated.
//
// Each cached access does exactly what the slow path does, the 8259's input included; a false
// return leaves everything untouched for the slow path. Whatever changes what the cache copies
// goes through Change, so that no other file needs to know that the cache exists.
class UartCache {
  public:
    // The state held in `state` (a member of the platform), to change: the cache is invalidated
    // first, so that the next access takes the slow path and reads it again.
    template <class T>
    static T& Change(CachedByUart<Uarts>& uarts, CachedByUart<T>& state) {
        if (uarts.value_.cachedBase >= 0) Invalidate(uarts.value_);
        return state.value_;
    }

    static bool Read(CachedByUart<Uarts>& uarts, CachedByUart<Pic>& pic, uint16_t port,
                     uint8_t& value) {
        Uarts& all = uarts.value_;
        const unsigned offset = static_cast<unsigned>(port - all.cachedBase);
        return offset < 8 && ReadRegister(pic.value_, all, *all.lineUart, offset, value);
    }

    // 0: not taken; 1: taken; 2: taken, and the 8259 has a new request it may take now (the
    // caller then runs TakeRequest).
    static int Write(CachedByUart<Uarts>& uarts, CachedByUart<Pic>& pic, uint16_t port,
                     uint8_t value) {
        Uarts& all = uarts.value_;
        const unsigned offset = static_cast<unsigned>(port - all.cachedBase);
        return offset < 8 ? WriteRegister(pic.value_, all, *all.lineUart, offset, value) : 0;
    }

    // Register reg of the UART at base: where reg is a constant, the one register's cached form,
    // with one comparison of the base.
    static bool ReadAt(CachedByUart<Uarts>& uarts, CachedByUart<Pic>& pic, uint16_t base,
                       unsigned reg, uint8_t& value) {
        Uarts& all = uarts.value_;
        return base == all.cachedBase && ReadRegister(pic.value_, all, *all.lineUart, reg, value);
    }

    static int WriteAt(CachedByUart<Uarts>& uarts, CachedByUart<Pic>& pic, uint16_t base,
                       unsigned reg, uint8_t value) {
        Uarts& all = uarts.value_;
        return base == all.cachedBase ? WriteRegister(pic.value_, all, *all.lineUart, reg, value)
                                      : 0;
    }

    // A non-specific end of interrupt while the cache is valid (the 8259 settled), when the 8259
    // then has no request it could take: the level in service ends, and that is all.
    static bool EndOfInterrupt(CachedByUart<Uarts>& uarts, CachedByUart<Pic>& pic) {
        Pic& c = pic.value_;
        Uarts& all = uarts.value_;
        if (all.cachedBase < 0 || c.isr == 0 || (c.irr & ~c.imr)) return false;
        c.isr = static_cast<uint8_t>(c.isr & (c.isr - 1));  // the highest priority in service
        c.settledState = PicState(c);
        FillPic(all, c);
        return true;
    }

    // The BIOS service's send to the UART at base, when its first looks (CTS up or no DSR, THR
    // empty) find it ready and THR is cached: 0, not sent (the whole service runs, and finds what
    // these looks found); 1, sent, lsr what LSR reads after; 2, sent, and the 8259 has a new
    // request (TakeRequest, then LSR read again).
    static int Send(CachedByUart<Uarts>& uarts, CachedByUart<Pic>& pic, uint16_t base, uint8_t byte,
                    uint8_t& lsr) {
        Uarts& all = uarts.value_;
        if (base != all.cachedBase) return 0;
        Uart& u = *all.lineUart;
        const uint8_t msr = u.msrState;
        if (((msr & 0x20) && !(msr & 0x10)) || !(all.cached.lsr & 0x20)) return 0;
        const int taken = WriteRegister(pic.value_, all, u, 0, byte);
        lsr = all.cached.lsr;
        return taken;
    }

    // A rise of the line's UART's input that the 8259 may take: the 8259 takes what it may, its
    // cached part filled again before the handler may run.
    static void TakeRequest(Platform& p);

  private:
    friend struct UartCacheFriend;

    static void Invalidate(Uarts& all);
    static void FillPic(Uarts& all, const Pic& pic);
    template <class T>
    static T& Raw(CachedByUart<T>& state) {
        return state.value_;
    }

    static bool ReadRegister(Pic& pic, Uarts& all, Uart& u, unsigned offset, uint8_t& value) {
        switch (offset) {
            case 2:
                if (u.threPending && all.cached.thre) {
                    // The transmitter interrupt is reported, and with that it is over.
                    u.threPending = false;
                    PicSettleAt(pic, all.cached.picLow);
                    value = u.fifoEnabled ? 0xC2 : 0x02;
                } else {
                    value = u.fifoEnabled ? 0xC1 : 0x01;
                }
                return true;
            case 5:
                value = all.cached.lsr;
                return true;
            case 6:
                value = u.msrState;  // no delta bits while the cache is valid
                return true;
            default:
                return false;
        }
    }

    // THR: the byte joins the batch at once. The holding register itself (Uart::thr) is looked
    // at only while it holds a byte, which a cached write never leaves.
    static int WriteRegister(Pic& pic, Uarts& all, Uart& u, unsigned offset, uint8_t value) {
        // outCount from 1 to batchSize - 2: one unsigned comparison.
        if (offset != 0 || static_cast<unsigned>(u.outCount - 1) >= all.cached.thrLimit) return 0;
        u.outBatch[u.outCount++] = value;
        if (u.threPending) return 1;
        u.threPending = true;
        if (!all.cached.riseTakes) {
            PicSettleAt(pic, all.cached.picHigh);
            return 1;
        }
        PicRise(pic, all.cached.edge);
        return 2;
    }
};

// The platform's UARTs and 8259, for the port access below (defined in platform.h).
inline CachedByUart<Uarts>& PlatformUarts(Platform& p);
inline CachedByUart<Pic>& PlatformPic(Platform& p);
inline CachedByUart<CallerLine>& PlatformLine(Platform& p);

// IN and OUT (ports.h): the register cache first, else the slow path.
inline uint8_t inportb(Platform& p, uint16_t port) {
    uint8_t value = 0;
    if (UartCache::Read(PlatformUarts(p), PlatformPic(p), port, value)) return value;
    return PortRead(p, port);
}

inline void outportb(Platform& p, uint16_t port, uint8_t value) {
    CachedByUart<Uarts>& uarts = PlatformUarts(p);
    if (port == 0x20 && value == 0x20 && UartCache::EndOfInterrupt(uarts, PlatformPic(p))) return;
    if (const int taken = UartCache::Write(uarts, PlatformPic(p), port, value)) {
        if (taken == 2) UartCache::TakeRequest(p);
        return;
    }
    PortWrite(p, port, value);
}

// inportb and outportb of register reg (0 to 7) of the UART at base, for a driver that keeps the
// two apart: where reg is a constant, the access compiled is the one register's.
inline uint8_t UartRegisterRead(Platform& p, uint16_t base, unsigned reg) {
    uint8_t value = 0;
    if (UartCache::ReadAt(PlatformUarts(p), PlatformPic(p), base, reg, value)) return value;
    return PortRead(p, static_cast<uint16_t>(base + reg));
}

inline void UartRegisterWrite(Platform& p, uint16_t base, unsigned reg, uint8_t value) {
    if (const int taken = UartCache::WriteAt(PlatformUarts(p), PlatformPic(p), base, reg, value)) {
        if (taken == 2) UartCache::TakeRequest(p);
        return;
    }
    PortWrite(p, static_cast<uint16_t>(base + reg), value);
}

// The BIOS service's send of byte to the UART at base when its first looks find the UART ready
// (CTS up or no DSR, THR empty) and the register cache can take it: true, sent, lsr what LSR
// reads after; false, nothing done (the whole service runs, and finds what these looks found).
uint8_t UartSentAndTaken(Platform& p, uint16_t base);
inline bool UartSendIfReady(Platform& p, uint16_t base, uint8_t byte, uint8_t& lsr) {
    const int taken = UartCache::Send(PlatformUarts(p), PlatformPic(p), base, byte, lsr);
    if (taken == 2) lsr = UartSentAndTaken(p, base);
    return taken != 0;
}

// The state the register cache copies, to change (UartCache::Change). Reading it needs none of
// these: p.uarts->, p.pic->, p.line->.
inline Uarts& UartsToChange(Platform& p) {
    return UartCache::Change(PlatformUarts(p), PlatformUarts(p));
}

inline Pic& PicToChange(Platform& p) {
    return UartCache::Change(PlatformUarts(p), PlatformPic(p));
}

inline CallerLine& LineToChange(Platform& p) {
    return UartCache::Change(PlatformUarts(p), PlatformLine(p));
}

// The UART at base, created (wired to irq) when there is none yet; nullptr when all are in use.
Uart* UartAt(Platform& p, uint16_t base, uint8_t irq);
// The UART whose eight registers include port, or nullptr.
const Uart* UartForPort(const Platform& p, uint16_t port);
// Attaches the platform's CallerLine to the UART at base (wired to irq), detaching it from any
// other. The far end finds DTR and RTS raised, as the BBS left them.
void AttachLineToUart(Platform& p, uint16_t base, uint8_t irq);
void DetachLine(Platform& p);

// Register access (offsets 0 to 7 from the base), the slow path's. The port I/O functions call
// these.
uint8_t UartRead(Platform& p, Uart& u, int offset);
void UartWrite(Platform& p, Uart& u, int offset, uint8_t value);

// An interrupt point for every UART: bytes that have arrived enter the FIFOs, a backed-up
// batch is offered to the line again, modem status changes are noted, and each UART's
// interrupt output is brought up to date (which may run an interrupt handler at once). Without
// anything new it only lets the 8259 take what it may.
void UartInterruptPoint(Platform& p);
// The idle step's part: an interrupt point that also hands every batch to the line.
void UartIdlePoint(Platform& p);
// The idle step has polled its sources, the line's descriptor among them: the next interrupt
// point services the line's UART, which reads what the poll reported and offers a batch the line
// did not take before.
void UartSourcesPolled(Platform& p);
// The simulated clock has moved (clock.cpp): a scripted caller's next byte may have arrived.
void UartClockMoved(Platform& p);

}  // namespace kelbra
