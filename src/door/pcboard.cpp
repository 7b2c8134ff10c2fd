// The PCBoard interface files. PCBOARD.SYS is read whole (up to 1144 bytes) and written back with
// the length it had, only the door's own fields changed; the caller's USERS record is read and
// written as one 400-byte record; PCBOARD.DAT is read line by line with the line reader below
// (which also serves the comma-separated lists), each line the door uses found by its number in
// a table.
#include "door/pcboard.h"

#include <cstring>
#include <iterator>

#include "console/console.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/guards.h"
#include "platform/env.h"
#include "platform/line.h"
#include "support/blockread.h"
#include "support/dosfile.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr uint16_t kLineBufferSize = 8704;
constexpr uint8_t kEndOfFile = 26;
// The most bytes one line (or one token, or one comment line of a list) may take: more than a
// block of the reader holds. A longer one is no line of a sysop's text file but a device that
// never ends or a binary file: reading stops there and the rest counts as the end of the file,
// so that no read runs on without end.
constexpr uint32_t kLongestLine = 16384;

Text255 EndOfFileText() {
    Text255 t;
    t.AppendByte(kEndOfFile);
    return t;
}

// The line file's bytes. Its end is final: after an empty or failed read, or at a Ctrl-Z, the
// file is not read again until the next open.
int PeekByte(Door& door) {
    return BlockPeek(door, door.lineFile.reader);
}

// Ends the line file where it stands: every later read gives its end (until the next open).
void EndLineFileHere(Door& door) {
    BlockStop(door.lineFile.reader);
}

// The line reader's files are the sysop's small lists; one that runs on past this (a device that
// sends line ends for ever) ends there, or a reader taking records until the end never stops.
constexpr uint32_t kLongestLineFile = 1u << 20;

int NextByte(Door& door) {
    LineFile& f = door.lineFile;
    if (f.taken >= kLongestLineFile)
        EndLineFileHere(door);
    else
        ++f.taken;
    return BlockNext(door, f.reader);
}

// One raw line: up to the line feed, carriage returns dropped, at most 255 characters. The rest
// of a longer line is dropped up to its line end, so that the lines after it stay in their
// places (the board's files are found by their line numbers). A line that runs past
// kLongestLine ends the file there.
Text255 ReadRawLine(Door& door) {
    Text255 line;
    bool any = false;
    for (uint32_t taken = 0;; ++taken) {
        if (taken == kLongestLine) {
            EndLineFileHere(door);
            return line;
        }
        int c = NextByte(door);
        if (c < 0) return any ? line : EndOfFileText();
        any = true;
        if (c == '\r') continue;
        if (c == '\n') return line;
        if (line.Size() < 255) line.AppendByte(static_cast<uint8_t>(c));
    }
}

// A signed decimal number after leading blanks; anything else, or a value beyond 16 bits, is 0.
int16_t ParseNumber(const Text255& t) {
    std::size_t i = 0;
    while (i < t.Size() && t[i] == ' ') ++i;
    bool negative = false;
    if (i < t.Size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    if (i == t.Size()) return 0;
    int32_t value = 0;
    for (; i < t.Size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        value = value * 10 + (t[i] - '0');
        if (value > 32768) return 0;
    }
    if (negative) value = -value;
    if (value > 32767) return 0;
    return static_cast<int16_t>(value);
}

// The board's default colour becomes colour table entry 0 and at once the local screen's colour.
void SetDefaultColour(Door& door) {
    Text<12> colour;
    if (door.board.colourIntensity == "1")
        colour = "0;1";
    else
        colour = door.board.colourIntensity;
    colour += ";";
    colour += door.board.colourDigits;
    door.channel.colourTable[0] = colour;
    Text<20> sequence = "\x1b[";
    sequence += colour;
    sequence += "m";
    LocalWrite(door, sequence.View());
}

// PCBOARD.DAT: the lines the door uses, by line number, each with the reader it is read
// through and the field of BoardConfig it goes to. The other lines are read and dropped.
enum class LineRead : uint8_t {
    Skip,      // read and dropped, as every line not in the table
    Text,      // ReadTextField(size): comments removed
    Field,     // ReadField(size): as it stands
    Flag,      // ReadFlagField
    Number,    // ReadNumberField
    Shared,    // ReadSharedText
    KeyMacro,  // ReadSharedText into function key macro `size`
};

struct BoardLine {
    int16_t line;
    LineRead how;
    int16_t size = 0;
    bool BoardConfig::*flag = nullptr;
    int16_t BoardConfig::*number = nullptr;
    SavedString BoardConfig::*shared = nullptr;
    void (*text)(BoardConfig&, const Text255&) = nullptr;
    void (*then)(Door&) = nullptr;  // runs right after the line is read
};

template <auto Member>
void StoreText(BoardConfig& b, const Text255& t) {
    b.*Member = t;
}

// Characters 21 and 22 of line 1 hold the major version, character 24 the minor one.
void CheckVersion(Door& door) {
    BoardConfig& b = door.board;
    if (b.versionLine.Size() < 22 || b.versionLine[20] != '1' || b.versionLine[21] != '4')
        LocalWrite(door, "Warning: not tested with this version of PCBoard!\r\n");
    b.version145 = b.versionLine.Size() >= 24 && b.versionLine[23] > '4';
}

// The board name is also the first of the function key macros.
void BoardNameIsKeyZero(Door& door) {
    savestr(door, door.helpers, door.board.functionKeyMacros[0], door.board.boardName.View());
}

// The conference lines are not read: the main board is the only conference.
void MainBoardOnly(Door& door) {
    door.board.highestConference = 0;
}

constexpr BoardLine TextLine(int16_t line, int16_t size, void (*text)(BoardConfig&, const Text255&),
                             void (*then)(Door&) = nullptr) {
    return {.line = line, .how = LineRead::Text, .size = size, .text = text, .then = then};
}
constexpr BoardLine RawLine(int16_t line, int16_t size, void (*text)(BoardConfig&, const Text255&),
                            void (*then)(Door&) = nullptr) {
    return {.line = line, .how = LineRead::Field, .size = size, .text = text, .then = then};
}
constexpr BoardLine FlagLine(int16_t line, bool BoardConfig::*flag) {
    return {.line = line, .how = LineRead::Flag, .flag = flag};
}
constexpr BoardLine NumberLine(int16_t line, int16_t BoardConfig::*number) {
    return {.line = line, .how = LineRead::Number, .number = number};
}
constexpr BoardLine SharedLine(int16_t line, SavedString BoardConfig::*shared,
                               void (*then)(Door&) = nullptr) {
    return {.line = line, .how = LineRead::Shared, .shared = shared, .then = then};
}
constexpr BoardLine KeyLine(int16_t line, int16_t key) {
    return {.line = line, .how = LineRead::KeyMacro, .size = key};
}
constexpr BoardLine SkipLine(int16_t line, void (*then)(Door&)) {
    return {.line = line, .how = LineRead::Skip, .then = then};
}

using B = BoardConfig;
constexpr BoardLine kBoardLines[] = {
    TextLine(1, 256, StoreText<&B::versionLine>, CheckVersion),
    SharedLine(2, &B::sysopName),
    FlagLine(5, &B::localGraphics),
    SharedLine(29, &B::usersFile),
    SharedLine(30, &B::callerLogFile),
    SharedLine(32, &B::fileSecurityList),
    SharedLine(38, &B::nodeStatusFile),
    SharedLine(47, &B::logoffFile),
    TextLine(52, 256, StoreText<&B::comPort>),
    SharedLine(56, &B::offHookCommand),
    FlagLine(57, &B::ignoreCts),
    FlagLine(61, &B::offHookAtExit),
    FlagLine(71, &B::allowAllCharacters),
    FlagLine(78, &B::exitAfterForcedLogoff),
    FlagLine(81, &B::enforceExpiration),
    NumberLine(89, &B::keyboardTimeout),
    FlagLine(90, &B::multiNode),
    SharedLine(91, &B::nodeNumber),
    NumberLine(93, &B::nodeCount),
    SharedLine(94, &B::boardName, BoardNameIsKeyZero),
    RawLine(96, 5, StoreText<&B::archiveExtension>),
    KeyLine(97, 1),
    KeyLine(98, 2),
    KeyLine(99, 3),
    KeyLine(100, 4),
    KeyLine(101, 5),
    KeyLine(102, 6),
    KeyLine(103, 7),
    KeyLine(104, 8),
    KeyLine(105, 9),
    KeyLine(106, 10),
    SkipLine(108, MainBoardOnly),
    RawLine(110, 11, StoreText<&B::colourDigits>),
    RawLine(111, 5, StoreText<&B::colourIntensity>, SetDefaultColour),
    FlagLine(112, &B::eventActive),
    TextLine(113, 8, StoreText<&B::eventTime>),
    NumberLine(114, &B::eventMinutesBefore),
    FlagLine(116, &B::noEventReduction),
    NumberLine(119, &B::printerPort),
};

// The loop finds each entry in its turn only when the lines ascend, and reads all of them on
// every version only when they lie within the 150 lines of the oldest.
constexpr bool LinesAscendWithin150() {
    int previous = 0;
    for (const BoardLine& e : kBoardLines) {
        if (e.line <= previous || e.line > 150) return false;
        previous = e.line;
    }
    return true;
}
static_assert(LinesAscendWithin150());

void ReadBoardLine(Door& door, const BoardLine& e) {
    BoardConfig& b = door.board;
    switch (e.how) {
        case LineRead::Skip:
            SkipField(door);
            break;
        case LineRead::Text:
            e.text(b, ReadTextField(door, e.size));
            break;
        case LineRead::Field:
            e.text(b, ReadField(door, e.size));
            break;
        case LineRead::Flag:
            b.*e.flag = ReadFlagField(door);
            break;
        case LineRead::Number:
            b.*e.number = ReadNumberField(door);
            break;
        case LineRead::Shared:
            ReadSharedText(door, b.*e.shared);
            break;
        case LineRead::KeyMacro:
            ReadSharedText(door, b.functionKeyMacros[e.size]);
            break;
    }
    if (e.then != nullptr) e.then(door);
}

uint16_t UserRecordIndex(const Door& door) {
    return static_cast<uint16_t>(GetUint16(door.caller.pcbSysImage, pcbsys::kUserRecord) - 1);
}

}  // namespace

void ReadPcbSys(Door& door) {
    DoorSession& s = door.session;
    CallerInfo& c = door.caller;
    uint8_t* img = c.pcbSysImage;
    int16_t handle = OpenOrFail(door, s.pcboardSysFile.View(), kDosRead, 9990);
    std::memset(img, 0, sizeof c.pcbSysImage);
    // A failed read counts as nothing read: the image stays zero and is treated as nobody.
    uint16_t got = 0;
    c.pcbSysLength = dos_read(door, handle, img, pcbsys::kImageSize, got) ? got : 0;
    c.pcbSysTailLength = 0;
    if (c.pcbSysLength == pcbsys::kImageSize &&
        dos_read(door, handle, c.pcbSysTail, pcbsys::kTailSize, got))
        c.pcbSysTailLength = got;
    (void)dos_close(door, handle);

    // The record number's two bytes are looked at as characters too: a BBS that has nobody
    // logged in leaves them blank or writes "-1" there.
    std::string_view record = FieldText(img, pcbsys::kUserRecord);
    bool nobody = static_cast<uint8_t>(FieldText(img, pcbsys::kFullName)[0]) <= 32 ||
                  record == "  " || record == "-1";
    if (nobody) {
        if (s.modeLetter == '-' || s.modeLetter == 'N' || s.modeLetter == 'R')
            (void)dos_unlink(door, s.doorBatFile.View());  // gone or not, the door ends
        s.params.number6 = GetUint16(img, pcbsys::kUserRecord);
        ErrorExit(door, "Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
    }

    s.localConnection = FieldText(img, pcbsys::kConnectSpeed)[0] == 'L';
    c.connectSpeed = TrimmedText(img, pcbsys::kConnectSpeed);
    c.firstName = TrimmedText(img, pcbsys::kFirstName);
    c.language = TrimmedText(img, pcbsys::kLanguage);
    s.ansiGraphics = GetByte(img, pcbsys::kGraphics) == 'Y';
}

// The file is written over in place rather than truncated first: a write that fails part way
// (a full disk) then leaves the BBS a file of its full length, the door's changes partly in it,
// never one cut short or emptied; and whatever lies beyond the 1144 bytes the door reads stays.
// Only a file that has gone missing is created afresh.
void WritePcbSys(Door& door) {
    CallerInfo& c = door.caller;
    std::string_view name = door.session.pcboardSysFile.View();
    int16_t handle = -1;
    if ((!dos_exists(door, name) || !dos_open(door, name, kDosReadWrite, handle)) &&
        !dos_create(door, name, handle))
        CantOpenError(door, 112);
    PutWord16(c.pcbSysImage, pcbsys::kConferenceNumber,
              GetByte(c.userRecord, users::kLastConference));
    WriteExact(door, handle, c.pcbSysImage, c.pcbSysLength);
    if (c.pcbSysTailLength > 0) WriteExact(door, handle, c.pcbSysTail, c.pcbSysTailLength);
    (void)dos_close(door, handle);
}

void BlankPcbSys(Door& door) {
    uint8_t* img = door.caller.pcbSysImage;
    std::memset(img + pcbsys::kErrorCorrected.offset, ' ',
                pcbsys::kBlankedEnd - pcbsys::kErrorCorrected.offset);
    WritePcbSys(door);
}

void LoadUserRecord(Door& door) {
    CallerInfo& c = door.caller;
    ReadRecord(door, door.board.usersFile.View(), UserRecordIndex(door), c.userRecord,
               users::kRecordSize);

    const uint8_t* rec = c.userRecord;
    std::string_view expiry = FieldText(rec, users::kExpiryDate);
    Text<6> today = DateStamp(door);
    bool expired = door.board.enforceExpiration && expiry[0] != '0' && expiry < today.View();
    c.securityLevel = GetByte(rec, expired ? users::kExpiredLevel : users::kSecurityLevel);

    int conference = GetByte(rec, users::kLastConference) == 255
                         ? GetInt16(rec, users::kLastConference16)
                         : GetByte(rec, users::kLastConference);
    if (conference < 0 || conference > door.board.highestConference) conference = 0;
    c.currentConference = static_cast<uint16_t>(conference);

    if (!door.session.localMode) c.fullName = TrimmedText(c.pcbSysImage, pcbsys::kFullName);
}

void SaveUserRecord(Door& door) {
    door.caller.currentConference = 0;
    WriteRecord(door, door.board.usersFile.View(), UserRecordIndex(door), door.caller.userRecord,
                users::kRecordSize);
}

void ReadBoardConfig(Door& door) {
    BoardConfig& b = door.board;
    Text50 name = JoinPath(door.session.pcbDirectory.View(), "PCBOARD.DAT");
    OpenLineFile(door, name.View());
    if (!door.lineFile.lineFileOk) CantOpenError(door, 108);

    // Lines are counted as the reader returns them, the unused ones read too; a file that ends
    // early gives every later line the end-of-file text. Line 1 says how many lines there are.
    std::size_t next = 0;
    for (int line = 1; line <= (b.version145 ? 180 : 150); ++line) {
        if (next < std::size(kBoardLines) && kBoardLines[next].line == line)
            ReadBoardLine(door, kBoardLines[next++]);
        else
            SkipField(door);
    }
    CloseLineFile(door);

    if (b.multiNode) appendstr(door, door.helpers, b.callerLogFile, b.nodeNumber.View());
    door.serial.stripHighBit = GetByte(door.caller.pcbSysImage, pcbsys::kGraphics) == '7';
}

void BuildResultNames(Door& door) {
    CallerInfo& c = door.caller;
    const BoardConfig& b = door.board;
    c.scratchFile = IntToText(GetByte(c.userRecord, users::kFileStem));
    c.scratchFile += b.archiveExtension;
    UpperCase(c.scratchFile);
    c.resultFile = JoinPath("", "$DOOR.RES");
    c.mailFile = c.scratchFile;
    std::optional<std::string> capture = GetEnv(door.platform, "CAPFILE");
    if (capture) {
        c.captureFile = std::string_view(*capture);
    } else {
        c.captureFile = "DEBUG";
        if (b.multiNode) c.captureFile += b.nodeNumber.View();
        c.captureFile += ".OUT";
    }
    UpperCase(c.captureFile);
}

void OpenLineFile(Door& door, std::string_view name) {
    LineFile& f = door.lineFile;
    Text<65> wanted = name;
    if (wanted.Empty()) {
        f.lineFileOk = false;
        return;
    }
    if (f.handle >= 0) {
        Text128 warning = "?READBAS: openfile ";
        warning += wanted;
        warning += " during ";
        warning += f.fileName;
        warning += "!";
        LogMessage(door, warning.View(), true);
        CloseLineFile(door);
    }
    f.fileName = wanted;
    f.taken = 0;
    f.lineFileOk = dos_open(door, wanted.View(), kDosRead, f.handle).Ok();
    if (f.lineFileOk) dos_getmem(door, f.buffer, kLineBufferSize);
    BlockStart(f.reader, f.handle, f.buffer, kLineBufferSize, BlockSource::FileLayer, true);
}

bool LineFileEnded(Door& door) {
    return PeekByte(door) < 0;
}

void CloseLineFile(Door& door) {
    LineFile& f = door.lineFile;
    if (f.handle >= 0) (void)dos_close(door, f.handle);
    f.handle = -1;
    dos_freemem(door, f.buffer);
    BlockStop(f.reader);
}

Text255 ReadField(Door& door, int maxSize) {
    if (LineFileEnded(door)) return EndOfFileText();
    Text255 line = ReadRawLine(door);
    if (maxSize >= 1) line.Cut(static_cast<std::size_t>(maxSize - 1));
    return line;
}

Text255 ReadTextField(Door& door, int maxSize) {
    Text255 t = ReadField(door, maxSize);
    if (IsEofLine(t)) return t;
    TrimLeft(t);
    int hash = CharPos(t.View(), '#');
    if (hash > 0) {
        t.Cut(static_cast<std::size_t>(hash - 1));
        TrimRight(t);
    }
    return t;
}

int16_t ReadNumberField(Door& door) {
    return ParseNumber(ReadField(door, 10));
}

bool ReadFlagField(Door& door) {
    Text255 t = ReadField(door, 256);
    return !t.Empty() && (t[0] == '-' || t[0] == 'Y');
}

void ReadSharedText(Door& door, SavedString& s) {
    savestr(door, door.helpers, s, ReadField(door, 255).View());
}

void SkipField(Door& door) {
    ReadTextField(door, 255);
}

void SkipFields(Door& door, int n) {
    for (int i = 0; i < n; ++i) SkipField(door);
}

Text255 ReadToken(Door& door, int maxLength) {
    std::size_t limit = maxLength < 1     ? 1
                        : maxLength > 255 ? 255
                                          : static_cast<std::size_t>(maxLength);
    // Blanks, a comment line and a token each end the file when they run past kLongestLine.
    for (;;) {
        uint32_t taken = 0;
        while (PeekByte(door) == ' ') {
            NextByte(door);
            if (++taken == kLongestLine) EndLineFileHere(door);
        }
        int c = PeekByte(door);
        if (c < 0) return EndOfFileText();
        if (c != '#') break;
        // A comment runs to the end of its line; the token is looked for on the next one.
        while ((c = NextByte(door)) >= 0 && c != '\n') {
            if (++taken == kLongestLine) EndLineFileHere(door);
        }
    }
    Text255 token;
    for (uint32_t taken = 0;; ++taken) {
        if (taken == kLongestLine) {
            EndLineFileHere(door);
            break;
        }
        int c = NextByte(door);
        if (c < 0 || c == ',') break;
        // CR LF and a bare LF both end the line (files edited on the host have bare LFs).
        if (c == '\r') {
            if (PeekByte(door) == '\n') NextByte(door);
            break;
        }
        if (c == '\n') break;
        // A token that is too long keeps its first limit - 1 characters and its last one.
        if (token.Size() < limit)
            token.AppendByte(static_cast<uint8_t>(c));
        else
            token[limit - 1] = static_cast<uint8_t>(c);
    }
    return token;
}

Text255 ReadDirectoryToken(Door& door, int maxLength) {
    Text255 t = ReadToken(door, maxLength);
    if (IsEofLine(t)) return t;
    UpperCase(t);
    if (!t.Empty() && (t.Last() == '\\' || t.Last() == '/')) t.Cut(t.Size() - 1);
    return t;
}

int16_t ReadNumberToken(Door& door) {
    return TextToInt(ReadToken(door, 10).View());
}

uint8_t CallerPageLength(const Door& door) {
    return GetByte(door.caller.userRecord, users::kPageLength);
}

bool CallerIsExpert(const Door& door) {
    return GetByte(door.caller.userRecord, users::kExpert) == 'Y';
}

}  // namespace kelbra
