// The emulated PC hardware under the serial driver: a UART's registers and FIFO, its interrupt output
// through the 8259's mask and end of interrupt, the host-side output batch, the modem lines, and
// the BIOS serial service over the same UART.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "harness/test_door.h"
#include "platform/bioscom.h"
#include "platform/ports.h"

namespace kelbra {

namespace {

struct Com1 : ::testing::Test {
    TestDoor t;
    Platform& p = t->platform;
    Com1() {
        BindScriptedLine(p);
        AttachLineToUart(p, 0x3F8, 4);
    }
    uint8_t In(int reg) { return inportb(p, static_cast<uint16_t>(0x3F8 + reg)); }
    void Out(int reg, uint8_t v) { outportb(p, static_cast<uint16_t>(0x3F8 + reg), v); }
};

struct Counter {
    Platform* p;
    int calls = 0;
    bool eoi = true;
    static void Handler(void* c) {
        Counter& k = *static_cast<Counter*>(c);
        ++k.calls;
        // Served as a driver would: the transmitter interrupt is read away.
        inportb(*k.p, 0x3FA);
        if (k.eoi) outportb(*k.p, 0x20, 0x20);
    }
};

TEST_F(Com1, RegistersAndDivisorLatch) {
    Out(3, 0x83);
    Out(0, 0x0C);
    Out(1, 0x00);
    EXPECT_EQ(In(0), 0x0C);
    Out(3, 0x03);
    Out(1, 0x05);
    EXPECT_EQ(In(1), 0x05) << "IER again once the latch is off";
    Out(7, 0x5A);
    EXPECT_EQ(In(7), 0x5A);
    EXPECT_EQ(In(2) & 0xC0, 0x00) << "no FIFO yet";
    Out(2, 0xC1);
    EXPECT_EQ(In(2) & 0xC0, 0xC0);
    EXPECT_EQ(In(5) & 0x61, 0x60) << "transmitter empty, nothing received";
    EXPECT_EQ(inportb(p, 0x1234), 0xFF) << "nothing answers there";
}

// Received bytes enter as there is room: one at a time without FIFO, sixteen with it, and the
// line keeps the rest, in order.
TEST_F(Com1, ReceiveFifoTakesWhatFits) {
    for (bool fifo : {false, true}) {
        SCOPED_TRACE(fifo);
        Out(2, fifo ? 0xC1 : 0x00);
        t.CallerTypes("abcdefghijklmnopqrst");
        In(5);
        EXPECT_EQ(p.uarts->units[0].rxCount, fifo ? 16 : 1);
        std::string got;
        while (In(5) & 0x01) got += static_cast<char>(In(0));
        EXPECT_EQ(got, "abcdefghijklmnopqrst");
        EXPECT_EQ(t.UnreadKeys(), 0u);
    }
}

TEST_F(Com1, InterruptsPassTheMaskAndWaitForTheEndOfInterrupt) {
    Counter k{&p};
    SetInterruptVector(p, 0x0C, InterruptVector{Counter::Handler, &k});
    k.eoi = false;
    Out(4, 0x0B);
    Out(1, 0x02);  // transmitter empty: pending at once
    EXPECT_EQ(k.calls, 0) << "masked";
    outportb(p, 0x21, static_cast<uint8_t>(inportb(p, 0x21) & ~0x10));
    EXPECT_EQ(k.calls, 1);
    Out(0, 'x');  // empties again at once: a new request, in service still
    EXPECT_EQ(k.calls, 1);
    outportb(p, 0x20, 0x20);
    EXPECT_EQ(k.calls, 2);
    EXPECT_EQ(t.Received(), "x");

    // Interrupts disabled: the request waits until they are enabled again.
    k.eoi = true;
    outportb(p, 0x20, 0x20);
    DisableInterrupts(p);
    Out(0, 'y');
    EXPECT_EQ(k.calls, 2);
    EnableInterrupts(p);
    EXPECT_EQ(k.calls, 3);

    // Without OUT2 the UART's output does not reach the 8259.
    Out(4, 0x03);
    Out(0, 'z');
    EXPECT_EQ(k.calls, 3);
}

TEST_F(Com1, ModemLines) {
    EXPECT_EQ(In(6) & 0xB0, 0xB0) << "DCD, DSR and CTS";
    LineSetClearToSend(p, false);
    EXPECT_EQ(In(6) & 0x11, 0x01) << "CTS low, and its change noted once";
    EXPECT_EQ(In(6) & 0x01, 0x00);
    Out(4, 0x02);  // DTR low
    EXPECT_FALSE(LineConnected(p));
    EXPECT_EQ(In(6) & 0x88, 0x08) << "carrier gone, its change noted";
    Out(4, 0x03);
    EXPECT_FALSE(LineConnected(p)) << "a caller who has hung up stays gone";
}

// On a line with a host descriptor output goes in batches: the idle step, a modem control
// change, or a full batch sends it, never each byte.
TEST_F(Com1, OutputCollectsInABatch) {
    UartsToChange(p).units[0].batchAlways = true;
    for (char c : std::string("hello")) Out(0, static_cast<uint8_t>(c));
    EXPECT_EQ(t.Received(), "");
    EXPECT_EQ(In(5) & 0x60, 0x20) << "holding register free, transmitter not empty";
    PlatformLook(p);
    EXPECT_EQ(t.Received(), "hello");
    EXPECT_EQ(In(5) & 0x60, 0x60);
    Out(0, '!');
    Out(4, 0x0B);
    EXPECT_EQ(t.Received(), "hello!") << "before the modem lines change";
    for (int i = 0; i < Uart::kBatch + 1; ++i) Out(0, '.');
    EXPECT_EQ(t.Received().size(), 6u + Uart::kBatch) << "a full batch goes at once";
}

TEST_F(Com1, AHungUpLineLosesWhatIsSent) {
    t.HangUpAfterReceived(2);
    for (char c : std::string("abcdef")) Out(0, static_cast<uint8_t>(c));
    EXPECT_EQ(t.Received(), "ab");
    EXPECT_EQ(In(5) & 0x60, 0x60) << "the transmitter does not back up";
}

TEST_F(Com1, BiosSerialService) {
    t.CallerTypes("k");
    BiosComResult status = BiosSerial(p, 3, 0, 0);
    EXPECT_EQ(status.ah & 0x21, 0x21);
    EXPECT_EQ(status.al & 0x80, 0x80);
    EXPECT_EQ(BiosSerial(p, 2, 0, 0).al, 'k');
    EXPECT_EQ(BiosSerial(p, 1, 'o', 0).ah & 0x80, 0);
    EXPECT_EQ(t.Received(), "o");

    // A receive with nothing coming, a send the modem holds back with CTS, a port the BIOS
    // does not know: time-outs, each within the BIOS's wait.
    struct Case {
        uint8_t function;
        uint16_t dx;
        bool ctsLow;
        int64_t most;
    } cases[] = {{2, 0, false, kBiosComTimeoutMs + 100},
                 {1, 0, true, kBiosComTimeoutMs + 100},
                 {1, 4, false, 0},
                 {3, 7, false, 0}};
    for (const Case& c : cases) {
        LineSetClearToSend(p, !c.ctsLow);
        int64_t start = PlatformMilliseconds(p);
        EXPECT_EQ(BiosSerial(p, c.function, 'x', c.dx).ah & 0x80, 0x80) << int(c.function);
        EXPECT_LE(PlatformMilliseconds(p) - start, c.most);
    }
    EXPECT_EQ(t.Received(), "o") << "a byte that timed out is not sent";
}

// A host line that has taken all it can keeps the transmitter busy. Once the caller reads
// again, the idle step wakes for it at once rather than at its next timed check, so output
// moves at the pace of a caller who reads steadily. Here the caller starts reading 0.3 s into
// a step that could sleep ten seconds.
TEST(UartOnAHostLine, TheIdleStepWakesWhenABackedUpLineCanTakeBytesAgain) {
    TestDoor t;
    Platform& p = t->platform;
    p.clock.simulated = false;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    BindHostLine(p, LineKind::Stream, sv[0], sv[0], true);
    AttachLineToUart(p, 0x3F8, 4);
    int sent = 0;
    while ((inportb(p, 0x3FD) & 0x20) && sent < (1 << 20)) {
        outportb(p, 0x3F8, 'x');
        ++sent;
    }
    ASSERT_EQ(inportb(p, 0x3FD) & 0x20, 0) << "the line took " << sent << " bytes and more";

    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(sv[0]);
        poll(nullptr, 0, 300);
        char buf[4096];
        while (read(sv[1], buf, sizeof buf) > 0) {
        }
        _exit(0);
    }
    close(sv[1]);
    auto start = std::chrono::steady_clock::now();
    PlatformIdle(p, 10'000);
    auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    EXPECT_LT(slept, 5000) << "the step slept on while the line could take bytes";
    DetachLine(p);
    ReleaseLine(p);
    waitpid(reader, nullptr, 0);
}

// A connected pair on loopback TCP: the door's end and the caller's.
bool TcpPair(int& door, int& caller) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = ok && connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    door = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    close(listener);
    return door >= 0;
}

// After the caller has gone, the door's waits (the carrier grace, the hang-up's pauses) are idle
// steps that sleep their whole time. A TCP peer that has closed, or only shut down its sending
// side, stays readable for ever without a hang-up: a step that watched it would return at once,
// every time, and the door would spin until it exits.
TEST(UartOnAHostLine, TheWaitsAfterTheCallerHasGoneSleep) {
    enum class Link { TcpClose, TcpHalfClose, SocketPairClose };
    for (Link link : {Link::TcpClose, Link::TcpHalfClose, Link::SocketPairClose}) {
        SCOPED_TRACE(static_cast<int>(link));
        TestDoor t;
        Platform& p = t->platform;
        p.clock.simulated = false;
        int door = -1;
        int caller = -1;
        if (link == Link::SocketPairClose) {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            door = sv[0];
            caller = sv[1];
        } else {
            ASSERT_TRUE(TcpPair(door, caller));
        }
        BindHostLine(p, LineKind::Stream, door, door, true);
        AttachLineToUart(p, 0x3F8, 4);
        if (link == Link::TcpHalfClose)
            shutdown(caller, SHUT_WR);
        else
            close(caller);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((inportb(p, 0x3FE) & 0x80) && std::chrono::steady_clock::now() < deadline)
            PlatformIdle(p, 100);
        ASSERT_EQ(inportb(p, 0x3FE) & 0x80, 0) << "the carrier is lost";

        constexpr int kSteps = 5;
        constexpr int kStepMs = 60;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kSteps; ++i) PlatformIdle(p, kStepMs);
        auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
        EXPECT_GE(slept, kSteps * kStepMs - 20) << "the steps returned without waiting";
        DetachLine(p);
        ReleaseLine(p);
        if (link == Link::TcpHalfClose) close(caller);
    }
}

// One run of generated port accesses against the UART of a host line (a socket pair whose far
// end the test plays) or a scripted caller's line (bytes typed at moments on the simulated clock,
// CTS changed, a hang-up scheduled), with a handler on its vector that serves it as a driver
// would, and everything the CPU could see written down: every value read, the 8259's registers
// and the caller's bytes. With `plain`, the line's UART gets a servicing pass at every interrupt
// point and its register cache is never used: the slow path the cache is held to.
std::string GeneratedAccesses(unsigned seed, bool plain, bool scripted = false) {
    TestDoor t;
    Platform& p = t->platform;
    UartsToChange(p).alwaysService = plain;
    int sv[2] = {-1, -1};
    if (scripted) {
        BindScriptedLine(p);
    } else {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return "no socket pair";
        BindHostLine(p, LineKind::Stream, sv[0], sv[0], true);
    }
    AttachLineToUart(p, 0x3F8, 4);
    std::string log;
    auto note = [&](uint8_t v) { log += static_cast<char>(v); };
    struct Served {
        Platform* p;
        std::string* log;
        // Bytes the handler may still send before the next operation: a line that takes each
        // byte at once (the scripted one) would have it send for ever, as a ring never would.
        int sends = 0;
        static void Handler(void* c) {
            Served& s = *static_cast<Served*>(c);
            // As the driver does: the base and the register apart.
            for (int n = 0; n < 4; ++n) {
                uint8_t iir = UartRegisterRead(*s.p, 0x3F8, 2);
                *s.log += static_cast<char>(iir);
                if (iir & 0x01) break;
                if ((iir & 0x06) == 0x04)
                    *s.log += static_cast<char>(UartRegisterRead(*s.p, 0x3F8, 0));
                if ((iir & 0x06) == 0x02 && (UartRegisterRead(*s.p, 0x3F8, 5) & 0x20) &&
                    s.sends > 0) {
                    --s.sends;
                    UartRegisterWrite(*s.p, 0x3F8, 0, 'h');
                }
                if ((iir & 0x06) == 0x00)
                    *s.log += static_cast<char>(UartRegisterRead(*s.p, 0x3F8, 6));
            }
            outportb(*s.p, 0x20, 0x20);
        }
    } served{&p, &log};
    SetInterruptVector(p, 0x0C, InterruptVector{Served::Handler, &served});
    outportb(p, 0x21, static_cast<uint8_t>(inportb(p, 0x21) & ~0x10));

    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    char buf[8192];
    for (int op = 0; op < 20000; ++op) {
        served.sends = scripted ? 3 : 1 << 30;
        int what = pick(100);
        if (what < 45) {
            outportb(p, 0x3F8, static_cast<uint8_t>('a' + pick(26)));
        } else if (what < 60) {
            note(inportb(p, static_cast<uint16_t>(0x3F8 + pick(8))));
        } else if (what < 70) {
            note(UartRegisterRead(p, 0x3F8, static_cast<unsigned>(pick(8))));
        } else if (what < 74) {
            constexpr uint8_t kIer[] = {0x00, 0x01, 0x02, 0x03, 0x0B};
            outportb(p, 0x3F9, kIer[pick(5)]);
        } else if (what < 77) {
            outportb(p, 0x3FC, pick(4) ? 0x0B : 0x03);  // OUT2 on or off; DTR stays up
        } else if (what < 79) {
            constexpr uint8_t kFcr[] = {0xC1, 0x41, 0x00, 0xC7};
            outportb(p, 0x3FA, kFcr[pick(4)]);
        } else if (what < 80) {
            outportb(p, 0x3FB, 0x83);
            note(inportb(p, 0x3F8));
            outportb(p, 0x3F8, 0x06);  // the divisor latch, not the transmitter
            outportb(p, 0x3FB, 0x03);
        } else if (what < 83) {
            outportb(p, 0x20, 0x20);
        } else if (what < 85) {
            outportb(p, 0x21, static_cast<uint8_t>(inportb(p, 0x21) ^ 0x10));
        } else if (what < 87) {
            if (InterruptsEnabled(p))
                DisableInterrupts(p);
            else
                EnableInterrupts(p);
        } else if (what < 89) {
            // The BIOS service's send, while the transmitter has room (it would wait otherwise).
            if (inportb(p, 0x3FD) & 0x20) {
                BiosComResult r = BiosSerial(p, 1, static_cast<uint8_t>('A' + pick(26)), 0);
                note(r.ah);
                note(r.al);
            }
        } else if (what < 90) {
            // COM3 shares IRQ 4: while its output is up, COM1's edge does not move the input.
            outportb(p, 0x3E9, 0x02);
            outportb(p, 0x3EC, pick(4) ? 0x00 : 0x08);
            note(inportb(p, 0x3ED));
        } else if (what < 91) {
            std::string typed(static_cast<std::size_t>(1 + pick(40)),
                              static_cast<char>('A' + pick(26)));
            if (scripted)
                LineType(p, ClockStamp(ClockNow(p)) + 5 * pick(4), typed);
            else if (write(sv[1], typed.data(), typed.size()) < 0)
                return "the caller could not type";
        } else if (scripted && what < 93) {
            LineSetClearToSend(p, pick(3) != 0);
        } else if (scripted && what < 95) {
            // The clock moves on to bytes typed for later.
            PlatformIdle(p, 0);
        } else if (what < 95) {
            // The caller reads what has come; the door's idle step then sees the room.
            ssize_t n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) log.append(buf, static_cast<std::size_t>(n));
            PlatformLook(p);
        } else {
            PlatformLook(p);
        }
        if (scripted && op == 15000)
            LineHangUpAfterRead(p, static_cast<int64_t>(p.line->typedRead) + 1 + pick(20));
        const Pic& pic = *p.pic;
        for (uint8_t v : {pic.imr, pic.irr, pic.isr, pic.lines}) note(v);
        note(InterruptsEnabled(p) ? 1 : 0);
        if (scripted) note(static_cast<uint8_t>(p.line->received.size()));
    }
    DetachLine(p);
    if (scripted) return log + p.line->received;
    ReleaseLine(p);
    for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
        log.append(buf, static_cast<std::size_t>(n));
    close(sv[1]);
    return log;
}

// Generated runs with the register cache against the same runs on the slow path alone.
void ExpectQuickAsPlain(bool scripted) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::string quick = GeneratedAccesses(seed, false, scripted);
        std::string plain = GeneratedAccesses(seed, true, scripted);
        ASSERT_GT(plain.size(), 20000u * 5);
        std::size_t at = 0;
        while (at < quick.size() && at < plain.size() && quick[at] == plain[at]) ++at;
        EXPECT_EQ(at, plain.size()) << "first difference at " << at << " of " << plain.size();
        EXPECT_EQ(quick.size(), plain.size());
    }
}

// The register cache's answers to the driver's accesses, and the interrupt points that skip a
// UART with nothing new, give the CPU exactly what the slow path with a pass at every point does.
TEST(UartOnAHostLine, QuickAccessesSeeWhatWholePassesSee) {
    ExpectQuickAsPlain(false);
}

// The same for a scripted caller, whose line changes only through its functions and as the
// simulated clock reaches its typed bytes' moments.
TEST(UartOnAScriptedLine, QuickAccessesSeeWhatWholePassesSee) {
    ExpectQuickAsPlain(true);
}

}  // namespace

}  // namespace kelbra
