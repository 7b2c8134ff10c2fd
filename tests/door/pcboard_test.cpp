// The PCBoard files: the line reader and its readers, PCBOARD.DAT by line number, PCBOARD.SYS of
// any length, the USERS record with its expiry rule, the derived names, and the bundled sample
// board (which the fixture makers produce).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "door/door.h"
#include "harness/case_name.h"
#include "harness/host_files.h"
#include "harness/pcb_files.h"
#include "harness/screen.h"
#include "harness/test_door.h"
#include "support/bytes.h"

namespace kelbra {

namespace {

// The path starts from the source directory given at build time, so the sample board is found
// whatever directory the tests run in.
const std::filesystem::path kSamplePcb = std::filesystem::path(KELBRA_SOURCE_DIR) / "sample/pcb";

// A line file of the test door holding the given bytes, opened.
void OpenWith(TestDoor& t, const std::string& bytes) {
    // The file is written before it is opened, and the reading position then stays in the door
    // itself, which is why the readers below take just the door.
    t.WriteFile("lines.txt", bytes);
    OpenLineFile(*t, "lines.txt");
    // A fatal assertion inside a helper returns from the helper alone; the calling test still goes
    // on to its reads after the failure is recorded.
    ASSERT_TRUE(t->lineFile.lineFileOk);
}

// The text readers answer the end of the file with this one-character string instead of an empty
// one, so a caller can tell an empty line from no line. Number and flag readers give 0 and false
// there.
const std::string kEof(1, '\x1a');

}  // namespace

// The order must match the kReaders names in ReaderCaseName, which are indexed by the value of the
// enumerator.
enum class Reader { Field5, Text, Shared, Number, Flag };

struct ReaderCase {
    std::string line;
    Reader reader;
    std::string expected;  // texts as read; numbers in decimal; flags "1" or "0"
};

class LineReaders : public ::testing::TestWithParam<ReaderCase> {};

// Each case runs one reader on a freshly opened file and turns the result into text, so a single
// comparison serves all five kinds of reader.
TEST_P(LineReaders, ReadOneLine) {
    const ReaderCase& c = GetParam();
    TestDoor t;
    OpenWith(t, c.line);
    std::string got;
    switch (c.reader) {
        // The length counts one more than the text can hold: with 5, "ABCDEFG" comes back as
        // "ABCD".
        case Reader::Field5:
            got = ReadField(*t, 5).Str();
            break;
        case Reader::Text:
            got = ReadTextField(*t, 256).Str();
            break;
        // The shared text lives in the door's helper storage, so it is copied into got before
        // freestr gives that storage back.
        case Reader::Shared: {
            SavedString s;
            ReadSharedText(*t, s);
            got = std::string(s.View());
            freestr(t->helpers, s);
            break;
        }
        case Reader::Number:
            got = std::to_string(ReadNumberField(*t));
            break;
        case Reader::Flag:
            got = ReadFlagField(*t) ? "1" : "0";
            break;
    }
    EXPECT_EQ(got, c.expected);
    CloseLineFile(*t);
}

// The index goes into the name along with the reader and the line, because several cases share a
// line and differ in the reader alone. An empty line is spelled out as "empty".
std::string ReaderCaseName(const ::testing::TestParamInfo<ReaderCase>& info) {
    static const char* const kReaders[] = {"Field5", "Text", "Shared", "Number", "Flag"};
    return CaseName(info.index, std::string(kReaders[static_cast<int>(info.param.reader)]) + " " +
                                    (info.param.line.empty() ? "empty" : info.param.line));
}

// A flag is on for "-1" and for a capital Y, with or without more text behind it. The lower-case y
// reads as off, and so does a file that has no line at all.
INSTANTIATE_TEST_SUITE_P(Flags, LineReaders,
                         ::testing::Values(ReaderCase{"-1\r\n", Reader::Flag, "1"},
                                           ReaderCase{"Y\r\n", Reader::Flag, "1"},
                                           ReaderCase{"Yes\r\n", Reader::Flag, "1"},
                                           ReaderCase{" 0\r\n", Reader::Flag, "0"},
                                           ReaderCase{"N\r\n", Reader::Flag, "0"},
                                           ReaderCase{"y\r\n", Reader::Flag, "0"},
                                           ReaderCase{"", Reader::Flag, "0"}),
                         ReaderCaseName);

// Leading blanks are skipped, but anything after the digits, even one blank, makes the whole
// number 0. The range is that of 16 bits with sign: 32767 and -32768 pass, while 70000 gives 0 and
// not the wrapped value 4464.
INSTANTIATE_TEST_SUITE_P(Numbers, LineReaders,
                         ::testing::Values(ReaderCase{"  5\r\n", Reader::Number, "5"},
                                           ReaderCase{"5 \r\n", Reader::Number, "0"},
                                           ReaderCase{"5 # minutes\r\n", Reader::Number, "0"},
                                           ReaderCase{"-12\r\n", Reader::Number, "-12"},
                                           ReaderCase{"32767\n", Reader::Number, "32767"},
                                           ReaderCase{"-32768\n", Reader::Number, "-32768"},
                                           ReaderCase{"70000\r\n", Reader::Number, "0"},
                                           ReaderCase{"abc\r\n", Reader::Number, "0"},
                                           ReaderCase{"\r\n", Reader::Number, "0"},
                                           ReaderCase{"", Reader::Number, "0"}),
                         ReaderCaseName);

// The same line goes through two readers: Text drops the leading blanks, the comment and the
// blanks before it, while Shared keeps everything up to the line end. The byte 0x1A ends the file
// even with text behind it. Its literal is split in two because the "af" of "after" would
// otherwise be taken as further hexadecimal digits.
INSTANTIATE_TEST_SUITE_P(Texts, LineReaders,
                         ::testing::Values(ReaderCase{"   C:\\PCB\\FILES   # the download path\r\n",
                                                      Reader::Text, "C:\\PCB\\FILES"},
                                           ReaderCase{"   C:\\PCB\\FILES   # the download path\r\n",
                                                      Reader::Shared,
                                                      "   C:\\PCB\\FILES   # the download path"},
                                           // Without a comment the end is kept as it stands.
                                           ReaderCase{"  value  \r\n", Reader::Text, "value  "},
                                           ReaderCase{"#only a comment\r\n", Reader::Text, ""},
                                           ReaderCase{"ABCDEFG\r\n", Reader::Field5, "ABCD"},
                                           ReaderCase{"line\nnext\n", Reader::Shared, "line"},
                                           ReaderCase{"", Reader::Text, kEof},
                                           ReaderCase{"", Reader::Shared, kEof},
                                           ReaderCase{"\x1a"
                                                      "after the mark\r\n",
                                                      Reader::Field5, kEof}),
                         ReaderCaseName);

TEST(LineReaders, LongLineDropsItsRestAndKeepsTheNextInPlace) {
    TestDoor t;
    // Of the 300 characters 255 are returned and the other 45 are thrown away up to the line end.
    // If they stayed, the second read would return them instead of "next", and each later line of
    // a file read by line number would land in the wrong field.
    OpenWith(t, std::string(300, 'x') + "\r\nnext\r\n");
    EXPECT_EQ(ReadField(*t, 256).Str(), std::string(255, 'x'));
    EXPECT_EQ(ReadField(*t, 256).Str(), "next");
    EXPECT_TRUE(LineFileEnded(*t));
    CloseLineFile(*t);
}

// The edge case where the text fills the maximum exactly and nothing is left to drop but the line
// end. If that were left unread, the second read would give an empty text.
TEST(LineReaders, LineOfExactly255KeepsTheNextInPlace) {
    TestDoor t;
    OpenWith(t, std::string(255, 'x') + "\r\nnext\r\n");
    EXPECT_EQ(ReadField(*t, 256).Str(), std::string(255, 'x'));
    EXPECT_EQ(ReadField(*t, 256).Str(), "next");
    CloseLineFile(*t);
}

// Tokens of the comma-separated lists, read one after another until the end of the file.
struct TokenCase {
    std::string content;
    // Unlike the length given to ReadField, this is the full count of characters in a token: 5
    // yields the five characters "ABCDJ", not four.
    int maxLength;
    // Expected tokens in reading order; the closing kEof entries show that a read past the last
    // token gives the end mark.
    std::vector<std::string> tokens;
};

class Tokens : public ::testing::TestWithParam<TokenCase> {};

// All reads of a case share one open file, so a token that takes too much or too little also
// spoils the ones after it.
TEST_P(Tokens, ReadInOrder) {
    TestDoor t;
    OpenWith(t, GetParam().content);
    for (const std::string& expected : GetParam().tokens)
        EXPECT_EQ(ReadToken(*t, GetParam().maxLength).Str(), expected);
    CloseLineFile(*t);
}

// A line end separates tokens just as a comma does, and the line end after the last token adds no
// empty token. Blanks before a token are dropped, but those between it and the comma are kept, as
// in "A ". A line that starts with # is passed over whole. Reading on after the end gives kEof
// again, as the two reads of the empty file show.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokens,
    ::testing::Values(TokenCase{"A,B\r\nC", 10, {"A", "B", "C", kEof}},
                      TokenCase{"  A ,  B\r\n", 10, {"A ", "B", kEof}},
                      TokenCase{"# a comment, not a token\r\nX,Y\r\n", 10, {"X", "Y", kEof}},
                      TokenCase{"A\nB\n", 10, {"A", "B", kEof}},
                      // Too long: the first maximum - 1 characters and the last one.
                      TokenCase{"ABCDEFGHIJ,K", 5, {"ABCDJ", "K", kEof}},
                      TokenCase{"", 10, {kEof, kEof}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) {
        return CaseName(info.index, info.param.content.empty() ? "empty" : info.param.content);
    });

// A directory token is put in capitals and loses its closing separator, be it a backslash or a
// slash. A number token drops characters that are not digits, so "12a3" gives 123, whereas
// ReadNumberField answers 0 to a line with trailing text.
TEST(Tokens, DirectoryAndNumberTokens) {
    TestDoor t;
    OpenWith(t, "c:\\pcb\\files\\,12a3,pcb/up/\r\n");
    EXPECT_EQ(ReadDirectoryToken(*t, 65).Str(), "C:\\PCB\\FILES");
    EXPECT_EQ(ReadNumberToken(*t), 123);
    EXPECT_EQ(ReadDirectoryToken(*t, 65).Str(), "PCB/UP");
    CloseLineFile(*t);
}

TEST(LineFile, SecondOpenIsReportedAndReplacesTheFirst) {
    TestDoor t;
    // The report about the second open goes to the caller log, so the log needs its name before
    // the files are opened.
    savestr(*t, t->helpers, t->board.callerLogFile, "caller.log");
    t.WriteFile("a.txt", "from a\r\n");
    t.WriteFile("b.txt", "from b\r\n");
    // Measured after the log name is stored, so that the comparison at the end covers the two line
    // files alone.
    uint32_t memoryBefore = dos_maxavail(*t);
    OpenLineFile(*t, "a.txt");
    OpenLineFile(*t, "b.txt");
    EXPECT_TRUE(t->lineFile.lineFileOk);
    EXPECT_EQ(ReadField(*t, 256).Str(), "from b");
    CloseLineFile(*t);
    EXPECT_EQ(dos_maxavail(*t), memoryBefore);  // the first file's buffer went back too
    std::vector<std::string> log = FileLines(t, "caller.log");
    ASSERT_EQ(log.size(), 1u);
    // The first 38 characters end just after "during "; the rest of the line is not compared.
    EXPECT_EQ(log[0].substr(0, 38), "      ?READBAS: openfile b.txt during ");
}

// Both failures are reported through lineFileOk alone, so a caller has to look at it before
// reading. The close at the end runs after two failed opens and must cope with that.
TEST(LineFile, EmptyOrMissingNameFails) {
    TestDoor t;
    OpenLineFile(*t, "");
    EXPECT_FALSE(t->lineFile.lineFileOk);
    OpenLineFile(*t, "missing.txt");
    EXPECT_FALSE(t->lineFile.lineFileOk);
    CloseLineFile(*t);
}

// PCBOARD.DAT by line number.
class BoardConfigFile : public ::testing::Test {
  protected:
    // Overrides are keyed by line number, counted from 1, and replace single lines of the sample
    // configuration; a smaller line count cuts the file short. The defaults must run before the
    // file is read, since they would otherwise overwrite what came from it.
    void Read(const std::map<int, std::string>& overrides, std::size_t lines = 180) {
        RunModuleDefaults(*t, BoardArgs());
        t.WriteFile("../pcb/PCBOARD.DAT", MakePcbDat("../pcb/", overrides, lines));
        // Taken as the last step before reading, so a difference afterwards comes from
        // ReadBoardConfig and not from the defaults or the fixture.
        memoryBefore = dos_maxavail(*t);
        ReadBoardConfig(*t);
    }
    TestDoor t;
    uint32_t memoryBefore = 0;
};

TEST_F(BoardConfigFile, ReadsTheFieldsOfTheSampleValues) {
    Read({});
    const BoardConfig& b = t->board;
    EXPECT_TRUE(b.version145);
    EXPECT_EQ(b.sysopName.View(), "SYSOP");
    EXPECT_TRUE(b.localGraphics);
    // The "../pcb/" in front of this and the other board files is the prefix handed to MakePcbDat
    // in Read.
    EXPECT_EQ(b.usersFile.View(), "../pcb/USERS");
    EXPECT_EQ(b.callerLogFile.View(), "../pcb/CALLER");
    EXPECT_EQ(b.fileSecurityList.View(), "../pcb/FSEC");
    EXPECT_EQ(b.nodeStatusFile.View(), "../pcb/NODES");
    EXPECT_EQ(b.logoffFile.View(), "../pcb/LOGOFF");
    EXPECT_EQ(b.comPort.Str(), "NONE");
    EXPECT_EQ(b.offHookCommand.View(), "ATH1M0");
    EXPECT_TRUE(b.enforceExpiration);
    EXPECT_EQ(b.keyboardTimeout, 5);
    EXPECT_FALSE(b.multiNode);
    EXPECT_EQ(b.nodeNumber.View(), "1");
    EXPECT_EQ(b.nodeCount, 1);
    EXPECT_EQ(b.boardName.View(), "Kelbra Sample Board");
    EXPECT_EQ(b.functionKeyMacros[0].View(), "Kelbra Sample Board");
    EXPECT_EQ(b.functionKeyMacros[1].View(), "Thank you for calling!");
    EXPECT_EQ(b.functionKeyMacros[10].View(), "");
    EXPECT_EQ(b.archiveExtension.Str(), ".ZIP");
    EXPECT_EQ(t->channel.colourTable[0].Str(), "0;37");
    EXPECT_FALSE(b.eventActive);
    EXPECT_EQ(b.eventTime.Str(), "04:00");
    EXPECT_EQ(b.eventMinutesBefore, 5);
    EXPECT_EQ(b.printerPort, 0);
    // The file is closed and its buffer given back.
    EXPECT_LT(t->lineFile.handle, 0);
    EXPECT_EQ(dos_maxavail(*t), memoryBefore);
}

// Each flag line is read into its own field, so a line shifted by one shows here.
TEST_F(BoardConfigFile, FlagLines) {
    Read({{57, "-1"}, {61, "Y"}, {71, "-1"}, {78, "-1"}, {90, "-1"}, {112, "-1"}, {116, "-1"}});
    const BoardConfig& b = t->board;
    EXPECT_TRUE(b.ignoreCts);
    EXPECT_TRUE(b.offHookAtExit);
    EXPECT_TRUE(b.allowAllCharacters);
    EXPECT_TRUE(b.exitAfterForcedLogoff);
    EXPECT_TRUE(b.multiNode);
    EXPECT_TRUE(b.eventActive);
    EXPECT_TRUE(b.noEventReduction);
}

// Every line the door uses, given a value of its own: a table entry on the wrong line, or
// with the wrong reader, shows as the field that did not get its value.
TEST_F(BoardConfigFile, EachLineGoesToItsField) {
    // One line of the file, the text put there, and a getter that turns the field it should reach
    // into text, whatever the type of the field.
    struct LineCase {
        int line;
        std::string value;
        std::string expected;
        std::function<std::string(const BoardConfig&)> field;
    };
    // These three helpers build a getter from a pointer to a member, so a table row names just the
    // field. The shared one returns a copy, since a row is compared as std::string.
    auto shared = [](SavedString BoardConfig::*m) {
        return [m](const BoardConfig& b) { return std::string((b.*m).View()); };
    };
    auto number = [](int16_t BoardConfig::*m) {
        return [m](const BoardConfig& b) { return std::to_string(b.*m); };
    };
    auto flag = [](bool BoardConfig::*m) {
        return [m](const BoardConfig& b) { return std::string(b.*m ? "on" : "off"); };
    };
    std::vector<LineCase> cases = {
        {1, "Sample board config 14.5  # a comment", "Sample board config 14.5",
         [](const BoardConfig& b) { return b.versionLine.Str(); }},
        {2, "L2", "L2", shared(&BoardConfig::sysopName)},
        {5, " 0", "off", flag(&BoardConfig::localGraphics)},
        {29, "L29", "L29", shared(&BoardConfig::usersFile)},
        {30, "L30", "L30", shared(&BoardConfig::callerLogFile)},
        {32, "L32", "L32", shared(&BoardConfig::fileSecurityList)},
        {38, "L38", "L38", shared(&BoardConfig::nodeStatusFile)},
        {47, "L47 # kept", "L47 # kept", shared(&BoardConfig::logoffFile)},
        {52, "  COM2 # port", "COM2", [](const BoardConfig& b) { return b.comPort.Str(); }},
        {56, "L56", "L56", shared(&BoardConfig::offHookCommand)},
        {81, " 0", "off", flag(&BoardConfig::enforceExpiration)},
        {89, "89", "89", number(&BoardConfig::keyboardTimeout)},
        {91, "L91", "L91", shared(&BoardConfig::nodeNumber)},
        {93, "93", "93", number(&BoardConfig::nodeCount)},
        {94, "L94", "L94", shared(&BoardConfig::boardName)},
        {94, "L94", "L94",
         [](const BoardConfig& b) { return std::string(b.functionKeyMacros[0].View()); }},
        {96, ".ARCX", ".ARC", [](const BoardConfig& b) { return b.archiveExtension.Str(); }},
        {110, "33;40 and more", "33;40 and ",
         [](const BoardConfig& b) { return b.colourDigits.Str(); }},
        {111, "0   x", "0   ", [](const BoardConfig& b) { return b.colourIntensity.Str(); }},
        {113, " 23:59:00", "23:59:", [](const BoardConfig& b) { return b.eventTime.Str(); }},
        {114, "114", "114", number(&BoardConfig::eventMinutesBefore)},
        {119, "3", "3", number(&BoardConfig::printerPort)},
    };
    for (int key = 1; key <= 10; ++key)
        cases.push_back(
            {96 + key, "F" + std::to_string(key), "F" + std::to_string(key),
             [key](const BoardConfig& b) { return std::string(b.functionKeyMacros[key].View()); }});
    std::map<int, std::string> overrides;
    for (const LineCase& c : cases) overrides[c.line] = c.value;
    Read(overrides);
    for (const LineCase& c : cases) EXPECT_EQ(c.field(t->board), c.expected) << "line " << c.line;
    EXPECT_EQ(t->board.highestConference, 0);
}

TEST_F(BoardConfigFile, MultiNodeAppendsTheNodeNumberToTheCallerLog) {
    Read({{90, "-1"}, {91, "3"}});
    EXPECT_EQ(t->board.callerLogFile.View(), "../pcb/CALLER3");
}

TEST_F(BoardConfigFile, DefaultColourWithBrightIntensity) {
    Read({{110, "37;44"}, {111, "1"}});
    EXPECT_EQ(t->channel.colourTable[0].Str(), "0;1;37;44");
}

TEST_F(BoardConfigFile, OlderVersionHas150Lines) {
    Read({{1, "Sample board config 14.0"}}, 150);
    EXPECT_FALSE(t->board.version145);
    EXPECT_EQ(t->board.printerPort, 0);
    EXPECT_EQ(t->board.eventTime.Str(), "04:00");
}

TEST_F(BoardConfigFile, OtherVersionIsReadAllTheSame) {
    Read({{1, "Sample board config 15.0"}, {89, "7"}});
    EXPECT_EQ(t->board.keyboardTimeout, 7);
}

TEST_F(BoardConfigFile, EndingEarlyReadsAsEndOfFile) {
    Read({}, 40);
    const BoardConfig& b = t->board;
    EXPECT_EQ(b.usersFile.View(), "../pcb/USERS");
    EXPECT_EQ(b.logoffFile.View(), kEof);
    EXPECT_EQ(b.nodeNumber.View(), kEof);
    EXPECT_EQ(b.keyboardTimeout, 0);
    EXPECT_FALSE(b.enforceExpiration);
    EXPECT_FALSE(b.eventActive);
}

// The steps of Read are written out here because the graphics byte has to be set between the
// defaults and the configuration read. ReadBoardConfig looks at the PCBOARD.SYS image, so in a
// session that image must be loaded first.
TEST_F(BoardConfigFile, SevenBitGraphicsStripsTheHighBit) {
    RunModuleDefaults(*t, BoardArgs());
    t->caller.pcbSysImage[pcbsys::kGraphics] = '7';
    t.WriteFile("../pcb/PCBOARD.DAT", MakePcbDat("../pcb/"));
    ReadBoardConfig(*t);
    EXPECT_TRUE(t->serial.stripHighBit);
}

// PCBOARD.SYS of various lengths: read as far as it goes, written back with its own length.
TEST(PcbSys, LengthsAreKept) {
    for (std::size_t length : {128u, 144u, 200u, 1144u}) {
        TestDoor t;
        TestBoard board;
        board.sys.length = length;
        WriteTestBoard(t, board);
        RunModuleDefaults(*t, BoardArgs());
        ReadPcbSys(*t);
        // The file is held in two parts, an image of at most 144 bytes and a tail of at most 1000.
        // A length of 128 gives 128 and 0, 200 gives 144 and 56, and 1144 fills both parts
        // exactly.
        std::size_t image = length < 144 ? length : 144;
        std::size_t tail = length - image > 1000 ? 1000 : length - image;
        EXPECT_EQ(t->caller.pcbSysLength, image) << length;
        EXPECT_EQ(t->caller.pcbSysTailLength, tail) << length;
        WritePcbSys(*t);
        std::string written = t.ReadFile("../pcb/PCBOARD.SYS");
        // Writing back must neither pad a short file nor lose the tail, so the expected bytes are
        // the original ones up to the length that was read.
        std::string expected = MakePcbSys(board.sys).substr(0, image + tail);
        if (image == 144) expected[142] = expected[143] = 0;  // USERS byte 192 (not loaded)
        EXPECT_EQ(written, expected) << length;
    }
}

TEST(PcbSys, FieldsOfTheCaller) {
    TestDoor t;
    TestBoard board;
    // The field is padded with a carriage return, which must not end up in the speed. A numeric
    // speed also marks the connection as not local.
    board.sys.connectSpeed = "2400\r";
    board.sys.firstName = "JOHN";
    board.sys.language = ".FR";
    board.sys.graphics = 'N';
    WriteTestBoard(t, board);
    RunModuleDefaults(*t, BoardArgs());
    ReadPcbSys(*t);
    EXPECT_EQ(t->caller.connectSpeed.Str(), "2400");
    EXPECT_FALSE(t->session.localConnection);
    EXPECT_EQ(t->caller.firstName.Str(), "JOHN");
    EXPECT_EQ(t->caller.language.Str(), ".FR");
    EXPECT_FALSE(t->session.ansiGraphics);
}

// A PCBOARD.SYS that names nobody stops the door before the caller sees anything; $DOOR.BAT goes
// for the mode letters that stand for a real BBS session.
struct NobodyCase {
    // Raw text for the user record number. When it is empty the fixture's own number stays, which
    // shows as U=1 unless the file is empty.
    std::string userRecordText;
    std::string fullName;
    std::size_t length;
    // Mode letter passed as an extra argument; empty means that none is passed.
    std::string mode;
    // The number as the error line prints it, with a comma between the thousands.
    std::string u;
    bool doorBatDeleted;
};

class NobodyLoggedIn : public ::testing::TestWithParam<NobodyCase> {};

TEST_P(NobodyLoggedIn, EndsWithTheErrorLine) {
    const NobodyCase& c = GetParam();
    TestDoor t;
    TestBoard board;
    board.sys.userRecordText = c.userRecordText;
    board.sys.fullName = c.fullName;
    board.sys.length = c.length;
    WriteTestBoard(t, board);
    // Put in place before each run, so that its absence afterwards can be put down to the session.
    t.WriteFile("../pcb/$DOOR.BAT", "kelbra\r\n");
    std::vector<std::string> args = BoardArgs();
    if (!c.mode.empty()) args.push_back(c.mode);
    EXPECT_EQ(RunSession(t, args), 99);
    std::vector<std::string> err = FileLines(t, "$door.err");
    // The error file holds two lines, and the message is the second; the first is not compared.
    ASSERT_EQ(err.size(), 2u);
    EXPECT_EQ(err[1], " Error: Not Logged In or Invalid User Number in PCBOARD.SYS! U=" + c.u);
    EXPECT_EQ(t.FileExists("../pcb/$DOOR.BAT"), !c.doorBatDeleted);
    EXPECT_EQ(t.ReadFile("../pcb/PCBOARD.SYS"), MakePcbSys(board.sys));  // left alone
}

// U is the two bytes of the record number read low byte first: "-1" is 0x2D and 0x31, so 0x312D or
// 12,589, and two blanks are 0x2020 or 8,224. A valid number is not enough: a name that is empty
// or starts with a blank is refused with U=1, and so is a file of 60 bytes. $DOOR.BAT goes with no
// letter, N or R, and stays with G and X.
INSTANTIATE_TEST_SUITE_P(Cases, NobodyLoggedIn,
                         ::testing::Values(NobodyCase{"-1", "JOHN DOE", 144, "", "12,589", true},
                                           NobodyCase{"  ", "JOHN DOE", 144, "N", "8,224", true},
                                           NobodyCase{"", " JOHN DOE", 144, "R", "1", true},
                                           NobodyCase{"", "", 144, "G", "1", false},
                                           NobodyCase{"", "JOHN DOE", 0, "", "0", true},
                                           NobodyCase{"", "JOHN DOE", 60, "X", "1", false}),
                         [](const ::testing::TestParamInfo<NobodyCase>& info) {
                             return CaseName(info.index, "U " + info.param.u);
                         });

// The expiry rule: an expired account gets its expired level while the board enforces it.
struct ExpiryCase {
    // Year, month and day in two digits each, so 261221 is the day before the simulated date of
    // the test.
    std::string expiryDate;
    bool enforce;
    int level;
};

class Expiry : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(Expiry, SecurityLevel) {
    TestDoor t;
    SetSimulatedTime(t->platform, DateTime{2026, 12, 22, 10, 0, 0, 0});
    TestBoard board;
    board.users[0].securityLevel = 50;
    board.users[0].expiredLevel = 10;
    board.users[0].expiryDate = GetParam().expiryDate;
    board.datOverrides[81] = GetParam().enforce ? "-1" : " 0";
    WriteTestBoard(t, board);
    RunModuleDefaults(*t, BoardArgs());
    ReadPcbSys(*t);
    ReadBoardConfig(*t);
    LoadUserRecord(*t);
    EXPECT_EQ(t->caller.securityLevel, GetParam().level);
    EXPECT_EQ(t->caller.fullName.Str(), "JOHN DOE");
    EXPECT_EQ(t->caller.currentConference, 0);
}

std::string ExpiryCaseName(const ::testing::TestParamInfo<ExpiryCase>& info) {
    return CaseName(info.index,
                    info.param.expiryDate + (info.param.enforce ? " enforced" : " not enforced"));
}

// The expiry date itself still counts as valid: on 22 December 2026 the date 261222 keeps level
// 50, and 261221 drops to 10 if enforced. "000000" stands for an account without expiry, although
// it would compare as long past.
INSTANTIATE_TEST_SUITE_P(Cases, Expiry,
                         ::testing::Values(ExpiryCase{"000000", true, 50},
                                           ExpiryCase{"261221", true, 10},
                                           ExpiryCase{"261221", false, 50},
                                           ExpiryCase{"261222", true, 50},
                                           ExpiryCase{"270101", true, 50}),
                         ExpiryCaseName);

TEST(ResultNames, BuiltFromTheUsersRecordAndTheBoard) {
    struct Case {
        uint8_t stem;
        bool multiNode;
        std::string capfile;
        std::string scratch;
        std::string capture;
    };
    // The stem byte names the scratch and mail files, so 7 gives "7.ZIP", and 0 is a valid stem
    // too. The node number is set in all three cases but reaches the capture name just with
    // multiNode on. A name from CAPFILE is put in capitals and used without the node number.
    for (const Case& c :
         {Case{7, false, "", "7.ZIP", "DEBUG.OUT"}, Case{12, true, "", "12.ZIP", "DEBUG3.OUT"},
          Case{0, true, "cap.txt", "0.ZIP", "CAP.TXT"}}) {
        TestDoor t;
        t->caller.userRecord[users::kFileStem] = c.stem;
        t->board.multiNode = c.multiNode;
        savestr(*t, t->helpers, t->board.nodeNumber, "3");
        if (!c.capfile.empty()) SetEnv(t->platform, "CAPFILE", c.capfile);
        BuildResultNames(*t);
        EXPECT_EQ(t->caller.scratchFile.Str(), c.scratch);
        EXPECT_EQ(t->caller.mailFile.Str(), c.scratch);
        EXPECT_EQ(t->caller.resultFile.Str(), "\\$DOOR.RES");
        EXPECT_EQ(t->caller.captureFile.Str(), c.capture);
    }
}

// After a change to the makers, build/kelbra_sample_board writes the sample board afresh.
TEST(SampleBoard, FilesAreWhatTheMakersProduce) {
    EXPECT_EQ(HostFileBytes(kSamplePcb / "PCBOARD.DAT"), MakePcbDat("pcb/"));
    EXPECT_EQ(HostFileBytes(kSamplePcb / "USERS"), MakeUserRecord(SampleSysop()));
    // Asserted before the size is asked for, because file_size throws when the file is missing.
    ASSERT_TRUE(std::filesystem::exists(kSamplePcb / "CALLER"));
    EXPECT_EQ(std::filesystem::file_size(kSamplePcb / "CALLER"), 0u);
}

TEST_F(BoardConfigFile, OtherVersionWarnsOnTheLocalScreen) {
    // The version line is the one override, so the warning can be put down to it; the rest of the
    // file is the sample configuration.
    Read({{1, "Sample board config 15.0"}});
    EXPECT_NE(ScreenText(*t).find("Warning: not tested with this version of PCBoard!"),
              std::string::npos);
}

}  // namespace kelbra
