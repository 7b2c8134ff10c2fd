// The PCBoard interface files: PCBOARD.SYS (read at start, written back at exit), PCBOARD.DAT
// (the board's settings by line number), the caller's USERS record, and the line reader that
// reads PCBOARD.DAT and the comma-separated lists.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/blockread.h"
#include "support/bytes.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

struct Door;

// A field of a binary record: where it stands, how wide it is and how its bytes are read. The
// kind is part of the descriptor's type, so a field can only be read and written the way it is
// stored.
enum class FieldKind : uint8_t {
    Text,    // characters padded with blanks
    Flag,    // two characters: "-1" on, " 0" off
    Byte,    // one byte: a character code or a number 0 to 255
    Word16,  // a little-endian 16-bit number, read as signed or unsigned as its reader needs
    Mbf,     // an 8-byte MBF double, the binary floating-point format of the BBS
    Date,    // a date stamp of six digits, YYMMDD
};

constexpr int StoredWidth(FieldKind kind) {
    switch (kind) {
        case FieldKind::Byte:
            return 1;
        case FieldKind::Flag:
        case FieldKind::Word16:
            return 2;
        case FieldKind::Date:
            return 6;
        case FieldKind::Mbf:
            return 8;
        case FieldKind::Text:
            break;
    }
    return 0;  // a text field states its width
}

template <FieldKind K>
struct RecordField {
    int offset;
    int width = StoredWidth(K);
    // A descriptor still names its offset, for code that builds a record image byte by byte.
    constexpr operator int() const { return offset; }  // NOLINT: offsets are used as indices
};

using TextField = RecordField<FieldKind::Text>;
using FlagField = RecordField<FieldKind::Flag>;
using ByteField = RecordField<FieldKind::Byte>;
using Word16Field = RecordField<FieldKind::Word16>;
using MbfField = RecordField<FieldKind::Mbf>;
using DateField = RecordField<FieldKind::Date>;

// PCBOARD.SYS.
namespace pcbsys {
constexpr FlagField kDisplay{0};
constexpr FlagField kPrinter{2};
constexpr FlagField kPageBell{4};
constexpr FlagField kCallerAlarm{6};
constexpr ByteField kNextCallFlag{8};  // the sysop's: 'X' ends the board after this caller
constexpr FlagField kErrorCorrected{9};
constexpr ByteField kGraphics{11};  // 'Y', 'N', or '7' for 7-bit graphics
constexpr TextField kDteSpeed{13, 5};
constexpr TextField kConnectSpeed{18, 5};  // "Local" for a caller at the console
constexpr Word16Field kUserRecord{23};     // from 1
constexpr TextField kFirstName{25, 15};
constexpr Word16Field kLogonMinute{52};
constexpr Word16Field kTimeAdjust{54};  // signed
constexpr TextField kLogonTime{56, 5};  // "HH:MM"
constexpr Word16Field kTimeAllowed{61};
constexpr Word16Field kDownloadLimit{63};  // kilobytes; 32767 is no limit
constexpr ByteField kConference{65};
constexpr Word16Field kConfAddTime{76};
constexpr Word16Field kCreditMinutes{78};
constexpr TextField kLanguage{80, 4};
constexpr TextField kFullName{84, 25};
constexpr Word16Field kMinutesLeft{109};
constexpr Word16Field kConferenceNumber{142};
constexpr int kImageSize = 144;
constexpr int kTailSize = 1000;
// BlankPcbSys blanks the bytes from the error-correction flag up to here.
constexpr int kBlankedEnd = 128;
}  // namespace pcbsys

// The USERS record.
namespace users {
constexpr TextField kFullName{0, 25};
constexpr TextField kCity{25, 24};
constexpr TextField kPassword{49, 12};
constexpr TextField kBusinessPhone{61, 13};
constexpr TextField kHomePhone{74, 13};
constexpr DateField kLastDateOn{87};
constexpr TextField kLastTimeOn{93, 5};
constexpr ByteField kExpert{98};  // 'Y' for expert mode
constexpr DateField kLastScanDate{101};
constexpr ByteField kSecurityLevel{107};
constexpr Word16Field kTimesOn{108};
constexpr ByteField kPageLength{110};
constexpr Word16Field kUploads{111};
constexpr Word16Field kDownloads{113};
constexpr MbfField kBytesToday{115};
constexpr TextField kComment1{123, 30};
constexpr TextField kComment2{153, 30};
constexpr Word16Field kMinutesToday{183};
constexpr DateField kExpiryDate{185};  // "000000" for none
constexpr ByteField kExpiredLevel{191};
constexpr ByteField kLastConference{192};  // 255: the conference is in kLastConference16
constexpr MbfField kTotalDownBytes{208};
constexpr MbfField kTotalUpBytes{216};
constexpr ByteField kFlags{392};
constexpr ByteField kConferenceByte{393};
constexpr ByteField kFileStem{394};
constexpr Word16Field kExtraDownloadK{396};
constexpr Word16Field kLastConference16{398};
constexpr int kRecordSize = 400;
}  // namespace users

// Field access for both records. Every field's bytes are also readable as they stand.
template <FieldKind K>
std::string_view FieldText(const uint8_t* record, RecordField<K> f) {
    return FieldView(record + f.offset, static_cast<std::size_t>(f.width));
}
// A text field without its trailing blanks (and control characters).
inline std::string_view TrimmedText(const uint8_t* record, TextField f) {
    std::string_view s = FieldText(record, f);
    while (!s.empty() && static_cast<uint8_t>(s.back()) <= 32) s.remove_suffix(1);
    return s;
}
// Blank-padded, cut at the width.
inline void PutText(uint8_t* record, TextField f, std::string_view s) {
    PutField(record + f.offset, static_cast<std::size_t>(f.width), s);
}
inline void PutDate(uint8_t* record, DateField f, std::string_view stamp) {
    PutField(record + f.offset, static_cast<std::size_t>(f.width), stamp);
}
// A flag is on when it reads "-1" and off when it reads " 0"; each is told by its first
// character, so a damaged flag can be neither.
inline bool FlagOn(const uint8_t* record, FlagField f) {
    return record[f.offset] == '-';
}
inline bool FlagOff(const uint8_t* record, FlagField f) {
    return record[f.offset] == ' ';
}
inline void PutFlag(uint8_t* record, FlagField f, bool on) {
    PutField(record + f.offset, 2, on ? "-1" : " 0");
}
inline uint8_t GetByte(const uint8_t* record, ByteField f) {
    return record[f.offset];
}
inline void PutByte(uint8_t* record, ByteField f, uint8_t v) {
    record[f.offset] = v;
}
inline int16_t GetInt16(const uint8_t* record, Word16Field f) {
    return static_cast<int16_t>(GetLE16(record + f.offset));
}
inline uint16_t GetUint16(const uint8_t* record, Word16Field f) {
    return GetLE16(record + f.offset);
}
// Signed or not, the value is stored modulo 2^16.
inline void PutWord16(uint8_t* record, Word16Field f, int v) {
    PutLE16(record + f.offset, static_cast<uint16_t>(v));
}
// The 8 stored bytes, for the converters that take an MBF double as it is stored.
inline const uint8_t* MbfBytes(const uint8_t* record, MbfField f) {
    return record + f.offset;
}

struct CallerInfo {
    uint8_t pcbSysImage[pcbsys::kImageSize] = {};
    uint16_t pcbSysLength = pcbsys::kImageSize;
    uint8_t pcbSysTail[pcbsys::kTailSize] = {};
    uint16_t pcbSysTailLength = 0;
    uint8_t userRecord[users::kRecordSize] = {};
    Text<8> connectSpeed;
    Text<20> firstName;
    Text<30> fullName;
    Text<4> language;
    uint16_t securityLevel = 0;
    uint16_t currentConference = 0;
    // Derived file names (BuildResultNames).
    Text50 resultFile;
    Text50 scratchFile;
    Text50 mailFile;
    Text50 captureFile;
};

struct BoardConfig {
    Text255 versionLine;
    bool version145 = false;  // 14.5 or later: 180 lines instead of 150
    SavedString sysopName;
    bool localGraphics = false;
    SavedString usersFile;
    SavedString callerLogFile;
    SavedString fileSecurityList;
    SavedString nodeStatusFile;
    SavedString logoffFile;
    Text255 comPort;
    SavedString offHookCommand;
    bool ignoreCts = false;
    bool offHookAtExit = false;
    bool allowAllCharacters = false;
    bool exitAfterForcedLogoff = false;
    bool enforceExpiration = false;
    int16_t keyboardTimeout = 0;
    bool multiNode = false;
    SavedString nodeNumber;
    int16_t nodeCount = 0;
    SavedString boardName;
    Text<4> archiveExtension = ".ZIP";
    SavedString functionKeyMacros[11];  // 0 is line 94 (the board name), 1..10 lines 97..106
    Text<10> colourDigits;
    Text<4> colourIntensity;
    bool eventActive = false;
    Text<7> eventTime;
    int16_t eventMinutesBefore = 0;
    bool noEventReduction = false;
    int16_t printerPort = 0;
    int16_t highestConference = 0;
};

// The line reader's state: one file open at a time, read in blocks into an 8704-byte buffer from
// DOS memory that is held while the file is open.
struct LineFile {
    bool lineFileOk = false;
    int16_t handle = -1;
    Text50 fileName;
    uint8_t* buffer = nullptr;
    BlockReader reader;
    uint32_t taken = 0;  // bytes read since the open (the whole file's bound)
};

void ReadPcbSys(Door& door);
void WritePcbSys(Door& door);
void BlankPcbSys(Door& door);
void LoadUserRecord(Door& door);
void SaveUserRecord(Door& door);
void ReadBoardConfig(Door& door);
void BuildResultNames(Door& door);

void OpenLineFile(Door& door, std::string_view name);
bool LineFileEnded(Door& door);
void CloseLineFile(Door& door);
Text255 ReadField(Door& door, int maxSize);
Text255 ReadTextField(Door& door, int maxSize);
int16_t ReadNumberField(Door& door);
bool ReadFlagField(Door& door);
void ReadSharedText(Door& door, SavedString& s);
void SkipField(Door& door);
void SkipFields(Door& door, int n);
Text255 ReadToken(Door& door, int maxLength);
Text255 ReadDirectoryToken(Door& door, int maxLength);
int16_t ReadNumberToken(Door& door);

// The caller's page length, expert flag and graphics, as the other modules read them.
uint8_t CallerPageLength(const Door& door);
bool CallerIsExpert(const Door& door);

}  // namespace kelbra
