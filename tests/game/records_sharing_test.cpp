// The statistics file and the winners bulletin as a multi-node board uses them: nodes starting
// together on a board without the file, a full disk in the middle of an append or a bulletin
// rewrite, BBS nodes reading the bulletin while it is rewritten, and player names that would act
// on the callers who read the bulletin.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "door/display.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/macros.h"
#include "door/session.h"
#include "game/play.h"
#include "game/records.h"
#include "harness/test_door.h"
#include "platform/clock.h"
#include "support/ends.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// One node of the board: a door with the module defaults run, on the door directory of `board`
// (its own when null).
struct Node {
    TestDoor t;
    std::unique_ptr<Game> game = std::make_unique<Game>();

    explicit Node(std::string_view name, const TestDoor* board = nullptr) {
        RunModuleDefaults(*t, {"kelbra.cnf", "../pcb", "LOCAL"});
        if (board) t->platform.files.currentDirectory = board->doorDir.string();
        t->caller.fullName = name;
        // The simulated clock runs through a lock wait at once; wait as long as it takes.
        t->files.lockWaitMilliseconds = 1 << 30;
        SetSimulatedTime(t->platform, DateTime{2026, 12, 22, 10, 5, 0, 0});
    }
};

std::string Bytes(const PlayerRecord& r) {
    return std::string(reinterpret_cast<const char*>(r.bytes), playerrec::kSize);
}

PlayerRecord Player(std::string_view name, int32_t played, int32_t won) {
    PlayerRecord r = NewPlayerRecord(name, "12-21-26");
    SetRecordGamesPlayed(r, played);
    SetRecordGamesWon(r, won);
    return r;
}

std::vector<std::string> StoredNames(const std::string& bytes) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at + playerrec::kSize <= bytes.size(); at += playerrec::kSize) {
        PlayerRecord r;
        std::memcpy(r.bytes, bytes.data() + at, playerrec::kSize);
        names.emplace_back(RecordName(r));
    }
    return names;
}

// Runs `nodes` child processes: each makes its node with setup(node), then all run body(node,
// state) from the same moment. True when each exited 0.
template <typename Setup, typename Body>
bool RunNodesTogether(int nodes, Setup setup, Body body) {
    int gate[2], ready[2];
    if (pipe(gate) != 0 || pipe(ready) != 0) return false;
    std::vector<pid_t> pids;
    for (int node = 0; node < nodes; ++node) {
        pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            close(gate[1]);
            close(ready[0]);
            auto state = setup(node);
            (void)!write(ready[1], "r", 1);
            char go;
            (void)!read(gate[0], &go, 1);
            _exit(body(node, *state));
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    close(ready[1]);
    // The gate opens once every node is made, so that they meet at the file.
    char r;
    for (int node = 0; node < nodes; ++node) (void)!read(ready[0], &r, 1);
    close(ready[0]);
    close(gate[1]);
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok;
}

}  // namespace

// Many rounds of 16 nodes starting on a board without a statistics file: in every round the
// sysop's record is first, exactly once, and every player has a record of his own.
TEST(StatisticsSharing, SysopRecordFirstHoweverNodesStart) {
    constexpr int kRounds = 8;
    constexpr int kNodes = 16;
    for (int round = 0; round < kRounds; ++round) {
        TestDoor board;
        auto setup = [&](int node) {
            return std::make_unique<Node>("PLAYER " + std::to_string(node), &board);
        };
        ASSERT_TRUE(RunNodesTogether(kNodes, setup, [](int node, Node& n) {
            FindPlayerRecord(*n.t, *n.game);
            return RecordName(n.game->player) == "PLAYER " + std::to_string(node) ? 0 : 1;
        }));
        std::string bytes = board.ReadFile("kelbra.usr");
        ASSERT_EQ(bytes.size(), (1u + kNodes) * playerrec::kSize) << "round " << round;
        std::vector<std::string> names = StoredNames(bytes);
        EXPECT_EQ(names[0], "SYSOP") << "round " << round;
        std::set<std::string> distinct(names.begin(), names.end());
        EXPECT_EQ(distinct.size(), names.size()) << "round " << round;
    }
}

// A record the disk cannot take whole is cut back off: the file stays a whole number of records,
// the door ends as for any failed write, and the next visit appends in the same place.
TEST(StatisticsSharing, AppendOnAFullDiskIsTakenBack) {
    const std::string sysop = Bytes(NewPlayerRecord("SYSOP", ""));
    struct Case {
        const char* what;
        std::string existing;  // absent when "-"
        uint16_t stored;       // bytes the full disk takes of the write
        std::size_t sizeAfter;
    } cases[] = {
        {"a new player, nothing stored", sysop, 0, 48},
        {"a new player, part of the record stored", sysop, 20, 48},
        {"a new player, all but one byte", sysop, 47, 48},
        {"the sysop's record of a new file", "-", 30, 0},
        {"the sysop's record of a file left empty", "", 30, 0},
    };
    for (const Case& c : cases) {
        Node n("NEW PLAYER");
        if (c.existing != "-") n.t.WriteFile("kelbra.usr", c.existing);
        ForceDiskFull(n.t->platform, "kelbra.usr", c.stored);
        int exitCode = -1;
        try {
            FindPlayerRecord(*n.t, *n.game);
        } catch (const DoorEnd& end) {
            exitCode = end.exitCode;
        }
        EXPECT_EQ(exitCode, 99) << c.what;
        EXPECT_EQ(n.t.ReadFile("kelbra.usr").size(), c.sizeAfter) << c.what;
        EXPECT_NE(
            n.t.ReadFile("$door.err")
                .find("WRITE FAILURE, FN=kelbra.usr AX=" + std::to_string(c.stored) + " CX=48"),
            std::string::npos)
            << c.what;

        // The disk has room again: the next node finds the file whole and unlocked.
        Node next("NEW PLAYER", &n.t);
        next.t->files.lockWaitMilliseconds = 0;
        FindPlayerRecord(*next.t, *next.game);
        EXPECT_EQ(next.game->playerNumber, 1u) << c.what;
        EXPECT_EQ(StoredNames(n.t.ReadFile("kelbra.usr")),
                  (std::vector<std::string>{"SYSOP", "NEW PLAYER"}))
            << c.what;
        EXPECT_EQ(n.t.ReadFile("$door.err").find("LOCK"), std::string::npos) << c.what;
    }
}

// A rewrite of the bulletin pair that fails at any step leaves the old pair as it was, and
// leaves no work file behind; the statistics file is let go for the next node.
TEST(WinnersBulletinRewrite, FailureLeavesTheOldPair) {
    struct Case {
        const char* what;
        void (*force)(Platform&);
    } cases[] = {
        {"full disk on every name the pair is written under",
         [](Platform& p) {
             for (const char* name : {"blt99", "blt99g", "blt99$", "blt99g$"})
                 ForceDiskFull(p, name, 100);
         }},
        {"full disk on the colour bulletin only",
         [](Platform& p) {
             for (const char* name : {"blt99g", "blt99g$"}) ForceDiskFull(p, name, 0);
         }},
        {"no file can be created",
         [](Platform& p) {
             for (const char* name : {"blt99", "blt99g", "blt99$", "blt99g$"})
                 ForceDosResult(p, DosCall::Create, name, 5);
         }},
        {"the colour bulletin cannot be created",
         [](Platform& p) {
             for (const char* name : {"blt99g", "blt99g$"})
                 ForceDosResult(p, DosCall::Create, name, 5);
         }},
        {"the first bulletin cannot be put in place",
         [](Platform& p) { ForceDosResult(p, DosCall::Rename, "blt99$", 5); }},
    };
    for (const Case& c : cases) {
        Node n("JOHN DOE");
        n.t.WriteFile("kelbra.usr",
                      Bytes(NewPlayerRecord("SYSOP", "")) + Bytes(Player("ALICE", 3, 1)));
        n.t.WriteFile("blt99", "OLD PLAIN\r\n");
        n.t.WriteFile("blt99g", "OLD COLOUR\r\n");
        c.force(n.t->platform);
        bool ended = false;
        try {
            WriteWinnersBulletin(*n.t, *n.game);
        } catch (const DoorEnd&) {
            ended = true;
        } catch (const RuntimeFailure&) {
            ended = true;
        }
        EXPECT_TRUE(ended) << c.what;
        EXPECT_EQ(n.t.ReadFile("blt99"), "OLD PLAIN\r\n") << c.what;
        EXPECT_EQ(n.t.ReadFile("blt99g"), "OLD COLOUR\r\n") << c.what;
        std::set<std::string> files;
        for (const auto& e : fs::directory_iterator(n.t.doorDir))
            files.insert(e.path().filename().string());
        EXPECT_EQ(files.count("blt99$") + files.count("blt99g$"), 0u) << c.what;

        n.t->platform.files.forced.clear();
        Node next("JOHN DOE", &n.t);
        next.t->files.lockWaitMilliseconds = 0;
        WriteWinnersBulletin(*next.t, *next.game);
        EXPECT_NE(n.t.ReadFile("blt99").find("\r\nALICE"), std::string::npos) << c.what;
        EXPECT_NE(n.t.ReadFile("blt99g").find("\r\n\x1b[0;1;32mALICE"), std::string::npos)
            << c.what;
    }
}

namespace {

// The bulletin with its time of day masked: a node's simulated clock moves on while it waits for
// another node's lock, and nothing else differs from one rewrite to the next.
std::string Untimed(std::string bulletin) {
    std::size_t at = bulletin.find("Time: ");
    if (at != std::string::npos) bulletin.replace(at + 6, 5, "hh:mm");
    return bulletin;
}

}  // namespace

// BBS nodes showing the bulletin while other nodes rewrite it: every look finds the pair whole.
TEST(WinnersBulletinRewrite, ReadersSeeTheBulletinWhole) {
    TestDoor board;
    board.WriteFile("kelbra.usr", Bytes(NewPlayerRecord("SYSOP", "")) +
                                      Bytes(Player("ALICE", 3, 1)) + Bytes(Player("BOB", 2, 2)));
    std::string whole[2];
    {
        Node n("JOHN DOE", &board);
        WriteWinnersBulletin(*n.t, *n.game);
        whole[0] = Untimed(board.ReadFile("blt99"));
        whole[1] = Untimed(board.ReadFile("blt99g"));
    }
    constexpr int kWriters = 4;
    constexpr int kReaders = 4;
    constexpr int kRewrites = 300;
    constexpr int kLooks = 1500;
    auto setup = [&](int) { return std::make_unique<Node>("JOHN DOE", &board); };
    EXPECT_TRUE(RunNodesTogether(kWriters + kReaders, setup, [&](int node, Node& n) {
        if (node < kWriters) {
            for (int i = 0; i < kRewrites; ++i) WriteWinnersBulletin(*n.t, *n.game);
            return 0;
        }
        int torn = 0;
        for (int i = 0; i < kLooks; ++i) {
            int which = i % 2;
            if (Untimed(board.ReadFile(which ? "blt99g" : "blt99")) != whole[which]) ++torn;
        }
        return torn == 0 ? 0 : 1;
    }));
}

// Names that hold macros or colour codes are shown in the bulletin as text: nothing of them is
// expanded when the door shows the bulletin as a display file, and no "@" or "$" is left for the
// BBS's own expansion either.
TEST(WinnersBulletinNames, MacrosInNamesShowAsText) {
    const std::vector<std::string> names = {
        "@CLS@",     "@WAIT@ BOB", "@BEEP@@BEEP@", "$RED$ALICE$WHITE$",
        "@X1FCAROL", "@XFF@X00",   "$IFMEMBER-3$", "$$RED$$",
        "@USER@",    "$NOMACS$",   "MR @X",        "DAVE $DISP-",
        "@@CLS@@",   "ESC\x1b[2J", "Z\x1a END",
    };
    Node n("JOHN DOE");
    n.t->session.ansiGraphics = true;
    std::string file = Bytes(NewPlayerRecord("SYSOP", ""));
    for (std::size_t i = 0; i < names.size(); ++i)
        file += Bytes(Player(names[i], 10, static_cast<int32_t>(100 - i)));
    n.t.WriteFile("kelbra.usr", file);
    WriteWinnersBulletin(*n.t, *n.game);

    for (const char* bulletin : {"blt99", "blt99g"}) {
        std::string text = n.t.ReadFile(bulletin);
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string shown = BulletinName(names[i]);
            EXPECT_EQ(shown.size(), names[i].size()) << names[i];
            EXPECT_EQ(shown.find_first_of("@$"), std::string::npos) << names[i];
            EXPECT_NE(text.find(shown), std::string::npos) << bulletin << ": " << names[i];
        }
        // Every player line goes through the door's expansion unchanged.
        std::size_t from = 0;
        int lines = 0;
        for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos;
             from = end + 2) {
            Text255 line = std::string_view(text).substr(from, end - from);
            if (++lines <= 6) continue;  // the heading lines
            Text255 expanded = line;
            ExpandMacros(*n.t, expanded);
            EXPECT_EQ(expanded.Str(), line.Str()) << bulletin << " line " << lines;
        }
        EXPECT_EQ(lines, 6 + static_cast<int>(names.size())) << bulletin;
    }

    // Shown as the display file it is: no clear screen, no wait for Enter, no bell, and the list
    // does not end at a Ctrl-Z in a name.
    n.t->caller.captureFile = "CAPTURE.OUT";
    OpenDebugCapture(*n.t);
    n.t->session.typeAhead = "\r";
    DisplayFile(*n.t, "blt99");
    CloseDebugCapture(*n.t);
    std::string out = n.t.ReadFile("CAPTURE.OUT");
    EXPECT_EQ(n.t->session.typeAhead.Str(), "\r") << "nothing waited for Enter";
    EXPECT_EQ(out.find('\x0c'), std::string::npos);
    EXPECT_EQ(out.find('\a'), std::string::npos);
    EXPECT_NE(out.find(BulletinName("Z\x1a END")), std::string::npos);
    EXPECT_NE(out.find(BulletinName("$RED$ALICE$WHITE$")), std::string::npos);
}

TEST(WinnersBulletinNames, OnlyMacroCharactersAndControlsChange) {
    struct Case {
        std::string name, shown;
    } cases[] = {
        {"JOHN DOE", "JOHN DOE"},
        {"J\x81RGEN M\x94LLER", "J\x81RGEN M\x94LLER"},  // code page 437 letters stay
        {"A@B",
         "A\xA6"
         "B"},
        {"$5W$",
         "\x9B"
         "5W\x9B"},
        {"TAB\tBELL\a", "TAB BELL "},
        {"DEL\x7F", "DEL "},
    };
    for (const Case& c : cases) EXPECT_EQ(BulletinName(c.name), c.shown) << c.name;
}

}  // namespace kelbra
