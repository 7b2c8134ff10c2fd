// The PCBoard directory the bridge is given: the door joins its file names to it, so one longer
// than the door can take is refused before the bridge makes or writes anything in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/bridge.h"
#include "harness/child.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// Runs the bridge in a fresh directory with a local DOOR32.SYS and `pcbDir`, in a child (the run
// sets the process's signal dispositions); says whether the directory was made and what the
// bridge wrote to standard error.
Child RunWithPcbDir(const std::string& pcbDir) {
    std::string t = (fs::temp_directory_path() / "kelbra-pcbdir-XXXXXX").string();
    const fs::path dir = mkdtemp(t.data());
    Child child = RunInChild([&](int report) {
        if (chdir(dir.c_str()) != 0) _exit(4);
        std::ofstream("door32.sys")
            << "0\r\n0\r\n38400\r\nSome BBS\r\n7\r\nAnn Example\r\nAnnie\r\n"
               "30\r\n45\r\n1\r\n2\r\n";
        if (!std::freopen("bridge.err", "w", stderr)) _exit(5);
        int code = RunBridge({"door32.sys", "--", "./door", "door.cnf", pcbDir}, CallTime{});
        std::fflush(stderr);
        std::ostringstream err;
        err << std::ifstream("bridge.err").rdbuf();
        Say(report, std::string(fs::is_directory(pcbDir) ? "made" : "not made") + ", " +
                        std::to_string(code) + ": " + err.str());
    });
    std::error_code ec;
    fs::remove_all(dir, ec);
    return child;
}

TEST(BridgePcbDir, UpTo38CharactersAreTaken) {
    const std::string longest(kMaxPcbDirLength, 'p');
    Child taken = RunWithPcbDir(longest);
    EXPECT_EQ(taken.report.rfind("made, 99: ", 0), 0u) << taken.report;
    EXPECT_EQ(taken.report.find("must have 1 to 38"), std::string::npos) << taken.report;

    Child refused = RunWithPcbDir(longest + "p");
    EXPECT_EQ(refused.report.rfind("not made, 99: ", 0), 0u) << refused.report;
    EXPECT_NE(refused.report.find("must have 1 to 38 characters"), std::string::npos)
        << refused.report;
}

}  // namespace

}  // namespace kelbra
