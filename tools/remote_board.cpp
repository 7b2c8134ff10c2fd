// Readies a copy of the sample board for a remote test session (scripts/remote): writes the
// sample caller's PCBOARD.SYS into its PCBoard directory, logged on now (or at the HH:MM given),
// and its PCBOARD.DAT with the caller on COM1 (line 52). Both come from the same makers as the
// sample board's files, so the copy differs from the sample only where a remote session needs.
//
//   kelbra_remote_board PCBDIR [HH:MM]
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "harness/pcb_files.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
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
    if (!Write(dir + "/PCBOARD.SYS", MakePcbSys(SampleCaller(static_cast<uint16_t>(minute)))) ||
        !Write(dir + "/PCBOARD.DAT", MakePcbDat("pcb/", {{52, "COM1"}}))) {
        std::fprintf(stderr, "%s: can't write the board's files in %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
