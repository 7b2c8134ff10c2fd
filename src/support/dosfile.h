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
    bool shortWrite = false;
    uint16_t lastDosError = 0;  // the result of the last DOS call reported (0: it succeeded)
    uint32_t lastPosition = 0;  // dos_position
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

int16_t dos_open(FileAccess io, std::string_view name, int access);
int16_t dos_create(FileAccess io, std::string_view name);
// Opens read/write, creating a missing file and never truncating one (DOS's extended open); no
// retries. Shared logs that several nodes append to are opened this way.
int16_t dos_open_or_create(FileAccess io, std::string_view name);
// Bytes read (0 at the end of the file), or -1. Wider than a handle so that a full 32768-byte
// block reads as 32768.
int32_t dos_read(FileAccess io, int16_t handle, void* buffer, uint16_t count);
// dos_read with a 32-bit count (at most 2^31 - 1), under the same retries and DOS error lines:
// big files are scanned in blocks of more than 64 KiB.
int32_t dos_read_long(FileAccess io, int16_t handle, void* buffer, uint32_t count);
// Returns the bytes written, -1 when DOS failed (WriteExact reports it); sets shortWrite.
int32_t dos_write(FileAccess io, int16_t handle, const void* buffer, uint16_t count);
// The seeks say whether they moved: after a failed one the file stays where it was, so a record
// written next would land in the wrong place.
bool dos_lseek(FileAccess io, int16_t handle, int32_t offset, int method);
bool dos_rseek(FileAccess io, int16_t handle, uint16_t record, uint16_t size, int method);
uint32_t dos_position(FileAccess io);
void dos_seek_eof_mark(FileAccess io, int16_t handle);
void dos_close(Platform& p, int16_t handle);
void dos_unlink(FileAccess io, std::string_view name);
bool dos_exists(FileAccess io, std::string_view name);
// DOS rename (MoveFile's first step); false when DOS refused it.
bool dos_rename(FileAccess io, std::string_view from, std::string_view to);
// A rename that replaces an existing destination in one step; false when refused.
bool dos_replace(FileAccess io, std::string_view from, std::string_view to);
// Swaps two existing files by name in one step. 0, or the DOS result: 2 when either is missing,
// 1 when the file system cannot exchange (the caller then replaces instead).
uint16_t dos_exchange(FileAccess io, std::string_view from, std::string_view to);
// Byte-range locks for the few places several nodes must not interleave (the caller log append,
// the statistics file's records). dos_lock waits until the range is free, giving up the time
// slice while it waits; false when the lock could not be had (reported as LOCK).
bool dos_lock(FileAccess io, int16_t handle, uint32_t offset, uint32_t length);
void dos_unlock(FileAccess io, int16_t handle, uint32_t offset, uint32_t length);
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

// Text-file binding. Opening a file that is open closes it first. The open operations return 0 on
// success, else the DOS result code (2 for a missing file), or kDosReported when a DOS error line
// was written.
void dos_assign(FileAccess io, DosTextFile& f, std::string_view name);
uint16_t TextOpenRead(FileAccess io, DosTextFile& f);
uint16_t TextOpenWrite(FileAccess io, DosTextFile& f);
uint16_t TextOpenAppend(FileAccess io, DosTextFile& f);
// Buffered output; text stays in the 128-byte buffer until it fills or the file is closed.
// A file that is not open throws RuntimeFailure 103, a file open for input 105.
void TextWrite(FileAccess io, DosTextFile& f, std::string_view s);
void TextWriteLine(FileAccess io, DosTextFile& f, std::string_view s);  // s, CR, LF
// Writes what is buffered and closes; a file that is not open throws RuntimeFailure 103.
void TextClose(FileAccess io, DosTextFile& f);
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

// Reports a DOS call's result at its call: a failure (any code but 0) writes the DOS error line
// for operation to the trace output and waits 3 seconds on the BIOS tick clock. True when the
// call succeeded.
bool ReportDosResult(FileAccess io, uint16_t code, int operation);
// What a text-file open returns once its failure has been reported with a DOS error line.
constexpr uint16_t kDosReported = 0xFFFF;

}  // namespace kelbra
