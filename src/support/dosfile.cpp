// The file access layer over the DOS file stand-in. Each operation prepares the name (the
// current file name that error texts show), makes the DOS call and hands its result to
// CheckDosResult, which writes the DOS error line and pauses on failure; opens and reads retry
// what another node's lock can cause.
#include "support/dosfile.h"

#include <charconv>
#include <cstring>

#include "console/console.h"
#include "door/door.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/signals.h"
#include "support/blockread.h"
#include "support/ends.h"
#include "support/helpers.h"
#include "support/text.h"
#include "support/trace.h"

namespace {

constexpr int16_t kDefaultRetryCount = 5;
constexpr int32_t kErrorPauseMilliseconds = 3000;
constexpr uint32_t kMillisecondsPerTick = 55;
constexpr uint32_t kTicksPerDay = 0x1800B0;

// Places reported with a RuntimeFailure from this layer.
constexpr uint32_t kPlaceTextWrite = 0x0051'0010;
constexpr uint32_t kPlaceTextClose = 0x0051'0020;
constexpr uint32_t kPlaceReadLine = 0x0051'0030;
constexpr uint32_t kPlaceReadByte = 0x0051'0040;

const char* const kOperationNames[10] = {"OPEN",  "CREAT", "CLOSE", "TIMES", "READ",
                                         "WRITE", "RSEEK", "LSEEK", "LOCK",  "UNLCK"};

// Copies at most 64 characters of the name, cuts trailing blanks and control characters and
// makes the result the current file name; false when nothing is left (no DOS call is made).
bool PrepareName(Door& door, std::string_view name) {
    Text64& n = door.files.currentFileName;
    n = name;
    TrimRight(n);
    return !n.Empty();
}

void Result(Door& door, uint16_t code, int32_t successValue) {
    door.files.pendingFailed = code != 0;
    door.files.pendingResult = code != 0 ? code : successValue;
}

void RecordHandleName(Door& door, int16_t handle) {
    if (handle >= 2 && handle <= 10)
        door.files.handleNames[handle - 2] = door.files.currentFileName;
}

// Waits on the BIOS tick counter; the wait also ends when the counter wraps at midnight, and at
// once when the door has been asked to end (SIGTERM, SIGHUP): a retry is then not worth waiting
// for.
void PauseOnTicks(Door& door, int32_t milliseconds) {
    const uint32_t ticks = static_cast<uint32_t>(milliseconds) / kMillisecondsPerTick;
    const uint32_t start = BiosTicks(door.platform);
    uint32_t now = start;
    for (;;) {
        if (EndRequested(door.platform)) return;
        YieldTimeSlice(door, static_cast<int32_t>((ticks - (now - start)) * kMillisecondsPerTick));
        now = BiosTicks(door.platform);
        if (now < start || now - start >= ticks) return;
    }
}

std::string_view NameField(const DosTextFile& f) {
    return std::string_view(f.name, strnlen(f.name, sizeof f.name));
}

uint16_t OpenResult(Door& door, const DosTextFile& f) {
    if (f.handle != -1) return 0;
    return static_cast<uint16_t>(door.files.pendingResult);
}

void StartOpen(Door& door, DosTextFile& f) {
    if (f.mode != TextMode::Closed) TextClose(door, f);
    f.handle = -1;
    f.outLength = 0;
    BlockStop(f.in);
}

// The binding's write step: the buffered bytes go out; a short write is not reported here.
void FlushText(Door& door, DosTextFile& f) {
    if (f.outLength > 0) dos_write(door, f.handle, f.buffer, f.outLength);
    f.outLength = 0;
}

// The file's reader over its own buffer, reading from source. Both kinds of read share the
// buffer and its position, so a line read and byte reads of one file follow each other.
BlockReader& TextInput(DosTextFile& f, BlockSource source, uint32_t place) {
    if (f.mode != TextMode::Input)
        throw RuntimeFailure{f.mode == TextMode::Closed ? kRtFileNotOpen : kRtNotOpenForInput,
                             place};
    f.in.buffer = f.buffer;
    f.in.size = sizeof f.buffer;
    f.in.source = source;
    return f.in;
}

}  // namespace

void RetryDefaults(Door& door) {
    int16_t count = kDefaultRetryCount;
    if (auto v = GetEnv(door.platform, "RETRY_COUNT")) {
        std::string_view s = *v;
        while (!s.empty() && static_cast<uint8_t>(s.front()) <= 32) s.remove_prefix(1);
        while (!s.empty() && static_cast<uint8_t>(s.back()) <= 32) s.remove_suffix(1);
        int16_t n = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // Unset, empty, unreadable, 0 and (given no meaning) negative counts all mean 5.
        if (ec == std::errc() && end == s.data() + s.size() && n > 0) count = n;
    }
    door.files.retryCount = count;
}

void CheckDosResult(Door& door, int operation) {
    FileLayer& fl = door.files;
    fl.lastDosError = fl.pendingResult;
    if (!fl.pendingFailed) return;
    fl.pendingFailed = false;
    Text255 line = " DOS error [";
    switch (fl.pendingResult) {
        case 2:
            line += "FILE NOT FOUND";
            break;
        case 3:
            line += "DIR NOT FOUND";
            break;
        case 5:
            line += "ACCESS DENIED";
            break;
        default:
            line += LongToText(fl.pendingResult);
            break;
    }
    line += "] on file [";
    line += fl.currentFileName;
    line += "] during [";
    if (operation >= 0 && operation < 10) line += kOperationNames[operation];
    line += "]";
    fl.pendingResult = -1;
    WriteTraceLine(door, line.View());
    PauseOnTicks(door, kErrorPauseMilliseconds);
}

int16_t dos_open(Door& door, std::string_view name, int access) {
    FileLayer& fl = door.files;
    int16_t result = -1;
    fl.pendingResult = kDosFileNotFound;  // what a name that is never tried looks like
    for (int attempt = 1; attempt <= fl.retryCount; ++attempt) {
        if (!PrepareName(door, name)) break;
        int16_t handle = -1;
        uint16_t code = DosOpen(door.platform, fl.currentFileName.View(), access, handle);
        Result(door, code, handle);
        if (code == 0) {
            RecordHandleName(door, handle);
            result = handle;
            break;
        }
        if (code == kDosFileNotFound) break;
        CheckDosResult(door, kOpOpen);
        if (code == kDosPathNotFound) break;
    }
    return result;
}

namespace {

// One DOS call that makes a handle from a name, without retries: reported under operation, the
// handle's name recorded.
int16_t OpenOnce(Door& door, std::string_view name, int operation,
                 uint16_t (*call)(Platform&, std::string_view, int16_t&)) {
    if (!PrepareName(door, name)) {
        door.files.pendingResult = kDosPathNotFound;
        return -1;
    }
    int16_t handle = -1;
    uint16_t code = call(door.platform, door.files.currentFileName.View(), handle);
    Result(door, code, handle);
    CheckDosResult(door, operation);
    if (code != 0) return -1;
    RecordHandleName(door, handle);
    return handle;
}

}  // namespace

int16_t dos_create(Door& door, std::string_view name) {
    return OpenOnce(door, name, kOpCreat, DosCreate);
}

int16_t dos_open_or_create(Door& door, std::string_view name) {
    return OpenOnce(door, name, kOpOpen, DosOpenOrCreate);
}

int32_t dos_read_long(Door& door, int16_t handle, void* buffer, uint32_t count) {
    if (count > INT32_MAX) count = INT32_MAX;
    for (int attempt = 1; attempt <= door.files.retryCount; ++attempt) {
        uint32_t got = 0;
        uint16_t code = DosReadLong(door.platform, handle, buffer, count, got);
        Result(door, code, static_cast<int32_t>(got));
        CheckDosResult(door, kOpRead);
        if (code == 0) return static_cast<int32_t>(got);
        if (code != kDosAccessDenied) return -1;
    }
    return -1;
}

// The same read with the file layer's 16-bit count.
int32_t dos_read(Door& door, int16_t handle, void* buffer, uint16_t count) {
    return dos_read_long(door, handle, buffer, count);
}

int32_t dos_write(Door& door, int16_t handle, const void* buffer, uint16_t count) {
    uint16_t written = 0;
    uint16_t code = DosWrite(door.platform, handle, buffer, count, written);
    Result(door, code, written);
    CheckDosResult(door, kOpWrite);
    int32_t result = code == 0 ? written : -1;
    door.files.shortWrite = result != count;
    return result;
}

bool dos_lseek(Door& door, int16_t handle, int32_t offset, int method) {
    uint32_t position = door.files.lastPosition;
    uint16_t code = DosSeek(door.platform, handle, offset, method, position);
    Result(door, code, static_cast<int32_t>(position & 0xFFFF));
    if (code == 0) door.files.lastPosition = position;
    CheckDosResult(door, kOpLseek);
    return code == 0;
}

bool dos_rseek(Door& door, int16_t handle, uint16_t record, uint16_t size, int method) {
    uint32_t offset = static_cast<uint32_t>(record) * size;
    uint32_t position = door.files.lastPosition;
    uint16_t code = DosSeek(door.platform, handle, static_cast<int32_t>(offset), method, position);
    Result(door, code, static_cast<int32_t>(position & 0xFFFF));
    if (code == 0) door.files.lastPosition = position;
    CheckDosResult(door, kOpRseek);
    return code == 0;
}

uint32_t dos_position(Door& door) {
    return door.files.lastPosition;
}

void dos_seek_eof_mark(Door& door, int16_t handle) {
    dos_lseek(door, handle, 0, kSeekEnd);
    uint32_t size = dos_position(door);
    if (size == 0) return;
    uint32_t blockStart = (size - 1) / 128 * 128;
    dos_lseek(door, handle, static_cast<int32_t>(blockStart), kSeekStart);
    uint8_t block[128];
    int32_t got = dos_read(door, handle, block, sizeof block);
    uint32_t position = size;
    if (got >= 0) {
        const void* mark = std::memchr(block, 26, static_cast<std::size_t>(got));
        position =
            blockStart + (mark ? static_cast<uint32_t>(static_cast<const uint8_t*>(mark) - block)
                               : static_cast<uint32_t>(got));
    }
    dos_lseek(door, handle, static_cast<int32_t>(position), kSeekStart);
}

void dos_close(Door& door, int16_t handle) {
    DosClose(door.platform, handle);
}

void dos_unlink(Door& door, std::string_view name) {
    if (PrepareName(door, name)) DosDelete(door.platform, door.files.currentFileName.View());
}

bool dos_exists(Door& door, std::string_view name) {
    if (!PrepareName(door, name)) return false;
    bool found = DosFindFirst(door.platform, door.files.currentFileName.View());
    if (TraceLinesOn(door)) {
        Text255 line = "dos_exists(";
        line += door.files.currentFileName;
        line += ")? -> ";
        line += found ? "TRUE" : "FALSE";
        WriteTraceLine(door, line.View());
    }
    return found;
}

bool dos_rename(Door& door, std::string_view from, std::string_view to) {
    Text64 target = to;
    TrimRight(target);
    if (target.Empty() || !PrepareName(door, from)) return false;
    return DosRename(door.platform, door.files.currentFileName.View(), target.View()) == 0;
}

bool dos_replace(Door& door, std::string_view from, std::string_view to) {
    Text64 target = to;
    TrimRight(target);
    if (target.Empty() || !PrepareName(door, from)) return false;
    return DosReplace(door.platform, door.files.currentFileName.View(), target.View()) == 0;
}

uint16_t dos_exchange(Door& door, std::string_view from, std::string_view to) {
    Text64 target = to;
    TrimRight(target);
    if (target.Empty() || !PrepareName(door, from)) return kDosFileNotFound;
    return DosExchange(door.platform, door.files.currentFileName.View(), target.View());
}

bool dos_lock(Door& door, int16_t handle, uint32_t offset, uint32_t length) {
    const uint32_t limit =
        static_cast<uint32_t>(door.files.lockWaitMilliseconds) / kMillisecondsPerTick;
    uint32_t waited = 0;
    uint32_t last = BiosTicks(door.platform);
    for (;;) {
        uint16_t code = DosLockRange(door.platform, handle, offset, length, true);
        if (code == 0) return true;
        if (code != kDosLockViolation || waited >= limit) {
            Result(door, code, 0);
            CheckDosResult(door, kOpLock);
            return false;
        }
        // Another node holds the range: let it finish, without spinning.
        GiveUpTimeSlice(door);
        uint32_t now = BiosTicks(door.platform);
        waited += now >= last ? now - last : now + kTicksPerDay - last;
        last = now;
    }
}

void dos_unlock(Door& door, int16_t handle, uint32_t offset, uint32_t length) {
    uint16_t code = DosLockRange(door.platform, handle, offset, length, false);
    Result(door, code, 0);
    CheckDosResult(door, kOpUnlck);
}

uint32_t dos_maxavail(Door& door) {
    return DosLargestFree(door.platform) * 16;
}

void dos_getmem(Door& door, uint8_t*& block, uint16_t size) {
    uint32_t paragraphs = (static_cast<uint32_t>(size) + 15) / 16;
    uint32_t largest = 0;
    uint8_t* p = DosAllocate(door.platform, paragraphs, largest);
    if (!p) {
        Text80 line = "dos_getmem: Can't allocate ";
        line += WordToText(size);
        line += " bytes.";
        LocalWriteLine(door, "");
        LocalWriteLine(door, line.View());
        line = "Largest available block is ";
        line += LongToText(static_cast<int32_t>(largest * 16));
        line += " bytes.";
        LocalWrite(door, line.View());  // the message ends the program: no line end after it
        throw DoorEnd{99};
    }
    std::memset(p, 0, size);
    block = p;
}

void dos_freemem(Door& door, uint8_t*& block) {
    if (!block) return;
    DosFree(door.platform, block);
    block = nullptr;
}

Text64 HandleName(Door& door, int16_t handle) {
    if (handle >= 2 && handle <= 10)
        door.files.currentFileName = door.files.handleNames[handle - 2];
    return door.files.currentFileName;
}

void dos_assign(Door& door, DosTextFile& f, std::string_view name) {
    f.handle = -1;
    f.mode = TextMode::Closed;
    f.outLength = 0;
    BlockStop(f.in);
    std::memset(f.name, 0, sizeof f.name);
    Text64 cut = name;
    std::memcpy(f.name, cut.data, cut.len);
    door.files.currentFileName = cut;
}

uint16_t TextOpenRead(Door& door, DosTextFile& f) {
    StartOpen(door, f);
    f.handle = dos_open(door, NameField(f), kDosRead);
    if (f.handle != -1) f.mode = TextMode::Input;
    // Not final: at the end of the file every read looks again.
    BlockStart(f.in, f.handle, f.buffer, sizeof f.buffer, BlockSource::FileLayer, false);
    return OpenResult(door, f);
}

uint16_t TextOpenWrite(Door& door, DosTextFile& f) {
    StartOpen(door, f);
    f.handle = dos_create(door, NameField(f));
    if (f.handle != -1) f.mode = TextMode::Output;
    return OpenResult(door, f);
}

uint16_t TextOpenAppend(Door& door, DosTextFile& f) {
    StartOpen(door, f);
    std::string_view name = NameField(f);
    if (dos_exists(door, name)) {
        f.handle = dos_open(door, name, kDosReadWrite);
        if (f.handle != -1) dos_seek_eof_mark(door, f.handle);
    } else {
        f.handle = dos_create(door, name);
    }
    if (f.handle != -1) f.mode = TextMode::Output;
    return OpenResult(door, f);
}

void TextWrite(Door& door, DosTextFile& f, std::string_view s) {
    if (f.mode != TextMode::Output)
        throw RuntimeFailure{f.mode == TextMode::Closed ? kRtFileNotOpen : kRtNotOpenForOutput,
                             kPlaceTextWrite};
    while (!s.empty()) {
        std::size_t room = sizeof f.buffer - f.outLength;
        std::size_t n = s.size() < room ? s.size() : room;
        std::memcpy(f.buffer + f.outLength, s.data(), n);
        f.outLength = static_cast<uint16_t>(f.outLength + n);
        s.remove_prefix(n);
        if (f.outLength == sizeof f.buffer) FlushText(door, f);
    }
}

void TextWriteLine(Door& door, DosTextFile& f, std::string_view s) {
    TextWrite(door, f, s);
    TextWrite(door, f, "\r\n");
}

void TextClose(Door& door, DosTextFile& f) {
    if (f.mode == TextMode::Closed) throw RuntimeFailure{kRtFileNotOpen, kPlaceTextClose};
    if (f.mode == TextMode::Output) FlushText(door, f);
    dos_close(door, f.handle);
    f.handle = -1;
    f.mode = TextMode::Closed;
    f.outLength = 0;
    BlockStop(f.in);
}

int TextReadByte(Door& door, DosTextFile& f) {
    return BlockNext(door, TextInput(f, BlockSource::FileLayer, kPlaceReadByte));
}

void dos_read_line_bytes(Door& door, DosTextFile& f, uint8_t* out, uint8_t& len,
                         std::size_t capacity) {
    BlockReader& r = TextInput(f, BlockSource::Platform, kPlaceReadLine);
    if (capacity > 256) capacity = 256;
    const std::size_t room = capacity > 0 ? capacity - 1 : 0;
    std::size_t n = 0;
    // A call takes at most this many bytes: carriage returns without end (a device that never
    // ends) would otherwise keep it reading for ever. The line ends there; with nothing stored
    // it reads as the end of the file.
    constexpr std::size_t kLongestLine = 4096;
    std::size_t taken = 0;
    for (int c; (c = BlockPeek(door, r)) != kBlockEnd && taken++ < kLongestLine;) {
        if (c == 13) {
            BlockSkip(r);
            continue;
        }
        if (c == 10) {
            BlockSkip(r);
            len = static_cast<uint8_t>(n);
            return;
        }
        if (n >= room) break;  // the line goes on: the next call starts with this byte
        BlockSkip(r);
        out[n++] = static_cast<uint8_t>(c);
    }
    if (n == 0 && room > 0) out[n++] = 26;
    len = static_cast<uint8_t>(n);
}
