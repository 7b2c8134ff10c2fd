// The emulated PC at the edges of its buffers: the UART's FIFO at each trigger level, and the
// keyboard buffer when it is full.
#include <gtest/gtest.h>

#include <string>

#include "harness/test_door.h"
#include "platform/ports.h"

namespace kelbra {

namespace {

// With received-data interrupts on, IIR reports received data (4) once the FIFO holds as many
// bytes as its trigger level, and the character time-out (C) while it holds fewer: the driver
// reads both the same way, but a UART that waits for the level would leave a lone byte unread.
TEST(UartFifo, ReceivedDataFromTheTriggerLevelAndATimeOutBelowIt) {
    struct Case {
        uint8_t fcr;
        int level;
    } cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const Case& c : cases) {
        for (int typed : {c.level - 1, c.level}) {
            if (typed == 0) continue;
            SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << typed << " typed");
            TestDoor t;
            Platform& p = t->platform;
            BindScriptedLine(p);
            AttachLineToUart(p, 0x3F8, 4);
            outportb(p, 0x3FA, c.fcr);
            outportb(p, 0x3F9, 0x01);
            t.CallerTypes(std::string(static_cast<std::size_t>(typed), 'r'));
            ASSERT_EQ(inportb(p, 0x3FD) & 0x01, 0x01);
            EXPECT_EQ(inportb(p, 0x3FA) & 0x0F, typed < c.level ? 0x0C : 0x04);
        }
    }
}

// A full keyboard buffer drops the next key and keeps the ones it holds, in order.
TEST(KeyboardBuffer, AFullBufferDropsTheNextKey) {
    TestDoor t;
    Platform& p = t->platform;
    std::string pushed;
    for (int i = 0; i <= Keyboard::kQueueSize; ++i) {
        const auto key = static_cast<uint8_t>('a' + i % 26);
        KeyboardPush(p, key);
        pushed += static_cast<char>(key);
    }
    std::string read;
    while (p.keyboard.count > 0) read += static_cast<char>(KeyboardRead(p));
    EXPECT_EQ(read, pushed.substr(0, Keyboard::kQueueSize));
}

}  // namespace

}  // namespace kelbra
