// DOS file services over POSIX: DOS names ("\" or "/" separated, drive letters through
// KELBRA_DRIVE_<letter>), each path component matched exactly, else case-insensitively, DOS
// result codes (2 file not found, 3 path not found, 5 access denied, ...), and DOS-style handle
// numbers (5 upward, lowest free) mapped to host descriptors.
//
// Every operation returns a DosResult (platform/result.h): success, or the DOS code and the step
// that failed. Sharing is deny-none (the host's
// way); byte-range locks are open-file-description locks, so two doors in one process (a test
// with two nodes) see each other's locks as two processes would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kelbra {

// DOS result codes this stand-in gives.
constexpr uint16_t kDosOk = 0;
constexpr uint16_t kDosInvalidFunction = 1;
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosTooManyOpenFiles = 4;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosNotSameDevice = 17;
constexpr uint16_t kDosSeekError = 25;
constexpr uint16_t kDosWriteFault = 29;
constexpr uint16_t kDosReadFault = 30;
constexpr uint16_t kDosGeneralFailure = 31;
constexpr uint16_t kDosLockViolation = 33;
// A write that stored fewer bytes than asked. DOS gives no code for it (the write succeeds,
// short); the file layer fails such a write with this one, the later DOS versions' "disk full".
constexpr uint16_t kDosDiskFull = 39;

// The calls a test can make refuse (see ForceDosResult).
// DiskFull is not a refusal: the write succeeds having stored only `code` bytes (a full disk).
enum class DosCall : uint8_t { Open, Create, Read, Write, Seek, Lock, Delete, Rename, DiskFull };

struct ForcedDosResult {
    DosCall call = DosCall::Open;
    std::string name;  // upper case, "\" separated: a whole DOS name or only its last component
    uint16_t code = 0;
    int remaining = 0;
};

// One counted call, as HostFiles::log keeps it.
struct CountedDosCall {
    DosCall call = DosCall::Open;
    std::string name;  // upper case, "\" separated, as the door named the file
};

struct HostHandle {
    int fd = -1;
    std::string dosName;   // the name the door opened it with (forced reads match on it)
    std::string hostPath;  // the host file it maps to
};

struct HostFiles {
    // The host directory that relative DOS names start from (the door's current directory).
    std::string currentDirectory = ".";
    // DOS handles 0 to maxHandles - 1 exist (FILES=20); 0 to 4 are the standard devices.
    int maxHandles = 20;
    std::vector<HostHandle> handles;  // indexed by DOS handle
    std::vector<ForcedDosResult> forced;
    // Every call a test can make refuse is counted, in order, whatever its file: opens (and
    // open-or-creates), creates, reads, writes (a truncating one too), seeks, locks, deletes and
    // renames. Closes, unlocks and find-firsts are not. A test that counts the calls of a clean
    // run can then fail any one of them (ForceDosResultAt).
    uint64_t operations = 0;
    // When set, each counted call is also kept here, so that a test can say which call it failed.
    bool logOperations = false;
    std::vector<CountedDosCall> log;
    // The counted call with this number (0: none) fails with failCode, or, failDiskFull set, is
    // a write that stores at most failCode bytes.
    uint64_t failAt = 0;
    uint16_t failCode = 0;
    bool failDiskFull = false;

    HostFiles() = default;
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;
    ~HostFiles();  // closes whatever the door left open
};

struct Platform;

constexpr int kFirstDosHandle = 5;

// Maps a DOS name to a host path. mustExist: the last component must be there (opens); else a
// missing last component keeps the name as given (creates). 0, 2 (no such file) or 3 (a
// directory on the way is missing, or the drive is not mapped).
DosResult MapDosName(Platform& p, std::string_view dosName, bool mustExist, std::string& hostPath);

// access: 0 read, 1 write, 2 read/write.
DosResult DosOpen(Platform& p, std::string_view name, int access, int16_t& handle);
// Creates or truncates, read/write.
DosResult DosCreate(Platform& p, std::string_view name, int16_t& handle);
// Opens read/write, creating the file when it is missing and never truncating it (DOS's extended
// open with "open if it exists, else create"): two nodes that both find a shared log missing end
// up appending to the same file instead of the second emptying the first one's line.
DosResult DosOpenOrCreate(Platform& p, std::string_view name, int16_t& handle);
// Reads up to count bytes; got is 0 at the end of the file.
DosResult DosRead(Platform& p, int16_t handle, void* buffer, uint16_t count, uint16_t& got);
// DosRead with a 32-bit count, for the blocks of more than 64 KiB that big files are scanned in.
DosResult DosReadLong(Platform& p, int16_t handle, void* buffer, uint32_t count, uint32_t& got);
// A count of 0 sets the file's size to the current position, as DOS does. A full disk is not an
// error: written is then less than count.
DosResult DosWrite(Platform& p, int16_t handle, const void* buffer, uint16_t count,
                   uint16_t& written);
// method: 0 from the start, 1 from the current position, 2 from the end.
DosResult DosSeek(Platform& p, int16_t handle, int32_t offset, int method, uint32_t& position);
// Where the handle's file stands, without moving it; neither counted nor forced.
DosResult DosTell(Platform& p, int16_t handle, uint32_t& position);
DosResult DosClose(Platform& p, int16_t handle);
DosResult DosDelete(Platform& p, std::string_view name);
// Fails (5) when the destination exists, and (17) across host file systems.
DosResult DosRename(Platform& p, std::string_view from, std::string_view to);
// Renames over an existing destination in one step, so that a reader opens the old file or the
// new one, never neither (the host's rename; 17 across host file systems).
DosResult DosReplace(Platform& p, std::string_view from, std::string_view to);
// Swaps two existing files by name in one step (the host's exchanging rename): a reader opens the
// one file or the other, and the change can be undone by swapping again. 2 when either is
// missing; 1 when the host file system cannot exchange. Counted and forced as a rename.
DosResult DosExchange(Platform& p, std::string_view from, std::string_view to);
// Find-first with every attribute: true when an entry (file or directory) of that name, or
// matching its "?" and "*" wildcards, is there.
bool DosFindFirst(Platform& p, std::string_view name);
// Locks or unlocks a byte range without waiting; 33 when another open file holds it.
DosResult DosLockRange(Platform& p, int16_t handle, uint32_t offset, uint32_t length, bool lock);

// Makes the next `times` calls of that kind on that file fail with code (tests of the retry
// paths). name is a DOS name as the door passes it, or only its last component; case and the
// separator do not matter. Reads, writes, seeks and locks match on the name the handle was opened
// with.
void ForceDosResult(Platform& p, DosCall call, std::string_view name, uint16_t code, int times = 1);
// Makes the next `times` writes to that file store at most `bytes` bytes each and succeed, as
// DOS does when the disk is full.
void ForceDiskFull(Platform& p, std::string_view name, uint16_t bytes, int times = 1);
// Makes the counted call with this number (HostFiles::operations, counted from 1 since the
// platform was made) fail with code, whatever kind of call and whatever file it is. One at a time:
// a second call replaces the first.
void ForceDosResultAt(Platform& p, uint64_t operation, uint16_t code);
// Makes that counted call, when it is a write, store at most `bytes` bytes and succeed (a full
// disk); any other call there runs as it would have.
void ForceDiskFullAt(Platform& p, uint64_t operation, uint16_t bytes);

}  // namespace kelbra
