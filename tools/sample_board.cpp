// Rewrites the sample board's PCBoard files from the test harness's makers after a change to
// them: PCBOARD.DAT and USERS (the sysop as record 1), and an empty caller log where there is none.
// The test SampleBoard.FilesAreWhatTheMakersProduce holds the committed files to the makers.
//
//   kelbra_sample_board [PCBDIR]      (default: sample/pcb of the source tree)
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "harness/host_files.h"
#include "harness/pcb_files.h"

using namespace kelbra;

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [PCBDIR]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path pcb = argc == 2
                                          ? std::filesystem::path(argv[1])
                                          : std::filesystem::path(KELBRA_SOURCE_DIR) / "sample/pcb";
    std::error_code ec;
    std::filesystem::create_directories(pcb, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], pcb.c_str(), ec.message().c_str());
        return 1;
    }
    WriteHostFile(pcb / "PCBOARD.DAT", MakePcbDat("pcb/"));
    WriteHostFile(pcb / "USERS", MakeUserRecord(SampleSysop()));
    if (!std::filesystem::exists(pcb / "CALLER")) WriteHostFile(pcb / "CALLER", "");
    return 0;
}
