// The virtual UARTs: registers, FIFO and interrupt output as the PC standard defines them, with
// the platform's caller line on the far side; the slow path of port I/O; and the cache of the
// line's UART's registers, with every change of what it copies routed through UartCache::Change.
#include "platform/uart.h"

#include <poll.h>

#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace kelbra {

// Uart.cpp's own access to what the cache copies. Every entry point of the slow path invalidates
// the cache first (Leave), so that what follows may change the state directly.
struct UartCacheFriend {
    static Uarts& All(Platform& p) { return UartCache::Raw(p.uarts); }
    static Pic& ThePic(Platform& p) { return UartCache::Raw(p.pic); }
    static void Leave(Platform& p) {
        Uarts& all = All(p);
        if (all.cachedBase >= 0) UartCache::Invalidate(all);
    }
    static bool PassDue(const Platform& p) { return p.uarts->seenLineChanges != p.line->changes; }
    // The next interrupt point gives the line's UART a servicing pass. Until that pass the line's
    // count can only move on, and it never comes round to this value again.
    static void MakePassDue(Platform& p) {
        Leave(p);
        All(p).seenLineChanges = p.line->changes - 1;
    }
    static void SeePass(Platform& p) { All(p).seenLineChanges = p.line->changes; }
    static bool TakeOffer(Platform& p) { return std::exchange(All(p).offerFullBatch, false); }
    static void Offer(Platform& p) { All(p).offerFullBatch = true; }
    static bool Valid(const Platform& p) { return p.uarts->cachedBase >= 0; }
    static void Fill(Platform& p);
};

namespace {

using C = UartCacheFriend;

Uarts& All(Platform& p) {
    return C::All(p);
}

constexpr uint8_t kDlab = 0x80;
constexpr uint8_t kDtr = 0x01;
constexpr uint8_t kRts = 0x02;
constexpr uint8_t kOut2 = 0x08;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrDcd = 0x80;
constexpr uint8_t kTriggerLevels[4] = {1, 4, 8, 14};

int Capacity(const Uart& u) {
    return u.fifoEnabled ? 16 : 1;
}

// The interrupt the IIR reports, highest priority first: received data (or, below the FIFO's
// trigger level, the character time-out, since the line has nothing more just now), the empty
// transmit holding register, then modem status. Line status errors never occur on this line.
uint8_t Identification(const Uart& u) {
    uint8_t fifoBits = u.fifoEnabled ? 0xC0 : 0x00;
    if ((u.ier & 0x01) && u.rxCount > 0)
        return fifoBits | (u.fifoEnabled && u.rxCount < u.triggerLevel ? 0x0C : 0x04);
    if ((u.ier & 0x02) && u.threPending) return fifoBits | 0x02;
    if ((u.ier & 0x08) && u.msrDeltas) return fifoBits;
    return fifoBits | 0x01;
}

// Whether the UART asks for an interrupt (the IIR reports one).
bool Requesting(const Uart& u) {
    return ((u.ier & 0x01) && u.rxCount > 0) || ((u.ier & 0x02) && u.threPending) ||
           ((u.ier & 0x08) && u.msrDeltas);
}

// Drives the 8259 input of the UART's line: a UART's output reaches it only through OUT2, and
// two UARTs on one line share it.
void UpdateIrq(Platform& p, Uart& u) {
    const bool output = (u.mcr & kOut2) && Requesting(u);
    // Every change of a UART's output comes through here, so an output that is as it was
    // leaves the shared line as it was.
    if (output == u.irqLevel && u.irq == u.drivenIrq) return;
    uint8_t* high = All(p).drivingHigh;
    if (u.irqLevel && u.drivenIrq < 8) --high[u.drivenIrq];
    u.irqLevel = output;
    if (output) ++high[u.irq];
    // The input left behind by a UART wired to another one falls when nothing else drives it.
    if (u.drivenIrq < 8 && u.drivenIrq != u.irq) PicSetLine(p, u.drivenIrq, high[u.drivenIrq] > 0);
    u.drivenIrq = u.irq;
    PicSetLine(p, u.irq, high[u.irq] > 0);
}

// The line has no host descriptor: a write costs nothing, so each byte goes at once.
bool Immediate(const Platform& p, const Uart& u) {
    return !u.batchAlways && p.uarts->lineFd < 0;
}

// The idle step is what finds a descriptor readable; a door that keeps sending to a caller who
// keeps up never idles, and would never see the caller's Ctrl-K. So each batch handed to the
// line looks too (a poll costs little beside the batch's bytes): input found marks the source as
// the idle step would, and the next interrupt point takes it. What the caller still receives
// after a Ctrl-K is then a batch and what the connection holds, however fast the door sends.
void LookForInput(Platform& p) {
    Uarts& all = All(p);
    if (all.idleSlot < 0) return;
    IdleSource& s = p.idle.list[all.idleSlot];
    if (!(s.events & POLLIN) || (s.revents & POLLIN) || s.hungUp || s.fd < 0) return;
    pollfd pfd{s.fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
        s.revents |= POLLIN;
        C::MakePassDue(p);
    }
}

// Hands the batch to the line. A line that has hung up loses it; a line that takes part of it
// keeps the rest for the next try.
void Flush(Platform& p, Uart& u) {
    if (!u.lineAttached) {
        u.outCount = 0;
        return;
    }
    if (u.outCount > 0) LookForInput(p);
    if (u.outCount > 0) {
        int taken = LineWrite(p, u.outBatch, u.outCount);
        if (taken > 0) {
            std::memmove(u.outBatch, u.outBatch + taken,
                         static_cast<std::size_t>(u.outCount - taken));
            u.outCount -= taken;
        }
    }
    if (u.outCount > 0 && !LineConnected(p)) u.outCount = 0;
}

// The holding register's byte moves on as soon as the batch has room for it; a write of the
// register offers a full batch to the line again (offer). A batch that is full, or holds bytes
// for a line that has lost its carrier (which loses them), is seen to at the next interrupt
// point; the first byte of a batch has the idle step wake when the line can take it.
void MoveHolding(Platform& p, Uart& u, bool offer) {
    if (!u.thrFull) return;
    if (u.outCount >= u.batchSize && offer) Flush(p, u);
    if (u.outCount >= u.batchSize) return;
    u.outBatch[u.outCount++] = u.thr;
    u.thrFull = false;
    u.threPending = true;
    if (Immediate(p, u)) return Flush(p, u);
    Uarts& all = All(p);
    if (u.outCount >= u.batchSize) {
        C::MakePassDue(p);
        C::Offer(p);
    }
    if (!(u.msrState & kMsrDcd)) C::MakePassDue(p);
    if (u.outCount == 1 && all.idleSlot >= 0 && LinePasses(p))
        p.idle.list[all.idleSlot].events |= POLLOUT;
}

void PushReceived(Uart& u, uint8_t b) {
    u.rx[(u.rxHead + u.rxCount) % 16] = b;
    ++u.rxCount;
}

// The line's descriptor is watched by the idle step, which raises the UART's vector when bytes
// are there; it is left out while the UART has no room, so a door that is not reading never
// wakes over and over on input it cannot take. While the batch holds bytes the line did not
// take, the step also wakes when the line can take more: output then moves as soon as the
// caller reads, not at the step's next timed check.
// A line that passes no more bytes (a stream after its carrier is lost) is watched for nothing:
// a TCP peer that has closed stays readable for ever, and would wake every step at once.
void WatchDescriptor(Platform& p, Uart& u, bool room) {
    Uarts& all = All(p);
    int fd = all.lineFd;
    if (fd != all.idleFd) {
        if (all.idleSlot >= 0) RemoveIdleSource(p, all.idleSlot);
        all.idleSlot =
            fd >= 0 ? AddIdleSource(p, IdleSourceKind::Caller, fd, POLLIN, 0x08 + u.irq) : -1;
        all.idleFd = all.idleSlot >= 0 ? fd : -1;
    }
    if (all.idleSlot < 0) return;
    bool passes = LinePasses(p);
    p.idle.list[all.idleSlot].events = static_cast<short>((room && passes ? POLLIN : 0) |
                                                          (u.outCount > 0 && passes ? POLLOUT : 0));
}

// The caller may send: RTS is up, or the line does not follow it.
bool MaySend(const Platform& p, const Uart& u) {
    return (u.mcr & kRts) || !LineFollowsRts(p);
}

// Whether a pass would read the line: the FIFO has room, no byte read before still waits for
// it, and the caller may send. Bytes read before go into the FIFO as it makes room (a register
// access that makes room makes a pass due), so they are no reason to watch the descriptor:
// watching it while the FIFO is full would wake every idle step at once on input the UART
// cannot take.
bool WantsLineBytes(const Platform& p, const Uart& u) {
    return u.rxCount < Capacity(u) && u.inPos >= u.inLen && MaySend(p, u);
}

void Receive(Platform& p, Uart& u) {
    int fd = All(p).lineFd;
    for (;;) {
        int room = Capacity(u) - u.rxCount;
        while (room > 0 && u.inPos < u.inLen) {
            PushReceived(u, u.inBatch[u.inPos++]);
            --room;
        }
        if (room <= 0 || !MaySend(p, u)) break;
        if (fd < 0) {
            // No host call behind the line: take exactly what fits, so the caller's bytes leave
            // the line only as the door makes room for them.
            uint8_t got[16];
            int n = LineRead(p, got, room);
            for (int i = 0; i < n; ++i) PushReceived(u, got[i]);
            break;
        }
        // A descriptor is read only when the idle step saw it readable, a batch at a time.
        IdleSource* source = All(p).idleSlot >= 0 ? &p.idle.list[All(p).idleSlot] : nullptr;
        if (!source || !(source->revents & POLLIN)) break;
        u.inPos = 0;
        u.inLen = LineRead(p, u.inBatch, static_cast<int>(sizeof u.inBatch));
        if (u.inLen < static_cast<int>(sizeof u.inBatch)) source->revents &= ~POLLIN;
        if (u.inLen <= 0) {
            u.inLen = 0;
            break;
        }
    }
}

// connected: what LineConnected gives now, when the caller has just asked it.
void NoteModemStatus(Platform& p, Uart& u, int connected = -1) {
    uint8_t now = 0;
    if (u.lineAttached) {
        now |= kMsrDsr;
        if (connected < 0 ? LineConnected(p) : connected != 0) now |= kMsrDcd;
        if (LineClearToSend(p)) now |= kMsrCts;
    }
    uint8_t changed = now ^ u.msrState;
    if (changed & kMsrCts) u.msrDeltas |= 0x01;
    if (changed & kMsrDsr) u.msrDeltas |= 0x02;
    if (changed & kMsrDcd) u.msrDeltas |= 0x08;
    u.msrState = now;
}

void Service(Platform& p, Uart& u, bool idle) {
    Uarts& all = All(p);
    // What changes from here on (a handler run by the pass included) calls for the next pass.
    C::SeePass(p);
    all.lineFd = LineDescriptor(p);
    int connected = -1;
    if (u.lineAttached) {
        Receive(p, u);
        // A full batch the line did not take is offered again after an idle step (which says
        // whether the line can take bytes), not at every pass.
        bool offer = C::TakeOffer(p) && u.outCount >= u.batchSize;
        if (idle || offer || Immediate(p, u)) Flush(p, u);
        connected = LineConnected(p);
        if (!connected) u.outCount = 0;
        MoveHolding(p, u, false);
        WatchDescriptor(p, u, WantsLineBytes(p, u));
    }
    // Taken before the interrupt output is driven, which may run a handler that reads RBR at
    // once.
    all.lineScripted = p.line->kind == LineKind::Scripted && p.clock.simulated;
    all.scriptNext = all.lineScripted ? LineNextArrival(p) : INT64_MAX;
    all.lineWaiting = !all.lineScripted || all.scriptNext <= ClockNowStamp(p);
    NoteModemStatus(p, u, connected);
    UpdateIrq(p, u);
    const bool device = LineIsModem(p);
    u.batchSize = device ? Uart::kDeviceBatch : Uart::kBatch;
    // A scripted line on the wall clock has its bytes arrive by themselves.
    if (all.alwaysService || device || (all.lineFd < 0 && !all.lineScripted)) C::MakePassDue(p);
}

void Point(Platform& p, bool idle) {
    Uarts& all = All(p);
    ++all.depth;
    // Only the UART with the line has anything new at an interrupt point: the others change only
    // when their registers are used, which brings their interrupt output up to date at once.
    if (all.lineUnit >= 0) Service(p, all.units[all.lineUnit], idle);
    --all.depth;
    PicEvaluate(p);
}

}  // namespace

Uarts::Uarts() {
    constexpr uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    constexpr uint8_t kIrqs[4] = {4, 3, 4, 3};
    for (int i = 0; i < 4; ++i) {
        units[i].present = true;
        units[i].base = kBases[i];
        units[i].irq = kIrqs[i];
    }
}

void UartCache::Invalidate(Uarts& all) {
    Uart& u = *all.lineUart;
    const bool level = all.cached.output && u.threPending;
    u.irqLevel = level;
    all.drivingHigh[u.irq] = static_cast<uint8_t>(all.cached.others + (level ? 1 : 0));
    all.cachedBase = -16;
}

// The cache is valid when no pass is due, the line's UART reports no received data and no modem
// status change, its divisor latch is closed, its output drives its own input as UpdateIrq left
// it, and the 8259 is settled. Then only THRE moves its output, and what is cached holds until
// something outside the cached accesses changes the UART or the 8259 (which invalidates it
// first).
void UartCacheFriend::Fill(Platform& p) {
    Uarts& all = All(p);
    Leave(p);
    if (!all.lineUart || all.lineBase < 0 || all.alwaysService || PassDue(p)) return;
    Uart& u = *all.lineUart;
    if (!u.lineAttached || (u.lcr & kDlab) || u.drivenIrq != u.irq || u.msrDeltas ||
        ((u.ier & 0x01) && u.rxCount > 0) || !PicSettled(*p.pic))
        return;
    const bool output = (u.mcr & kOut2) && (u.ier & 0x02);
    if (u.irqLevel != (output && u.threPending)) return;
    const uint8_t high = all.drivingHigh[u.irq];
    Uarts::Cached& q = all.cached;
    q.thre = u.ier & 0x02;
    // A line that takes each byte at once (Immediate) has THR take the slow path every time.
    q.thrLimit = !u.thrFull && (u.msrState & kMsrDcd) && !Immediate(p, u)
                     ? static_cast<unsigned>(u.batchSize - 2)
                     : 0;
    q.output = output;
    q.others = static_cast<uint8_t>(high - (u.irqLevel ? 1 : 0));
    q.edge = output && q.others == 0 ? PicEdgeMask(static_cast<uint8_t>(1u << u.irq)) : 0;
    q.lsr = static_cast<uint8_t>((u.rxCount > 0 ? 0x01 : 0) | (u.thrFull ? 0 : 0x20) |
                                 (!u.thrFull && u.outCount == 0 ? 0x40 : 0));
    UartCache::FillPic(all, *p.pic);
    all.cachedBase = all.lineBase;
}

void UartCache::FillPic(Uarts& all, const Pic& pic) {
    Uarts::Cached& q = all.cached;
    const Uart& u = *all.lineUart;
    const uint8_t bit = static_cast<uint8_t>(1u << u.irq);
    q.riseTakes = q.edge && !(pic.imr & bit) && !(pic.isr & static_cast<uint8_t>(bit | (bit - 1)));
    q.picLow = PicState(pic) & ~q.edge;
    q.picHigh = q.picLow | q.edge;
}

// The 8259 was settled before the rise, so the new request is the one it may take: nothing of a
// higher priority is in service (riseTakes), and a higher request waiting has no handler. It is
// taken when its vector has a handler, as PicEvaluate would; the cache stays valid through it,
// its 8259 part filled again before the handler may run.
void UartCache::TakeRequest(Platform& p) {
    Uarts& all = C::All(p);
    Uart& u = *all.lineUart;
    const uint8_t vector = static_cast<uint8_t>(0x08 + u.irq);
    if (!p.interrupts.vectors[vector].handler) {
        C::Leave(p);
        PicEvaluate(p);
        return C::Fill(p);
    }
    Pic& pic = C::ThePic(p);
    const uint8_t bit = static_cast<uint8_t>(1u << u.irq);
    pic.irr = static_cast<uint8_t>(pic.irr & ~bit);
    pic.isr |= bit;
    pic.settledState = PicState(pic);
    FillPic(all, pic);
    RaiseInterrupt(p, vector);
}

uint8_t UartSentAndTaken(Platform& p, uint16_t base) {
    UartCache::TakeRequest(p);
    return UartRegisterRead(p, base, 5);
}

Uart* UartAt(Platform& p, uint16_t base, uint8_t irq) {
    C::Leave(p);
    Uart* free = nullptr;
    for (Uart& u : All(p).units) {
        if (u.present && u.base == base) {
            u.irq = irq & 7;
            if (u.drivenIrq != 0xFF && u.drivenIrq != u.irq) UpdateIrq(p, u);  // rewired
            return &u;
        }
        if (!u.present && !free) free = &u;
    }
    if (!free) return nullptr;
    *free = Uart{};
    free->present = true;
    free->base = base;
    free->irq = irq & 7;
    return free;
}

const Uart* UartForPort(const Platform& p, uint16_t port) {
    for (const Uart& u : p.uarts->units)
        if (u.present && port >= u.base && port - u.base < 8) return &u;
    return nullptr;
}

void AttachLineToUart(Platform& p, uint16_t base, uint8_t irq) {
    DetachLine(p);
    C::Leave(p);
    Uart* u = UartAt(p, base, irq);
    if (!u) return;
    u->lineAttached = true;
    All(p).lineUnit = static_cast<int>(u - All(p).units);
    All(p).lineUart = u;
    // A UART whose registers would wrap past FFFFh keeps to the slow path (UartRegisterRead
    // takes base + register as the port without wrapping).
    All(p).lineBase = u->base <= 0xFFF8 ? u->base : -16;
    C::MakePassDue(p);
    u->mcr |= 0x03;
    LineSetDtr(p, true);
    NoteModemStatus(p, *u);
    u->msrDeltas = 0;
    C::Fill(p);
}

void DetachLine(Platform& p) {
    C::Leave(p);
    for (Uart& u : All(p).units) {
        if (!u.lineAttached) continue;
        Flush(p, u);
        u.lineAttached = false;
        u.inPos = u.inLen = 0;
        NoteModemStatus(p, u);  // the modem lines drop with the line
        UpdateIrq(p, u);
    }
    All(p).lineUnit = -1;
    All(p).lineUart = nullptr;
    All(p).lineBase = -16;
    All(p).lineFd = -1;
    All(p).lineScripted = false;
    All(p).scriptNext = INT64_MAX;
    All(p).lineWaiting = true;
    C::MakePassDue(p);
    if (All(p).idleSlot >= 0) RemoveIdleSource(p, All(p).idleSlot);
    All(p).idleSlot = -1;
    All(p).idleFd = -1;
}

// Only the reads of RBR, IIR and MSR change what the UART's interrupt output shows; the others
// leave it as it is.
uint8_t UartRead(Platform& p, Uart& u, int offset) {
    C::Leave(p);
    uint8_t value = 0xFF;
    switch (offset & 7) {
        case 0:
            if (u.lcr & kDlab) return u.divisorLow;
            if (u.rxCount == 0) return 0;
            value = u.rx[u.rxHead];
            u.rxHead = (u.rxHead + 1) % 16;
            --u.rxCount;
            // Room in the FIFO: the next pass moves up what the line holds.
            if (u.lineAttached && p.uarts->lineWaiting) C::MakePassDue(p);
            break;
        case 1:
            return u.lcr & kDlab ? u.divisorHigh : u.ier;
        case 2:
            value = Identification(u);
            if ((value & 0x0F) == 0x02) u.threPending = false;
            break;
        case 3:
            return u.lcr;
        case 4:
            return u.mcr;
        case 5:
            value = 0;
            if (u.rxCount > 0) value |= 0x01;
            if (!u.thrFull) value |= 0x20;
            if (!u.thrFull && u.outCount == 0) value |= 0x40;
            return value;
        case 6:
            value = static_cast<uint8_t>(u.msrState | u.msrDeltas);
            u.msrDeltas = 0;
            break;
        default:
            return u.scratch;
    }
    UpdateIrq(p, u);
    return value;
}

void UartWrite(Platform& p, Uart& u, int offset, uint8_t value) {
    C::Leave(p);
    switch (offset & 7) {
        case 0:
            if (u.lcr & kDlab) {
                u.divisorLow = value;
                break;
            }
            u.threPending = false;
            if (!u.lineAttached) {
                u.threPending = true;  // nothing on the far side: the byte is gone at once
                break;
            }
            u.thr = value;
            u.thrFull = true;
            MoveHolding(p, u, true);
            break;
        case 1:
            if (u.lcr & kDlab) {
                u.divisorHigh = value;
                break;
            }
            if ((value & 0x02) && !(u.ier & 0x02) && !u.thrFull) u.threPending = true;
            u.ier = value & 0x0F;
            break;
        case 2:
            if (!u.fifoCapable) return;
            u.fifoEnabled = value & 0x01;
            u.triggerLevel = kTriggerLevels[value >> 6];
            if (value & 0x02) {
                u.rxCount = 0;
                u.rxHead = 0;
            }
            if (u.rxCount > Capacity(u)) u.rxCount = Capacity(u);
            if (u.lineAttached) C::MakePassDue(p);  // the FIFO's room has changed
            break;
        case 3:
            u.lcr = value;  // the divisor latch: nothing the interrupt output shows
            return;
        case 4: {
            // What was sent before the change reaches the line before it.
            Flush(p, u);
            bool dtrBefore = u.mcr & kDtr;
            u.mcr = value & 0x1F;
            bool dtr = u.mcr & kDtr;
            if (u.lineAttached && dtr != dtrBefore) LineSetDtr(p, dtr);
            NoteModemStatus(p, u);
            if (u.lineAttached) C::MakePassDue(p);
            break;
        }
        case 7:
            u.scratch = value;
            return;
        default:
            return;  // LSR and MSR writes are factory tests
    }
    UpdateIrq(p, u);
}

void UartInterruptPoint(Platform& p) {
    C::Leave(p);
    if (C::PassDue(p))
        Point(p, false);
    else if (!PicSettled(*p.pic))
        PicEvaluate(p);
    C::Fill(p);
}

// An idle step's pass differs from another only in handing a batch held to the line: a
// scripted line without one has nothing more for it than for any interrupt point.
void UartIdlePoint(Platform& p) {
    C::Leave(p);
    const Uarts& all = *p.uarts;
    if (all.lineScripted && all.lineUart->outCount == 0 && !C::PassDue(p)) {
        if (!PicSettled(*p.pic)) PicEvaluate(p);
    } else {
        Point(p, true);
    }
    C::Fill(p);
}

void UartClockMoved(Platform& p) {
    const int64_t next = p.uarts->scriptNext;
    if (next != INT64_MAX && ClockNowStamp(p) >= next) C::MakePassDue(p);
}

void UartSourcesPolled(Platform& p) {
    C::MakePassDue(p);
    C::Offer(p);
}

namespace {

// The UART whose registers include port: the line's own, looked at first, or any other.
Uart* UartOfPort(Platform& p, uint16_t port) {
    Uarts& all = All(p);
    if (all.lineUnit >= 0) {
        Uart& line = all.units[all.lineUnit];
        if (port >= line.base && port - line.base < 8) return &line;
    }
    for (Uart& u : all.units)
        if (u.present && port >= u.base && port - u.base < 8) return &u;
    return nullptr;
}

void PortPoint(Platform& p) {
    if (C::PassDue(p))
        UartInterruptPoint(p);
    else if (!PicSettled(*p.pic))
        PicEvaluate(p);
}

}  // namespace

// The slow path invalidates the register cache first and fills it again at the end.
uint8_t PortRead(Platform& p, uint16_t port) {
    C::Leave(p);
    PortPoint(p);
    uint8_t value = 0xFF;
    if (port == 0x20 || port == 0x21)
        value = PicRead(p, port);
    else if (Uart* u = UartOfPort(p, port))
        value = UartRead(p, *u, port - u->base);
    C::Fill(p);
    return value;
}

void PortWrite(Platform& p, uint16_t port, uint8_t value) {
    C::Leave(p);
    PortPoint(p);
    if (port == 0x20 || port == 0x21)
        PicWrite(p, port, value);
    else if (Uart* u = UartOfPort(p, port))
        UartWrite(p, *u, port - u->base, value);
    C::Fill(p);
}

}  // namespace kelbra
