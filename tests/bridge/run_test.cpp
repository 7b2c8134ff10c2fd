// The bridge's run around the files: its command line, the binding it gives COM1, the handle
// check, the node's files put in place whole or not at all, DOOR.SYS written back without
// touching the password, the store of records by BBS user, and the door's process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/store.h"
#include "harness/host_files.h"
#include "harness/pcb_files.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "kelbra-bridge-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

}  // namespace

TEST(BridgeRun, CommandLine) {
    BridgeOptions o;
    std::string why;
    ASSERT_TRUE(ParseBridgeArgs({"door32.sys", "--alias", "--template", "t.dat", "--com",
                                 "/dev/ttyS0", "--", "./kelbra", "kelbra.cnf", "node1", "--alias"},
                                o, why))
        << why;
    EXPECT_EQ(o.dropFile, "door32.sys");
    EXPECT_TRUE(o.useAlias);
    EXPECT_EQ(o.templateFile, "t.dat");
    EXPECT_EQ(o.com, "/dev/ttyS0");
    EXPECT_EQ(o.storeFile, "bridge.usr");
    // Everything after "--" is the door's, even what looks like an option.
    EXPECT_EQ(o.door, (std::vector<std::string>{"./kelbra", "kelbra.cnf", "node1", "--alias"}));
    EXPECT_EQ(o.PcbDir(), "node1");

    const std::vector<std::string> refused[] = {
        {},
        {"door32.sys"},
        {"door32.sys", "--", "./kelbra", "kelbra.cnf"},
        {"--", "./kelbra", "kelbra.cnf", "pcb"},
        {"door32.sys", "--template"},
        {"door32.sys", "--bogus", "--", "./kelbra", "kelbra.cnf", "pcb"},
        {"a.sys", "b.sys", "--", "./kelbra", "kelbra.cnf", "pcb"},
    };
    const std::vector<std::string> both = {"door32.sys", "--local",  "--com",      "stdio",
                                           "--",         "./kelbra", "kelbra.cnf", "pcb"};
    for (const auto& args : refused) {
        BridgeOptions r;
        EXPECT_FALSE(ParseBridgeArgs(args, r, why)) << (args.empty() ? "" : args[0]);
    }
    BridgeOptions r;
    EXPECT_FALSE(ParseBridgeArgs(both, r, why));
    EXPECT_EQ(why, "--local (no line) and --com (this line) exclude each other");
    BridgeOptions local;
    ASSERT_TRUE(ParseBridgeArgs({"door32.sys", "--local", "--", "./kelbra", "kelbra.cnf", "pcb"},
                                local, why));
    EXPECT_TRUE(local.local);
}

// The binding for each place a drop file puts the caller. A comm type 0 is a caller on standard
// input and output unless the sysop says the session is local; --com is the line whatever the
// drop file says; a handle is bound without telnet; a handle that is the bridge's own standard
// input or output is stdio.
TEST(BridgeRun, BindingForEachReach) {
    TempDir dir;
    WriteHostFile(dir / "f", "x");
    int other = open((dir / "f").c_str(), O_RDWR | O_CLOEXEC);
    int stdinCopy = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(other, 0);
    ASSERT_GE(stdinCopy, 0);
    struct Case {
        CallerReach reach;
        int handle;
        bool local;
        const char* com;
        std::string binding;
    };
    const Case cases[] = {
        {CallerReach::Descriptor, other, false, nullptr, "fd:" + std::to_string(other)},
        {CallerReach::Descriptor, stdinCopy, false, nullptr, "stdio"},
        {CallerReach::Descriptor, -1, false, "tcp:127.0.0.1:5000", "tcp:127.0.0.1:5000"},
        {CallerReach::Stdio, -1, false, nullptr, "stdio"},
        {CallerReach::Stdio, -1, false, "/dev/ttyS1", "/dev/ttyS1"},
        {CallerReach::Local, -1, false, nullptr, "stdio"},
        {CallerReach::Local, -1, true, nullptr, ""},
        {CallerReach::Local, -1, false, "stdio", "stdio"},
        {CallerReach::Local, -1, false, "fd:4,telnet", "fd:4,telnet"},
    };
    for (const Case& c : cases) {
        DropFile d;
        d.reach = c.reach;
        d.handle = c.handle;
        BridgeOptions o;
        o.local = c.local;
        if (c.com != nullptr) o.com = c.com;
        EXPECT_EQ(ComBinding(d, o), c.binding) << c.binding;
    }
    close(other);
    close(stdinCopy);
}

TEST(BridgeRun, HandleMustBeOpenForBoth) {
    TempDir dir;
    WriteHostFile(dir / "f", "x");
    int readOnly = open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    int both = open((dir / "f").c_str(), O_RDWR | O_CLOEXEC);
    std::string why;
    DropFile d;
    d.reach = CallerReach::Descriptor;
    d.handle = both;
    EXPECT_TRUE(HandleUsable(d, why));
    d.handle = readOnly;
    EXPECT_FALSE(HandleUsable(d, why));
    EXPECT_NE(why.find("not open for reading and writing"), std::string::npos) << why;
    close(readOnly);
    EXPECT_FALSE(HandleUsable(d, why));
    EXPECT_NE(why.find("is not open in this process"), std::string::npos) << why;
    close(both);
    // A BBS that hands over no handle: the sysop is told how to name the line.
    d.handle = -1;
    d.handleText = "-1";
    EXPECT_FALSE(HandleUsable(d, why));
    EXPECT_NE(why.find("line 2 (comm handle): \"-1\" is no descriptor number"), std::string::npos)
        << why;
    EXPECT_NE(why.find("--com"), std::string::npos) << why;
}

// The minutes written back and logged are the door's: counted from the logon minute it was
// given, as its log-off line counts them, and none left for a caller it ended for time.
TEST(BridgeRun, MinutesOfTheCallAsTheDoorCountsThem) {
    struct Case {
        const char* what;
        int dropLeft;
        bool gone;
        bool haveLeft;
        int doorLeft;
        int logon;
        int end;
        int used;
        int left;
    };
    const Case cases[] = {
        {"a normal end: the door's minutes left", 45, false, true, 40, 600, 605, 5, 40},
        {"ended for time: 2 minutes, the door logged 3 used", 2, true, false, 0, 600, 602, 3, 0},
        {"ended for time after the minute it ran over", 2, true, false, 0, 600, 603, 4, 0},
        {"a caller lost after 10 minutes", 45, true, false, 0, 600, 610, 11, 35},
        {"lost in the first minute", 45, true, false, 0, 600, 600, 1, 45},
        {"over midnight", 45, true, false, 0, 1438, 3, 6, 40},
        {"a door's minutes below 0 read as 0", 45, false, true, -3, 600, 605, 5, 0},
    };
    for (const Case& c : cases) {
        CallMinutes m = MinutesOfCall(c.dropLeft, c.gone, c.haveLeft, c.doorLeft, c.logon, c.end);
        EXPECT_EQ(m.used, c.used) << c.what;
        EXPECT_EQ(m.left, c.left) << c.what;
    }
}

// The end minute is the one the door counted at its forced log-off (what it added to the minutes
// today), not the bridge's clock a hang-up later, which may have moved on to the next minute.
TEST(BridgeRun, DoorEndMinuteFromTheMinutesItAddedToday) {
    struct Case {
        const char* what;
        const char* beforeDate;
        int beforeMinutes;
        const char* afterDate;
        int afterMinutes;
        int end;
    };
    const Case cases[] = {
        {"a call of the same day, 3 minutes counted", "261225", 20, "261225", 23, 602},
        {"the last call on an earlier day: the door began the day at 0", "261224", 50, "261225", 1,
         600},
        {"over midnight: only the new day's minutes, the one begun included", "261225", 0, "261226",
         4, 3},
        {"nothing added: the record does not tell", "261225", 20, "261225", 20, -1},
        {"ending in the day's last minute", "261225", 0, "261225", 840, 1439},
        {"ending past the day: the record does not tell", "261225", 0, "261225", 841, -1},
    };
    CallTime at{};
    at.year = 2026;
    at.month = 12;
    at.day = 25;
    at.hour = 10;
    at.minute = 0;
    for (const Case& c : cases) {
        UserRecord before{};
        UserRecord after{};
        before.fill(' ');
        after.fill(' ');
        PutDate(before.data(), users::kLastDateOn, c.beforeDate);
        PutWord16(before.data(), users::kMinutesToday, c.beforeMinutes);
        PutDate(after.data(), users::kLastDateOn, c.afterDate);
        PutWord16(after.data(), users::kMinutesToday, c.afterMinutes);
        EXPECT_EQ(DoorEndMinute(before, after, at), c.end) << c.what;
    }
}

TEST(BridgeRun, NodeFilesWholeOrNotAtAll) {
    TempDir dir;
    PcbSysImage sys;
    sys.fill('S');
    UserRecord user;
    user.fill('U');
    std::string why;
    ASSERT_TRUE(WriteNodeFiles(dir.path.string(), sys, user, "DAT\r\n", why)) << why;
    EXPECT_EQ(HostFileBytes(dir / "PCBOARD.SYS"), std::string(144, 'S'));
    EXPECT_EQ(HostFileBytes(dir / "USERS"), std::string(400, 'U'));
    EXPECT_EQ(HostFileBytes(dir / "PCBOARD.DAT"), "DAT\r\n");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 3u);  // no temporary file left

    // A directory the bridge cannot write to: the files of the last call stay as they were.
    if (geteuid() != 0) {
        chmod(dir.path.c_str(), 0500);
        sys.fill('T');
        EXPECT_FALSE(WriteNodeFiles(dir.path.string(), sys, user, "NEW\r\n", why));
        EXPECT_EQ(HostFileBytes(dir / "PCBOARD.SYS"), std::string(144, 'S'));
        chmod(dir.path.c_str(), 0700);
    }
    EXPECT_FALSE(WriteNodeFiles(dir / "missing", sys, user, "", why));
}

TEST(BridgeRun, DoorSysWrittenBackFromLine15) {
    for (const std::string end : {"\r\n", "\n"}) {
        std::string file;
        for (int line = 1; line <= 52; ++line) {
            std::string value = "L" + std::to_string(line);
            if (line == 14) value = "PASSWORD";
            file += value + end;
        }
        std::size_t start = 0;
        std::string tail;
        ASSERT_TRUE(DoorSysTail(file, 0, 12, start, tail));
        EXPECT_EQ(file.substr(0, start).find("PASSWORD" + end), start - 8 - end.size());
        EXPECT_EQ(tail.find("PASSWORD"), std::string::npos);
        std::string back = file.substr(0, start) + tail;
        std::string want = file;
        auto replace = [&](const std::string& from, const std::string& to) {
            want.replace(want.find(end + from + end) + end.size(), from.size(), to);
        };
        replace("L15", "0");
        replace("L18", "720");
        replace("L19", "12");
        EXPECT_EQ(back, want);
    }
    std::size_t start = 0;
    std::string tail;
    EXPECT_FALSE(DoorSysTail("COM1:\r\n1\r\n", 0, 1, start, tail));
}

TEST(BridgeRun, StoreKeepsARecordPerUser) {
    TempDir dir;
    int fd = -1;
    std::string why;
    ASSERT_TRUE(OpenUserStore(dir / "bridge.usr", fd, why)) << why;
    EXPECT_FALSE(LoadStoredUser(fd, 3, {"ANN", ""}).found);

    UserRecord ann;
    ann.fill('a');
    UserRecord bob;
    bob.fill('b');
    ASSERT_TRUE(SaveStoredUser(fd, 3, "ANN", 0, ann, why)) << why;
    ASSERT_TRUE(SaveStoredUser(fd, 1, "BOB", 0, bob, why)) << why;
    StoredUser got = LoadStoredUser(fd, 3, {"ANN", ""});
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.record, ann);
    EXPECT_EQ(LoadStoredUser(fd, 1, {"BOB", ""}).record, bob);
    EXPECT_FALSE(LoadStoredUser(fd, 2, {"ANN", ""}).found);  // a slot between two others
    EXPECT_FALSE(LoadStoredUser(fd, 9, {"ANN", ""}).found);  // past the end

    // A user number the BBS has given to somebody else finds no record, and says whose it was.
    StoredUser other = LoadStoredUser(fd, 3, {"CARL", ""});
    EXPECT_FALSE(other.found);
    EXPECT_EQ(other.otherName, "ANN");
    close(fd);
    // The slots are where the user numbers say, across openings of the file.
    EXPECT_EQ(fs::file_size(dir / "bridge.usr"), 3u * kStoreSlotSize);
    ASSERT_TRUE(OpenUserStore(dir / "bridge.usr", fd, why));
    EXPECT_TRUE(LoadStoredUser(fd, 3, {"ANN", ""}).found);
    close(fd);
}

// A BBS gives one user different names in its two drop files (DOOR32.SYS the real name and the
// alias, DOOR.SYS the alias and a chat handle): the slot is the user's when the drop file gives
// the slot's name, or that name made unique, or the other name the slot keeps a key of, under
// either of the file's names; the user then plays under the slot's name.
TEST(BridgeRun, StoreKnowsAUserByEitherName) {
    TempDir dir;
    int fd = -1;
    std::string why;
    ASSERT_TRUE(OpenUserStore(dir / "bridge.usr", fd, why)) << why;
    UserRecord r;
    r.fill('e');
    ASSERT_TRUE(SaveStoredUser(fd, 7, "EVE", NameKey("EVE REAL"), r, why)) << why;
    ASSERT_TRUE(SaveStoredUser(fd, 8, "ALICE #8", NameKey("ALI"), r, why)) << why;
    ASSERT_TRUE(SaveStoredUser(fd, 9, "OLD", 0, r, why)) << why;  // a slot without a key
    struct Case {
        long user;
        CallerNames names;
        bool found;
        const char* name;
    };
    const Case cases[] = {
        {7, {"EVE", "EVE REAL"}, true, "EVE"},
        {7, {"ALICE", "EVE"}, true, "EVE"},        // the alias as DOOR.SYS's other name
        {7, {"EVE REAL", ""}, true, "EVE"},        // by the key alone
        {7, {"EVE REAL", "ANYONE"}, true, "EVE"},  // the key under the first name
        {7, {"BOB", "BOBBY"}, false, ""},          // the number given to somebody new
        {7, {"EV", ""}, false, ""},
        {8, {"ALICE", "X"}, true, "ALICE #8"},  // the name made unique for this user
        {8, {"ZED", "ALI"}, true, "ALICE #8"},
        {9, {"OLD", ""}, true, "OLD"},
        {9, {"NEW", "OLDER"}, false, ""},
    };
    for (const Case& c : cases) {
        StoredUser got = LoadStoredUser(fd, c.user, c.names);
        EXPECT_EQ(got.found, c.found) << c.user << " " << c.names.first << "/" << c.names.other;
        if (!c.found) continue;
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.record, r);
    }
    EXPECT_EQ(LoadStoredUser(fd, 7, {"BOB", ""}).otherName, "EVE");
    EXPECT_EQ(LoadStoredUser(fd, 7, {"EVE", ""}).knownAs, NameKey("EVE REAL"));
    EXPECT_NE(NameKey("EVE REAL"), 0u);
    EXPECT_EQ(NameKey("EVE REAL"), NameKey("EVE REAL   "));  // as the slot pads it
    close(fd);
}

// No two BBS users play under one name: the store tells whose a name is, and the made-unique
// name fits the field.
TEST(BridgeRun, StoreTellsWhoseANameIs) {
    TempDir dir;
    int fd = -1;
    std::string why;
    ASSERT_TRUE(OpenUserStore(dir / "bridge.usr", fd, why)) << why;
    EXPECT_EQ(NameHeldByAnother(fd, 7, "JQP"), 0);
    UserRecord r{};
    ASSERT_TRUE(SaveStoredUser(fd, 3, "JQP", 0, r, why));
    ASSERT_TRUE(SaveStoredUser(fd, 300, "ANN", 0, r, why));  // past the first block of slots
    ASSERT_TRUE(LockStoreNames(fd, why)) << why;
    EXPECT_EQ(NameHeldByAnother(fd, 7, "JQP"), 3);
    EXPECT_EQ(NameHeldByAnother(fd, 3, "JQP"), 0);  // the user's own name
    EXPECT_EQ(NameHeldByAnother(fd, 7, "ANN"), 300);
    EXPECT_EQ(NameHeldByAnother(fd, 7, "JQ"), 0);
    UnlockStoreNames(fd);
    EXPECT_EQ(NameMadeUnique("JQP", 7), "JQP #7");
    EXPECT_EQ(NameMadeUnique("ABCDEFGHIJKLMNOPQRSTUVWXY", 65535), "ABCDEFGHIJKLMNOPQR #65535");
    EXPECT_EQ(NameMadeUnique("ABCDEFGHIJKLMNOPQ  WXY", 65535), "ABCDEFGHIJKLMNOPQ #65535");
    close(fd);

    // A FIFO named as the store is refused at once.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(OpenUserStore(dir / "fifo", fd, why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

// The door's process: its exit code, the binding in its environment, words passed as they
// stand (no shell reads them), and a program that cannot be run.
TEST(BridgeRun, DoorProcess) {
    TempDir dir;
    std::string out = dir / "out";
    std::string why;
    setenv("KELBRA_COM1", "left-over", 1);
    EXPECT_EQ(RunDoor({"/bin/sh", "-c", "printf '%s|%s' \"$KELBRA_COM1\" \"$0\" > \"$1\"; exit 7",
                       "$(touch " + (dir / "pwned") + ") ;", out},
                      "fd:5", why),
              7);
    EXPECT_EQ(HostFileBytes(out), "fd:5|$(touch " + (dir / "pwned") + ") ;");
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    // At the console the variable is gone.
    EXPECT_EQ(
        RunDoor({"/bin/sh", "-c", "printf '%s' \"${KELBRA_COM1-unset}\" > \"$0\"", out}, "", why),
        0);
    EXPECT_EQ(HostFileBytes(out), "unset");
    unsetenv("KELBRA_COM1");

    EXPECT_EQ(RunDoor({dir / "no-such-door", "kelbra.cnf", "pcb"}, "stdio", why), 99);
    EXPECT_EQ(why, "can't run " + (dir / "no-such-door") + ": No such file or directory");
    EXPECT_EQ(RunDoor({"/bin/sh", "-c", "kill -KILL $$"}, "stdio", why), 99);
    EXPECT_EQ(why, "the door was ended by signal 9");
}

// What the door left: a blanked PCBOARD.SYS is a caller gone, whose minutes left are not read.
TEST(BridgeRun, DoorOutcome) {
    TempDir dir;
    PcbSysFields f;
    f.minutesLeft = 33;
    WriteHostFile(dir / "PCBOARD.SYS", MakePcbSys(f));
    UserFields u;
    u.securityLevel = 0;
    WriteHostFile(dir / "USERS", MakeUserRecord(u));
    DoorOutcome o = ReadDoorOutcome(dir.path.string());
    EXPECT_TRUE(o.haveRecord);
    EXPECT_EQ(o.record[users::kSecurityLevel], 0);
    EXPECT_FALSE(o.callerGone);
    EXPECT_TRUE(o.haveMinutesLeft);
    EXPECT_EQ(o.minutesLeft, 33);

    std::string blanked = MakePcbSys(f);
    blanked.replace(9, 128 - 9, std::string(128 - 9, ' '));
    WriteHostFile(dir / "PCBOARD.SYS", blanked);
    WriteHostFile(dir / "USERS", "short");
    o = ReadDoorOutcome(dir.path.string());
    EXPECT_TRUE(o.callerGone);
    EXPECT_FALSE(o.haveMinutesLeft);
    EXPECT_FALSE(o.haveRecord);
}

}  // namespace kelbra
