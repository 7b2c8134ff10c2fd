// The tests' temporary directories: a run of tests that fork nodes of their own (each child making
// a test door and ending with _exit) leaves $TMPDIR as it found it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/temp_dir.h"

namespace kelbra {

namespace fs = std::filesystem;

TEST(TestDirectories, ARunLeavesTheTemporaryDirectoryAsItFoundIt) {
    const fs::path tmp = testdir::Make("tmpdir");
    // Tests whose forked children make test doors and end without destructors, one that runs
    // the door in a copy of the sample directory, and plain test doors.
    const std::string filter =
        "--gtest_filter=StatisticsSharing.SysopRecordFirstHoweverNodesStart:"
        "WinnersBulletinRewrite.ReadersSeeTheBulletinWhole:InfoOptions.*:FatalPaths.*";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        execl("/proc/self/exe", "kelbra_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(tmp))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), 0u) << "left in $TMPDIR, the first: " << left.front();
}

}  // namespace kelbra
