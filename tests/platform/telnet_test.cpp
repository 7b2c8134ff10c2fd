// The telnet layer of a caller's line: a client of the test's own on the telnet library's client
// side negotiates with the door over a socket pair, types a line with a 255 in it and reads the
// door's doubled 255s; the options that bind it; the layer's parser on tables of hostile input
// (cut-off negotiations, endless subnegotiations, floods, IAC everywhere, a contrary peer); and
// the write path's counts and its bounded queue when the caller stops reading.
#include "platform/telnet.h"

#include <gtest/gtest.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "harness/telnet_client.h"
#include "harness/test_door.h"
#include "platform/endpoint.h"

namespace kelbra {

namespace {

constexpr int kWaitMilliseconds = 5000;

std::string Bytes(const uint8_t* b, int n) {
    return std::string(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
}

const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// What the door's layer makes of received chunks, read by read.
struct Parser {
    WireQueue out;
    TelnetLayer layer{out};

    std::string Receive(const std::vector<std::string>& reads) {
        std::string data;
        for (const std::string& r : reads) {
            std::vector<uint8_t> into(r.size() + 1);
            int n = layer.Receive(U8(r), static_cast<int>(r.size()), into.data());
            EXPECT_LE(n, static_cast<int>(r.size())) << "more data than bytes received";
            data += Bytes(into.data(), n);
        }
        return data;
    }
    std::string Answers() {
        std::string a = Bytes(out.bytes + out.start, out.Size());
        out.Consume(out.Size());
        return a;
    }
};

// A door line bound to one end of a socket pair with the given options; the client on the other.
struct TelnetLine : ::testing::Test {
    TestDoor t;
    Platform& p = t->platform;
    int peer = -1;
    TelnetLine() { p.clock.simulated = false; }
    ~TelnetLine() override {
        ReleaseLine(p);
        if (peer >= 0) close(peer);
    }
    void Bind(const std::string& options) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        SetEnv(p, "KELBRA_COM1", "fd:" + std::to_string(sv[0]) + options);
        LineBindResult r = BindLineFromEnvironment(p, 1);
        ASSERT_EQ(r.status, LineBinding::Bound) << r.message;
        peer = sv[1];
    }
    // Plays both ends, the door's line read as the idle step would read it and the client
    // reading what the door sent, until `done` holds or the time is up; the door's data.
    template <typename Done>
    bool Exchange(TelnetClient* client, std::string& data, Done done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pollfd pfd{LineDescriptor(p), POLLIN, 0};
            if (poll(&pfd, 1, client ? 0 : 20) > 0) {
                uint8_t buf[256];
                data += Bytes(buf, LineRead(p, buf, sizeof buf));
            }
            LineConnected(p);
            if (client && !client->Take(20)) return done();
        }
        return true;
    }
    int Write(const std::string& s) { return LineWrite(p, U8(s), static_cast<int>(s.size())); }
};

}  // namespace

TEST_F(TelnetLine, ANegotiatingClientTypesA255AndReceivesDoubled255s) {
    Bind(",telnet");
    int fd = peer;
    peer = -1;
    TelnetClient client(fd, 100, 40, "XTERM-256COLOR");
    // The door's offers come at once; the client's answers and its size and type go back.
    std::string data;
    ASSERT_TRUE(Exchange(&client, data, [&] { return client.doorWill.size() >= 2; }));
    EXPECT_EQ(client.doorWill, (std::vector<int>{TELNET_TELOPT_ECHO, TELNET_TELOPT_SGA}));

    client.Type(
        "ab\xff"
        "c\r\n");
    ASSERT_TRUE(Exchange(&client, data, [&] {
        return data.size() >= 5 && !p.line->terminal.type.empty() && p.line->terminal.rows;
    })) << data;
    EXPECT_EQ(data,
              "ab\xff"
              "c\r")
        << "one 255, and CR LF as the CR of a key";
    EXPECT_EQ(p.line->terminal.type, "XTERM-256COLOR");
    EXPECT_EQ(p.line->terminal.columns, 100);
    EXPECT_EQ(p.line->terminal.rows, 40);

    std::string sent =
        "\xff\xff\x1b[0m\xff"
        "end";
    EXPECT_EQ(Write(sent), static_cast<int>(sent.size())) << "counted in the door's bytes";
    ASSERT_TRUE(Exchange(&client, data, [&] { return client.data.size() >= sent.size(); }));
    EXPECT_EQ(client.data, sent);
    EXPECT_FALSE(client.writeFailed) << "every answer and key went out whole";
    EXPECT_NE(client.raw.find("\xff\xff\xff\xff\x1b[0m\xff\xff"
                              "end"),
              std::string::npos)
        << "every 255 doubled on the wire";
}

TEST_F(TelnetLine, TheClientClosingIsALostCarrier) {
    Bind(",telnet,utf8");
    close(peer);
    peer = -1;
    std::string data;
    EXPECT_TRUE(Exchange(nullptr, data, [&] { return !LineConnected(p); }));
    EXPECT_FALSE(LineConnected(p));
    EXPECT_EQ(Write("anyone?"), 0);
}

// A caller who stops reading: the door's writes are counted in its own bytes, never block, and
// stop once the kernel and the bounded queue are full; whatever was taken then arrives once, in
// order, with its 255s doubled, when the caller reads again.
TEST_F(TelnetLine, ACallerWhoStopsReadingHoldsABoundedQueue) {
    Bind(",telnet");
    std::string block;
    for (int i = 0; i < 4096; ++i) block += static_cast<char>(i % 3 == 0 ? 0xff : 'a' + i % 26);
    std::string taken;
    int last = -1;
    while (taken.size() < (8u << 20) && (last = Write(block)) > 0) taken += block.substr(0, last);
    EXPECT_EQ(last, 0) << "took " << taken.size() << " bytes and wanted more";
    EXPECT_LT(taken.size(), 1u << 20);

    int fd = peer;
    peer = -1;
    TelnetClient client(fd, 100, 40, "XTERM-256COLOR");
    std::size_t more = 0;
    // Reading again lets the rest go out, on later writes and carrier checks.
    std::string data;
    ASSERT_TRUE(Exchange(&client, data, [&] {
        if (more < block.size()) {
            int n = Write(block.substr(more));
            taken += block.substr(more, static_cast<std::size_t>(n));
            more += static_cast<std::size_t>(n);
        }
        return client.data.size() >= taken.size() && more == block.size();
    }));
    EXPECT_EQ(client.data, taken);
    EXPECT_FALSE(client.writeFailed) << "every answer went out whole";
}

TEST(TelnetOptions, ListenSpeaksTelnetUnlessToldNot) {
    struct Case {
        const char* value;
        bool ok;
        bool telnet;
        bool utf8;
    };
    const Case cases[] = {
        {"listen:2323", true, true, false},
        {"listen:2323,notelnet", true, false, false},
        {"listen:2323,utf8", true, true, true},
        {"LISTEN:2323,UTF8,NoTelnet", true, false, true},
        {"fd:3", true, false, false},
        {"fd:3,telnet", true, true, false},
        {"tcp:127.0.0.1:23,telnet,utf8", true, true, true},
        {"stdio,utf8", true, false, true},
        {"/dev/ttyS0,utf8", true, false, true},
        {"fd:3,", false, false, false},
        {"fd:3,telnett", false, false, false},
        {"listen:2323,,utf8", false, false, false},
    };
    for (const Case& c : cases) {
        EndpointSpec spec;
        std::string why;
        EXPECT_EQ(ParseEndpoint(c.value, spec, why), c.ok) << c.value << ": " << why;
        if (!c.ok) {
            EXPECT_NE(why.find("telnet, notelnet, utf8"), std::string::npos) << c.value;
            continue;
        }
        EXPECT_EQ(spec.telnet, c.telnet) << c.value;
        EXPECT_EQ(spec.utf8, c.utf8) << c.value;
    }
    EndpointSpec spec;
    std::string why;
    ASSERT_TRUE(ParseEndpoint("/dev/ttyS0,utf8", spec, why));
    EXPECT_EQ(spec.path, "/dev/ttyS0") << "the options are not part of the device's name";
}

// What the layer takes out of the input, read by read.
TEST(TelnetParser, TakesTheProtocolOutOfTheData) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::string data;
    };
    const std::string kIac = "\xff";
    const Case cases[] = {
        {"plain text", {"hello"}, "hello"},
        {"IAC IAC is one 255",
         {"a\xff\xff"
          "b"},
         "a\xff"
         "b"},
        {"IAC IAC across two reads",
         {"a\xff",
          "\xff"
          "b"},
         "a\xff"
         "b"},
        {"a negotiation cut after IAC",
         {"ab\xff",
          "\xfb\x01"
          "cd"},
         "abcd"},
        {"a negotiation cut after the verb",
         {"ab\xff\xfb",
          "\x01"
          "cd"},
         "abcd"},
        {"a negotiation of option 255",
         {"a\xff\xfd\xff"
          "b"},
         "ab"},
        {"CR NUL", {"x\r", std::string("\0y", 2)}, "x\ry"},
        {"CR LF, the LF in the next read", {"x\r", "\ny"}, "x\ry"},
        {"CR CR LF", {"\r\r\n"}, "\r\r"},
        {"a lone LF stays", {"a\nb"}, "a\nb"},
        {"break and interrupt-process are ignored",
         {"a\xff\xf3"
          "b\xff\xf4"
          "c"},
         "abc"},
        {"go-ahead, no-operation, are-you-there",
         {"a\xff\xf9\xff\xf1\xff\xf6"
          "b"},
         "ab"},
        {"a subnegotiation cut in three reads", {"o\xff\xfa\x18", "\x00xterm\xff"s, "\xf0k"}, "ok"},
        {"an IAC IAC inside a subnegotiation",
         {"\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0ok"s},
         "ok"},
        {"a subnegotiation of an option never agreed",
         {"\xff\xfa\x27\x01\x00USER\xff\xf0ok"s},
         "ok"},
        // A compression start the door never agreed to: what follows is still taken as data.
        {"compression is never turned on",
         {"\xff\xfa\x56\xff\xf0", "\x78\x9c\xcb\x48\xcd\xc9\xc9\x07\x00\x06\x2c\x02\x15"s},
         "\x78\x9c\xcb\x48\xcd\xc9\xc9\x07\x00\x06\x2c\x02\x15"s},
        {"a command breaks a subnegotiation off", {"\xff\xfa\x18\x00vt\xff\xf4ok"s}, "ok"},
        {"IAC SB inside a subnegotiation",
         {"\xff\xfa\x18\x00\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0ok"s},
         "ok"},
        {"SE without a subnegotiation",
         {"a\xff\xf0"
          "b"},
         "ab"},
        {"IAC before plain letters",
         {"\xff"
          "a\xff"
          "b\xff"},
         ""},
    };
    for (const Case& c : cases) {
        Parser parser;
        EXPECT_EQ(parser.Receive(c.reads), c.data) << c.what;
    }
}

TEST(TelnetParser, KeepsTheTerminalTypeAndWindowSize) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::string type;
        int columns;
        int rows;
    };
    const Case cases[] = {
        {"both",
         {"\xff\xfa\x18\x00vt100\xff\xf0"s, "\xff\xfa\x1f\x00\x84\x00\x2a\xff\xf0"s},
         "vt100",
         132,
         42},
        {"a size with a 255 in it", {"\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0"s}, "", 255, 25},
        {"a size of the wrong length is not a size", {"\xff\xfa\x1f\x00\x50\xff\xf0"s}, "", 0, 0},
        {"a type is kept printable and short",
         {"\xff\xfa\x18\x00"s
          "a\x01\x1b" +
          std::string(100, 'b') + "\xff\xf0"},
         "a" + std::string(TelnetLayer::kMostTerminalType - 1, 'b'),
         0,
         0},
    };
    for (const Case& c : cases) {
        Parser parser;
        parser.Receive(c.reads);
        EXPECT_EQ(parser.layer.Terminal().type, c.type) << c.what;
        EXPECT_EQ(parser.layer.Terminal().columns, c.columns) << c.what;
        EXPECT_EQ(parser.layer.Terminal().rows, c.rows) << c.what;
    }
}

// A subnegotiation that goes on and on: the library keeps only a bounded start of it, the rest
// is dropped up to its end, and none of it leaks into the data; one that never ends takes the
// rest of the stream with it.
TEST(TelnetParser, AnEndlessSubnegotiationIsDropped) {
    Parser parser;
    std::vector<std::string> reads = {"a\xff\xfa\x18\x00"s};
    for (int i = 0; i < 400; ++i) reads.push_back(std::string(256, 'x') + "\xff\xff");
    reads.push_back(
        "\xff\xf0"
        "b");
    std::string data = parser.Receive(reads);
    EXPECT_EQ(data.size(), 2u) << data.substr(0, 40);
    EXPECT_EQ(data.substr(0, 2), "ab");
    EXPECT_LE(parser.layer.Terminal().type.size(),
              static_cast<std::size_t>(TelnetLayer::kMostTerminalType));

    Parser endless;
    std::vector<std::string> forever = {"a\xff\xfa\x1f"};
    for (int i = 0; i < 400; ++i) forever.push_back(std::string(1000, 'y'));
    data = endless.Receive(forever);
    EXPECT_EQ(data.size(), 1u) << data.substr(0, 40);
}

// Every position of a line taken by an IAC, and every second byte an IAC: never more data than
// bytes received, never a byte that was not typed, and the parser carries on afterwards.
TEST(TelnetParser, IacAtEveryPosition) {
    const std::string line = "strike 9\r\n";
    for (std::size_t at = 0; at <= line.size(); ++at) {
        for (int split = 0; split < 2; ++split) {
            Parser parser;
            std::string typed = line.substr(0, at) + "\xff" + line.substr(at);
            std::vector<std::string> reads = {typed};
            if (split) reads = {typed.substr(0, at + 1), typed.substr(at + 1)};
            std::string data = parser.Receive(reads);
            for (char c : data) EXPECT_NE(line.find(c), std::string::npos) << at;
            EXPECT_TRUE(parser.Receive({"ok"}).ends_with("k")) << "the parser goes on after " << at;
        }
    }
    std::string all(999, '\xff');
    Parser parser;
    for (std::size_t i = 1; i < all.size(); i += 2) all[i] = static_cast<char>(i);
    parser.Receive({all});
    // Whatever state that left, two ends of a subnegotiation bring the parser back to data.
    EXPECT_TRUE(parser.Receive({"\xff\xf0\xff\xf0\r\nok"}).ends_with("\rok"));
}

// A flood of negotiations from a caller who reads nothing: the answers fill the queue up to its
// bound and the rest are dropped; the data after the flood still comes through.
TEST(TelnetParser, AFloodOfNegotiationsHoldsABoundedQueue) {
    Parser parser;
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += std::string("\xff\xfd") + static_cast<char>(i % 200);
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < flood.size(); at += 256) reads.push_back(flood.substr(at, 256));
    reads.push_back("ok");
    EXPECT_EQ(parser.Receive(reads), "ok");
    EXPECT_LE(parser.out.Size(), WireQueue::kCapacity);
    EXPECT_GT(parser.layer.DroppedAnswers(), 0);
    // Whatever the queue holds is whole answers, three bytes each.
    std::string answers = parser.Answers();
    ASSERT_EQ(answers.size() % 3, 0u);
    for (std::size_t i = 0; i < answers.size(); i += 3) {
        EXPECT_EQ(answers[i], '\xff');
        EXPECT_TRUE(answers[i + 1] == '\xfc' || answers[i + 2] == TELNET_TELOPT_ECHO ||
                    answers[i + 2] == TELNET_TELOPT_SGA)
            << "the door does only what it offered";
    }
}

// A peer that answers every offer with its opposite, and then keeps turning the options on and
// off: the door never renegotiates on its own, so no answer is more than one reply per message.
TEST(TelnetParser, AContraryPeerGetsOneReplyAtMostPerMessage) {
    Parser parser;
    parser.layer.Start();
    std::string offers = parser.Answers();
    EXPECT_EQ(offers, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f\xff\xfd\x18");
    EXPECT_EQ(parser.Receive({"\xff\xfe\x01\xff\xfe\x03\xff\xfc\x1f\xff\xfc\x18"}), "");
    EXPECT_EQ(parser.Answers(), "") << "a refusal of an offer is not answered";
    const char* messages[] = {"\xff\xfd\x01", "\xff\xfe\x01", "\xff\xfb\x1f", "\xff\xfc\x1f",
                              "\xff\xfb\x18", "\xff\xfc\x18", "\xff\xfb\x01", "\xff\xfd\x2a"};
    for (int round = 0; round < 100; ++round) {
        for (const char* m : messages) {
            parser.Receive({m});
            std::string answer = parser.Answers();
            // One reply, or a reply and the terminal type request after an agreement.
            EXPECT_LE(answer.size(), 9u) << round;
        }
    }
    EXPECT_EQ(parser.Receive({"ok"}), "ok");
}

}  // namespace kelbra
