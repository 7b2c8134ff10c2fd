// A drop file of any bytes, read as the bridge reads it, and the caller's PCBOARD.SYS and USERS
// record made from what it gives. A file that reads holds only values the door can use, and the
// records hold no macro character, control character or password; a DOOR.SYS written back
// keeps every byte up to line 15.
//
// Header: one byte, bit 0 the alias is asked for. Section: the drop file.
#include <string>

#include "bridge/bridge.h"
#include "bridge/dropfile.h"
#include "bridge/nodefiles.h"
#include "fuzz_door.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "dropfile";
constexpr std::size_t kHeader = 1;

void RequireShowable(const uint8_t* record, TextField f, const char* what) {
    for (char c : FieldText(record, f)) {
        auto u = static_cast<unsigned char>(c);
        fuzz::Require(u >= 32 && u != 127 && c != '@' && c != '$', kTarget,
                      std::string(what) + " holds the byte " + std::to_string(u));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    std::string_view file = in.Section(0);
    DropReadResult r = ReadDropFile(file);
    if (!r.ok) {
        fuzz::Require(!r.error.empty() && r.error.find('\n') == std::string::npos, kTarget,
                      "a refusal without one line for the sysop");
        return 0;
    }
    const DropFile& d = r.drop;
    fuzz::Require(d.securityLevel >= 0 && d.securityLevel <= kMaxSecurityLevel, kTarget,
                  "security level " + std::to_string(d.securityLevel));
    fuzz::Require(d.minutesLeft >= 0 && d.minutesLeft <= kMaxMinutesLeft, kTarget,
                  "minutes left " + std::to_string(d.minutesLeft));
    fuzz::Require(d.userNumber >= 1 && d.userNumber <= kMaxUserNumber, kTarget,
                  "user number " + std::to_string(d.userNumber));
    fuzz::Require(d.node >= 1 && d.node <= kMaxNode, kTarget, "node " + std::to_string(d.node));
    fuzz::Require(d.handle >= -1, kTarget, "a handle below -1");

    std::string name;
    std::string why;
    if (!CallerName(d, (in.Byte(0) & 1) != 0, name, why)) return 0;
    CallTime at{2026, 12, 22, 23, 59};
    bool onLine = d.reach != CallerReach::Local;
    PcbSysImage sys = MakeCallerPcbSys(d, name, at, onLine);
    UserRecord user = MakeCallerUser(d, name, nullptr, at);
    RequireShowable(sys.data(), pcbsys::kFullName, "PCBOARD.SYS full name");
    RequireShowable(sys.data(), pcbsys::kFirstName, "PCBOARD.SYS first name");
    RequireShowable(user.data(), users::kFullName, "USERS full name");
    RequireShowable(user.data(), users::kCity, "USERS city");
    fuzz::Require(FieldText(user.data(), users::kPassword) == std::string(12, ' '), kTarget,
                  "a password in the USERS record");
    fuzz::Require(FieldText(sys.data(), pcbsys::kConnectSpeed)[0] != 'L' || !onLine, kTarget,
                  "a caller on a line with a local connect speed");

    if (d.format == DropFormat::DoorSys) {
        std::size_t start = 0;
        std::string tail;
        if (DoorSysTail(file, 0, d.minutesLeft, start, tail)) {
            std::size_t line15 = 0;
            for (int i = 0; i < 14; ++i) line15 = file.find('\n', line15) + 1;
            fuzz::Require(start == line15, kTarget, "DOOR.SYS written back before line 15");
        }
    }
    return 0;
}
