// kelbra-setup as a sysop runs it after an install: the build is installed (the door's
// component) under a fresh prefix and the installed command lays out door directories there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "harness/host_files.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

struct ShellRun {
    int code = -1;
    std::string out;
};

// A shell command line, its standard output and its exit code (standard error to the output).
ShellRun Shell(const std::string& command) {
    ShellRun run;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return run;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) run.out.append(buf, n);
    int status = pclose(p);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A word for the shell line of the test, quoted.
std::string Q(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The printed line that holds `marker`, without its leading blanks and label.
std::string LineWith(const std::string& out, const std::string& marker) {
    std::size_t at = out.find(marker);
    if (at == std::string::npos) return "";
    std::size_t start = out.rfind('\n', at) + 1;
    std::string line = out.substr(start, out.find('\n', at) - start);
    std::size_t cd = line.find("cd ");
    return cd == std::string::npos ? line : line.substr(cd);
}

struct Installed {
    fs::path prefix;
    std::string setup;
    Installed() {
        std::string t = (fs::temp_directory_path() / "kelbra-setup-XXXXXX").string();
        prefix = mkdtemp(t.data());
        fs::path build = fs::path(KELBRA_BINARY).parent_path();
        ShellRun install = Shell("cmake --install " + Q(build.string()) + " --prefix " +
                                 Q(prefix.string()) + " --component door");
        EXPECT_EQ(install.code, 0) << install.out;
        setup = (prefix / "bin" / "kelbra-setup").string();
    }
    ~Installed() {
        std::error_code ec;
        fs::remove_all(prefix, ec);
    }
};

}  // namespace

// The game's directory under a path with a blank and a quote whose parents are missing: they are
// made and said, and every printed command can be pasted as it stands (the paths quoted), names
// the installed programs, and gives --alias for DOOR32.SYS.
TEST(KelbraSetup, GameDirectoryAndCommandsToPaste) {
    Installed installed;
    fs::path dir = installed.prefix / "my doors" / "it's" / "kelbra";
    ShellRun run = Shell(Q(installed.setup) + " " + Q(dir.string()));
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_NE(
        run.out.find("made the missing directory '" + installed.prefix.string() + "/my doors'\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("made the missing directory '" + installed.prefix.string() +
                           "/my doors/it'\\''s'\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(HostFileBytes(dir / "kelbra.cnf").substr(0, 11), "INTERRUPT\r\n");
    EXPECT_TRUE(fs::exists(dir / "pcb" / "USERS"));

    std::string local = LineWith(run.out, " LOCAL");
    std::string door32 = LineWith(run.out, "DOOR32.SYS: ");
    std::string doorSys = LineWith(run.out, "DOOR.SYS: ");
    EXPECT_NE(door32.find(" DROPFILE --alias -- "), std::string::npos) << run.out;
    EXPECT_NE(doorSys.find(" DROPFILE -- "), std::string::npos) << run.out;
    for (const std::string& line : {local, door32, doorSys}) {
        std::size_t and_ = line.find(" && ");
        ASSERT_NE(and_, std::string::npos) << line;
        // The cd reaches the directory, and the command's first word is an installed program.
        ShellRun cd = Shell(line.substr(0, and_) + " && pwd");
        EXPECT_EQ(cd.out, dir.string() + "\n") << line;
        std::string command = line.substr(and_ + 4);
        if (command.rfind("exec ", 0) == 0) command = command.substr(5);
        ShellRun program = Shell("set -- " + command + "; test -x \"$1\" && echo \"$1\"");
        EXPECT_EQ(program.code, 0) << line;
        EXPECT_EQ(program.out.rfind(installed.prefix.string(), 0), 0u) << line;
    }
    // A directory that is there and not empty is never written into.
    ShellRun again = Shell(Q(installed.setup) + " " + Q(dir.string()));
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.out.find("exists and is not an empty directory"), std::string::npos);
}

// A kit door's directory: its own configuration file (the kit's first line), what the kit reads
// (the display files, the template, the sample PCBoard directory), and none of the game's files.
TEST(KelbraSetup, KitDoorDirectory) {
    Installed installed;
    fs::path dir = installed.prefix / "hello";
    ShellRun run = Shell(Q(installed.setup) + " --door hello " + Q(dir.string()));
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(HostFileBytes(dir / "hello.cnf"), "INTERRUPT\r\n");
    for (const char* name : {"ZELCHAT", "ZELDUMP", "ZELMORE", "ZELREQ", "PCBOARD.DAT.template",
                             "pcb/USERS", "pcb/PCBOARD.DAT"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    for (const char* name : {"kelbra.cnf", "kelbra1.scr", "kelbra2.scr", "kelbra.hlp"})
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    EXPECT_NE(LineWith(run.out, " LOCAL").find("/path/to/hello hello.cnf pcb LOCAL"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("kelbra.cnf"), std::string::npos) << run.out;

    for (const char* name : {"he llo", "../x", "-x", ""}) {
        ShellRun bad = Shell(Q(installed.setup) + " --door " + Q(name) + " " +
                             Q((installed.prefix / "bad").string()));
        EXPECT_EQ(bad.code, 2) << name << ": " << bad.out;
    }
    EXPECT_FALSE(fs::exists(installed.prefix / "bad"));
}

}  // namespace kelbra
