// The UTF-8 layer of a caller's line: the board screen as a UTF-8 caller receives it, against a
// fixture; tables of code page 437 bytes out and of typed UTF-8 in, hostile sequences among them
// (overlong forms, surrogates, cut-off and lone bytes); and every byte the door can send coming
// back as itself when the caller types its character.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/host_files.h"
#include "harness/test_door.h"
#include "platform/endpoint.h"
#include "platform/utf8line.h"

using namespace std::string_literals;

namespace kelbra {

namespace {

const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string Encode(const std::vector<std::string>& writes) {
    Utf8Encoder e;
    std::string out;
    for (const std::string& w : writes) {
        std::vector<uint8_t> buf(w.size() * kUtf8MostPerByte + 1);
        int n = Utf8Encode(e, U8(w), static_cast<int>(w.size()), buf.data());
        out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    }
    return out;
}

std::string Decode(const std::vector<std::string>& reads) {
    Utf8Decoder d;
    std::string out;
    for (const std::string& r : reads) {
        std::string buf = r;  // decoded in place, as the line does
        int n = Utf8Decode(d, U8(buf), static_cast<int>(buf.size()),
                           reinterpret_cast<uint8_t*>(buf.data()));
        EXPECT_LE(n, static_cast<int>(r.size()));
        out += buf.substr(0, static_cast<std::size_t>(n));
    }
    return out;
}

// sample/kelbra2.scr as a UTF-8 caller sees it: the colours and cursor moves as they are, the
// box drawing as its characters.
const char kBoardScreenUtf8[] =
    "\x1b[0m\x1b[1;1H\x1b[0;1;33m                                  K E L B R A\r\n"
    "\x1b[0;36m      ┌───┐    ┌──┐    ┌──┐    ┌──┐    ┌──┐    ┌──┐    ┌──┐    ┌──┐    ┌──┐\r\n"
    "\x1b[0;36m      │ \x1b[0;1;37m1\x1b[0;36m │    │ \x1b[0;1;37m2\x1b[0;36m│    │ "
    "\x1b[0;1;37m3\x1b[0;36m│    │ \x1b[0;1;37m4\x1b[0;36m│    │ \x1b[0;1;37m5\x1b[0;36m│    │ "
    "\x1b[0;1;37m6\x1b[0;36m│    │ \x1b[0;1;37m7\x1b[0;36m│    │ \x1b[0;1;37m8\x1b[0;36m│    │ "
    "\x1b[0;1;37m9\x1b[0;36m│\r\n"
    "\x1b[0;36m      └───┘    └──┘    └──┘    └──┘    └──┘    └──┘    └──┘    └──┘    └──┘\r\n"
    "\r\n"
    "\x1b[0;32m    Strike out standing tiles that add up to the dice, one number at a time.\r\n"
    "\r\n"
    "\r\n"
    "\x1b[0;1;36m                            Die 1               Die 2\x1b[0m\r\n";

}  // namespace

TEST(Utf8Line, TheBoardScreenReachesAUtf8CallerAsItsCharacters) {
    TestDoor t;
    Platform& p = t->platform;
    p.clock.simulated = false;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    SetEnv(p, "KELBRA_COM1", "fd:" + std::to_string(sv[0]) + ",utf8");
    ASSERT_EQ(BindLineFromEnvironment(p, 1).status, LineBinding::Bound);

    std::string screen =
        HostFileBytes(std::filesystem::path(KELBRA_SOURCE_DIR) / "sample/kelbra2.scr");
    std::string expected = kBoardScreenUtf8;
    std::string received;
    std::size_t sent = 0;
    for (int round = 0; round < 10000 && received.size() < expected.size(); ++round) {
        if (sent < screen.size())
            sent += static_cast<std::size_t>(
                LineWrite(p, U8(screen) + sent, static_cast<int>(screen.size() - sent)));
        LineConnected(p);
        pollfd pfd{sv[1], POLLIN, 0};
        if (poll(&pfd, 1, 20) <= 0) continue;
        char buf[4096];
        ssize_t n = read(sv[1], buf, sizeof buf);
        if (n <= 0) break;
        received.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(sent, screen.size()) << "the line counts the door's bytes";
    EXPECT_EQ(received, expected);

    // Typed UTF-8 comes back as code page 437.
    std::string typed = "caf\xc3\xa9 \xe2\x94\x80\r";
    ASSERT_EQ(write(sv[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string got;
    for (int round = 0; round < 250 && got.size() < 7; ++round) {
        pollfd pfd{LineDescriptor(p), POLLIN, 0};
        if (poll(&pfd, 1, 20) <= 0) continue;
        uint8_t buf[64];
        int n = LineRead(p, buf, sizeof buf);
        got.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "caf\x82 \xc4\r");
    ReleaseLine(p);
    close(sv[1]);
}

TEST(Utf8Line, SendsCodePage437AsUtf8AndControlsAsTheyAre) {
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        std::string sent;
    };
    const Case cases[] = {
        {"ASCII", {"Total Points: 10"}, "Total Points: 10"},
        {"box drawing", {"\xda\xc4\xbf\xb3\xc0\xd9"}, "┌─┐│└┘"},
        {"shades and blocks", {"\xb0\xb1\xb2\xdb\xdc\xdf"}, "░▒▓█▄▀"},
        {"accented letters", {"\x82\x87\x81\xa4\x9a"}, "éçüñÜ"},
        {"the last byte", {"\xff"}, "\u00a0"},
        {"control bytes a terminal acts on", {"\r\n\x07\x08\x09\x0c"s}, "\r\n\x07\x08\x09\x0c"},
        {"the PC glyphs of the other control bytes",
         {"\x01\x03\x04\x05\x06\x10\x1a\x7f"s},
         "☺♥♦♣♠►→⌂"},
        {"NUL", {"a\0b"s}, "a\0b"s},
        {"a colour", {"\x1b[0;1;33mK"}, "\x1b[0;1;33mK"},
        {"a sequence cut between writes", {"\x1b", "[1;", "1H\xc4"}, "\x1b[1;1H─"},
        {"a sequence broken off by a PC byte", {"\x1b[1\xc4m"}, "\x1b[1─m"},
        {"ESC without [",
         {"\x1b"
          "7\xc4"},
         "\x1b"
         "7─"},
        {"ESC ESC [", {"\x1b\x1b[2J\xb3"}, "\x1b\x1b[2J│"},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.writes), c.sent) << c.what;
}

TEST(Utf8Line, TurnsTypedUtf8IntoCodePage437) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::string typed;
    };
    const Case cases[] = {
        {"ASCII", {"9\r"}, "9\r"},
        {"accented letters", {"é ç ü"}, "\x82 \x87 \x81"},
        {"box drawing", {"┌─┐"}, "\xda\xc4\xbf"},
        {"a character cut between reads",
         {"\xe2", "\x94",
          "\x80"
          "a"},
         "\xc4"
         "a"},
        {"no code page 437 form", {"€✓"}, "??"},
        {"a PC glyph of a control byte is no control byte", {"☺♪"}, "??"},
        {"outside the basic plane", {"\xf0\x9f\x98\x80!"}, "?!"},
        {"overlong slash", {"\xc0\xaf"}, "??"},
        {"overlong NUL", {"\xc0\x80"}, "??"},
        {"overlong in three bytes", {"\xe0\x80\xaf"}, "?"},
        {"overlong in four bytes", {"\xf0\x80\x80\xaf"}, "?"},
        {"a surrogate", {"\xed\xa0\x80"}, "?"},
        {"past U+10FFFF", {"\xf4\x90\x80\x80"}, "?"},
        {"F5 and above", {"\xf5\xf8\xfe\xff"}, "????"},
        {"lone continuation bytes",
         {"a\x80\xbf"
          "b"},
         "a??b"},
        {"a character cut by a letter",
         {"\xe2\x94"
          "a"},
         "a"},
        {"a character cut by another", {"\xc3\xe2\x94\x80"}, "\xc4"},
        {"a character cut by a control byte", {"\xc3\r"}, "\r"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.reads), c.typed) << c.what;
}

// Every byte the door sends from 128 up comes back as itself when the caller types what it
// received, and no two bytes share a character.
TEST(Utf8Line, EveryPcCharacterComesBackAsItsByte) {
    std::set<std::string> seen;
    for (int b = 128; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        std::string sent = Encode({byte});
        EXPECT_TRUE(seen.insert(sent).second) << "byte " << b;
        EXPECT_EQ(Decode({sent}), byte) << "byte " << b;
    }
}

// Whatever is typed, no more bytes come out than went in, and no control byte or other ASCII
// byte appears that was not typed as itself: only "?" stands for what could not be read.
TEST(Utf8Line, GarbageNeverGivesABytePastWhatWasTyped) {
    for (int a = 0x80; a < 0x100; ++a) {
        for (int b = 0; b < 0x100; ++b) {
            for (int c : {0x00, 0x41, 0x80, 0x94, 0xbf, 0xc0, 0xe2, 0xff}) {
                std::string typed = {static_cast<char>(a), static_cast<char>(b),
                                     static_cast<char>(c)};
                std::string got = Decode({typed});
                ASSERT_LE(got.size(), typed.size());
                for (char g : got) {
                    if (static_cast<unsigned char>(g) < 0x80 && g != '?') {
                        ASSERT_NE(typed.find(g), std::string::npos)
                            << std::hex << a << " " << b << " " << c;
                    }
                }
            }
        }
    }
}

}  // namespace kelbra
