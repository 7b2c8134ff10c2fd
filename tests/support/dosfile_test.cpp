/*
 * Runs the DOS file, text file and memory calls against a simulated platform and pins down what
 * callers may rely on: result codes, retries, error lines, pauses, file positions and the bytes
 * left on disk. A test builds a fresh door, puts files in place, may force a DOS call to fail by
 * its kind and file name or by its operation number, and then makes the calls. The outcome is read
 * back from the result, the door's trace lines, its screen, its simulated clock and the files
 * themselves. The door carries state from one call to the next, such as the retry count, the
 * current file name, the open handles and the free memory, so the order of calls within a test
 * matters. Text files add a buffer on top of handles: they are assigned a name, opened, used and
 * closed, and the close writes out what the buffer still holds.
 */
#include "support/dosfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/dosfile_fixture.h"
#include "harness/screen.h"
#include "support/ends.h"

namespace kelbra {

namespace {

// Builds the whole expected trace line, leading blank included. The tests compare it for equality,
// so a change of wording or spacing in the layer shows up here. The error part is either words, as
// in "ACCESS DENIED", or the bare decimal code, as in "4" or "29".
std::string Line(const char* error, const char* file, const char* op) {
    return std::string(" DOS error [") + error + "] on file [" + file + "] during [" + op + "]";
}

}  // namespace

// Only a whole positive number that fits 16 bits counts, with blanks around it allowed: " 7 "
// gives 7. Anything else gives 5, including "3x", which is not read as 3, and "99999", which is
// larger than an int16_t can hold.
TEST(RetryDefaults, ReadsRetryCount) {
    struct Case {
        const char* value;  // nullptr: unset
        int16_t expected;
    };
    const Case cases[] = {{nullptr, 5}, {"", 5},   {"abc", 5}, {"0", 5},   {"3", 3},
                          {"12", 12},   {"3x", 5}, {"-2", 5},  {" 7 ", 7}, {"99999", 5}};
    for (const Case& c : cases) {
        TestDoor t;
        // A null value leaves the variable unset, so that case differs from the one where it is
        // set to an empty string.
        if (c.value) SetEnv(t->platform, "RETRY_COUNT", c.value);
        RetryDefaults(*t);
        EXPECT_EQ(t->files.retryCount, c.expected) << (c.value ? c.value : "(unset)");
    }
}

// Opens that fail: how many DOS error lines, how long on the clock, and the result.
TEST(DosOpen, RetriesWhatAnotherNodeCanCause) {
    struct Case {
        const char* what;
        const char* retry;  // RETRY_COUNT
        const char* name;   // asked for
        uint16_t forced;    // code forced on OPEN (0: none)
        // How many opens the forced code hits. 100 outlasts every retry count used here; 2 lets
        // the third try through.
        int times;
        bool opens;
        std::vector<std::string> lines;
        int64_t seconds;
    };
    // The retry count is the total number of tries, and each failed try costs one line and a 3
    // second pause, the last one too: three tries give three lines and 9 seconds. A missing
    // directory gives one line even though the retry count is the default 5, so it is not tried
    // again. A missing file is an ordinary answer and costs neither a line nor time.
    const Case cases[] = {
        {"locked for good, three tries",
         "3",
         "DATA.DAT",
         5,
         100,
         false,
         {Line("ACCESS DENIED", "DATA.DAT", "OPEN"), Line("ACCESS DENIED", "DATA.DAT", "OPEN"),
          Line("ACCESS DENIED", "DATA.DAT", "OPEN")},
         9},
        {"locked twice, then free",
         "",
         "DATA.DAT",
         5,
         2,
         true,
         {Line("ACCESS DENIED", "DATA.DAT", "OPEN"), Line("ACCESS DENIED", "DATA.DAT", "OPEN")},
         6},
        {"too many files is retried too",
         "2",
         "DATA.DAT",
         4,
         100,
         false,
         {Line("4", "DATA.DAT", "OPEN"), Line("4", "DATA.DAT", "OPEN")},
         6},
        {"missing file: nothing", "", "NOFILE.DAT", 0, 0, false, {}, 0},
        {"missing directory: one line",
         "",
         "NODIR\\DATA.DAT",
         0,
         0,
         false,
         {Line("DIR NOT FOUND", "NODIR\\DATA.DAT", "OPEN")},
         3},
        {"trailing blanks and CR are cut",
         "1",
         "DATA.DAT  \r",
         5,
         100,
         false,
         {Line("ACCESS DENIED", "DATA.DAT", "OPEN")},
         3},
        {"a blank name makes no DOS call", "", "    ", 0, 0, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceDoor t;
        t.WriteFile("data.dat", "x");
        SetEnv(t->platform, "RETRY_COUNT", c.retry);
        RetryDefaults(*t);
        // The code is forced for the plain name, so the case with blanks and a CR after the name
        // fails as expected only if the layer cuts them before it makes the call.
        if (c.forced) ForceDosResult(t->platform, DosCall::Open, "DATA.DAT", c.forced, c.times);
        // Starts the clock after the set-up, so that only the pauses of the open are measured.
        t.ResetElapsed();
        int16_t h = -1;
        DosResult r = dos_open(*t, c.name, kDosRead, h);
        EXPECT_EQ(r.Ok(), c.opens);
        EXPECT_EQ(h != -1, c.opens);
        // Lines alone do not make a result reported: the file locked twice and then free leaves
        // two lines, but its open succeeds and the flag stays false. A missing file fails without
        // lines, and there the flag is false as well.
        EXPECT_EQ(r.reported, !c.opens && !c.lines.empty()) << "a failure its lines told";
        EXPECT_EQ(t.TraceLines(), c.lines);
        // 3 seconds a line, measured in 55 ms ticks: a tick either way.
        EXPECT_NEAR(t.ElapsedHundredths(), c.seconds * 100, 10);
    }
}

TEST(DosOpen, FindsNamesWithoutRegardToCaseAndRecordsHandleNames) {
    TestDoor t;
    t.WriteFile("Pcb/Users", "0123456789");
    int16_t h = OpenedHandle(*t, "PCB\\USERS", kDosReadWrite);
    // DOS gives a program handles 0 to 4 already open, so the first file opened gets 5. Opening
    // the same file again gives a new handle, not the same one.
    ASSERT_EQ(h, 5);
    int16_t h2 = OpenedHandle(*t, "pcb/users", kDosRead);
    ASSERT_EQ(h2, 6);
    ASSERT_EQ(OpenedHandle(*t, "pcb/users", kDosRead), 7);
    // The current file name is the one the last open asked for, not the spelling on disk, which is
    // "Pcb/Users".
    EXPECT_EQ(t->files.currentFileName, "pcb/users");
    // Looking up a handle's name also makes it the current file name, as the next check shows.
    // Error lines for handles without a name depend on that.
    EXPECT_EQ(HandleName(*t, h), "PCB\\USERS");
    EXPECT_EQ(t->files.currentFileName, "PCB\\USERS");
    // A handle outside 2 to 10 has no recorded name: the current file name stands.
    EXPECT_EQ(HandleName(*t, 42), "PCB\\USERS");
    EXPECT_TRUE(dos_close(*t, h).Ok());
    // Handles 6 and 7 are still open at this point, so 5 is the lowest free one.
    EXPECT_EQ(OpenedHandle(*t, "PCB\\USERS", kDosRead), 5) << "the lowest free handle is reused";
    EXPECT_EQ(dos_close(*t, 42).code, kDosInvalidHandle) << "a close says when it failed";
}

TEST(DosCreate, ReportsFailureOnceWithoutRetry) {
    TraceDoor t;
    t.ResetElapsed();
    // Starts as a plausible handle, so the check for -1 shows that the failed create itself sets
    // it.
    int16_t h = 5;
    DosResult r = dos_create(*t, "NODIR\\NEW.TXT", h);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.failed, DosStep::Create);
    EXPECT_TRUE(r.reported);
    EXPECT_EQ(t.TraceLines(),
              std::vector<std::string>{Line("DIR NOT FOUND", "NODIR\\NEW.TXT", "CREAT")});
    // One line means one pause of 3 seconds, 300 hundredths.
    EXPECT_NEAR(t.ElapsedHundredths(), 300, 10);

    t.WriteFile("old.txt", "long old contents");
    ASSERT_TRUE(dos_create(*t, "OLD.TXT ", h).Ok());
    ASSERT_TRUE(dos_write(*t, h, "new", 3).Ok());
    ASSERT_TRUE(dos_close(*t, h).Ok());
    EXPECT_EQ(t.ReadFile("old.txt"), "new") << "an existing file is truncated, found by any case";
    EXPECT_FALSE(dos_create(*t, "  ", h).Ok());
    // Still only the line from the missing directory: the blank name failed without adding one.
    EXPECT_TRUE(t.TraceLines().size() == 1);
}

// Two nodes that both find a shared log missing must end up in one file, the second keeping what
// the first wrote.
TEST(DosOpenOrCreate, CreatesAMissingFileAndNeverTruncates) {
    // One door plays both nodes through two handles. The first call finds no file and creates it;
    // the second, with the name in another case, must find that file and open it as it is.
    TraceDoor t;
    int16_t first = -1;
    int16_t second = -1;
    ASSERT_TRUE(dos_open_or_create(*t, "SHARED.LOG", first).Ok());
    ASSERT_TRUE(dos_open_or_create(*t, "shared.log", second).Ok());
    ASSERT_TRUE(dos_write(*t, first, "one\r\n", 5).Ok());
    ASSERT_TRUE(dos_close(*t, first).Ok());
    // The second handle has its own position, still 0 after the first one wrote 5 bytes. Without
    // this seek "two" would land on top of "one".
    ASSERT_TRUE(dos_lseek(*t, second, 0, kSeekEnd).Ok());
    ASSERT_TRUE(dos_write(*t, second, "two\r\n", 5).Ok());
    ASSERT_TRUE(dos_close(*t, second).Ok());
    EXPECT_EQ(t.ReadFile("SHARED.LOG"), "one\r\ntwo\r\n");
    int16_t none = -1;
    EXPECT_FALSE(dos_open_or_create(*t, "NODIR\\SHARED.LOG", none).Ok());
    // The only line comes from the open, so after a missing directory no create is tried, which
    // would have left a CREAT line. The missing SHARED.LOG at the start left no line either.
    EXPECT_EQ(t.TraceLines(),
              std::vector<std::string>{Line("DIR NOT FOUND", "NODIR\\SHARED.LOG", "OPEN")});
}

// Both reads, the 16-bit count and the 32-bit one, under the same rules.
TEST(DosRead, RetriesOnlyAccessDenied) {
    struct Case {
        const char* what;
        uint16_t forced;
        int times;
        int32_t result;
        std::size_t lines;
    };
    // The file holds 4 bytes and 10 are asked for, so a good read returns 4: a short count at the
    // end of the file is a success. Access denied is tried five times with the default retry
    // count, one line a try, while a read fault fails at once with one line.
    const Case cases[] = {
        {"locked region twice, then read", 5, 2, 4, 2},
        {"locked region for good", 5, 100, -1, 5},
        {"read fault: one line, no retry", 30, 100, -1, 1},
        {"no trouble", 0, 0, 4, 0},
    };
    // The bytes read, or -1 when the read failed.
    using Read = int32_t (*)(Door&, int16_t, char*, uint16_t);
    // Lambdas without captures convert to the plain function pointer, which lets one table drive
    // both calls although their count types differ.
    const std::pair<const char*, Read> reads[] = {
        {"dos_read",
         [](Door& d, int16_t h, char* b, uint16_t n) {
             uint16_t got = 0;
             // The condition is evaluated first, so the call has filled got before it is returned.
             return dos_read(d, h, b, n, got) ? int32_t{got} : -1;
         }},
        {"dos_read_long",
         [](Door& d, int16_t h, char* b, uint16_t n) {
             uint32_t got = 0;
             return dos_read_long(d, h, b, n, got) ? static_cast<int32_t>(got) : -1;
         }},
    };
    for (const auto& [name, read] : reads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            TraceDoor t;
            t.WriteFile("rec.dat", "abcd");
            int16_t h = OpenedHandle(*t, "REC.DAT", kDosRead);
            ASSERT_NE(h, -1);
            if (c.forced) ForceDosResult(t->platform, DosCall::Read, "REC.DAT", c.forced, c.times);
            char buf[10] = {};
            EXPECT_EQ(read(*t, h, buf, sizeof buf), c.result);
            auto lines = t.TraceLines();
            EXPECT_EQ(lines.size(), c.lines);
            // The clean cases leave no lines, and lines[0] must not be touched then.
            if (!lines.empty()) {
                EXPECT_NE(lines[0].find("during [READ]"), std::string::npos);
            }
            if (c.result > 0) {
                EXPECT_EQ(std::string(buf, 4), "abcd");
            }
        }
    }
}

// A 32-bit count takes more than 64 KiB in one call, and stops at the end of the file.
TEST(DosRead, LongCountReadsPast64KiB) {
    TraceDoor t;
    std::string content(200'003, '\0');
    // The pattern repeats every 251 bytes, which does not divide 64 KiB: 65536 leaves a remainder
    // of 25. A block put at the wrong 64 KiB place would therefore not match.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
    t.WriteFile("big.dat", content);
    int16_t h = OpenedHandle(*t, "BIG.DAT", kDosRead);
    ASSERT_NE(h, -1);
    std::vector<char> buf(300'000);
    // Three reads of 150,000 against 200,003 bytes: the first is full, the second gets the 50,003
    // left, and the third gets 0 and is still a success. The buffer of 300,000 is just large
    // enough for the second read, which starts at 150,000.
    for (auto [at, got] : {std::pair<uint32_t, uint32_t>{0, 150'000}, {150'000, 50'003}, {0, 0}}) {
        // Not 0, so the last read has to set the count itself.
        uint32_t n = 1;
        EXPECT_TRUE(dos_read_long(*t, h, buf.data() + at, 150'000, n).Ok());
        EXPECT_EQ(n, got);
    }
    EXPECT_EQ(std::string(buf.data(), content.size()), content);
    EXPECT_TRUE(t.TraceLines().empty());
    EXPECT_TRUE(dos_close(*t, h).Ok());
}

// Follows one file through a full disk, a write fault and a cut. The file position carries over
// from step to step, so the seeks between them matter.
TEST(DosWrite, ShortAndFailedWrites) {
    TraceDoor t;
    int16_t h = -1;
    ASSERT_TRUE(dos_create(*t, "OUT.DAT", h).Ok());
    uint16_t written = 0;
    EXPECT_TRUE(dos_write(*t, h, "hello", 5, written).Ok());
    EXPECT_EQ(written, 5);

    // A full disk: DOS takes what fits and reports no error; the layer fails the write, quietly.
    ForceDiskFull(t->platform, "OUT.DAT", 2);
    DosResult r = dos_write(*t, h, "world", 5, written);
    EXPECT_EQ(r.code, kDosDiskFull);
    EXPECT_EQ(r.failed, DosStep::Write);
    EXPECT_FALSE(r.reported);
    // The count tells how much was taken although the write failed: the file now holds "hellowo"
    // and stands at 7, which is why the test seeks back to 5.
    EXPECT_EQ(written, 2);
    EXPECT_TRUE(t.TraceLines().empty());
    ASSERT_TRUE(dos_lseek(*t, h, 5, kSeekStart).Ok());

    ForceDosResult(t->platform, DosCall::Write, "OUT.DAT", 29);
    r = dos_write(*t, h, "more", 4, written);
    EXPECT_EQ(r.code, 29);
    EXPECT_TRUE(r.reported);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(t.TraceLines(), std::vector<std::string>{Line("29", "OUT.DAT", "WRITE")});

    // Writing to a handle open only for reading is refused as DOS refuses it.
    int16_t ro = OpenedHandle(*t, "OUT.DAT", kDosRead);
    EXPECT_EQ(dos_write(*t, ro, "x", 1).code, kDosAccessDenied);
    // Only one line more than before: unlike an open or a read, a write that is denied is not
    // tried again.
    EXPECT_EQ(t.TraceLines().size(), 2u);

    // A count of 0 sets the file's size to the position.
    ASSERT_TRUE(dos_lseek(*t, h, 2, kSeekStart).Ok());
    EXPECT_TRUE(dos_write(*t, h, "", 0, written).Ok());
    EXPECT_TRUE(dos_close(*t, h).Ok());
    EXPECT_TRUE(dos_close(*t, ro).Ok());
    // The write of 0 bytes at position 2 cut the file there, leaving the first two letters of
    // "hello".
    EXPECT_EQ(t.ReadFile("OUT.DAT"), "he");
}

TEST(DosSeek, PositionsAndRecords) {
    TraceDoor t;
    t.WriteFile("recs.dat", std::string(1000, 'r'));
    int16_t h = OpenedHandle(*t, "RECS.DAT", kDosRead);
    uint32_t at = 0;
    EXPECT_TRUE(dos_lseek(*t, h, 0, kSeekEnd, at).Ok());
    EXPECT_EQ(at, 1000u);
    // Record numbers count from 0, so record 3 of 48 bytes starts at 3 * 48 = 144. The relative
    // seek of -44 then gives 100.
    EXPECT_TRUE(dos_rseek(*t, h, 3, 48, kSeekStart).Ok());
    EXPECT_TRUE(dos_tell(*t, h, at).Ok());
    EXPECT_EQ(at, 144u);
    EXPECT_TRUE(dos_lseek(*t, h, -44, kSeekCurrent, at).Ok());
    EXPECT_EQ(at, 100u);
    EXPECT_TRUE(t.TraceLines().empty());
    DosResult r = dos_lseek(*t, 77, 0, kSeekStart, at);
    EXPECT_EQ(r.code, kDosInvalidHandle);
    EXPECT_EQ(r.failed, DosStep::Seek);
    EXPECT_EQ(at, 100u) << "a failed seek gives no position";
    // Handle 77 has no recorded name, so the line carries the current file name, which is still
    // the one opened above.
    EXPECT_EQ(t.TraceLines(), std::vector<std::string>{Line("6", "RECS.DAT", "LSEEK")});
}

TEST(DosSeekEofMark, StopsAtTheFirstCtrlZOfTheLastBlock) {
    struct Case {
        std::string contents;
        uint32_t position;
    };
    // Blocks start at multiples of 128, and only the one holding the end is searched. With 150 + 1
    // + 49 = 200 bytes, the block from 128 holds the Ctrl-Z at 150. With 257 bytes the last block
    // is byte 256 alone, so the Ctrl-Z at 255 goes unseen. Without a mark in that block the
    // position is the end of the file.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"abc\x1a", 3},
        {std::string(150, 'a') + "\x1a" + std::string(49, 'b'), 150},
        {std::string(128, 'a'), 128},
        {std::string(128, 'a') + "\x1a", 128},
        {"\x1a" + std::string(130, 'a'), 131},      // only the last block is looked at
        {std::string(255, 'a') + "\x1a\x1a", 256},  // the first Ctrl-Z is in the block before
    };
    for (const Case& c : cases) {
        TestDoor t;
        t.WriteFile("log.txt", c.contents);
        int16_t h = OpenedHandle(*t, "LOG.TXT", kDosReadWrite);
        // Matches none of the expected positions, so a call that leaves it alone fails the check.
        uint32_t position = 99;
        EXPECT_TRUE(dos_seek_eof_mark(*t, h, position).Ok());
        EXPECT_EQ(position, c.position) << c.contents.size();
        uint32_t at = 0;
        // The call must move the file as well as return the position, since the caller writes
        // next.
        ASSERT_TRUE(dos_tell(*t, h, at).Ok());
        EXPECT_EQ(at, c.position) << c.contents.size();
    }
}

// Each of its four calls failing in turn: the file is left where text can be appended without
// writing over any of it (at its end when the last block could not be looked at), or, when even
// the end could not be found, the failure says so and the file has not moved.
TEST(DosSeekEofMark, AFailedStepNeverLeavesTheFileInsideItsText) {
    struct Case {
        const char* what;
        int call;  // counted from the first seek
        bool ok;
        uint32_t at;  // where the file stands afterwards
    };
    const Case cases[] = {
        {"the seek to the end", 1, false, 0},
        {"the seek to the last block", 2, true, 200},
        {"the read of the last block", 3, true, 200},
        {"the seek to the mark", 4, true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        // The file is 200 bytes long with a mark at 150. An undisturbed call would stop at 150, so
        // a position of 200 shows the fallback to the end.
        t.WriteFile("log.txt", std::string(150, 'a') + "\x1a" + std::string(49, 'b'));
        int16_t h = OpenedHandle(*t, "LOG.TXT", kDosReadWrite);
        // The operation counter is read after the open, so the open does not count and call 1 is
        // the first seek. The code hits that one operation only, which leaves dos_tell below to
        // work normally.
        ForceDosResultAt(t->platform, t->platform.files.operations + c.call, kDosSeekError);
        uint32_t position = 0;
        DosResult r = dos_seek_eof_mark(*t, h, position);
        EXPECT_EQ(r.Ok(), c.ok);
        uint32_t at = 1;
        ASSERT_TRUE(dos_tell(*t, h, at).Ok());
        EXPECT_EQ(at, c.at);
        // A failed call promises no position, so it is compared only when the call succeeded.
        if (c.ok) {
            EXPECT_EQ(position, c.at);
        }
    }
}

TEST(DosExists, FilesDirectoriesAndTrace) {
    TraceDoor t;
    t.WriteFile("Sub/File.Txt", "x");
    // Tracing off: the capture closed and nothing requested. A trace line would show on the screen.
    t->trace.debugCaptureOpen = false;
    EXPECT_TRUE(dos_exists(*t, "SUB\\FILE.TXT"));
    EXPECT_TRUE(dos_exists(*t, "SUB"));
    EXPECT_TRUE(dos_exists(*t, "SUB\\*.TXT"));
    EXPECT_FALSE(dos_exists(*t, "SUB\\NOPE.TXT"));
    EXPECT_FALSE(dos_exists(*t, "SUB\\*.DAT"));
    EXPECT_FALSE(dos_exists(*t, " "));
    EXPECT_EQ(ScreenText(*t), "");
    // ZELDEBUG read, the capture not open yet: the lines go to the screen.
    t->trace.debugRequested = true;
    // The blanks after the name are cut before the line is written, as the expected text shows.
    dos_exists(*t, "SUB\\FILE.TXT  ");
    dos_exists(*t, "NOPE");
    EXPECT_EQ(ScreenText(*t), "dos_exists(SUB\\FILE.TXT)? -> TRUE\ndos_exists(NOPE)? -> FALSE");
    // The capture open: they go to the capture.
    t->trace.debugRequested = false;
    t->trace.debugCaptureOpen = true;
    dos_exists(*t, "NOPE");
    // Just this one line: the two calls before went to the screen and not into the capture as
    // well.
    EXPECT_EQ(t.TraceLines(), std::vector<std::string>{"dos_exists(NOPE)? -> FALSE"});
}

TEST(DosUnlinkAndRename, FailuresAreQuiet) {
    TraceDoor t;
    t.WriteFile("a.txt", "a");
    t.WriteFile("b.txt", "b");
    EXPECT_EQ(dos_unlink(*t, "NOPE.TXT").code, kDosFileNotFound);
    EXPECT_EQ(dos_rename(*t, "A.TXT", "B.TXT").code, kDosAccessDenied) << "the destination exists";
    EXPECT_EQ(dos_rename(*t, "NOPE.TXT", "C.TXT").code, kDosFileNotFound);
    // The refused rename above must have left A.TXT in place, or this one would find nothing to
    // move.
    EXPECT_TRUE(dos_rename(*t, "A.TXT", "C.TXT").Ok());
    EXPECT_EQ(t.ReadFile("C.TXT"), "a");
    EXPECT_TRUE(dos_unlink(*t, "B.TXT").Ok());
    EXPECT_FALSE(t.FileExists("b.txt"));
    EXPECT_TRUE(t.TraceLines().empty());
}

TEST(DosLock, WaitsForAnotherNodeThenGivesUp) {
    TraceDoor a;
    TestDoor b;
    // Points the second door at the first one's directory, so that both open the same file and
    // their locks can meet.
    b->platform.files.currentDirectory = a.doorDir.string();
    // Two records of 48 bytes, at 0 and at 48. Node b takes the second, which leaves the first
    // free for a.
    a.WriteFile("stats.usr", std::string(96, '\0'));
    int16_t ha = OpenedHandle(*a, "STATS.USR", kDosReadWrite);
    int16_t hb = OpenedHandle(*b, "STATS.USR", kDosReadWrite);
    ASSERT_TRUE(dos_lock(*b, hb, 48, 48).Ok());
    EXPECT_TRUE(dos_lock(*a, ha, 0, 48).Ok()) << "other records are free";
    a.ResetElapsed();
    DosResult refused = dos_lock(*a, ha, 48, 48);
    EXPECT_EQ(refused.code, kDosLockViolation);
    EXPECT_EQ(refused.failed, DosStep::Lock);
    auto lines = a.TraceLines();
    // The tries made while waiting are silent; only giving up writes a line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Line("33", "STATS.USR", "LOCK"));
    // Milliseconds divided by 10 give hundredths of a second. This is a lower bound only, as the
    // call may take longer than the lock wait itself.
    EXPECT_GE(a.ElapsedHundredths(), a->files.lockWaitMilliseconds / 10);
    EXPECT_TRUE(dos_unlock(*b, hb, 48, 48).Ok());
    EXPECT_TRUE(dos_lock(*a, ha, 48, 48).Ok());

    // A lock another node frees while we wait is taken.
    ForceDosResult(a->platform, DosCall::Lock, "STATS.USR", 33, 3);
    // Three refusals fit into the waiting time, so the fourth try gets the lock and the line count
    // stays at 1.
    EXPECT_TRUE(dos_lock(*a, ha, 0, 96).Ok());
    EXPECT_EQ(a.TraceLines().size(), 1u);
}

// Memory is handed out in paragraphs of 16 bytes, and a request is rounded up to whole ones. What
// dos_maxavail returns is the largest single free block, so a request can be refused although the
// sum of the free blocks would cover it.
TEST(DosMemory, ParagraphsAndRefusal) {
    TestDoor t;
    t->platform.memory.paragraphs = 100;  // 1600 bytes
    EXPECT_EQ(dos_maxavail(*t), 1600u);
    uint8_t* one = nullptr;
    dos_getmem(*t, one, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(dos_maxavail(*t), 1584u) << "one byte takes one paragraph";
    uint8_t* big = nullptr;
    // 800 bytes take 50 of the 99 paragraphs left, and the 160 below take 10 more, which leaves 39
    // at the end. The third block keeps the hole that big leaves apart from that rest.
    dos_getmem(*t, big, 800);
    // First and last byte stand for the whole block: new memory comes zeroed.
    EXPECT_EQ(big[0], 0);
    EXPECT_EQ(big[799], 0);
    uint8_t* third = nullptr;
    dos_getmem(*t, third, 160);
    dos_freemem(*t, big);
    EXPECT_EQ(big, nullptr);
    dos_freemem(*t, big);  // twice is harmless
    // Free now: 50 paragraphs where big was, 39 after third.
    EXPECT_EQ(dos_maxavail(*t), 800u) << "the largest block, not the sum";
    uint8_t* refused = nullptr;
    try {
        // A refusal does not return to the caller. It writes the message and throws DoorEnd with
        // exit code 99, so code after dos_getmem needs no null check.
        dos_getmem(*t, refused, 2000);
        ADD_FAILURE() << "a refused block ends the door";
    } catch (const DoorEnd& end) {
        EXPECT_EQ(end.exitCode, 99);
    }
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(ScreenText(*t),
              "\ndos_getmem: Can't allocate 2000 bytes.\nLargest available block is 800 bytes.");
    // The last line has 37 characters, so the cursor stands in column 38, counted from 1. It is on
    // row 3 because the message begins with a line end.
    EXPECT_EQ(ScreenCursor(*t), (ScreenPos{38, 3})) << "the last line has no line end";
    dos_freemem(*t, one);
    dos_freemem(*t, third);
    // Freed neighbours join up again: the whole 1600 bytes are one block, not three.
    EXPECT_EQ(dos_maxavail(*t), 1600u);
}

TEST(TextFile, OpenResults) {
    struct Case {
        const char* what;
        uint16_t forced;
        uint16_t result;
        bool reported;
    };
    // A missing file is left to the caller to mention, so it is not marked as reported. A lock
    // that outlasts the retries has already left its error lines, so it is.
    const Case cases[] = {{"opens", 0, 0, false}, {"missing", 2, 2, false}, {"locked", 5, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        t.WriteFile("text.txt", "line\r\n");
        if (c.forced) ForceDosResult(t->platform, DosCall::Open, "TEXT.TXT", c.forced, 100);
        DosTextFile f;
        dos_assign(*t, f, "TEXT.TXT");
        DosResult r = TextOpenRead(*t, f);
        EXPECT_EQ(r.code, c.result);
        EXPECT_EQ(r.reported, c.reported);
        EXPECT_EQ(TextIsOpen(f), c.result == 0);
    }
}

TEST(TextFile, AppendOverwritesTheCtrlZAndCreatesMissingFiles) {
    TestDoor t;
    t.WriteFile("caller.log", "first\r\n\x1a");
    DosTextFile f;
    dos_assign(*t, f, "CALLER.LOG");
    ASSERT_TRUE(TextOpenAppend(*t, f).Ok());
    ASSERT_TRUE(TextWriteLine(*t, f, "second").Ok());
    ASSERT_TRUE(TextClose(*t, f).Ok());
    EXPECT_EQ(t.ReadFile("caller.log"), "first\r\nsecond\r\n");

    // A closed variable can be assigned a new name and used again.
    dos_assign(*t, f, "NEW.LOG");
    ASSERT_TRUE(TextOpenAppend(*t, f).Ok());
    std::string longText(300, 'x');
    ASSERT_TRUE(TextWrite(*t, f, longText).Ok());  // passes the buffer twice
    // 300 characters fill the 128-byte buffer twice, 256 in all; the remaining 44 reach the file
    // only with this close.
    ASSERT_TRUE(TextClose(*t, f).Ok());
    EXPECT_EQ(t.ReadFile("NEW.LOG"), longText);

    // Where the end of the file cannot be found, text would land over its start: the open fails.
    ForceDosResult(t->platform, DosCall::Seek, "NEW.LOG", kDosSeekError);
    dos_assign(*t, f, "NEW.LOG");
    // Opening for append has to find the end first, so the failing step is the seek although the
    // open itself worked.
    DosResult refused = TextOpenAppend(*t, f);
    EXPECT_EQ(refused.failed, DosStep::Seek);
    EXPECT_FALSE(TextIsOpen(f));
    EXPECT_EQ(OpenedHandle(*t, "NEW.LOG", kDosRead), 5) << "the handle was closed";
    EXPECT_EQ(t.ReadFile("NEW.LOG"), longText);
}

TEST(TextFile, BufferedTextStaysUntilClose) {
    TestDoor t;
    DosTextFile f;
    dos_assign(*t, f, "OUT.TXT");
    ASSERT_TRUE(TextOpenWrite(*t, f).Ok());
    ASSERT_TRUE(TextWrite(*t, f, "abc").Ok());
    // The file exists but is empty: the three characters are still in the buffer.
    EXPECT_EQ(t.ReadFile("OUT.TXT"), "");
    ASSERT_TRUE(TextClose(*t, f).Ok());
    EXPECT_EQ(t.ReadFile("OUT.TXT"), "abc");

    // A buffer's write that fails is the result of the write that filled it, or of the close.
    ASSERT_TRUE(TextOpenWrite(*t, f).Ok());
    // Forced twice, once for each check below. The first 128 of 130 characters fill the buffer and
    // its write fails; the 2 left over fail again at the close.
    ForceDosResult(t->platform, DosCall::Write, "OUT.TXT", kDosWriteFault, 2);
    EXPECT_EQ(TextWrite(*t, f, std::string(130, 'x')).code, kDosWriteFault);
    EXPECT_EQ(TextClose(*t, f).code, kDosWriteFault);
}

TEST(TextFile, UseWithoutASuccessfulOpenIsARuntimeFailure) {
    TestDoor t;
    t.WriteFile("in.txt", "x\r\n");
    // Runs one operation and returns the number of the runtime failure it raised, or 0 if it
    // raised none.
    auto failure = [&](auto&& op) -> int {
        try {
            op();
        } catch (const RuntimeFailure& f) {
            return f.number;
        }
        return 0;
    };
    DosTextFile never;
    // Assigning a name does not open the file, and neither does an open that failed: each use
    // afterwards raises 103. A file open the wrong way has its own numbers, 105 for writing to one
    // opened for reading and 104 for reading from one opened for writing.
    dos_assign(*t, never, "NOPE.TXT");
    EXPECT_FALSE(TextOpenRead(*t, never).Ok());
    Text255 line;
    EXPECT_EQ(failure([&] { (void)TextWrite(*t, never, "x"); }), 103);
    EXPECT_EQ(failure([&] { dos_read_line(*t, never, line); }), 103);
    EXPECT_EQ(failure([&] { (void)TextClose(*t, never); }), 103);
    DosTextFile in;
    dos_assign(*t, in, "IN.TXT");
    ASSERT_TRUE(TextOpenRead(*t, in).Ok());
    EXPECT_EQ(failure([&] { (void)TextWriteLine(*t, in, "x"); }), 105);
    DosTextFile out;
    dos_assign(*t, out, "OUT.TXT");
    ASSERT_TRUE(TextOpenWrite(*t, out).Ok());
    EXPECT_EQ(failure([&] { dos_read_line(*t, out, line); }), 104);
}

TEST(ReadLine, SplitsLinesAsTheCallerExpects) {
    const std::string eof = "\x1a";
    struct Case {
        const char* what;
        std::string contents;
        std::vector<std::string> lines;  // read until the end-of-file sign
    };
    // A last line without a line end still counts as a line, and the end sign comes with the read
    // after it. A line longer than 255 is handed out in pieces, but one of exactly 255 must take
    // its line end along, or an empty line would appear before "d". The Ctrl-Z literal is split in
    // two because the letters after it would otherwise be read as more hex digits.
    const Case cases[] = {
        {"CR LF and LF", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
        {"no line end at the end", "one\r\ntwo", {"one", "two"}},
        {"empty file", "", {}},
        {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"Ctrl-Z ends the file",
         "one\r\ntw\x1a"
         "after\r\n",
         {"one", "tw"}},
        {"control characters are kept", "a\tb\x1b[0m\r\n", {"a\tb\x1b[0m"}},
        {"300 characters: 255, then 45",
         std::string(255, 'a') + std::string(45, 'b') + "\r\n",
         {std::string(255, 'a'), std::string(45, 'b')}},
        {"exactly 255 characters",
         std::string(255, 'c') + "\r\nd\r\n",
         {std::string(255, 'c'), "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoor t;
        t.WriteFile("in.txt", c.contents);
        DosTextFile f;
        dos_assign(*t, f, "IN.TXT");
        ASSERT_TRUE(TextOpenRead(*t, f).Ok());
        std::vector<std::string> got;
        Text255 line;
        // The limit keeps the test from running forever if the end sign never comes.
        for (int guard = 0; guard < 100; ++guard) {
            dos_read_line(*t, f, line);
            if (IsEofLine(line)) break;
            got.push_back(line.Str());
        }
        EXPECT_EQ(got, c.lines);
        dos_read_line(*t, f, line);
        EXPECT_TRUE(IsEofLine(line)) << "the end of file stays the end of file";
        EXPECT_TRUE(TextClose(*t, f).Ok());
    }
}

TEST(ReadLine, SmallLineVariablesCutAndContinue) {
    TestDoor t;
    t.WriteFile("in.txt", "abcdefgh\r\nij\r\n");
    DosTextFile f;
    dos_assign(*t, f, "IN.TXT");
    ASSERT_TRUE(TextOpenRead(*t, f).Ok());
    // Holds 3 characters, so the 8 letters of the first line take three reads. The line end goes
    // with the last piece, and the fifth read gives the end sign, a single character that fits
    // even here.
    Text<3> line;
    std::vector<std::string> got;
    for (int i = 0; i < 5; ++i) {
        dos_read_line(*t, f, line);
        got.push_back(line.Str());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"abc", "def", "gh", "ij", "\x1a"}));
}

// Line reads and byte reads of one text file take turns on the same buffer, across its 128-byte
// blocks; the line reader reads its blocks without retries and reports, the byte reads through
// dos_read, and both stop at a Ctrl-Z.
TEST(ReadLine, ByteReadsGoOnAfterTheLine) {
    TraceDoor t;
    std::string first(130, 'a');  // the line ends in the second block
    t.WriteFile("in.txt", first +
                              "\r\nbc\r\nrest\x1a"
                              "never");
    DosTextFile f;
    dos_assign(*t, f, "IN.TXT");
    ASSERT_TRUE(TextOpenRead(*t, f).Ok());
    Text255 line;
    dos_read_line(*t, f, line);
    EXPECT_EQ(line.Str(), first);
    // Line reading stops right after the CR LF, so the next byte is the first one of the following
    // line.
    EXPECT_EQ(TextReadByte(*t, f), 'b');
    EXPECT_EQ(TextReadByte(*t, f), 'c');
    dos_read_line(*t, f, line);
    // Both letters were taken as bytes; only the line end is left, which makes an empty line.
    EXPECT_EQ(line.Str(), "");
    std::string bytes;
    // c is an int, so kBlockEnd is checked before the value is narrowed to a char.
    for (int c; (c = TextReadByte(*t, f)) != kBlockEnd;) bytes += static_cast<char>(c);
    EXPECT_EQ(bytes, "rest");
    dos_read_line(*t, f, line);
    EXPECT_TRUE(IsEofLine(line));
    EXPECT_TRUE(TextClose(*t, f).Ok());

    // A failed block: the line reader says nothing and sees the end; a byte read reports it.
    dos_assign(*t, f, "IN.TXT");
    ASSERT_TRUE(TextOpenRead(*t, f).Ok());
    ForceDosResult(t->platform, DosCall::Read, "IN.TXT", 30, 1);
    dos_read_line(*t, f, line);
    EXPECT_TRUE(IsEofLine(line));
    EXPECT_TRUE(t.TraceLines().empty());
    // Forced again because the line read above used up the first one. That the byte read meets
    // this fault at all shows that it goes back to the file after the end sign.
    ForceDosResult(t->platform, DosCall::Read, "IN.TXT", 30, 1);
    EXPECT_EQ(TextReadByte(*t, f), kBlockEnd);
    EXPECT_EQ(t.TraceLines().size(), 1u);
    EXPECT_EQ(TextReadByte(*t, f), 'a') << "the end of a text file is looked at again";
    EXPECT_TRUE(TextClose(*t, f).Ok());

    DosTextFile out;
    dos_assign(*t, out, "OUT.TXT");
    ASSERT_TRUE(TextOpenWrite(*t, out).Ok());
    EXPECT_THROW(TextReadByte(*t, out), RuntimeFailure);
    EXPECT_TRUE(TextClose(*t, out).Ok());
    EXPECT_THROW(TextReadByte(*t, out), RuntimeFailure);
}

// The pause is timed by a tick counter that starts again at 0 at midnight. One second before
// midnight, a wait for the count 3 seconds ahead would look for a value the counter never reaches,
// so the wrap itself has to end the pause.
TEST(DosErrorLine, PauseEndsWhenTheTickCounterWrapsAtMidnight) {
    TraceDoor t;
    SetSimulatedTime(t->platform, DateTime{1991, 4, 1, 23, 59, 59, 0});
    t.ResetElapsed();
    EXPECT_EQ(OpenedHandle(*t, "NODIR\\X", kDosRead), -1);
    EXPECT_EQ(t.TraceLines().size(), 1u);
    // About one second, up to midnight, instead of the usual three. The day check below confirms
    // that the clock did cross it.
    EXPECT_LE(t.ElapsedHundredths(), 110);
    EXPECT_EQ(t->platform.clock.now.day, 2);
}

}  // namespace kelbra
