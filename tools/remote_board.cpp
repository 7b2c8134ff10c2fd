// Readies a copy of the sample board for a remote test session (scripts/remote): gives the
// remote test caller a USERS record of its own (record 2, after the sysop's record 1) and writes
// that caller's PCBOARD.SYS, logged on now (or at the HH:MM given), and the board's PCBOARD.DAT
// with the caller on COM1 (line 52). All come from the same makers as the sample board's files,
// so the copy differs from the sample only where a remote session needs. The sysop's record is
// kept byte for byte: what a remote caller does never lands on it.
//
//   kelbra_remote_board PCBDIR [HH:MM]
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "door/pcboard.h"
#include "harness/pcb_files.h"

using namespace kelbra;

namespace {

bool Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

bool Read(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PCBDIR [HH:MM]\n", argv[0]);
        return 2;
    }
    int minute = 0;
    if (argc == 3) {
        int h = 0, m = 0;
        if (std::sscanf(argv[2], "%2d:%2d", &h, &m) != 2 || h > 23 || m > 59 || h < 0 || m < 0) {
            std::fprintf(stderr, "%s: not a time of day (HH:MM): %s\n", argv[0], argv[2]);
            return 2;
        }
        minute = h * 60 + m;
    } else {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        minute = tm.tm_hour * 60 + tm.tm_min;
    }
    std::string dir = argv[1];
    std::string users;
    if (!Read(dir + "/USERS", users) ||
        users.size() < static_cast<std::size_t>(users::kRecordSize)) {
        std::fprintf(stderr, "%s: %s/USERS holds no sysop's record (copy the sample board first)\n",
                     argv[0], argv[1]);
        return 1;
    }
    users.resize(users::kRecordSize);  // the sysop's record; the test caller's follows it
    users += MakeUserRecord(SampleCallerUser());
    if (!Write(dir + "/USERS", users) ||
        !Write(dir + "/PCBOARD.SYS", MakePcbSys(SampleCaller(static_cast<uint16_t>(minute)))) ||
        !Write(dir + "/PCBOARD.DAT", MakePcbDat("pcb/", {{52, "COM1"}}))) {
        std::fprintf(stderr, "%s: can't write the board's files in %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
