// The serial operations with and without a caller line bound, and what the door does with a
// remote caller through them: keys that arrive late, a caller who hangs up while the door waits
// or while it sends, and the keyboard time-out.
#include <gtest/gtest.h>

#include <string>

#include "door/lines.h"
#include "harness/screen.h"
#include "harness/test_door.h"

namespace kelbra {

namespace {

TEST(SerialWithoutALine, EveryOperationKeepsTheNoPortForm) {
    TestDoor t;
    Door& d = *t;
    d.session.localConnection = false;
    EXPECT_FALSE(SerialByteReady(d));
    EXPECT_EQ(SerialReadByte(d), CarrierLostCode);
    EXPECT_TRUE(CarrierPresent(d));
    SetPauseChar(d, 0xFF);
    SerialSendText(d, "abc");
    EXPECT_EQ(d.serial.pauseChar, 0x13);
    HangUp(d);
    LowerDtr(d);
    EXPECT_TRUE(CarrierPresent(d));
}

// The serial side sees what a modem gives: the pause character, Ctrl-K, 227 and 255 pass both
// ways as they are to a reader (a Ctrl-K that comes while output runs stops it,
// Driver.BiosCtrlKStopsOutput).
TEST(SerialOnALine, BytesPassUntranslated) {
    TestDoor t;
    Door& d = *t;
    t.ConnectCaller();
    const std::string bytes = "a\x13\x0b\xe3\xff\r\n";
    t.CallerTypes(bytes);
    std::string read;
    while (SerialByteReady(d)) read += static_cast<char>(SerialReadByte(d));
    EXPECT_EQ(read, bytes);
    SetPauseChar(d, 0xFF);
    SerialSendText(d, bytes);
    EXPECT_EQ(t.Received(), bytes);
    EXPECT_EQ(d.serial.pauseChar, 0x13);
}

// A byte the port took in before the hang-up is still read; nothing typed after it arrives.
TEST(SerialOnALine, HangingUpDropsTheCarrier) {
    for (void (*drop)(SerialLink) : {HangUp, LowerDtr}) {
        TestDoor t;
        Door& d = *t;
        t.ConnectCaller();
        t.CallerTypes("k");
        EXPECT_TRUE(CarrierPresent(d));
        drop(d);
        t.CallerTypes("x");
        EXPECT_FALSE(CarrierPresent(d));
        EXPECT_TRUE(SerialByteReady(d));
        EXPECT_EQ(SerialReadByte(d), 'k');
        EXPECT_FALSE(SerialByteReady(d));
        EXPECT_EQ(SerialReadByte(d), CarrierLostCode);
        SerialSendText(d, "lost");
        EXPECT_EQ(t.Received(), "");
        EXPECT_EQ(t.UnreadKeys(), 1u);
    }
}

TEST(SerialOnALine, ReadingWaitsForTheNextByteOnTheClock) {
    TestDoor t;
    Door& d = *t;
    t.ConnectCaller();
    t.CallerTypesAfter(3, "k");
    int32_t start = SecondsSinceMidnight(d);
    EXPECT_EQ(SerialReadByte(d), 'k');
    EXPECT_EQ(SecondsSinceMidnight(d) - start, 3);
}

// A remote caller ready for keys: the local console and conversation at their defaults, an hour
// left, the caller on a scripted line.
struct RemoteCaller : ::testing::Test {
    TestDoor t;
    Door& d = *t;
    RemoteCaller() {
        SetSimulatedTime(d.platform, DateTime{1991, 4, 1, 10, 0, 0, 0});
        ReadyForKeys(d);
        t.ConnectCaller();
    }
};

TEST_F(RemoteCaller, AKeyTypedLaterEndsTheWaitAndCountsAsTheCallers) {
    t.CallerTypesAfter(42, "k");
    int32_t start = SecondsSinceMidnight(d);
    EXPECT_EQ(GetKey(d), 'k');
    EXPECT_EQ(SecondsSinceMidnight(d) - start, 42);
    EXPECT_TRUE(d.input.keyFromCaller);
}

TEST_F(RemoteCaller, ACallerWhoHangsUpWhileTheDoorWaitsEndsTheSession) {
    // The second key comes a second later: the port takes in what has arrived at once, so keys
    // typed together would all be in before the first one is echoed.
    t.CallerTypes("a");
    t.CallerTypesAfter(1, "b\r");
    t.HangUpAfterRead(2);
    Text255 line;
    GetLine(d, line, 10);
    EXPECT_EQ(line.View(), "\xE3");
    EXPECT_TRUE(d.session.forcedExit);
    EXPECT_EQ(t.UnreadKeys(), 1u) << "the Enter after the hang-up never arrived";
    EXPECT_EQ(t.Received(), "a") << "the echo of the second key came after the hang-up";
}

TEST_F(RemoteCaller, ACallerWhoHangsUpDuringOutputIsNoticedAtTheNextLineEnd) {
    t.HangUpAfterReceived(5);
    DisplayPlain(d, "first line");
    EXPECT_FALSE(d.session.forcedExit) << "output itself goes on";
    NewLine(d);
    EXPECT_TRUE(d.session.forcedExit);
    EXPECT_EQ(t.Received(), "first");
    EXPECT_NE(ScreenText(d).find("first line"), std::string::npos) << "the sysop still sees it";
}

// The port in BIOS mode, a display of many short lines, non-stop: the caller's Ctrl-K stops it
// at the next line end, and the caller sees where.
TEST_F(RemoteCaller, CtrlKStopsADisplayOfShortLines) {
    std::string file;
    for (int i = 0; i < 500; ++i) file += "a short line of the display\r\n";
    t.WriteFile("SHORT", file);
    d.session.lineCounter = lines::kNonStop;
    t.CallerTypes("\x0b");
    DisplayFile(d, "SHORT");
    EXPECT_LT(t.Received().size(), 200u) << "the display ran on after the Ctrl-K";
    EXPECT_NE(t.Received().find("a short line of the display"), std::string::npos);
    EXPECT_NE(t.Received().find("^K"), std::string::npos) << t.Received();
}

TEST_F(RemoteCaller, TheKeyboardTimeOutReachesTheCaller) {
    d.board.keyboardTimeout = 1;
    int32_t start = SecondsSinceMidnight(d);
    EXPECT_EQ(GetKey(d), CarrierLostCode);
    EXPECT_EQ(SecondsSinceMidnight(d) - start, 60);
    EXPECT_TRUE(d.session.forcedExit);
    EXPECT_NE(t.Received().find("Keyboard Time Expired!"), std::string::npos) << t.Received();
    EXPECT_NE(t.Received().find('\x07'), std::string::npos) << "the warning bells";
}

// A storm of the caller's Ctrl-K in BIOS mode, where every piece of output takes one more byte
// from the line: each "^K" shown may take further aborts, and they are shown by it, never by a
// "^K" inside it, so the output stays one "^K" line between pieces however long the storm.
TEST(SerialOnALine, ACtrlKStormIsShownWithoutNesting) {
    TestDoor t;
    Door& d = *t;
    t.ConnectCaller();
    t.CallerTypes(std::string(40, '\x0b'));
    d.session.lineCounter = 5;
    for (int i = 0; i < 20; ++i) SendText(d, "x");
    std::string got = t.Received();
    EXPECT_EQ(got.find("^K^K"), std::string::npos) << got;
    EXPECT_EQ(got.find("\r\n\r\n"), std::string::npos) << got;
    std::size_t shown = 0;
    for (std::size_t at = got.find("^K\r\n"); at != std::string::npos;
         at = got.find("^K\r\n", at + 1))
        ++shown;
    EXPECT_GT(shown, 0u);
    EXPECT_EQ(got.size(), 20 + shown * 4) << got;
    EXPECT_TRUE(OutputInterrupted(d.session.lineCounter));
}

}  // namespace

}  // namespace kelbra
