// The bundled sample board is what the fixture makers produce: a PCBOARD.DAT of version 14.5 for
// a single-node board whose files lie in pcb/, and a USERS file holding the sysop as record 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/pcb_files.h"

namespace {

const std::filesystem::path kSamplePcb = std::filesystem::path(KELBRA_SOURCE_DIR) / "sample/pcb";

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace

TEST(SampleBoard, FilesAreWhatTheMakersProduce) {
    EXPECT_EQ(ReadAll(kSamplePcb / "PCBOARD.DAT"), MakePcbDat("pcb/"));
    EXPECT_EQ(ReadAll(kSamplePcb / "USERS"), MakeUserRecord(SampleSysop()));
    ASSERT_TRUE(std::filesystem::exists(kSamplePcb / "CALLER"));
    EXPECT_EQ(std::filesystem::file_size(kSamplePcb / "CALLER"), 0u);
}

// Rewrites the sample board from the makers after a change to them:
//   kelbra_tests --gtest_also_run_disabled_tests --gtest_filter=SampleBoard.DISABLED_Regenerate
TEST(SampleBoard, DISABLED_Regenerate) {
    std::filesystem::create_directories(kSamplePcb);
    WriteAll(kSamplePcb / "PCBOARD.DAT", MakePcbDat("pcb/"));
    WriteAll(kSamplePcb / "USERS", MakeUserRecord(SampleSysop()));
    if (!std::filesystem::exists(kSamplePcb / "CALLER")) WriteAll(kSamplePcb / "CALLER", "");
}
