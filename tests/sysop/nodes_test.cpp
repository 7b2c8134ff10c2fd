// The node status file: the buffered record reader against short, partial, failing and changing
// files, the node list, and the chat-request check with its poll interval.
#include "sysop/nodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/screen.h"
#include "harness/test_door.h"
#include "sysop/sysop.h"

namespace kelbra {

namespace {

// One 53-byte node record.
std::string Node(char status, char byte1, std::string nodeText, std::string name = "",
                 std::string city = "") {
    // Offsets count from 0: status at 0, a second byte at 1, the node text at 2 and 3, the name
    // from 4 to 28 and the city from 29 to 52. Fields not given stay blank.
    std::string r(53, ' ');
    r[0] = status;
    r[1] = byte1;
    // Resizing pads short text and cuts long text to the field's width. Each replacement then
    // swaps equal lengths, and the record stays at 53 bytes.
    nodeText.resize(2, ' ');
    name.resize(25, ' ');
    city.resize(24, ' ');
    r.replace(2, 2, nodeText);
    r.replace(4, 25, name);
    r.replace(29, 24, city);
    return r;
}

// The name begins with an N at offset 4, so the digits start at offset 5, where ReadAll looks for
// them.
std::string Numbered(int n) {  // record n: its number in the name field
    return Node('A', ' ', "xx", "N" + std::to_string(n));
}

// The numbers of the records read to the end; `before` were read already.
std::vector<int> ReadAll(Door& d, RecordFile& f, std::size_t before = 0) {
    std::vector<int> got;
    // Must be as large as the record size given to OpenRecordFile, since each call fills in one
    // whole record.
    uint8_t rec[53];
    while (ReadNextRecord(d, f, rec)) {
        // Takes three characters after the N. The conversion stops at the first blank, so "7  "
        // gives 7, and numbers up to 999 can be told apart.
        got.push_back(std::stoi(std::string(reinterpret_cast<char*>(rec) + 5, 3)));
        // The reader's own count has to agree after each record, not just at the end: it is the
        // number of the record handed out last, counted from 1.
        EXPECT_EQ(RecordNumber(f), before + got.size());
    }
    return got;
}

// Both ends are included, and a range that ends before it starts is empty. Range(1, 0) is what the
// empty file must give.
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

TEST(RecordFile, ReadsTwentyRecordsAtATimeAndNoPartialRecord) {
    struct Case {
        const char* name;
        int records;
        std::string tail;  // bytes after the whole records
        // How often the reader must have gone to the file by the time it reports the end.
        uint32_t reads;
    };
    // A short read does not end the file; a read without one whole record does. So 45 records take
    // four reads, of 20, 20, 5 and none, and 3 records with 52 stray bytes take two, the second
    // finding only the stray bytes.
    const Case cases[] = {
        {"empty", 0, "", 1},
        {"one", 1, "", 2},
        {"a buffer exactly", 20, "", 2},
        {"two and a bit", 45, "", 4},
        {"a partial record at the end", 3, std::string(52, 'p'), 2},
        {"a partial record after a whole buffer", 20, "p", 2},
    };
    for (const Case& c : cases) {
        TestDoor t;
        std::string file;
        for (int i = 1; i <= c.records; ++i) file += Numbered(i);
        t.WriteFile("NODES", file + c.tail);
        RecordFile f;
        OpenRecordFile(*t, f, "NODES", 20, 53);
        // Opening an existing file does not look for its end, not even when the file is empty. The
        // first read finds that out.
        ASSERT_FALSE(f.ended) << c.name;
        EXPECT_EQ(ReadAll(*t, f), Range(1, c.records)) << c.name;
        EXPECT_TRUE(f.ended) << c.name;
        EXPECT_EQ(f.reads, c.reads) << c.name;
        uint8_t rec[53];
        EXPECT_FALSE(ReadNextRecord(*t, f, rec)) << "an ended file stays ended: " << c.name;
        CloseRecordFile(*t, f);
        // Closing gives the buffer back and clears the pointer, so the structure holds no stale
        // address.
        EXPECT_EQ(f.buffer, nullptr);
    }
}

// A file that is not there looks to the caller just like one without records, so the reading loop
// needs no separate check. Closing is allowed after such an open, and the same structure can be
// opened again.
TEST(RecordFile, AMissingFileReadsAsEnded) {
    TestDoor t;
    RecordFile f;
    OpenRecordFile(*t, f, "NODES", 20, 53);
    EXPECT_TRUE(f.ended);
    uint8_t rec[53];
    EXPECT_FALSE(ReadNextRecord(*t, f, rec));
    CloseRecordFile(*t, f);
    OpenRecordFile(*t, f, "", 20, 53);
    EXPECT_TRUE(f.ended);
    CloseRecordFile(*t, f);
}

// A failed read, or a failed seek to the next whole record (the records would come out of step
// with their numbers), ends the file.
TEST(RecordFile, AFailedReadHandsOutNothingMore) {
    for (DosCall call : {DosCall::Read, DosCall::Seek}) {
        SCOPED_TRACE(call == DosCall::Read ? "read" : "seek");
        TestDoor t;
        std::string file;
        for (int i = 1; i <= 30; ++i) file += Numbered(i);
        t.WriteFile("NODES", file);
        RecordFile f;
        OpenRecordFile(*t, f, "NODES", 20, 53);
        uint8_t rec[53];
        // Takes all 20 records of the first buffer, so that the next call has to go to the file
        // and meets the forced error. The ten records left in the file must not come out.
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(ReadNextRecord(*t, f, rec));
        ForceDosResult(t->platform, call, "NODES", kDosReadFault, 100);
        EXPECT_FALSE(ReadNextRecord(*t, f, rec));
        EXPECT_TRUE(f.ended);
        CloseRecordFile(*t, f);
    }
}

// The BBS rewrites the file between two reads: the reader goes on from the next whole record of
// what the file holds now, and never beyond it.
TEST(RecordFile, AFileRewrittenWhileReadGivesOnlyWhatItHolds) {
    struct Case {
        int after;         // records in the file once the first buffer has been read
        std::string tail;  // and a partial record
        std::vector<int> rest;
    };
    // The next read starts at byte 1060, after 20 records of 53. With 22 records, two and a scrap
    // lie beyond it and the scrap is dropped; with 20 or 5 nothing does; with 41 the rest needs
    // more than one buffer.
    const Case cases[] = {
        {22, "abc", {21, 22}},
        {20, "", {}},
        {5, "", {}},
        {41, "", Range(21, 41)},
    };
    for (const Case& c : cases) {
        TestDoor t;
        std::string file;
        for (int i = 1; i <= 30; ++i) file += Numbered(i);
        t.WriteFile("NODES", file);
        RecordFile f;
        OpenRecordFile(*t, f, "NODES", 20, 53);
        uint8_t rec[53];
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(ReadNextRecord(*t, f, rec));
        std::string now;
        for (int i = 1; i <= c.after; ++i) now += Numbered(i);
        // Emptying the file in place keeps it the same file the reader has open, instead of
        // putting a new one under the old name.
        std::filesystem::resize_file(t.doorDir / "NODES", 0);
        t.WriteFile("NODES", now + c.tail);
        // Twenty records are gone already, so the count the reader reports must go on from 21.
        EXPECT_EQ(ReadAll(*t, f, 20), c.rest) << c.after;
        CloseRecordFile(*t, f);
    }
}

TEST(RecordFile, TheBufferIsAtMost65024Bytes) {
    TestDoor t;
    t.WriteFile("BIG", std::string(1000, 'b'));
    RecordFile f;
    // 60000 records of 100 bytes would be 6,000,000 bytes. The limit of 65024 holds 650 whole
    // records, 65000 bytes, and the count is cut down to that.
    OpenRecordFile(*t, f, "BIG", 60000, 100);
    EXPECT_EQ(f.recordsPerBuffer, 650);
    CloseRecordFile(*t, f);
}

struct NodeDoor {
    TestDoor t;
    Door& d = *t;
    NodeDoor() {
        ReadyForKeys(d);
        t.ConnectCaller();
        savestr(d, d.helpers, d.board.nodeStatusFile, "NODES");
        d.session.lineCounter = 1;
    }
    // Can be called again in the middle of a test, to play the BBS changing the file between two
    // looks.
    void Nodes(const std::vector<std::string>& records) {
        std::string file;
        for (const std::string& r : records) file += r;
        t.WriteFile("NODES", file);
    }
};

TEST(NodeList, ShowsEveryNodeInUseWithItsStatusText) {
    NodeDoor n;
    // One status byte per record, in the order of the texts further down, beginning with the blank
    // of an unused node. A new code needs its text at the same place in both lists.
    const char codes[] = " ADLRUTEGX3";
    std::vector<std::string> records;
    for (char code : codes) {
        // The loop runs over the array including its terminating zero, which must not become a
        // record.
        if (code == 0) break;
        records.push_back(Node(code, '1', "01", "A CALLER", "TOWN"));
    }
    // A record whose node text starts with a blank is not in use and gets no line, even with a
    // status that could be shown.
    records.push_back(Node('A', ' ', "  ", "SKIPPED"));  // blank byte 2
    // A city that starts with a blank counts as missing, and the dash between name and city goes
    // with it.
    records.push_back(Node('A', ' ', "09", "NO CITY", " LEADING BLANK"));
    n.Nodes(records);
    ShowNodeList(n.d);
    std::string expected =
        "\r\nNode          Status                     Caller\r\n"
        "----   ---------------------   -------------------------\r\n";
    const char* texts[] = {"No Caller this Node", "Available for Chat", "Out of Code in Door",
                           "Auto Logoff Pending", "Chat Request Sent",  "Unavailable for Chat",
                           "Transferring a File", "Entering a Message", "Chatting with Group",
                           "Drop to DOS Pending", "Chatting with Node "};
    for (const char* text : texts) {
        // The status column is 21 wide, like its underline, so shorter texts are padded to keep
        // the callers' names in line.
        std::string padded = text;
        padded.resize(21, ' ');
        expected += " 01    " + padded + "   A CALLER - TOWN\x1b[K\r\n";
    }
    expected += " 09    Available for Chat      NO CITY\x1b[K\r\n";
    // Everything the caller received is compared, so a line for the skipped node or a stray colour
    // sequence would fail too.
    EXPECT_EQ(n.t.Received(), expected);
}

TEST(NodeList, ColoursWithAnsiAndNamesAsPlainText) {
    NodeDoor n;
    n.d.session.ansiGraphics = true;
    // The fields hold text in the form of display codes. They must reach the caller letter for
    // letter, so that what stands in a name or city cannot act on the screen.
    n.Nodes({Node('A', ' ', "$2", "@CLS@$RED$", "@WAIT@")});
    ShowNodeList(n.d);
    std::string received = n.t.Received();
    // Each column has its own colour, bright red for the node, bright green for the status and
    // bright cyan for the caller, and the line ends by erasing what was to the right of it.
    EXPECT_NE(received.find("\x1b[0;1;31m $2    \x1b[0;1;32mAvailable for Chat   "
                            "   \x1b[0;1;36m@CLS@$RED$ - @WAIT@\x1b[K"),
              std::string::npos)
        << received;
}

// Tried first with a name for which no file exists and then without a name. In both cases not even
// the heading is sent.
TEST(NodeList, NothingWithoutANodeFile) {
    NodeDoor n;
    ShowNodeList(n.d);
    savestr(n.d, n.d.helpers, n.d.board.nodeStatusFile, "");
    ShowNodeList(n.d);
    EXPECT_EQ(n.t.Received(), "");
}

// A "No" at the More: prompt stops the list; the rest of the file is read, not shown.
TEST(NodeList, StopsAtMore) {
    NodeDoor n;
    // A page of 10 lines stops the list early, while 30 nodes would fill several pages. The No
    // must therefore hold for all the rest, not for one page.
    PutByte(n.d.caller.userRecord, users::kPageLength, 10);
    std::vector<std::string> records;
    for (int i = 1; i <= 30; ++i) records.push_back(Node('A', ' ', "0" + std::to_string(i % 10)));
    n.Nodes(records);
    n.t.CallerTypes("N\r");
    ShowNodeList(n.d);
    std::string received = n.t.Received();
    EXPECT_NE(received.find("More:"), std::string::npos);
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = received.find("Available for Chat", at)) != std::string::npos;
         ++at)
        ++rows;
    EXPECT_EQ(rows, 7u) << "the heading's three lines and seven nodes fill the page: " << received;
    // The prompt has to take the Enter along with the N, or it would be left as an answer to
    // whatever asks next.
    EXPECT_EQ(n.t.UnreadKeys(), 0u);
    EXPECT_EQ(received.find("More:", received.find("More:") + 1), std::string::npos) << "one stop";
}

// The base constructor has already connected the caller and named the node file. This one adds
// what the check needs besides: a multi-node board, this node's number, 3, and a clock the test
// controls.
struct RequestDoor : NodeDoor {
    RequestDoor() {
        d.board.multiNode = true;
        savestr(d, d.helpers, d.board.nodeNumber, "3");
        d.board.nodeCount = 30;      // seconds between looks
        d.session.modeLetter = 'K';  // the clock is set at will: no time limit
        // Ten in the morning is far more than one interval after midnight, so the first check in a
        // test looks at once.
        SetSimulatedTime(d.platform, DateTime{2026, 3, 4, 10, 0, 0, 0});
    }
    // Counts over everything received since the test began, so a later check that adds nothing
    // leaves the number as it was.
    int Requests() {
        std::string r = t.Received();
        int n = 0;
        for (std::size_t at = 0; (at = r.find("wants to CHAT", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    void At(int hour, int minute, int second) {
        SetSimulatedTime(d.platform, DateTime{2026, 3, 4, hour, minute, second, 0});
    }
};

TEST(ChatRequests, ARequestNamesTheNodeByItsRecordPosition) {
    RequestDoor r;
    // The unused second record still counts as a position, which makes the asking caller node 3.
    // The last record asks for node 4 and must not be announced here.
    r.Nodes({Node('A', ' ', "01", "FIRST"), Node(' ', ' ', "  ", "UNUSED"),
             Node('R', '3', "03", "ASKING CALLER", "CITY"), Node('R', '4', "04", "OTHER")});
    r.t.WriteFile("ZELREQ", "Press Alt-C on your node.\r\n");
    CheckChatRequests(r.d, r.t.sysop);
    // The announcement ends with a bell and a new line, and the text of the request screen follows
    // directly.
    EXPECT_NE(r.t.Received().find("(ASKING CALLER) on node (3) wants to CHAT with you!\a\r\n"
                                  "Press Alt-C on your node."),
              std::string::npos)
        << r.t.Received();
    EXPECT_EQ(r.Requests(), 1);
    // A request that has been shown switches off further looks, so the caller is not told again.
    EXPECT_FALSE(r.t.sysop.chatRequestsOn);
    EXPECT_EQ(r.d.session.lineCounter, 2000) << "the line editor redraws its prompt";
}

TEST(ChatRequests, AnUnusedRecordIsNoRequest) {
    RequestDoor r;
    // The status and the number would make this a request for node 3, but the blank node text
    // marks the record as unused, and that goes first. The looks stay on.
    r.Nodes({Node('R', '3', "  ", "UNUSED")});
    CheckChatRequests(r.d, r.t.sysop);
    EXPECT_EQ(r.t.Received(), "");
    EXPECT_TRUE(r.t.sysop.chatRequestsOn);
}

TEST(ChatRequests, TwoRequestsInOneLookAndThenNoMoreLooks) {
    RequestDoor r;
    // A request comes in two forms: an R with the wanted node in the next byte, or that node's
    // digit as the status itself. Both name node 3, and the first does not stop the look before
    // the second is reached.
    r.Nodes({Node('R', '3', "01", "ONE"), Node('3', ' ', "02", "TWO")});
    CheckChatRequests(r.d, r.t.sysop);
    EXPECT_EQ(r.Requests(), 2);
    EXPECT_NE(r.t.Received().find("(TWO) on node (2)"), std::string::npos);
    // An hour is far beyond the interval of 30 seconds, so the silence comes from the switch and
    // not from the clock.
    r.At(11, 0, 0);
    CheckChatRequests(r.d, r.t.sysop);
    EXPECT_EQ(r.Requests(), 2);
}

// The file is looked into at most once per poll interval, across midnight too.
TEST(ChatRequests, PollInterval) {
    struct Step {
        int hour, minute, second;
        bool looks;
    };
    struct Case {
        const char* name;
        int interval;
        std::vector<Step> steps;
    };
    // Across midnight the clock jumps back, and a day has to be added: from 23:59:50, second
    // 86390, to 0:00:20 is 20 + 86400 - 86390 = 30 seconds, enough for a look, while 0:00:10 gives
    // only 20. The last row shows that the first interval is counted from midnight.
    const Case cases[] = {
        {"answers 10 seconds apart look once",
         30,
         {{10, 0, 0, true}, {10, 0, 10, false}, {10, 0, 29, false}, {10, 0, 30, true}}},
        {"across midnight", 30, {{23, 59, 50, true}, {0, 0, 10, false}, {0, 0, 20, true}}},
        {"no interval: every time", 0, {{10, 0, 0, true}, {10, 0, 1, true}}},
        {"just after midnight the first look waits", 30, {{0, 0, 10, false}, {0, 0, 30, true}}},
    };
    for (const Case& c : cases) {
        RequestDoor r;
        r.d.board.nodeCount = static_cast<int16_t>(c.interval);
        // Nobody asks, because a request found would switch the looks off and end the series.
        r.Nodes({Node('A', ' ', "01", "NOBODY ASKS")});
        for (const Step& s : c.steps) {
            r.At(s.hour, s.minute, s.second);
            int32_t before = r.t.sysop.lastRequestCheck;
            CheckChatRequests(r.d, r.t.sysop);
            int32_t now = (s.hour * 60 + s.minute) * 60 + s.second;
            // A look cannot be seen from outside when nobody asks, so it is told by the time of
            // the last check moving to the present second.
            bool looked = r.t.sysop.lastRequestCheck == now && before != now;
            EXPECT_EQ(looked, s.looks) << c.name << " at " << now;
        }
    }
}

// A request the BBS writes between two looks is shown at the next look, not before.
TEST(ChatRequests, ARequestShowsAtTheNextLook) {
    RequestDoor r;
    r.Nodes({Node('A', ' ', "01", "NOBODY ASKS")});
    CheckChatRequests(r.d, r.t.sysop);
    // The request is in the file from here on. The check at 10 seconds must still miss it, and the
    // one at 30 seconds, a full interval after the first look, finds it.
    r.Nodes({Node('R', '3', "01", "ASKING")});
    r.At(10, 0, 10);
    CheckChatRequests(r.d, r.t.sysop);
    EXPECT_EQ(r.Requests(), 0);
    r.At(10, 0, 30);
    CheckChatRequests(r.d, r.t.sysop);
    EXPECT_EQ(r.Requests(), 1);
}

TEST(ChatRequests, OnlyOnAMultiNodeBoardWithANodeNumberAndANodeFile) {
    // Each turn takes away one condition and leaves the others as the fixture set them. The first
    // two keep quiet with the switch still on, and only the file that cannot be opened turns it
    // off.
    for (int variant = 0; variant < 3; ++variant) {
        RequestDoor r;
        r.Nodes({Node('R', '0', "01", "ASKING"), Node('R', ' ', "02", "ASKING")});
        if (variant == 0) r.d.board.multiNode = false;
        if (variant == 1) savestr(r.d, r.d.helpers, r.d.board.nodeNumber, "");
        if (variant == 2) savestr(r.d, r.d.helpers, r.d.board.nodeStatusFile, "MISSING");
        CheckChatRequests(r.d, r.t.sysop);
        EXPECT_EQ(r.t.Received(), "") << variant;
        // A node file that cannot be opened is not looked for again (below).
        EXPECT_EQ(r.t.sysop.chatRequestsOn, variant != 2) << variant;
    }
}

// A node status file that cannot be opened (its directory missing) costs the file layer's
// error pause at every look: it is tried once, the sysop is told once, and the visit goes on
// without looking for chat requests.
TEST(ChatRequests, ANodeFileThatCannotBeOpenedIsTriedOnce) {
    RequestDoor r;
    r.t.ConnectCaller();
    savestr(r.d, r.d.helpers, r.d.board.nodeStatusFile, "NODIR\\NODES");
    for (int second : {0, 30, 60, 90}) {
        r.At(10, 0, second);
        CheckChatRequests(r.d, r.t.sysop);
    }
    std::string screen = ScreenText(r.d);
    // Counts on the sysop's screen, where both the file layer's error and the notice appear. Four
    // checks must leave one of each.
    auto count = [&](const std::string& part) {
        int n = 0;
        for (std::size_t at = screen.find(part); at != std::string::npos;
             at = screen.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("DOS error"), 1) << screen;
    EXPECT_EQ(count("Chat requests not looked for: can't open NODIR\\NODES"), 1) << screen;
    EXPECT_EQ(r.t.Received(), "") << "the caller is not told";
}

TEST(ChatRequests, TheLineEditorLooksWhenItStarts) {
    RequestDoor r;
    // The hooks join the line editor to the check: the test itself calls only GetLine, and the
    // request must still appear.
    InstallSysopHooks(r.d, r.t.sysop);
    r.Nodes({Node('R', '3', "05", "ASKING")});
    // The Enter is waiting before GetLine starts, so the line ends at once and the test does not
    // hang.
    r.t.CallerTypes("\r");
    Text255 line;
    GetLine(r.d, line, 10);
    EXPECT_EQ(r.Requests(), 1);
}

}  // namespace

}  // namespace kelbra
