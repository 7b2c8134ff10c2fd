// The sysop's chat with a scripted caller and a scripted sysop: colours by who typed, word wrap,
// the keys that end it and those that do not.
#include "sysop/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/screen.h"
#include "harness/test_door.h"
#include "platform/keys.h"
#include "sysop/sysop.h"

namespace kelbra {

namespace {

constexpr char kWhite[] = "\x1b[0;1;37m";
constexpr char kGreen[] = "\x1b[0;1;32m";

struct ChatDoor {
    TestDoor t;
    Door& d = *t;
    ChatDoor() {
        ReadyForKeys(d);
        t.ConnectCaller();
        InstallSysopHooks(d, t.sysop);
        d.session.ansiGraphics = true;
        savestr(d, d.helpers, d.board.callerLogFile, "CALLER");
    }
    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        std::string all = t.ReadFile("CALLER");
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find("\r\n", at);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(at, end - at);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
            at = end + 2;
        }
        return lines;
    }
    // What the caller received after the chat opened, colour sequences included.
    std::string ChatText() {
        std::string all = t.Received();
        std::size_t open = all.find("Sysop CHAT active at ");
        std::size_t close = all.find("Sysop CHAT ended at ");
        if (open == std::string::npos) return {};
        open = all.find("\r\n", open) + 2;
        return all.substr(open, close == std::string::npos ? std::string::npos : close - open);
    }
};

TEST(SysopChat, TheCallerTypesInWhiteTheSysopInGreen) {
    ChatDoor c;
    c.t.CallerTypesAfter(1, "hi");
    TypeKeysAfter(c.d, 2, "yo");
    TypeKeysAfter(c.d, 3, "\x1b");
    SysopChat(c.d);
    std::string text = c.ChatText();
    for (const std::string& piece : {std::string(kWhite) + "h", std::string(kWhite) + "i",
                                     std::string(kGreen) + "y", std::string(kGreen) + "o"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << " in " << text;
    EXPECT_LT(text.find("i"), text.find("y"));
    EXPECT_FALSE(c.d.session.chatActive);
}

TEST(SysopChat, OpensAndEndsInTheCallerLogAndOnBothScreens) {
    ChatDoor c;
    SetPcbFlag(c.d, 0, false);  // the display was off: chat turns it on
    c.t.WriteFile("ZELCHAT", "The sysop is here.\r\n");
    TypeKeys(c.d, "\x1b");
    SysopChat(c.d);
    EXPECT_EQ(c.d.caller.pcbSysImage[0], '-');
    std::string time(TimeText(c.d).View());
    EXPECT_EQ(c.Log(), (std::vector<std::string>{"      Sysop CHAT active at " + time,
                                                 "      Sysop CHAT ended at " + time}));
    std::string received = c.t.Received();
    EXPECT_NE(received.find("The sysop is here."), std::string::npos);
    EXPECT_EQ(received.find("Press (ESC)"), std::string::npos) << "the hint is the sysop's";
    EXPECT_NE(ScreenText(c.d).find("Press (ESC) to exit chat mode.  "), std::string::npos);
    EXPECT_NE(ScreenText(c.d).find("Sysop CHAT ended at"), std::string::npos);
}

TEST(SysopChat, TheCallersEscIsNotShownAndDoesNotEndIt) {
    ChatDoor c;
    c.t.CallerTypesAfter(1,
                         "a\x1b"
                         "b");
    TypeKeysAfter(c.d, 2, "\x1b");
    SysopChat(c.d);
    std::string text = c.ChatText();
    EXPECT_NE(text.find(std::string(kWhite) + "b"), std::string::npos) << text;
    EXPECT_EQ(text.find("\x1b"
                        "b"),
              std::string::npos);
    EXPECT_EQ(text.find("\x1b\x1b"), std::string::npos);
    EXPECT_EQ(c.t.UnreadKeys(), 0u);
}

// F10 pressed while output ran, after the caller's last key: what the sysop typed meanwhile
// waits in the type-ahead, and is the sysop's, in green, with an ESC that ends the chat.
TEST(SysopChat, KeysTypedAheadAreTheSysops) {
    ChatDoor c;
    c.d.input.keyFromCaller = true;
    TypeKeys(c.d, "ok\x1b");
    SysopChat(c.d);
    EXPECT_NE(c.ChatText().find(std::string(kGreen) + "o"), std::string::npos) << c.ChatText();
    EXPECT_FALSE(c.d.session.chatActive);
}

TEST(SysopChat, ALostCallerEndsIt) {
    ChatDoor c;
    c.t.HangUpAfterRead(2);
    c.t.CallerTypesAfter(1, "ab");
    SysopChat(c.d);
    EXPECT_FALSE(c.d.session.chatActive);
    EXPECT_TRUE(c.d.session.forcedExit);
    EXPECT_NE(c.t.ReadFile("CALLER").find("Sysop CHAT ended at"), std::string::npos);
}

TEST(SysopChat, F10InsideChatDoesNothing) {
    ChatDoor c;
    TypeKeysAfter(c.d, 1, "a");
    TypeExtendedAfter(c.d, 2, scan::F(10));
    TypeKeysAfter(c.d, 3, "b");
    TypeKeysAfter(c.d, 4, "\x1b");
    DispatchSysopKey(c.d, scan::F(10));
    std::vector<std::string> log = c.Log();
    ASSERT_EQ(log.size(), 2u) << "one chat, opened and ended once";
    EXPECT_NE(c.ChatText().find(std::string(kGreen) + "b"), std::string::npos);
    EXPECT_EQ(c.d.session.lineCounter, 2000) << "the line editor outside redraws its prompt";
}

// Where the typing has got to, as the caller's screen shows it: the cursor's column, and the
// rows below the one the chat began typing on.
TEST(SysopChat, WordWrap) {
    struct Case {
        const char* name;
        std::string keys;
        int column;  // of the cursor after the keys
        int rows;    // rows below the first
    };
    const std::string a60(60, 'a'), a66(66, 'a'), a67(67, 'a'), a70(70, 'a'), a78(78, 'a'),
        a79(79, 'a');
    const Case cases[] = {
        {"a word after a blank before column 68 stays", a60 + " b", 63, 0},
        {"a word begun in column 68 stays", a66 + " b", 69, 0},
        {"a word begun in column 69 wraps", a67 + " b", 2, 1},
        {"a word after a blank beyond column 68 wraps", a70 + " b", 2, 1},
        {"a blank beyond column 78 is a line end", a78 + " ", 1, 1},
        {"any key beyond column 78 wraps first", a79, 2, 1},
        {"Enter ends the line", "ab\rc", 2, 1},
        {"backspace rubs out", "abc\x08", 3, 0},
        {"delete rubs out too", "abc\x7f", 3, 0},
        {"backspace in column 1 does nothing", "\x08", 1, 0},
        {"backspace in column 2 rubs out", "a\x08", 1, 0},
        {"line feed and Ctrl-Z show nothing", "a\n\x1a", 2, 0},
    };
    for (const Case& k : cases) {
        ChatDoor c;
        c.d.session.ansiGraphics = false;  // the cursor moves only with typed characters
        TypeKeysAfter(c.d, 1, k.keys);
        TypeKeysAfter(c.d, 2, "\x1b");
        SysopChat(c.d);
        std::string text = c.ChatText();
        // The text between the opening and the closing line, as the caller saw it.
        std::size_t end = text.rfind("\r\n");
        ASSERT_NE(end, std::string::npos) << k.name;
        std::string typed = text.substr(0, end);
        int rows = 0;
        int column = 1;
        for (char ch : typed) {
            if (ch == '\n') {
                ++rows;
            } else if (ch == '\r') {
                column = 1;
            } else if (ch == '\b') {
                --column;
            } else {
                ++column;
            }
        }
        EXPECT_EQ(column, k.column) << k.name << ": " << typed;
        EXPECT_EQ(rows, k.rows) << k.name << ": " << typed;
    }
}

}  // namespace

}  // namespace kelbra
