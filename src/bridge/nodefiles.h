// The PCBoard files the bridge makes for one call from a drop file: the caller's PCBOARD.SYS, the
// caller's USERS record (the stored one of this BBS user when there is one), and the node's
// PCBOARD.DAT from the sysop's template. The makers are pure: the time of the call is given, so
// that the same drop file always makes the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/dropfile.h"
#include "door/pcboard.h"

namespace kelbra {

struct CallTime {
    int year = 2000;  // four digits
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
};

using PcbSysImage = std::array<uint8_t, pcbsys::kImageSize>;
using UserRecord = std::array<uint8_t, users::kRecordSize>;

// The USERS record number the bridge writes into PCBOARD.SYS: the node's USERS file holds the
// caller alone.
constexpr uint16_t kCallerRecordNumber = 1;

// A text from the drop file as the door may show it: "@" and "$" (which open the door's macros)
// and control characters become "_" and blanks, letters become capitals as the BBS's own names
// are, and the text is cut to `width` with the blanks around it removed.
std::string PcbText(std::string_view text, std::size_t width);

// The caller's name for PCBOARD.SYS and USERS: the alias when asked for and given, else the real
// name. False with the reason when it is empty once made safe.
bool CallerName(const DropFile& drop, bool useAlias, std::string& name, std::string& why);

// The caller's other name, made safe as CallerName makes `name`: the real name when `name` is the
// alias and the alias when it is the real name; empty when there is none or it is the same.
std::string OtherCallerName(const DropFile& drop, bool useAlias, std::string_view name);

// `onLine` is false for a session at the console, whose connect speed is "Local".
PcbSysImage MakeCallerPcbSys(const DropFile& drop, std::string_view name, const CallTime& at,
                             bool onLine);

// The caller's record for this call. `stored` is the record the door left at the end of this BBS
// user's last call, or null for a user the door has not seen: what the door keeps in the record
// (its flags, dates and counts) is taken from it; what the BBS owns (name, security level, and
// what DOOR.SYS carries of city, phones, page length, expert mode and times on) from the drop
// file. The password field stays blank.
UserRecord MakeCallerUser(const DropFile& drop, std::string_view name, const uint8_t* stored,
                          const CallTime& at);

struct PcbDatResult {
    bool ok = false;
    std::string error;
    std::string text;  // CR LF line ends
};

// The node's PCBOARD.DAT: the template's lines as they stand, except the three the bridge owns:
// line 29 (the USERS file) := usersFile, line 52 (the port) := "COM1" for a caller on a line and
// "NONE" at the console, line 91 (the node number) := node.
PcbDatResult MakeNodePcbDat(std::string_view templateText, int node, std::string_view usersFile,
                            bool onLine);
constexpr int kTemplateMinLines = 150;
constexpr std::size_t kMaxTemplateSize = 64 * 1024;

}  // namespace kelbra
