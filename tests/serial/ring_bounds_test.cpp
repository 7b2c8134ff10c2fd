// The transmit ring at its end: the ring is a plain array inside the driver's record, so a byte
// stored one place past it lands in the record's next field, where no sanitizer sees it. What
// shows such a fault is what the caller receives. Each case leaves the ring's next place at a
// chosen point, holds the output with the caller's Ctrl-S, queues its texts, then lets the output
// go and compares.
//
// A text is queued with two block copies, or a byte at a time when an interrupt is already
// pending as it starts (the handler could then run between two bytes). Nothing the door does
// leaves one pending with interrupts enabled, so a case that wants the byte-at-a-time store
// leaves one pending itself, on a vector of its own whose handler counts its runs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness/serial_rig.h"
#include "platform/line.h"

namespace kelbra {

namespace {

constexpr uint8_t kSpareVector = 0x60;

struct Text {
    int bytes;
    bool oneAtATime;  // queued while an interrupt is pending
};

struct RingCase {
    const char* name;
    int sentBefore;  // sent and gone first: where the ring's next byte goes
    std::vector<Text> texts;
    int kept;  // of all the texts' bytes, in order
};

// ctest shows a parameter as gtest prints it: the case's name, not its bytes.
void PrintTo(const RingCase& c, std::ostream* os) {
    *os << c.name;
}

std::string RingCaseName(const ::testing::TestParamInfo<RingCase>& info) {
    return info.param.name;
}

void CountRun(void* context) {
    ++*static_cast<int*>(context);
}

struct TransmitRingEnd : ::testing::TestWithParam<RingCase> {};

TEST_P(TransmitRingEnd, EveryByteLeavesInOrder) {
    const RingCase& c = GetParam();
    SerialRig rig;
    rig.serial.biosMode = false;
    rig.Connect();
    Platform& p = *rig.platform;
    int runs = 0;
    SetInterruptVector(p, kSpareVector, InterruptVector{CountRun, &runs});

    SerialSendText(rig, std::string(static_cast<std::size_t>(c.sentBefore), '-'));
    SerialDrain(rig);
    ASSERT_EQ(rig.serial.tx.count, 0);
    rig.Type(ClockNowStamp(p), "\x13");
    PlatformLook(p);
    ASSERT_TRUE(rig.serial.outputPaused);

    std::string all;
    int pendingTexts = 0;
    for (const Text& text : c.texts) {
        std::string s;
        for (int i = 0; i < text.bytes; ++i)
            s += static_cast<char>('a' + (all.size() + static_cast<std::size_t>(i)) % 26);
        if (text.oneAtATime) {
            DisableInterrupts(p);
            RaiseInterrupt(p, kSpareVector);
            p.interrupts.enabled = true;  // enabled again, the pending vector not yet taken
            ++pendingTexts;
        }
        SerialSendText(rig, s);
        all += s;
    }
    ASSERT_EQ(runs, pendingTexts) << "each pending vector runs after the text's first byte";
    EXPECT_EQ(rig.serial.tx.count, c.kept);

    rig.Type(ClockNowStamp(p), "x");
    SerialDrain(rig);
    EXPECT_EQ(p.line->received, std::string(static_cast<std::size_t>(c.sentBefore), '-') +
                                    all.substr(0, static_cast<std::size_t>(c.kept)));
}

// 2745 + 255 ends a text exactly at the ring's end (3000).
INSTANTIATE_TEST_SUITE_P(
    Serial, TransmitRingEnd,
    ::testing::Values(
        RingCase{"BlockToTheEndThenOneByteOnItsOwn", 2745, {{255, false}, {1, true}}, 256},
        RingCase{"BlockToTheEndThenAnotherBlock", 2745, {{255, false}, {1, false}}, 256},
        RingCase{"BytesToTheEndThenOneMore", 2745, {{255, true}, {1, true}}, 256},
        RingCase{"BytesToTheEndThenABlock", 2745, {{255, true}, {1, false}}, 256},
        RingCase{"BytesAcrossTheEnd", 2900, {{200, true}}, 200},
        RingCase{"BytesFillTheRingAndTheRestIsDropped", 100, {{2700, false}, {400, true}}, 3000},
        RingCase{"BytesFillTheRingAcrossItsEnd", 1500, {{2700, false}, {400, true}}, 3000}),
    RingCaseName);

}  // namespace

}  // namespace kelbra
