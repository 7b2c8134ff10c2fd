// The serial driver against the virtual UART on COM1, with a scripted caller or modem at the far
// end and everything timed on the simulated clock: the set-up step's port table and variables,
// open and close, what the receive step does with the caller's bytes, the rings' limits, the
// bounded waits for output, and the hang-up and modem dialogues at exit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door/lines.h"
#include "harness/game_fixture.h"
#include "harness/screen.h"
#include "harness/test_door.h"
#include "platform/bioscom.h"
#include "platform/ports.h"
#include "support/ends.h"

namespace kelbra {

namespace {

struct Driver : ::testing::Test {
    TestDoor t;
    Door& d = *t;
    Driver() { SetSimulatedTime(d.platform, DateTime{1991, 4, 1, 10, 0, 0, 0}); }
    // The caller on COM1, the driver in UART mode unless asked for the BIOS.
    void Connect(bool uart = true) {
        d.serial.biosMode = !uart;
        t.ConnectCaller();
    }
    const Uart& Com1() { return *UartForPort(d.platform, 0x3F8); }
    int64_t Now() { return PlatformMilliseconds(d.platform); }
    // What the caller typed arrives at the next interrupt point; a look by the idle step is one.
    std::string ReadAll() {
        PlatformLook(d.platform);
        std::string s;
        while (SerialByteReady(d)) s += static_cast<char>(SerialReadByte(d));
        return s;
    }
    void Queue(int bytes) {
        while (bytes > 0) {
            int n = bytes > 255 ? 255 : bytes;
            SerialSendText(d, std::string(static_cast<std::size_t>(n), 'q'));
            bytes -= n;
        }
    }
};

TEST(ComPortLine, FourthCharacterNamesThePort) {
    struct Case {
        const char* line;
        int port;
    } cases[] = {{"COM1", 1}, {"  COM2 ", 2}, {"COM8", 8}, {"NONE", 0}, {"COM", 0},
                 {"COM0", 0}, {"COM9", 0},    {"COMA", 0}, {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(ComPortNumber(c.line), c.port) << c.line;
}

TEST(SerialSetUp, PortTableAndVariables) {
    struct Case {
        int port;
        std::optional<std::string> combase, comirq;
        int portAfter;
        uint16_t base;
        uint8_t vector, mask;
    } cases[] = {
        {1, {}, {}, 1, 0x3F8, 0x0C, 0x10},
        {2, {}, {}, 2, 0x2F8, 0x0B, 0x08},
        {7, {}, {}, 7, 0x2E8, 0x0D, 0x20},
        {8, {}, {}, 8, 0x3E8, 0x0D, 0x20},
        {1, "3F8", {}, 1, 38, 0x0C, 0x10},  // digits only
        {1, "1016", "5", 1, 0x3F8, 0x0D, 0x20},
        {1, "0", "0", 1, 0x3F8, 0x0C, 0x10},
        {5, {}, {}, 0, 0xFFFF, 0, 0},  // COM5 has no standard place
        {5, "1016", {}, 0, 0, 0, 0},
        {6, "760", "3", 6, 0x2F8, 0x0B, 0x08},
        {1, {}, "7", 1, 0x3F8, 0x0F, 0x80},  // the first 8259's last input
        {1, {}, "9", 0, 0, 0, 0},            // only the first 8259
    };
    for (const Case& c : cases) {
        TestDoor t;
        Door& d = *t;
        if (c.combase) SetEnv(d.platform, "COMBASE", *c.combase);
        if (c.comirq) SetEnv(d.platform, "COMIRQ", *c.comirq);
        SerialLineSettings line;
        line.portNumber = static_cast<uint8_t>(c.port);
        OpenSerialPort(d, line);
        SCOPED_TRACE(c.port);
        EXPECT_EQ(d.serial.portNumber, c.portAfter);
        if (c.portAfter == 0) continue;
        EXPECT_EQ(d.serial.basePort, c.base);
        EXPECT_EQ(d.serial.vector, c.vector);
        EXPECT_EQ(d.serial.irqMask, c.mask);
    }
}

TEST_F(Driver, OpenSetsTheUartUpAndCloseRestoresIt) {
    const Uart& u = Com1();
    outportb(d.platform, 0x3FB, 0x1B);  // 8 bits, even parity: the driver keeps what the BBS set
    outportb(d.platform, 0x21, 0xFF);
    Connect();
    EXPECT_EQ(GetInterruptVector(d.platform, 0x0C).handler != nullptr, true);
    EXPECT_EQ(u.lcr, 0x1B);
    EXPECT_EQ(u.ier, 0x03);
    EXPECT_EQ(u.mcr & 0x0B, 0x0B) << "DTR, RTS and OUT2";
    EXPECT_TRUE(u.fifoEnabled);
    EXPECT_EQ(u.triggerLevel, 14);
    EXPECT_EQ(d.platform.pic->imr, 0xEF);
    outportb(d.platform, 0x21, 0x00);  // someone else changed the other lines meanwhile
    CloseSerialPort(d);
    EXPECT_TRUE(d.serial.biosMode);
    EXPECT_EQ(GetInterruptVector(d.platform, 0x0C).handler, nullptr);
    EXPECT_EQ(u.lcr, 0x1B);
    EXPECT_EQ(u.ier, 0x00);
    EXPECT_FALSE(u.fifoEnabled);
    EXPECT_EQ(d.platform.pic->imr, 0x10) << "only this line's bit goes back";
    SerialSendText(d, "after");
    EXPECT_EQ(t.Received(), "after") << "through the BIOS to the same port";
}

TEST_F(Driver, OpenTurnsTheDivisorLatchOff) {
    outportb(d.platform, 0x3FB, 0x83);
    Connect();
    EXPECT_EQ(Com1().lcr, 0x03);
}

TEST_F(Driver, CloseWithoutOpenOnlySwitchesToTheBios) {
    for (bool setUp : {false, true}) {
        TestDoor t;
        Door& d = *t;
        if (setUp) t.ConnectCaller();  // BIOS mode: set up, nothing installed
        d.serial.biosMode = false;
        Uart before = *UartForPort(d.platform, 0x3F8);
        uint8_t imr = d.platform.pic->imr;
        CloseSerialPort(d);
        EXPECT_TRUE(d.serial.biosMode);
        const Uart& after = *UartForPort(d.platform, 0x3F8);
        EXPECT_EQ(after.lcr, before.lcr);
        EXPECT_EQ(after.mcr, before.mcr);
        EXPECT_EQ(after.ier, before.ier);
        EXPECT_EQ(after.fifoEnabled, before.fifoEnabled);
        EXPECT_EQ(d.platform.pic->imr, imr);
    }
}

TEST(SerialFifo, No16550LeavesTheFifoAlone) {
    struct Case {
        std::optional<std::string> value;
        bool fifo;
    } cases[] = {{{}, true}, {"ON", false}, {"on", false}, {"off", true}, {"1", true}};
    for (const Case& c : cases) {
        TestDoor t;
        Door& d = *t;
        if (c.value) SetEnv(d.platform, "NO16550", *c.value);
        d.serial.biosMode = false;
        t.ConnectCaller();
        EXPECT_EQ(UartForPort(d.platform, 0x3F8)->fifoEnabled, c.fifo) << c.value.value_or("-");
    }
}

// What the receive step makes of the caller's bytes in UART mode; the BIOS mode examines only
// Ctrl-K (BiosCtrlKStopsOutput).
TEST_F(Driver, ReceivedBytesInUartMode) {
    Connect();
    t.CallerTypes(
        "a\xE3"
        "b");
    EXPECT_EQ(ReadAll(), "ab") << "227 never reaches the reader";
    EXPECT_FALSE(SerialTakeAbort(d));

    LineSetClearToSend(d.platform, false);  // hold output in the ring
    SerialSendText(d, "queued");
    EXPECT_EQ(d.serial.tx.count, 6);
    t.CallerTypes(
        "xy\x0b"
        "c");
    EXPECT_EQ(ReadAll(), "c") << "Ctrl-K empties the receive ring and is not delivered";
    EXPECT_EQ(d.serial.tx.count, 0) << "and the transmit ring";
    EXPECT_TRUE(SerialTakeAbort(d));
    EXPECT_FALSE(SerialTakeAbort(d));
    LineSetClearToSend(d.platform, true);

    // The channel takes the abort up at its next output, which shows it.
    t.CallerTypes("\x0b");
    ReadAll();
    d.session.lineCounter = 5;
    t.ReceivedSinceLast();
    SendText(d, "");
    EXPECT_TRUE(OutputInterrupted(d.session.lineCounter));
    EXPECT_EQ(t.ReceivedSinceLast(), "^K\r\n");
}

// In BIOS mode nothing reads the port while output runs, so sending looks at it once per text:
// the caller's Ctrl-K is seen behind the bytes typed before it, empties the receive ring and
// marks the abort. The bytes after it stay.
TEST_F(Driver, BiosCtrlKStopsOutput) {
    Connect(false);
    t.CallerTypes(
        "xy\x0b"
        "c");
    for (int i = 0; i < 3 && !d.serial.abortRequested; ++i) SerialSendText(d, "line");
    EXPECT_TRUE(SerialTakeAbort(d)) << "the Ctrl-K was seen while sending";
    EXPECT_EQ(ReadAll(), "c") << "the bytes before it are dropped, not delivered";
}

TEST_F(Driver, PauseCharacterAndResume) {
    Connect();
    t.CallerTypes("\x13");
    ReadAll();
    SerialSendText(d, "hello");
    EXPECT_EQ(t.Received(), "") << "paused";
    t.CallerTypes("x");
    EXPECT_EQ(ReadAll(), "") << "the byte that resumes is lost";
    EXPECT_EQ(t.Received(), "hello");

    // While a key is awaited the pause character is FFh: Ctrl-S is a key, FFh pauses.
    SetPauseChar(d, 0xFF);
    t.CallerTypes("\x13\xFF");
    EXPECT_EQ(ReadAll(), "\x13");
    EXPECT_TRUE(d.serial.outputPaused);
    SerialSendText(d, "x");
    EXPECT_EQ(d.serial.pauseChar, 0x13) << "sending sets it back";
}

TEST_F(Driver, TheReceiveRingKeeps3000Bytes) {
    Connect();
    std::string typed;
    for (int i = 0; i < 3000; ++i) typed += static_cast<char>('A' + i % 26);
    t.CallerTypes(typed + "#");
    EXPECT_EQ(ReadAll(), typed) << "the 3001st byte is dropped";
}

// A paste far longer than the receive ring, typed at once by a caller whose modem follows RTS:
// every byte reaches the reader, in order, though the reader looks at the port more often than
// it reads (as the line editor does, echoing each key). UART mode holds RTS low while the ring is
// nearly full and raises it again as it drains; BIOS mode leaves the next byte in the UART while
// the ring is full. A caller who ignores RTS still loses what the ring has no room for
// (TheReceiveRingKeeps3000Bytes).
TEST(SerialReceive, APasteLongerThanTheRingLosesNoByte) {
    for (bool uart : {true, false}) {
        SCOPED_TRACE(uart ? "UART mode" : "BIOS mode");
        TestDoor t;
        Door& d = *t;
        d.serial.biosMode = !uart;
        t.ConnectCaller();
        LineToChange(d.platform).followsRts = true;
        std::string typed;
        for (int i = 0; i < 10'000; ++i) typed += static_cast<char>('A' + i % 26);
        t.CallerTypes(typed);
        PlatformLook(d.platform);
        std::string read;
        bool held = false;
        while (read.size() < typed.size()) {
            SerialByteReady(d);
            CarrierPresent(d);
            held = held || !(UartForPort(d.platform, 0x3F8)->mcr & 0x02);
            if (!SerialByteReady(d)) {
                PlatformLook(d.platform);
                if (!SerialByteReady(d)) break;
            }
            read += static_cast<char>(SerialReadByte(d));
        }
        EXPECT_EQ(read.size(), typed.size());
        EXPECT_EQ(read, typed);
        EXPECT_EQ(held, uart) << "RTS was held low while the ring was nearly full";
        EXPECT_TRUE(UartForPort(d.platform, 0x3F8)->mcr & 0x02) << "and is up once it drained";
    }
}

// BIOS mode: each byte sent to a line that takes none waits a second in the BIOS and is lost.
// Once no byte has left for a minute, output is dropped while the line has no room, instead of
// costing a second a byte (a screen would take an hour); a byte that leaves ends the stall.
TEST_F(Driver, BiosOutputToAStalledLineIsDroppedAfterAMinute) {
    Connect(false);
    LineSetClearToSend(d.platform, false);
    int64_t start = Now();
    for (int i = 0; i < 100; ++i) SerialSendText(d, "twenty bytes of text");
    int64_t waited = Now() - start;
    EXPECT_GE(waited, kSerialStallMs);
    EXPECT_LE(waited, kSerialStallMs + 2 * kBiosComTimeoutMs);
    EXPECT_EQ(t.Received(), "");
    LineSetClearToSend(d.platform, true);
    SerialSendText(d, "back");
    SerialSendText(d, " again");
    EXPECT_EQ(t.Received(), "back again");
    EXPECT_FALSE(d.serial.biosStalled);
}

// The transmit ring gives its bytes back in the order they were queued, across its end, and a
// text that finds it full loses only what does not fit. The output is held by the caller's Ctrl-S
// while it fills.
TEST_F(Driver, TheTransmitRingKeepsOrderAcrossItsEndAndDropsWhatDoesNotFit) {
    auto text = [](std::size_t n, int seed) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + seed) % 26);
        return s;
    };
    struct Case {
        const char* what;
        int sentBefore;  // sent and gone first: where the ring's next byte goes
        std::vector<std::size_t> texts;
        std::size_t kept;  // of all the texts' bytes, in order
    } cases[] = {
        {"a text across the end", 2990, {255, 255}, 510},
        {"a text that ends at the end", 2745, {255}, 255},
        {"the ring filled, the rest of the text dropped", 100, {2700, 400}, 3000},
        {"the ring filled across its end", 1500, {2700, 400}, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        Door& d = *t;
        d.serial.biosMode = false;
        t.ConnectCaller();
        SerialSendText(d, std::string(static_cast<std::size_t>(c.sentBefore), '-'));
        SerialDrain(d);
        t.CallerTypes("\x13");
        PlatformLook(d.platform);
        ASSERT_TRUE(d.serial.outputPaused);
        std::string all;
        for (std::size_t n : c.texts) {
            std::string s = text(n, static_cast<int>(all.size()));
            SerialSendText(d, s);
            all += s;
        }
        EXPECT_EQ(d.serial.tx.count, static_cast<int>(c.kept));
        t.CallerTypes("x");
        SerialDrain(d);
        EXPECT_EQ(t.Received(), std::string(static_cast<std::size_t>(c.sentBefore), '-') +
                                    all.substr(0, c.kept));
    }
}
TEST_F(Driver, StripsTheHighBitOnlyInUartMode) {
    struct Case {
        bool uart, strip;
        const char* read;
    } cases[] = {{true, true, "A"}, {true, false, "\xC1"}, {false, true, "\xC1"}};
    for (const Case& c : cases) {
        TestDoor t;
        Door& d = *t;
        d.serial.biosMode = !c.uart;
        t.ConnectCaller();
        d.serial.stripHighBit = c.strip;
        t.CallerTypes("\xC1");
        PlatformLook(d.platform);
        ASSERT_TRUE(SerialByteReady(d));
        EXPECT_EQ(SerialReadByte(d), static_cast<uint8_t>(c.read[0])) << c.uart << c.strip;
    }
}

// A caller on seven bits whose eighth is parity: Ctrl-K, the pause character and 227 arrive with
// the high bit set, and the receive step takes them for what the reader would see.
TEST_F(Driver, StrippedBytesAreExaminedAsStripped) {
    struct Case {
        const char* what;
        const char* typed;
        const char* read;
        bool aborted, paused;
    } cases[] = {{"Ctrl-K", "a\x8B" "b", "b", true, false},
                 {"Ctrl-S", "a\x93", "a", false, true},
                 {"227 stripped is a key", "\xE3", "c", false, false}};
    for (const Case& c : cases) {
        TestDoor t;
        Door& d = *t;
        d.serial.biosMode = false;
        t.ConnectCaller();
        d.serial.stripHighBit = true;
        t.CallerTypes(c.typed);
        PlatformLook(d.platform);
        std::string read;
        while (SerialByteReady(d)) read += static_cast<char>(SerialReadByte(d));
        EXPECT_EQ(read, c.read) << c.what;
        EXPECT_EQ(SerialTakeAbort(d), c.aborted) << c.what;
        EXPECT_EQ(d.serial.outputPaused, c.paused) << c.what;
    }
}

// More than 2700 queued: the text waits until 2400 or fewer are left, then goes in whole. The
// caller holds output with Ctrl-S and releases it two seconds later.
TEST_F(Driver, SendThreshold) {
    for (int queued : {2700, 2701}) {
        TestDoor t;
        Door& d = *t;
        d.serial.biosMode = false;
        t.ConnectCaller();
        t.CallerTypes("\x13");
        t.CallerTypesAfter(2, "x");
        PlatformLook(d.platform);
        ASSERT_TRUE(d.serial.outputPaused);
        while (d.serial.tx.count < queued) {
            int n = queued - d.serial.tx.count;
            SerialSendText(d, std::string(static_cast<std::size_t>(n > 255 ? 255 : n), 'q'));
        }
        int64_t start = PlatformMilliseconds(d.platform);
        SerialSendText(d, "tail");
        int64_t waited = PlatformMilliseconds(d.platform) - start;
        if (queued == 2700) {
            EXPECT_EQ(waited, 0);
            EXPECT_EQ(d.serial.tx.count, 2704);
        } else {
            EXPECT_GE(waited, 2000);
            EXPECT_LT(waited, 2200);
            EXPECT_EQ(t.Received(), std::string(2701, 'q') + "tail");
        }
    }
}

// The waits for output end: on carrier loss, and after a minute without a byte leaving (a
// paused output is resumed first).
TEST_F(Driver, WaitsForOutputEnd) {
    struct Case {
        const char* what;
        bool pause, ctsLow, hangUp;
        int64_t least, most;
        const char* received;
    } cases[] = {
        {"paused, then the caller hangs up", true, false, true, 0, 200, ""},
        {"CTS stays low", false, true, false, kSerialStallMs, kSerialStallMs + 200, ""},
        {"paused for good", true, false, false, kSerialStallMs, kSerialStallMs + 200, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        Door& d = *t;
        d.serial.biosMode = false;
        t.ConnectCaller();
        if (c.pause) {
            t.CallerTypes("\x13");
            PlatformLook(d.platform);
        }
        LineSetClearToSend(d.platform, !c.ctsLow);
        SerialSendText(d, "abc");
        if (c.hangUp) LineHangUp(d.platform);
        int64_t start = PlatformMilliseconds(d.platform);
        SerialDrain(d);
        int64_t waited = PlatformMilliseconds(d.platform) - start;
        EXPECT_GE(waited, c.least);
        EXPECT_LE(waited, c.most);
        EXPECT_EQ(d.serial.tx.count, 0);
        EXPECT_FALSE(d.serial.outputPaused);
        EXPECT_EQ(t.Received(), c.received);
    }
}

TEST_F(Driver, ReadByteEndsOnCarrierLoss) {
    Connect();
    t.CallerTypes("\x13");
    PlatformLook(d.platform);
    t.HangUpAfterRead(1);
    EXPECT_EQ(SerialReadByte(d), CarrierLostCode);
    EXPECT_FALSE(d.serial.outputPaused);
}

TEST(SerialHangUp, Timings) {
    struct Case {
        const char* what;
        bool port, otherSpeed;
        int64_t ms;
    } cases[] = {
        {"local session", false, false, 1000},
        {"same speeds", true, false, 1000},
        {"connected at another speed", true, true, 5500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        Door& d = *t;
        if (c.port) t.ConnectCaller();
        SerialLineSettings line;
        line.portNumber = c.port ? 1 : 0;
        line.longHangUpWait = c.otherSpeed;
        OpenSerialPort(d, line);
        int64_t start = PlatformMilliseconds(d.platform);
        HangUp(d);
        int64_t took = PlatformMilliseconds(d.platform) - start;
        EXPECT_GE(took, c.ms);
        EXPECT_LT(took, c.ms + 200);
        if (c.port) {
            EXPECT_FALSE(CarrierPresent(d));
            EXPECT_EQ(UartForPort(d.platform, 0x3F8)->mcr & 1, 0) << "DTR stays low";
        }
    }
}

// A modem on COM1: it stays on the line when DTR drops, and answers on the clock.
struct Modem : Driver {
    Modem() {
        Connect();
        LineToChange(d.platform).ignoresDtr = true;
    }
    struct Line {
        int after;
        const char* bytes;
    };
    void Says(const std::vector<Line>& lines) {
        for (const Line& l : lines) t.CallerTypesAfter(l.after, l.bytes);
    }
};

TEST_F(Modem, ReadModemReply) {
    struct Case {
        std::vector<Line> says;
        const char* reply;
        int seconds;
    } cases[] = {
        {{{0, "0\r\n"}, {1, "OK\r\n"}}, "OK", 1},
        {{{0, "\r\nCONNECT 2400\r\n"}}, "CONNECT 2400", 0},
        {{}, "?", 6},
        {{{0, "0\r\n"}}, "?", 6},
        {{{7, "OK\r\n"}}, "?", 6},
        {{{0, "O"}, {3, "K\r\n"}}, "OK", 3},
        {{{0, "O"}, {4, "K"}, {7, "\r\n"}}, "?", 6},  // characters do not extend the wait
    };
    for (const Case& c : cases) {
        TestDoor t;
        Door& d = *t;
        SetSimulatedTime(d.platform, DateTime{1991, 4, 1, 10, 0, 0, 0});
        d.serial.biosMode = false;
        t.ConnectCaller();
        for (const Line& l : c.says) t.CallerTypesAfter(l.after, l.bytes);
        int32_t start = SecondsSinceMidnight(d);
        EXPECT_EQ(ReadModemReply(d).Str(), c.reply);
        EXPECT_EQ(SecondsSinceMidnight(d) - start, c.seconds) << c.reply;
    }
}

TEST_F(Modem, GoOffHookStopsAtTheFirstOk) {
    // The CR gets no answer; the command is echoed, then OK comes.
    Says({{9, "ATH1M0\r\r\nOK\r\n"}});
    GoOffHook(d, d, "ATH1M0");
    EXPECT_EQ(t.Received(), "\rATH1M0\r");
    EXPECT_NE(ScreenText(d).find("Going Off-Hook ...OK"), std::string::npos) << ScreenText(d);
}

TEST_F(Modem, GoOffHookGivesUpOnASilentModemAfterOneAttempt) {
    int32_t start = SecondsSinceMidnight(d);
    GoOffHook(d, d, "ATH1M0");
    EXPECT_EQ(t.Received(), "\rATH1M0\r");
    EXPECT_NE(ScreenText(d).find("Going Off-Hook ...?"), std::string::npos) << ScreenText(d);
    EXPECT_LT(SecondsSinceMidnight(d) - start, 15);
}

TEST_F(Modem, GoOffHookTalksToNoPort) {
    TestDoor local;
    GoOffHook(*local, *local, "ATH1M0");
    EXPECT_EQ(ScreenText(*local).find("Going Off-Hook"), std::string::npos);
}

// A whole visit sends the caller the same bytes whichever way the door drives the port. The
// caller starts typing a second after the door has started: the UART's open discards what came
// in before it.
TEST(SerialModes, AVisitLooksTheSameInBothModes) {
    std::string outputs[2];
    for (int uart = 0; uart < 2; ++uart) {
        std::string config = GameConfigFile("Test Board", "1", "", "3");
        if (uart) config.replace(0, 4, "INTERRUPT");
        VisitBoard b("JOHN DOE", config);
        TestDoor& t = b.t;
        t.door = std::make_unique<Door>();
        InitSimulatedPlatform(*t);
        t->platform.files.currentDirectory = t.doorDir.string();
        t->platform.clock.idleStepLimit = 20'000'000;
        SetSimulatedTime(t->platform, b.when);
        t.ConnectCaller();
        t.CallerTypesAfter(1, "\r\rq\r\r\r");
        auto game = std::make_unique<Game>();
        int exitCode = -1;
        try {
            RunModuleDefaults(*t, BoardArgs());
            GameMainFlow(*t, *game);
        } catch (const DoorEnd& end) {
            exitCode = end.exitCode;
        }
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(t->serial.biosMode, true) << "closed";
        outputs[uart] = t.Received();
    }
    EXPECT_NE(outputs[0].find("Closing the Door!"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[1], outputs[0]);
}

}  // namespace

}  // namespace kelbra
