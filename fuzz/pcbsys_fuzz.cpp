// PCBOARD.SYS of any length and a USERS file of any bytes: read at the start of a session (the
// caller's record by the number PCBOARD.SYS gives), written back at its end. Both files come
// back byte for byte as they were, but for the conference number PCBOARD.SYS is given; the
// caller's conference is one the board has.
//
// Header: flags (bit 0 expiry dates enforced, bit 1 a local session), the highest conference.
// Sections: PCBOARD.SYS, USERS.
#include <cstring>

#include "fuzz_door.h"
#include "harness/test_door.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "pcbsys";
constexpr std::size_t kHeader = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    fuzz::TargetDoor<TestDoor> t;
    Door& d = *t;
    std::string_view sys = in.Section(0);
    std::string_view users = in.Section(1);
    t.WriteFile("../pcb/PCBOARD.SYS", sys);
    t.WriteFile("../pcb/USERS", users);
    d.session.pcboardSysFile = "../pcb/PCBOARD.SYS";
    d.session.doorBatFile = "DOOR.BAT";
    savestr(d, d.helpers, d.board.usersFile, "../pcb/USERS");
    d.board.enforceExpiration = (in.Byte(0) & 1) != 0;
    d.session.localMode = (in.Byte(0) & 2) != 0;
    d.board.highestConference = in.Byte(1);

    fuzz::Holdings before = fuzz::Holdings::Of(d);
    if (!fuzz::Returns([&] { ReadPcbSys(d); })) return 0;
    fuzz::RequireReleased(d, before, kTarget);
    const CallerInfo& c = d.caller;
    const std::size_t image = sys.size() < pcbsys::kImageSize ? sys.size() : pcbsys::kImageSize;
    const std::size_t tail = sys.size() <= pcbsys::kImageSize ? 0
                             : sys.size() - pcbsys::kImageSize < pcbsys::kTailSize
                                 ? sys.size() - pcbsys::kImageSize
                                 : pcbsys::kTailSize;
    fuzz::Require(c.pcbSysLength == image && c.pcbSysTailLength == tail, kTarget,
                  "PCBOARD.SYS read as " + std::to_string(c.pcbSysLength) + " + " +
                      std::to_string(c.pcbSysTailLength) + " bytes from a file of " +
                      std::to_string(sys.size()));

    // A door that gave up on the record ends there, with nothing written back.
    if (!fuzz::Returns([&] { LoadUserRecord(d); })) return 0;
    fuzz::RequireReleased(d, before, kTarget);
    fuzz::Require(c.currentConference <= static_cast<uint16_t>(d.board.highestConference), kTarget,
                  "conference " + std::to_string(c.currentConference) + " above the highest");

    if (!fuzz::Returns([&] { WritePcbSys(d); })) return 0;
    fuzz::RequireReleased(d, before, kTarget);
    std::string expected(sys);
    // The conference number is the door's own field, as far as a short file holds it.
    const uint8_t conference[2] = {d.caller.userRecord[users::kLastConference], 0};
    for (std::size_t i = 0; i < 2; ++i)
        if (pcbsys::kConferenceNumber + i < expected.size())
            expected[pcbsys::kConferenceNumber + i] = static_cast<char>(conference[i]);
    fuzz::Require(t.ReadFile("../pcb/PCBOARD.SYS") == expected, kTarget,
                  "PCBOARD.SYS written back with other bytes");

    if (!fuzz::Returns([&] { SaveUserRecord(d); })) return 0;
    fuzz::RequireReleased(d, before, kTarget);
    fuzz::Require(t.ReadFile("../pcb/USERS") == users, kTarget,
                  "USERS written back with other bytes");
    return 0;
}
