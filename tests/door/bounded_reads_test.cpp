// Reads of the sysop's files stop: a line that runs on past the readers' bound (a file of megabytes
// without a line end) ends the file there, and a device that never ends or a FIFO that another
// process keeps filling is refused or read no further than that, so the configuration,
// PCBOARD.DAT and the file-security list are read in bounded time and space. Infinite sources run
// in a child process that an alarm stops, so a reader that never returns fails the case instead
// of hanging the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "door/door.h"
#include "door/filesecurity.h"
#include "door/prompts.h"
#include "game/play.h"
#include "game/screens.h"
#include "harness/test_door.h"
#include "support/ends.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// Runs `read` in a child process that an alarm ends after ten seconds; true when it came back
// and said its result was right, or when the door refused the file at once (what is no regular
// file, such as a device or a FIFO, is refused by the file layer; the fatal end is then the
// reader's answer).
bool ComesBack(const std::function<bool()>& read) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        try {
            _exit(read() ? 0 : 1);
        } catch (const DoorEnd&) {
            _exit(0);
        } catch (const RuntimeFailure&) {
            _exit(0);
        }
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The file position of an open handle: how much of the file a reader has taken.
uint32_t Taken(Door& door, int16_t handle) {
    uint32_t at = 0;
    EXPECT_TRUE(dos_tell(door, handle, at).Ok());
    return at;
}

const std::string kLongRun(8 << 20, 'x');  // 8 MiB without a line end

TEST(BoundedReads, EndlessDevicesAreReadInBoundedTime) {
    struct Case {
        const char* what;
        std::function<bool(TestDoor&)> read;  // reads "zero" (/dev/zero); whether it read right
    };
    const Case cases[] = {
        {"the game's configuration",
         [](TestDoor& t) {
             auto game = std::make_unique<Game>();
             t->session.configFileName = "zero";
             ReadGameConfig(*t, *game);
             return game->config.gamesPerVisit == 1 && game->config.playsPerDay == 3 &&
                    game->config.bbsName.Empty();
         }},
        {"PCBOARD.DAT",
         [](TestDoor& t) {
             fs::create_symlink("/dev/zero", t.doorDir / "dat" / "PCBOARD.DAT");
             t->session.pcbDirectory = "dat";
             ReadBoardConfig(*t);
             return t->board.usersFile.View() == "\x1a";  // every line after the first: the end
         }},
        {"the file-security list", [](TestDoor& t) { return TransferCheck(*t, "NEWS", "zero"); }},
        {"the command translation file",
         [](TestDoor& t) {
             t->session.pendingInput = "GO";
             TranslateCommand(*t, "zero");
             return t->session.currentWord.View() == "GO";  // no rule found: the word stands
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        fs::create_directories(t.doorDir / "dat");
        fs::create_symlink("/dev/zero", t.doorDir / "zero");
        EXPECT_TRUE(ComesBack([&] { return c.read(t); }));
    }
}

// Carriage returns without end, from a FIFO that another process keeps filling: the serial
// method line of the configuration reads as empty.
TEST(BoundedReads, TheSerialMethodLineEndsInAFloodOfCarriageReturns) {
    TestDoor t;
    std::string fifo = (t.doorDir / "flood.cnf").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(ComesBack([&] {
        if (fork() == 0) {
            alarm(10);
            int fd = open(fifo.c_str(), O_WRONLY);
            std::string returns(4096, '\r');
            while (write(fd, returns.data(), returns.size()) > 0) {
            }
            _exit(0);  // the reader has gone
        }
        signal(SIGPIPE, SIG_IGN);
        t->session.configFileName = "flood.cnf";
        t->session.localConnection = false;
        t->serial.biosMode = false;
        ReadSerialMethod(*t);
        return t->serial.biosMode;
    }));
}

// Line ends without end, from a FIFO that another process keeps filling: each is a record with
// an empty directory, which never matches and never reads as the end. The list ends at the line
// reader's whole-file bound, and the transfer is let through as for an unlisted file.
TEST(BoundedReads, TheFileSecurityListEndsInAFloodOfLineEnds) {
    TestDoor t;
    std::string fifo = (t.doorDir / "flood.lst").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(ComesBack([&] {
        if (fork() == 0) {
            alarm(10);
            int fd = open(fifo.c_str(), O_WRONLY);
            std::string ends(4096, '\n');
            while (write(fd, ends.data(), ends.size()) > 0) {
            }
            _exit(0);  // the reader has gone
        }
        signal(SIGPIPE, SIG_IGN);
        bool allowed = TransferCheck(*t, "NEWS", "flood.lst");
        return allowed && t->lineFile.handle == -1;
    }));
}

// A long run without a line end in a file: the readers take a bounded part of it, and the lines
// before the run keep their values.
TEST(BoundedReads, AFileOfMegabytesWithoutALineEndIsReadOnlyInPart) {
    {
        SCOPED_TRACE("the game's configuration: eight lines");
        TestDoor t;
        t.WriteFile("kelbra.cnf", "BIOS\r\nMy Board\r\n" + kLongRun + "\r\n\r\n\r\n4\r\n");
        GameTextFile f;
        ASSERT_TRUE(OpenGameText(*t, f, "kelbra.cnf"));
        Text255 lines[8];
        for (Text255& line : lines) ReadGameTextLine(*t, f, line);
        EXPECT_LE(Taken(*t, f.handle), 8u * 4096 + sizeof f.buffer);
        CloseGameText(*t, f);
        EXPECT_EQ(lines[1].Str(), "My Board");
        EXPECT_EQ(lines[2].Str(), std::string(255, 'x'));
        EXPECT_EQ(lines[5].Str(), "") << "the rest of the file counts as its end";
    }
    {
        SCOPED_TRACE("a PCBOARD.DAT line");
        TestDoor t;
        t.WriteFile("lines.txt", "first\r\n" + kLongRun + "\r\nlast\r\n");
        OpenLineFile(*t, "lines.txt");
        ASSERT_TRUE(t->lineFile.lineFileOk);
        EXPECT_EQ(ReadField(*t, 256).Str(), "first");
        EXPECT_EQ(ReadField(*t, 256).Str(), std::string(255, 'x'));
        EXPECT_EQ(ReadField(*t, 256).Str(), "\x1a");
        EXPECT_LE(Taken(*t, t->lineFile.handle), 16384u + 2 * 8704);
        CloseLineFile(*t);
    }
    {
        SCOPED_TRACE("a token of the file-security list");
        TestDoor t;
        t.WriteFile("list.txt", ",NEWS," + kLongRun + ",\r\n");
        OpenLineFile(*t, "list.txt");
        EXPECT_EQ(ReadToken(*t, 65).Str(), "");
        EXPECT_EQ(ReadToken(*t, 65).Str(), "NEWS");
        EXPECT_EQ(ReadToken(*t, 10).Size(), 10u);
        EXPECT_EQ(ReadToken(*t, 65).Str(), "\x1a");
        EXPECT_LE(Taken(*t, t->lineFile.handle), 16384u + 2 * 8704);
        CloseLineFile(*t);
    }
    {
        SCOPED_TRACE("the serial method line");
        TestDoor t;
        t.WriteFile("kelbra.cnf", std::string(8 << 20, '\r') + "INTERRUPT\r\n");
        DosTextFile f;
        dos_assign(*t, f, "kelbra.cnf");
        ASSERT_TRUE(TextOpenRead(*t, f).Ok());
        Text255 line;
        dos_read_line(*t, f, line);
        EXPECT_TRUE(IsEofLine(line));
        EXPECT_LE(Taken(*t, f.handle), 4096u + sizeof f.buffer);
        EXPECT_TRUE(TextClose(*t, f).Ok());
    }
}

}  // namespace

}  // namespace kelbra
