// The DOS name mapping and handles, on a real temporary directory.
#include "platform/dosfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "harness/test_door.h"

namespace kelbra {

namespace fs = std::filesystem;
using namespace std::literals;

TEST(DosNames, MapOntoMixedCaseHostFiles) {
    TestDoor t;
    t.WriteFile("Pcb/Users", "u");
    t.WriteFile("Pcb/Main/Caller.Log", "c");
    t.WriteFile("kelbra.cnf", "k");
    SetEnv(t->platform, "KELBRA_DRIVE_C", t.root.string());
    SetEnv(t->platform, "KELBRA_DRIVE_E", (t.root / "missing").string());
    const std::string door = t.doorDir.string();
    struct Case {
        std::string dosName;
        bool mustExist;
        uint16_t code;
        std::string host;  // expected on success
    };
    const Case cases[] = {
        {"PCB\\USERS", true, 0, door + "/Pcb/Users"},
        {"pcb/users", true, 0, door + "/Pcb/Users"},
        {"PCB\\MAIN\\CALLER.LOG", true, 0, door + "/Pcb/Main/Caller.Log"},
        {"KELBRA.CNF", true, 0, door + "/kelbra.cnf"},
        {"PCB\\\\USERS", true, 0, door + "/Pcb/Users"},
        {"C:\\DOOR\\PCB\\USERS", true, 0, door + "/Pcb/Users"},
        {"c:door/Pcb/USERS", true, 0, door + "/Pcb/Users"},
        {"D:\\PCB\\USERS", true, 3, ""},
        {"E:\\USERS", true, 3, ""},
        {"NOPE\\USERS", true, 3, ""},
        {"PCB\\USERS\\X", true, 3, ""},
        {"PCB\\NOPE", true, 2, ""},
        {"PCB\\NewFile.Txt", false, 0, door + "/Pcb/NewFile.Txt"},
        {"NOPE\\NEW.TXT", false, 3, ""},
        {"KELBRA.CNF\0JUNK"s, true, 0, door + "/kelbra.cnf"},  // a zero byte ends the name
        // ".." at a drive's root is the root: nothing beside the mapped directory is reached.
        {"C:\\..\\DOOR\\KELBRA.CNF", true, 0, door + "/kelbra.cnf"},
        {"C:..\\..\\DOOR\\KELBRA.CNF", true, 0, door + "/kelbra.cnf"},
        {"C:\\DOOR\\..\\..\\..\\DOOR\\.\\KELBRA.CNF", true, 0, door + "/../door/./kelbra.cnf"},
        {"C:\\..\\" + t.root.filename().string() + "\\DOOR\\KELBRA.CNF", true, 3, ""},
        {"PCB\\..\\KELBRA.CNF", true, 0, door + "/Pcb/../kelbra.cnf"},
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_EQ(MapDosName(t->platform, c.dosName, c.mustExist, host).code, c.code) << c.dosName;
        if (c.code == 0) {
            EXPECT_EQ(host, c.host) << c.dosName;
        }
    }
}

TEST(DosNames, ExactMatchWinsOverOtherCase) {
    TestDoor t;
    t.WriteFile("users", "lower");
    t.WriteFile("USERS", "upper");
    std::string host;
    ASSERT_EQ(MapDosName(t->platform, "USERS", true, host).code, 0);
    EXPECT_EQ(fs::path(host).filename(), "USERS");
    ASSERT_EQ(MapDosName(t->platform, "Users", true, host).code, 0);
    EXPECT_EQ(fs::path(host).filename(), "USERS") << "the first by name, not directory order";
}

TEST(DosHandles, LowestFreeFromFiveUpToTheLimit) {
    TestDoor t;
    t.WriteFile("a", "a");
    t->platform.files.maxHandles = 8;
    int16_t h[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(DosOpen(t->platform, "A", 0, h[i]).code, 0);
        EXPECT_EQ(h[i], 5 + i);
    }
    int16_t more = 0;
    EXPECT_EQ(DosOpen(t->platform, "A", 0, more).code, kDosTooManyOpenFiles);
    EXPECT_EQ(more, -1);
    // With no handle left, a create or open-or-create touches nothing on disk.
    EXPECT_EQ(DosCreate(t->platform, "A", more).code, kDosTooManyOpenFiles);
    EXPECT_EQ(t.ReadFile("a"), "a") << "not truncated";
    EXPECT_EQ(DosOpenOrCreate(t->platform, "NEW", more).code, kDosTooManyOpenFiles);
    EXPECT_FALSE(t.FileExists("NEW"));
    EXPECT_EQ(DosClose(t->platform, 6).code, 0);
    EXPECT_EQ(DosClose(t->platform, 6).code, kDosInvalidHandle);
    ASSERT_EQ(DosOpen(t->platform, "A", 0, more).code, 0);
    EXPECT_EQ(more, 6);
    uint16_t got = 0;
    char c;
    EXPECT_EQ(DosRead(t->platform, 42, &c, 1, got).code, kDosInvalidHandle);
    EXPECT_EQ(DosRead(t->platform, 3, &c, 1, got).code, kDosInvalidHandle);
}

TEST(DosFiles, DirectoriesAndReadOnlyAccess) {
    TestDoor t;
    fs::create_directories(t.doorDir / "Sub");
    int16_t h = 0;
    EXPECT_EQ(DosOpen(t->platform, "SUB", 0, h).code, kDosAccessDenied);
    EXPECT_EQ(DosCreate(t->platform, "SUB", h).code, kDosAccessDenied);
    EXPECT_EQ(DosDelete(t->platform, "SUB").code, kDosAccessDenied);
    EXPECT_TRUE(DosFindFirst(t->platform, "sub"));
    EXPECT_EQ(DosOpen(t->platform, "NUL", 1, h).code, 0) << "the null device";
    uint16_t written = 0;
    EXPECT_EQ(DosWrite(t->platform, h, "x", 1, written).code, 0);
    EXPECT_EQ(written, 1);
}

// A name that finds no regular file (a FIFO, a socket, a device other than the null device) is
// refused at once, without waiting in open(): a FIFO nobody writes to would otherwise keep the
// door there for good. Each open runs in a child that the test gives 10 seconds.
TEST(DosFiles, WhatIsNoRegularFileIsRefusedAtOnce) {
    TestDoor t;
    ASSERT_EQ(mkfifo((t.doorDir / "FIFO.CNF").c_str(), 0644), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (t.doorDir / "SOCK.CNF").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/dev/zero", t.doorDir / "ZERO.CNF");
    fs::create_symlink("/dev/null", t.doorDir / "QUIET.LOG");
    struct Case {
        const char* name;
        int access;  // -1: DosCreate, -2: DosOpenOrCreate
        uint16_t code;
    };
    // An open finds no file it can use (no retries, as for a missing file); a create is denied.
    const Case cases[] = {
        {"FIFO.CNF", 0, kDosFileNotFound},  {"FIFO.CNF", 1, kDosFileNotFound},
        {"FIFO.CNF", 2, kDosFileNotFound},  {"FIFO.CNF", -1, kDosAccessDenied},
        {"FIFO.CNF", -2, kDosAccessDenied}, {"SOCK.CNF", 0, kDosFileNotFound},
        {"ZERO.CNF", 0, kDosFileNotFound},  {"ZERO.CNF", -1, kDosAccessDenied},
        {"QUIET.LOG", 1, kDosOk},           {"QUIET.LOG", -2, kDosOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " access " + std::to_string(c.access));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int16_t h = 0;
            uint16_t code = c.access == -1   ? DosCreate(t->platform, c.name, h).code
                            : c.access == -2 ? DosOpenOrCreate(t->platform, c.name, h).code
                                             : DosOpen(t->platform, c.name, c.access, h).code;
            _exit(code);
        }
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 1000 && !(ended = waitpid(pid, &status, WNOHANG) == pid); ++i)
            poll(nullptr, 0, 10);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << "the open waited";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
    close(listener);
    EXPECT_EQ(fs::status(t.doorDir / "FIFO.CNF").type(), fs::file_type::fifo) << "left as it was";
}

// An error after part of a write is that error, not a short write (which reads as a full disk):
// here the host file is a full pipe that cannot block, so the write stores 4 KiB and then fails.
TEST(DosFiles, AnErrorAfterPartOfAWriteIsReportedAsTheError) {
    TestDoor t;
    Platform& p = t->platform;
    int16_t h = 0;
    ASSERT_EQ(DosCreate(p, "PART.OUT", h).code, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(pipeFds[1], F_SETPIPE_SZ, 4096), 4096);
    ASSERT_EQ(dup2(pipeFds[1], p.files.handles[static_cast<std::size_t>(h)].fd),
              p.files.handles[static_cast<std::size_t>(h)].fd);
    const std::string block(8192, 'x');
    uint16_t written = 0;
    EXPECT_NE(DosWrite(p, h, block.data(), static_cast<uint16_t>(block.size()), written).code,
              kDosOk);
    EXPECT_EQ(written, 4096) << "what went out before the error";
    EXPECT_EQ(DosClose(p, h).code, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(DosFiles, ForcedResultsAreConsumedPerCallAndName) {
    TestDoor t;
    t.WriteFile("Pcb/Users", "u");
    ForceDosResult(t->platform, DosCall::Open, "users", kDosAccessDenied, 2);
    int16_t h = 0;
    EXPECT_EQ(DosCreate(t->platform, "OTHER", h).code, 0) << "another call";
    EXPECT_EQ(DosOpen(t->platform, "PCB\\USERS", 0, h).code, kDosAccessDenied);
    EXPECT_EQ(DosOpen(t->platform, "pcb/USERS", 0, h).code, kDosAccessDenied);
    EXPECT_EQ(DosOpen(t->platform, "PCB\\USERS", 0, h).code, 0);
}

// The sweeps count the calls of a clean run and then fail exactly the k-th one: the count has to
// cover every call that can be refused, skip the ones that cannot, and fire once.
TEST(DosFiles, TheCountedCallWithTheForcedNumberFailsOnce) {
    TestDoor t;
    t.WriteFile("a", "abc");
    Platform& p = t->platform;
    p.files.logOperations = true;
    int16_t h = 0, w = 0;
    uint16_t n = 0;
    uint32_t pos = 0;
    char buf[8];
    ASSERT_EQ(DosOpen(p, "A", 2, h).code, 0);            // 1
    ASSERT_EQ(DosRead(p, h, buf, 3, n).code, 0);         // 2
    ASSERT_EQ(DosSeek(p, h, 0, 0, pos).code, 0);         // 3
    ASSERT_EQ(DosLockRange(p, h, 0, 1, true).code, 0);   // 4
    ASSERT_EQ(DosLockRange(p, h, 0, 1, false).code, 0);  // not counted
    ASSERT_EQ(DosClose(p, h).code, 0);                   // not counted
    ASSERT_TRUE(DosFindFirst(p, "a"));                   // not counted
    ASSERT_EQ(DosCreate(p, "B", w).code, 0);             // 5
    ASSERT_EQ(DosWrite(p, w, "xyz", 3, n).code, 0);      // 6
    ASSERT_EQ(DosClose(p, w).code, 0);
    ASSERT_EQ(DosReplace(p, "B", "C").code, 0);  // 7
    ASSERT_EQ(DosDelete(p, "C").code, 0);        // 8
    ASSERT_EQ(p.files.operations, 8u);
    const DosCall kinds[] = {DosCall::Open,   DosCall::Read,  DosCall::Seek,   DosCall::Lock,
                             DosCall::Create, DosCall::Write, DosCall::Rename, DosCall::Delete};
    ASSERT_EQ(p.files.log.size(), std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(p.files.log[i].call, kinds[i]);
    EXPECT_EQ(p.files.log[0].name, "A");

    ForceDosResultAt(p, 10, kDosAccessDenied);
    EXPECT_EQ(DosOpen(p, "A", 0, h).code, 0) << "call 9";
    EXPECT_EQ(DosRead(p, h, buf, 1, n).code, kDosAccessDenied) << "call 10";
    EXPECT_EQ(DosRead(p, h, buf, 1, n).code, 0) << "only once";
    // A read with a 32-bit count is a read like any other (the statistics file reads so).
    ForceDosResultAt(p, 12, kDosAccessDenied);
    uint32_t longGot = 0;
    EXPECT_EQ(DosReadLong(p, h, buf, 1, longGot).code, kDosAccessDenied) << "call 12";
    EXPECT_EQ(DosClose(p, h).code, 0);

    // A full disk on a write stores what it has room for; on any other call it does nothing.
    ASSERT_EQ(DosCreate(p, "D", w).code, 0);  // 13
    ForceDiskFullAt(p, 14, 2);
    EXPECT_EQ(DosWrite(p, w, "12345", 5, n).code, 0);
    EXPECT_EQ(n, 2);
    ForceDiskFullAt(p, 15, 0);
    EXPECT_EQ(DosSeek(p, w, 0, 2, pos).code, 0);
    EXPECT_EQ(DosWrite(p, w, "67", 2, n).code, 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(DosClose(p, w).code, 0);
    EXPECT_EQ(t.ReadFile("D"), "1267");
}

TEST(DosFindFirst, Wildcards) {
    TestDoor t;
    t.WriteFile("Notes.Txt", "n");
    t.WriteFile(std::string(60, 'a'), "a");
    std::string stars;  // a pattern that an exhaustive search would take years over
    for (int i = 0; i < 20; ++i) stars += "*A";
    stars += "*B";
    struct Case {
        std::string pattern;
        bool found;
    };
    const Case cases[] = {
        {"*.*", true},
        {"NOTES.*", true},
        {"n?tes.txt", true},
        {"*.TXT", true},
        {"*S.T*", true},
        {"NOTES.TX", false},
        {"*.DAT", false},
        {"N*S*X*T", true},
        {"*Q*", false},
        {stars, false},
        {stars.substr(0, 40), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DosFindFirst(t->platform, c.pattern), c.found) << c.pattern;
}

}  // namespace kelbra
