// The caller's bytes on a host line wait in the kernel while the UART cannot take them: RTS held
// low, or a full FIFO with bytes read earlier still waiting for it. A waiting door is then not
// woken by the input it cannot take.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "harness/test_door.h"
#include "platform/ports.h"

namespace kelbra {

namespace {

constexpr uint16_t kRbr = 0x3F8;
constexpr uint16_t kFcr = 0x3FA;
constexpr uint16_t kMcr = 0x3FC;
constexpr uint16_t kLsr = 0x3FD;

// A socket pair as the caller's stream line on COM1, on the wall clock.
struct HostCom1 : ::testing::Test {
    TestDoor t;
    Platform& p = t->platform;
    int caller = -1;
    HostCom1() {
        p.clock.simulated = false;
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        BindHostLine(p, LineKind::Stream, sv[0], sv[0], true);
        AttachLineToUart(p, 0x3F8, 4);
        caller = sv[1];
    }
    ~HostCom1() override {
        DetachLine(p);
        ReleaseLine(p);
        if (caller >= 0) close(caller);
    }
    void Types(const std::string& bytes) {
        ASSERT_EQ(send(caller, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // What the UART gives the reader until it has nothing more after an idle look.
    std::string ReadAll() {
        std::string got;
        for (;;) {
            PlatformLook(p);
            if (!(inportb(p, kLsr) & 0x01)) return got;
            while (inportb(p, kLsr) & 0x01) got += static_cast<char>(inportb(p, kRbr));
        }
    }
    int64_t IdleMilliseconds(int32_t cap) {
        auto start = std::chrono::steady_clock::now();
        PlatformIdle(p, cap);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }
};

std::string Numbered(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('!' + i % 90);
    return s;
}

// The FIFO is full and bytes read before wait for it: the input still in the socket is no reason
// to wake, so an idle step sleeps its whole time (one that woke at once on it, over and over,
// spun a door waiting for room to send).
TEST_F(HostCom1, AFullFifoLeavesTheIdleStepAsleep) {
    ASSERT_GE(caller, 0);
    Types(Numbered(1000));
    PlatformLook(p);
    ASSERT_TRUE(inportb(p, kLsr) & 0x01) << "the first byte is in the FIFO";
    EXPECT_GE(IdleMilliseconds(200), 150) << "the step woke on input the UART cannot take";
    EXPECT_EQ(ReadAll(), Numbered(1000)) << "every byte, in order";
}

// RTS low: the caller's bytes stay in the socket; RTS up again: they come, in order.
TEST_F(HostCom1, RtsLowHoldsTheCallersBytesInTheLine) {
    ASSERT_GE(caller, 0);
    outportb(p, kFcr, 0xC1);
    outportb(p, kMcr, 0x09);  // DTR and OUT2, RTS low
    Types(Numbered(600));
    EXPECT_EQ(ReadAll(), "") << "bytes taken while RTS was low";
    EXPECT_GE(IdleMilliseconds(200), 150) << "the step woke on input held by RTS";
    outportb(p, kMcr, 0x0B);
    EXPECT_EQ(ReadAll(), Numbered(600));
}

}  // namespace

}  // namespace kelbra
