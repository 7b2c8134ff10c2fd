// The PCBoard interface files. PCBOARD.SYS is read whole (up to 1144 bytes) and written back with
// the length it had, only the door's own fields changed; the caller's USERS record is read and
// written as one 400-byte record; PCBOARD.DAT is read line by line, by position, with the line
// reader below, which also serves the comma-separated lists.
#include "door/pcboard.h"

#include <cstring>

#include "door/door.h"
#include "door/errors.h"
#include "support/bytes.h"

namespace {

constexpr uint16_t kLineBufferSize = 8704;
constexpr uint8_t kEndOfFile = 26;

Text255 EndOfFileText() {
    Text255 t;
    t.AppendByte(kEndOfFile);
    return t;
}

template <std::size_t N>
Text<N> TrimmedField(const uint8_t* record, int offset, int width) {
    Text<N> t;
    t.Assign(record + offset, static_cast<std::size_t>(width));
    TrimRight(t);
    return t;
}

// The line file's bytes. Its end is final: after an empty or failed read, or at a Ctrl-Z, the
// file is not read again until the next open.
int PeekByte(Door& door) {
    return BlockPeek(door, door.lineFile.reader);
}

int NextByte(Door& door) {
    return BlockNext(door, door.lineFile.reader);
}

// One raw line: up to the line feed, carriage returns dropped, at most 255 characters. A line
// that is longer goes on as the next line; one of exactly 255 keeps its line end, so that the
// lines after it stay in their places.
Text255 ReadRawLine(Door& door) {
    Text255 line;
    bool any = false;
    for (;;) {
        int c = NextByte(door);
        if (c < 0) return any ? line : EndOfFileText();
        any = true;
        if (c == '\r') continue;
        if (c == '\n') return line;
        line.AppendByte(static_cast<uint8_t>(c));
        if (line.Size() == 255) {
            while (PeekByte(door) == '\r') NextByte(door);
            if (PeekByte(door) == '\n') NextByte(door);
            return line;
        }
    }
}

bool IsEndOfFileText(const Text255& t) {
    return t.Size() == 1 && t[0] == kEndOfFile;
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

uint16_t UserRecordIndex(const Door& door) {
    return static_cast<uint16_t>(GetLE16(door.caller.pcbSysImage + pcbsys::kUserRecord) - 1);
}

}  // namespace

void ReadPcbSys(Door& door) {
    DoorSession& s = door.session;
    CallerInfo& c = door.caller;
    uint8_t* img = c.pcbSysImage;
    int16_t handle = OpenOrFail(door, s.pcboardSysFile.View(), kDosRead, 9990);
    std::memset(img, 0, sizeof c.pcbSysImage);
    // A failed read counts as nothing read: the image stays zero and is treated as nobody.
    int32_t got = dos_read(door, handle, img, pcbsys::kImageSize);
    c.pcbSysLength = got > 0 ? static_cast<uint16_t>(got) : 0;
    got = c.pcbSysLength == pcbsys::kImageSize
              ? dos_read(door, handle, c.pcbSysTail, pcbsys::kTailSize)
              : 0;
    c.pcbSysTailLength = got > 0 ? static_cast<uint16_t>(got) : 0;
    dos_close(door, handle);

    const uint8_t* record = img + pcbsys::kUserRecord;
    bool nobody = img[pcbsys::kFullName] <= 32 || (record[0] == ' ' && record[1] == ' ') ||
                  (record[0] == '-' && record[1] == '1');
    if (nobody) {
        if (s.modeLetter == '-' || s.modeLetter == 'N' || s.modeLetter == 'R')
            dos_unlink(door, s.doorBatFile.View());
        s.params.number6 = GetLE16(record);
        ErrorExit(door, "Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
    }

    s.localConnection = img[pcbsys::kConnectSpeed] == 'L';
    c.connectSpeed = TrimmedField<8>(img, pcbsys::kConnectSpeed, 5);
    c.firstName = TrimmedField<20>(img, pcbsys::kFirstName, 15);
    c.language = TrimmedField<4>(img, pcbsys::kLanguage, 4);
    s.ansiGraphics = img[pcbsys::kGraphics] == 'Y';
}

// The file is written over in place rather than truncated first: a write that fails part way
// (a full disk) then leaves the BBS a file of its full length, the door's changes partly in it,
// never one cut short or emptied; and whatever lies beyond the 1144 bytes the door reads stays.
// Only a file that has gone missing is created afresh.
void WritePcbSys(Door& door) {
    CallerInfo& c = door.caller;
    std::string_view name = door.session.pcboardSysFile.View();
    int16_t handle = dos_exists(door, name) ? dos_open(door, name, kDosReadWrite) : -1;
    if (handle == -1) handle = dos_create(door, name);
    if (handle == -1) CantOpenError(door, 112);
    PutLE16(c.pcbSysImage + pcbsys::kConferenceNumber, c.userRecord[users::kLastConference]);
    WriteExact(door, handle, c.pcbSysImage, c.pcbSysLength);
    if (c.pcbSysTailLength > 0) WriteExact(door, handle, c.pcbSysTail, c.pcbSysTailLength);
    dos_close(door, handle);
}

void BlankPcbSys(Door& door) {
    std::memset(door.caller.pcbSysImage + 9, ' ', 128 - 9);
    WritePcbSys(door);
}

void LoadUserRecord(Door& door) {
    CallerInfo& c = door.caller;
    ReadRecord(door, door.board.usersFile.View(), UserRecordIndex(door), c.userRecord,
               users::kRecordSize);

    const uint8_t* rec = c.userRecord;
    std::string_view expiry = FieldView(rec + users::kExpiryDate, 6);
    Text<6> today = DateStamp(door);
    bool expired = door.board.enforceExpiration && expiry[0] != '0' && expiry < today.View();
    c.securityLevel = expired ? rec[users::kExpiredLevel] : rec[users::kSecurityLevel];

    int conference = rec[users::kLastConference] == 255
                         ? static_cast<int16_t>(GetLE16(rec + users::kLastConference16))
                         : rec[users::kLastConference];
    if (conference < 0 || conference > door.board.highestConference) conference = 0;
    c.currentConference = static_cast<uint16_t>(conference);

    if (!door.session.localMode)
        c.fullName = TrimmedField<30>(c.pcbSysImage, pcbsys::kFullName, 25);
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

    b.versionLine = ReadTextField(door, 256);  // 1
    if (b.versionLine.Size() < 22 || b.versionLine[20] != '1' || b.versionLine[21] != '4')
        LocalWrite(door, "Warning: not tested with this version of PCBoard!\r\n");
    b.version145 = b.versionLine.Size() >= 24 && b.versionLine[23] > '4';

    ReadSharedText(door, b.sysopName);              // 2
    SkipFields(door, 2);                            // 3-4
    b.localGraphics = ReadFlagField(door);          // 5
    SkipFields(door, 23);                           // 6-28
    ReadSharedText(door, b.usersFile);              // 29
    ReadSharedText(door, b.callerLogFile);          // 30
    SkipField(door);                                // 31
    ReadSharedText(door, b.fileSecurityList);       // 32
    SkipFields(door, 5);                            // 33-37
    ReadSharedText(door, b.nodeStatusFile);         // 38
    SkipFields(door, 8);                            // 39-46
    ReadSharedText(door, b.logoffFile);             // 47
    SkipFields(door, 4);                            // 48-51
    b.comPort = ReadTextField(door, 256);           // 52
    SkipFields(door, 3);                            // 53-55
    ReadSharedText(door, b.offHookCommand);         // 56
    b.ignoreCts = ReadFlagField(door);              // 57
    SkipFields(door, 3);                            // 58-60
    b.offHookAtExit = ReadFlagField(door);          // 61
    SkipFields(door, 9);                            // 62-70
    b.allowAllCharacters = ReadFlagField(door);     // 71
    SkipFields(door, 6);                            // 72-77
    b.exitAfterForcedLogoff = ReadFlagField(door);  // 78
    SkipFields(door, 2);                            // 79-80
    b.enforceExpiration = ReadFlagField(door);      // 81
    SkipFields(door, 7);                            // 82-88
    b.keyboardTimeout = ReadNumberField(door);      // 89
    b.multiNode = ReadFlagField(door);              // 90
    ReadSharedText(door, b.nodeNumber);             // 91
    SkipField(door);                                // 92
    b.nodeCount = ReadNumberField(door);            // 93
    ReadSharedText(door, b.boardName);              // 94
    savestr(door, b.functionKeyMacros[0], b.boardName.View());
    SkipField(door);                          // 95
    b.archiveExtension = ReadField(door, 5);  // 96
    for (int key = 1; key <= 10; ++key)       // 97-106
        ReadSharedText(door, b.functionKeyMacros[key]);
    SkipFields(door, 2);  // 107-108
    b.highestConference = 0;
    SkipField(door);                         // 109
    b.colourDigits = ReadField(door, 11);    // 110
    b.colourIntensity = ReadField(door, 5);  // 111
    SetDefaultColour(door);
    b.eventActive = ReadFlagField(door);           // 112
    b.eventTime = ReadTextField(door, 8);          // 113
    b.eventMinutesBefore = ReadNumberField(door);  // 114
    SkipField(door);                               // 115
    b.noEventReduction = ReadFlagField(door);      // 116
    SkipFields(door, 2);                           // 117-118
    b.printerPort = ReadNumberField(door);         // 119
    SkipFields(door, 31);                          // 120-150
    if (b.version145) SkipFields(door, 30);        // 151-180
    CloseLineFile(door);

    if (b.multiNode) appendstr(door, b.callerLogFile, b.nodeNumber.View());
    door.serial.stripHighBit = door.caller.pcbSysImage[pcbsys::kGraphics] == '7';
}

void BuildResultNames(Door& door) {
    CallerInfo& c = door.caller;
    const BoardConfig& b = door.board;
    c.scratchFile = IntToText(c.userRecord[users::kFileStem]);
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
    f.handle = dos_open(door, wanted.View(), kDosRead);
    f.lineFileOk = f.handle != -1;
    if (f.lineFileOk) dos_getmem(door, f.buffer, kLineBufferSize);
    BlockStart(f.reader, f.handle, f.buffer, kLineBufferSize, BlockSource::FileLayer, true);
}

bool LineFileEnded(Door& door) {
    return PeekByte(door) < 0;
}

void CloseLineFile(Door& door) {
    LineFile& f = door.lineFile;
    if (f.handle >= 0) dos_close(door, f.handle);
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
    if (IsEndOfFileText(t)) return t;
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
    savestr(door, s, ReadField(door, 255).View());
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
    for (;;) {
        while (PeekByte(door) == ' ') NextByte(door);
        int c = PeekByte(door);
        if (c < 0) return EndOfFileText();
        if (c != '#') break;
        // A comment runs to the end of its line; the token is looked for on the next one.
        while ((c = NextByte(door)) >= 0 && c != '\n') {
        }
    }
    Text255 token;
    for (;;) {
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
    if (IsEndOfFileText(t)) return t;
    UpperCase(t);
    if (!t.Empty() && (t.Last() == '\\' || t.Last() == '/')) t.Cut(t.Size() - 1);
    return t;
}

int16_t ReadNumberToken(Door& door) {
    return TextToInt(ReadToken(door, 10).View());
}

uint8_t CallerPageLength(const Door& door) {
    return door.caller.userRecord[users::kPageLength];
}

bool CallerIsExpert(const Door& door) {
    return door.caller.userRecord[users::kExpert] == 'Y';
}
