// The PCBoard interface files: PCBOARD.SYS (read at start, written back at exit), PCBOARD.DAT
// (the board's settings by line number), the caller's USERS record, and the line reader that
// reads PCBOARD.DAT and the comma-separated lists.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/dosfile.h"
#include "support/helpers.h"
#include "support/text.h"

struct Door;

// PCBOARD.SYS offsets.
namespace pcbsys {
constexpr int kDisplay = 0;             // 2: "-1" on, " 0" off
constexpr int kPrinter = 2;             // 2
constexpr int kPageBell = 4;            // 2
constexpr int kCallerAlarm = 6;         // 2
constexpr int kNextCallFlag = 8;        // 1
constexpr int kGraphics = 11;           // 1: "Y", "N", "7"
constexpr int kDteSpeed = 13;           // 5
constexpr int kConnectSpeed = 18;       // 5
constexpr int kUserRecord = 23;         // 2, from 1
constexpr int kFirstName = 25;          // 15
constexpr int kLogonMinute = 52;        // 2
constexpr int kTimeAdjust = 54;         // 2, signed
constexpr int kLogonTime = 56;          // 5, "HH:MM"
constexpr int kTimeAllowed = 61;        // 2
constexpr int kDownloadLimit = 63;      // 2
constexpr int kConference = 65;         // 1
constexpr int kConfAddTime = 76;        // 2
constexpr int kCreditMinutes = 78;      // 2
constexpr int kLanguage = 80;           // 4
constexpr int kFullName = 84;           // 25
constexpr int kMinutesLeft = 109;       // 2
constexpr int kConferenceNumber = 142;  // 2
constexpr int kImageSize = 144;
constexpr int kTailSize = 1000;
}  // namespace pcbsys

// USERS record offsets.
namespace users {
constexpr int kFullName = 0;            // 25
constexpr int kCity = 25;               // 24
constexpr int kPassword = 49;           // 12
constexpr int kBusinessPhone = 61;      // 13
constexpr int kHomePhone = 74;          // 13
constexpr int kLastDateOn = 87;         // 6, YYMMDD
constexpr int kLastTimeOn = 93;         // 5
constexpr int kExpert = 98;             // 1
constexpr int kLastScanDate = 101;      // 6
constexpr int kSecurityLevel = 107;     // 1
constexpr int kTimesOn = 108;           // 2
constexpr int kPageLength = 110;        // 1
constexpr int kUploads = 111;           // 2
constexpr int kDownloads = 113;         // 2
constexpr int kBytesToday = 115;        // 8, MBF double
constexpr int kComment1 = 123;          // 30
constexpr int kComment2 = 153;          // 30
constexpr int kMinutesToday = 183;      // 2
constexpr int kExpiryDate = 185;        // 6, YYMMDD
constexpr int kExpiredLevel = 191;      // 1
constexpr int kLastConference = 192;    // 1
constexpr int kTotalDownBytes = 208;    // 8, MBF double
constexpr int kTotalUpBytes = 216;      // 8, MBF double
constexpr int kFlags = 392;             // 1
constexpr int kConferenceByte = 393;    // 1
constexpr int kFileStem = 394;          // 1
constexpr int kExtraDownloadK = 396;    // 2
constexpr int kLastConference16 = 398;  // 2
constexpr int kRecordSize = 400;
}  // namespace users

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
