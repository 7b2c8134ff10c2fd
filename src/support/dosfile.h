// The file access layer: every file the door touches goes through here. Files are opened in
// deny-none sharing, opens and reads are retried for other nodes' locks, every failed DOS call is
// reported with one DOS error line and a 3-second pause, and each handle remembers its file name
// so that fatal messages can name it. The layer also owns DOS memory blocks and a buffered
// text-file binding. It never ends the program, except when DOS refuses a memory block.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "support/blockread.h"
#include "support/text.h"

namespace kelbra {

struct TraceOutput;

struct FileLayer;
// What the file layer works on: its own tables, the trace output that its DOS error lines and
// lookups go to, and below them the local console (where the trace lines show) and the platform.
// It hands on the narrower views it holds: dos_getmem(io, ...) gives the console and the platform.
struct FileAccess {
    Platform& platform;
    FileLayer& files;
    TraceOutput& trace;
    LocalConsole& console;

    operator Platform&() const { return platform; }
    operator Console() const { return {platform, console}; }
};

enum DosAccess : int { kDosRead = 0, kDosWrite = 1, kDosReadWrite = 2 };
enum DosSeek : int { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// Operation numbers of the DOS error line.
enum DosOperation : int {
    kOpOpen = 0,
    kOpCreat = 1,
    kOpClose = 2,
    kOpTimes = 3,
    kOpRead = 4,
    kOpWrite = 5,
    kOpRseek = 6,
    kOpLseek = 7,
    kOpLock = 8,
    kOpUnlck = 9,
};

struct FileLayer {
    int16_t retryCount = 5;
    Text64 currentFileName;
    Text64 handleNames[9];  // DOS handles 2 to 10
    // How long dos_lock waits for another node to release a range before it gives up.
    int32_t lockWaitMilliseconds = 10000;
};

// A text file bound to this layer with dos_assign. Its 128-byte buffer holds the text waiting to
// be written, or the block being read (through the block reader, which the text operations point
// at this buffer each time, so the record may be moved while it is closed).
enum class TextMode : uint8_t { Closed, Input, Output };
struct DosTextFile {
    int16_t handle = -1;
    TextMode mode = TextMode::Closed;
    uint8_t buffer[128] = {};
    uint16_t outLength = 0;  // output: bytes in the buffer
    BlockReader in;          // input
    char name[80] = {};
};

// Reads RETRY_COUNT (the file layer's module defaults).
void RetryDefaults(FileAccess io);

// Every fallible operation returns a DosResult (platform/result.h). A failure that the layer
// wrote its DOS error line for has `reported` set; a missing file on open (code 2) and a short
// write (kDosDiskFull) are answers and are not reported. Values come back through references.

// handle: the new handle, or -1 when the open failed.
DosResult dos_open(FileAccess io, std::string_view name, int access, int16_t& handle);
DosResult dos_create(FileAccess io, std::string_view name, int16_t& handle);
// Opens read/write, creating a missing file and never truncating one (DOS's extended open); no
// retries. Shared logs that several nodes append to are opened this way.
DosResult dos_open_or_create(FileAccess io, std::string_view name, int16_t& handle);
// got: the bytes read (0 at the end of the file; 0 after a failure).
DosResult dos_read(FileAccess io, int16_t handle, void* buffer, uint16_t count, uint16_t& got);
// dos_read with a 32-bit count (at most 2^31 - 1), under the same retries and DOS error lines:
// big files are scanned in blocks of more than 64 KiB.
DosResult dos_read_long(FileAccess io, int16_t handle, void* buffer, uint32_t count, uint32_t& got);
// A write that stores fewer bytes than count (a full disk) fails with kDosDiskFull, without a
// DOS error line; written says how many went out. A count of 0 sets the file's size to the
// current position.
DosResult dos_write(FileAccess io, int16_t handle, const void* buffer, uint16_t count,
                    uint16_t& written);
DosResult dos_write(FileAccess io, int16_t handle, const void* buffer, uint16_t count);
// The seeks say whether they moved: after a failed one the file stays where it was, so a record
// written next would land in the wrong place. position: where the file now stands.
DosResult dos_lseek(FileAccess io, int16_t handle, int32_t offset, int method, uint32_t& position);
DosResult dos_lseek(FileAccess io, int16_t handle, int32_t offset, int method);
DosResult dos_rseek(FileAccess io, int16_t handle, uint16_t record, uint16_t size, int method);
// Where the file stands, asked without moving it (not a call a test can make refuse).
DosResult dos_tell(Platform& p, int16_t handle, uint32_t& position);
// Positions a file for appending: at the first Ctrl-Z of its last 128-byte block, so that the
// mark is overwritten, else at its end; position is where it stands. When that block cannot be
// read or sought (reported), the file is left at its end and the result is still success. A
// failure means the end could not be found: the file stays where it was, and nothing should be
// written.
DosResult dos_seek_eof_mark(FileAccess io, int16_t handle, uint32_t& position);
// Closes a handle; not reported. A failed close of a file written to may have lost its last
// bytes.
DosResult dos_close(Platform& p, int16_t handle);
// Deletes a file; not reported (a missing file is code 2).
DosResult dos_unlink(FileAccess io, std::string_view name);
bool dos_exists(FileAccess io, std::string_view name);
// DOS rename (MoveFile's first step); not reported.
DosResult dos_rename(FileAccess io, std::string_view from, std::string_view to);
// A rename that replaces an existing destination in one step; not reported.
DosResult dos_replace(FileAccess io, std::string_view from, std::string_view to);
// Swaps two existing files by name in one step; not reported. Code 2 when either is missing, 1
// when the file system cannot exchange (the caller then replaces instead).
DosResult dos_exchange(FileAccess io, std::string_view from, std::string_view to);
// Byte-range locks for the few places several nodes must not interleave (the caller log append,
// the statistics file's records). dos_lock waits until the range is free, giving up the time
// slice while it waits; a lock that could not be had is reported as LOCK, a failed unlock as
// UNLCK.
DosResult dos_lock(FileAccess io, int16_t handle, uint32_t offset, uint32_t length);
DosResult dos_unlock(FileAccess io, int16_t handle, uint32_t offset, uint32_t length);
// DOS memory. A refused block is reported on the local console and ends the program.
uint32_t dos_maxavail(Platform& p);
void dos_getmem(Console con, uint8_t*& block, uint16_t size);
void dos_freemem(Platform& p, uint8_t*& block);

// The name of a handle, as fatal messages give it: for a handle of 2 to 10 the recorded name
// becomes the current file name; for any other handle the current file name stands.
Text64 HandleName(FileAccess io, int16_t handle);

// The old runtime's failure numbers for text files used without a successful open.
enum RuntimeFailureNumber : uint16_t {
    kRtDiskWrite = 101,
    kRtFileNotOpen = 103,
    kRtNotOpenForInput = 104,
    kRtNotOpenForOutput = 105,
};

// Text-file binding. Opening a file that is open closes it first. The open operations fail with
// the open's result: code 2 for a missing file (not reported), or a failure the DOS error line
// has told.
void dos_assign(FileAccess io, DosTextFile& f, std::string_view name);
DosResult TextOpenRead(FileAccess io, DosTextFile& f);
DosResult TextOpenWrite(FileAccess io, DosTextFile& f);
DosResult TextOpenAppend(FileAccess io, DosTextFile& f);
// Buffered output; text stays in the 128-byte buffer until it fills or the file is closed. The
// result is that of the buffer's write when the text filled it (success when it did not).
// A file that is not open throws RuntimeFailure 103, a file open for input 105.
DosResult TextWrite(FileAccess io, DosTextFile& f, std::string_view s);
DosResult TextWriteLine(FileAccess io, DosTextFile& f, std::string_view s);  // s, CR, LF
// Writes what is buffered and closes: the first failure of the two; a file that is not open
// throws RuntimeFailure 103.
DosResult TextClose(FileAccess io, DosTextFile& f);
inline bool TextIsOpen(const DosTextFile& f) {
    return f.mode != TextMode::Closed;
}
// The next byte of a text file open for input, or kBlockEnd at its end (the end of the file, a
// failed read, or a Ctrl-Z, which stays where it is). Blocks are read with dos_read.
// A file that is not open throws RuntimeFailure 103, a file open for output 104.
int TextReadByte(FileAccess io, DosTextFile& f);
// The fast line reader: at most capacity - 1 characters; a lone byte 26 means end of file. Its
// blocks are read straight from the platform, with no retry and no report, and at the end of
// the file every call reads once more. Normal reads of the same file go on after the line.
// One call takes at most 4096 bytes of the file, carriage returns included.
// A file that is not open throws RuntimeFailure 103, a file open for output 104.
void dos_read_line_bytes(FileAccess io, DosTextFile& f, uint8_t* out, uint8_t& len,
                         std::size_t capacity);
template <std::size_t N>
inline void dos_read_line(FileAccess io, DosTextFile& f, Text<N>& line) {
    dos_read_line_bytes(io, f, line.data, line.len, N + 1);
}
// True when a line read gave the end-of-file sign (a lone 26): the text-file reader's and the
// door's line-file readers' alike.
template <std::size_t N>
inline bool IsEofLine(const Text<N>& line) {
    return line.len == 1 && line.data[0] == 26;
}

// Reports a DOS call's result at its call: a failure writes the DOS error line for operation to
// the trace output and waits 3 seconds on the BIOS tick clock. The result, marked reported.
DosResult ReportDosResult(FileAccess io, DosResult result, int operation);

}  // namespace kelbra
