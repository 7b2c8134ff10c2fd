// The file access layer over the DOS file stand-in. Each operation prepares the name (the
// current file name that error texts show), makes the DOS call and reports its result right
// there (ReportDosResult: the DOS error line and a pause on failure); opens and reads retry what
// another node's lock can cause.
#include "support/dosfile.h"

#include <charconv>
#include <cstring>

#include "console/console.h"
#include "platform/clock.h"
#include "platform/dosfs.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "support/blockread.h"
#include "support/ends.h"
#include "support/helpers.h"
#include "support/text.h"
#include "support/trace.h"

namespace kelbra {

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
bool PrepareName(FileAccess io, std::string_view name) {
    Text64& n = io.files.currentFileName;
    n = name;
    TrimRight(n);
    return !n.Empty();
}

void RecordHandleName(FileAccess io, int16_t handle) {
    if (handle >= 2 && handle <= 10) io.files.handleNames[handle - 2] = io.files.currentFileName;
}

// Waits on the BIOS tick counter; the wait also ends when the counter wraps at midnight, and at
// once when the door has been asked to end (SIGTERM, SIGHUP): a retry is then not worth waiting
// for.
void PauseOnTicks(FileAccess io, int32_t milliseconds) {
    const uint32_t ticks = static_cast<uint32_t>(milliseconds) / kMillisecondsPerTick;
    const uint32_t start = BiosTicks(io.platform);
    uint32_t now = start;
    for (;;) {
        if (EndRequested(io.platform)) return;
        YieldTimeSlice(io.platform,
                       static_cast<int32_t>((ticks - (now - start)) * kMillisecondsPerTick));
        now = BiosTicks(io.platform);
        if (now < start || now - start >= ticks) return;
    }
}

std::string_view NameField(const DosTextFile& f) {
    return std::string_view(f.name, strnlen(f.name, sizeof f.name));
}

void StartOpen(FileAccess io, DosTextFile& f) {
    if (f.mode != TextMode::Closed) TextClose(io, f);
    f.handle = -1;
    f.outLength = 0;
    BlockStop(f.in);
}

// The binding's write step: the buffered bytes go out; a short write is not reported here.
void FlushText(FileAccess io, DosTextFile& f) {
    if (f.outLength > 0) dos_write(io, f.handle, f.buffer, f.outLength);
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

void RetryDefaults(FileAccess io) {
    int16_t count = kDefaultRetryCount;
    if (auto v = GetEnv(io.platform, "RETRY_COUNT")) {
        std::string_view s = *v;
        while (!s.empty() && static_cast<uint8_t>(s.front()) <= 32) s.remove_prefix(1);
        while (!s.empty() && static_cast<uint8_t>(s.back()) <= 32) s.remove_suffix(1);
        int16_t n = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        // Unset, empty, unreadable, 0 and (given no meaning) negative counts all mean 5.
        if (ec == std::errc() && end == s.data() + s.size() && n > 0) count = n;
    }
    io.files.retryCount = count;
}

bool ReportDosResult(FileAccess io, uint16_t code, int operation) {
    FileLayer& fl = io.files;
    fl.lastDosError = code;
    if (code == 0) return true;
    Text255 line = " DOS error [";
    switch (code) {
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
            line += LongToText(code);
            break;
    }
    line += "] on file [";
    line += fl.currentFileName;
    line += "] during [";
    if (operation >= 0 && operation < 10) line += kOperationNames[operation];
    line += "]";
    WriteTraceLine(io, line.View());
    PauseOnTicks(io, kErrorPauseMilliseconds);
    return false;
}

namespace {

// What an open gave: the handle, or -1 and why (an open's result code).
struct Opened {
    int16_t handle = -1;
    uint16_t result = kDosFileNotFound;  // what a name that is never tried looks like
};

Opened OpenWithRetries(FileAccess io, std::string_view name, int access) {
    FileLayer& fl = io.files;
    Opened r;
    for (int attempt = 1; attempt <= fl.retryCount; ++attempt) {
        if (!PrepareName(io, name)) break;
        int16_t handle = -1;
        uint16_t code = DosOpen(io.platform, fl.currentFileName.View(), access, handle);
        if (code == 0) {
            fl.lastDosError = 0;
            RecordHandleName(io, handle);
            return {handle, 0};
        }
        // A missing file is an answer, not a failure to report.
        r.result = code;
        if (code == kDosFileNotFound) break;
        ReportDosResult(io, code, kOpOpen);
        r.result = kDosReported;
        if (code == kDosPathNotFound) break;
    }
    return r;
}

// One DOS call that makes a handle from a name, without retries: reported under operation, the
// handle's name recorded.
Opened OpenOnce(FileAccess io, std::string_view name, int operation,
                uint16_t (*call)(Platform&, std::string_view, int16_t&)) {
    if (!PrepareName(io, name)) return {-1, kDosPathNotFound};
    int16_t handle = -1;
    uint16_t code = call(io.platform, io.files.currentFileName.View(), handle);
    if (!ReportDosResult(io, code, operation)) return {-1, kDosReported};
    RecordHandleName(io, handle);
    return {handle, 0};
}

}  // namespace

int16_t dos_open(FileAccess io, std::string_view name, int access) {
    return OpenWithRetries(io, name, access).handle;
}

int16_t dos_create(FileAccess io, std::string_view name) {
    return OpenOnce(io, name, kOpCreat, DosCreate).handle;
}

int16_t dos_open_or_create(FileAccess io, std::string_view name) {
    return OpenOnce(io, name, kOpOpen, DosOpenOrCreate).handle;
}

int32_t dos_read_long(FileAccess io, int16_t handle, void* buffer, uint32_t count) {
    if (count > INT32_MAX) count = INT32_MAX;
    for (int attempt = 1; attempt <= io.files.retryCount; ++attempt) {
        uint32_t got = 0;
        uint16_t code = DosReadLong(io.platform, handle, buffer, count, got);
        if (ReportDosResult(io, code, kOpRead)) return static_cast<int32_t>(got);
        if (code != kDosAccessDenied) return -1;
    }
    return -1;
}

// The same read with the file layer's 16-bit count.
int32_t dos_read(FileAccess io, int16_t handle, void* buffer, uint16_t count) {
    return dos_read_long(io, handle, buffer, count);
}

int32_t dos_write(FileAccess io, int16_t handle, const void* buffer, uint16_t count) {
    uint16_t written = 0;
    uint16_t code = DosWrite(io.platform, handle, buffer, count, written);
    int32_t result = ReportDosResult(io, code, kOpWrite) ? written : -1;
    io.files.shortWrite = result != count;
    return result;
}

bool dos_lseek(FileAccess io, int16_t handle, int32_t offset, int method) {
    uint32_t position = io.files.lastPosition;
    uint16_t code = DosSeek(io.platform, handle, offset, method, position);
    if (code == 0) io.files.lastPosition = position;
    return ReportDosResult(io, code, kOpLseek);
}

bool dos_rseek(FileAccess io, int16_t handle, uint16_t record, uint16_t size, int method) {
    uint32_t offset = static_cast<uint32_t>(record) * size;
    uint32_t position = io.files.lastPosition;
    uint16_t code = DosSeek(io.platform, handle, static_cast<int32_t>(offset), method, position);
    if (code == 0) io.files.lastPosition = position;
    return ReportDosResult(io, code, kOpRseek);
}

uint32_t dos_position(FileAccess io) {
    return io.files.lastPosition;
}

void dos_seek_eof_mark(FileAccess io, int16_t handle) {
    dos_lseek(io, handle, 0, kSeekEnd);
    uint32_t size = dos_position(io);
    if (size == 0) return;
    uint32_t blockStart = (size - 1) / 128 * 128;
    dos_lseek(io, handle, static_cast<int32_t>(blockStart), kSeekStart);
    uint8_t block[128];
    int32_t got = dos_read(io, handle, block, sizeof block);
    uint32_t position = size;
    if (got >= 0) {
        const void* mark = std::memchr(block, 26, static_cast<std::size_t>(got));
        position =
            blockStart + (mark ? static_cast<uint32_t>(static_cast<const uint8_t*>(mark) - block)
                               : static_cast<uint32_t>(got));
    }
    dos_lseek(io, handle, static_cast<int32_t>(position), kSeekStart);
}

void dos_close(Platform& p, int16_t handle) {
    DosClose(p, handle);
}

void dos_unlink(FileAccess io, std::string_view name) {
    if (PrepareName(io, name)) DosDelete(io.platform, io.files.currentFileName.View());
}

bool dos_exists(FileAccess io, std::string_view name) {
    if (!PrepareName(io, name)) return false;
    bool found = DosFindFirst(io.platform, io.files.currentFileName.View());
    if (TraceLinesOn(io.trace)) {
        Text255 line = "dos_exists(";
        line += io.files.currentFileName;
        line += ")? -> ";
        line += found ? "TRUE" : "FALSE";
        WriteTraceLine(io, line.View());
    }
    return found;
}

bool dos_rename(FileAccess io, std::string_view from, std::string_view to) {
    Text64 target = to;
    TrimRight(target);
    if (target.Empty() || !PrepareName(io, from)) return false;
    return DosRename(io.platform, io.files.currentFileName.View(), target.View()) == 0;
}

bool dos_replace(FileAccess io, std::string_view from, std::string_view to) {
    Text64 target = to;
    TrimRight(target);
    if (target.Empty() || !PrepareName(io, from)) return false;
    return DosReplace(io.platform, io.files.currentFileName.View(), target.View()) == 0;
}

uint16_t dos_exchange(FileAccess io, std::string_view from, std::string_view to) {
    Text64 target = to;
    TrimRight(target);
    if (target.Empty() || !PrepareName(io, from)) return kDosFileNotFound;
    return DosExchange(io.platform, io.files.currentFileName.View(), target.View());
}

bool dos_lock(FileAccess io, int16_t handle, uint32_t offset, uint32_t length) {
    const uint32_t limit =
        static_cast<uint32_t>(io.files.lockWaitMilliseconds) / kMillisecondsPerTick;
    uint32_t waited = 0;
    uint32_t last = BiosTicks(io.platform);
    for (;;) {
        uint16_t code = DosLockRange(io.platform, handle, offset, length, true);
        if (code == 0) return true;
        if (code != kDosLockViolation || waited >= limit) return ReportDosResult(io, code, kOpLock);
        // Another node holds the range: let it finish, without spinning.
        GiveUpTimeSlice(io.platform);
        uint32_t now = BiosTicks(io.platform);
        waited += now >= last ? now - last : now + kTicksPerDay - last;
        last = now;
    }
}

void dos_unlock(FileAccess io, int16_t handle, uint32_t offset, uint32_t length) {
    ReportDosResult(io, DosLockRange(io.platform, handle, offset, length, false), kOpUnlck);
}

uint32_t dos_maxavail(Platform& p) {
    return DosLargestFree(p) * 16;
}

void dos_getmem(Console con, uint8_t*& block, uint16_t size) {
    uint32_t paragraphs = (static_cast<uint32_t>(size) + 15) / 16;
    uint32_t largest = 0;
    uint8_t* p = DosAllocate(con.platform, paragraphs, largest);
    if (!p) {
        Text80 line = "dos_getmem: Can't allocate ";
        line += WordToText(size);
        line += " bytes.";
        LocalWriteLine(con, "");
        LocalWriteLine(con, line.View());
        line = "Largest available block is ";
        line += LongToText(static_cast<int32_t>(largest * 16));
        line += " bytes.";
        LocalWrite(con, line.View());  // the message ends the program: no line end after it
        throw DoorEnd{99};
    }
    std::memset(p, 0, size);
    block = p;
}

void dos_freemem(Platform& p, uint8_t*& block) {
    if (!block) return;
    DosFree(p, block);
    block = nullptr;
}

Text64 HandleName(FileAccess io, int16_t handle) {
    if (handle >= 2 && handle <= 10) io.files.currentFileName = io.files.handleNames[handle - 2];
    return io.files.currentFileName;
}

void dos_assign(FileAccess io, DosTextFile& f, std::string_view name) {
    f.handle = -1;
    f.mode = TextMode::Closed;
    f.outLength = 0;
    BlockStop(f.in);
    std::memset(f.name, 0, sizeof f.name);
    Text64 cut = name;
    std::memcpy(f.name, cut.data, cut.len);
    io.files.currentFileName = cut;
}

uint16_t TextOpenRead(FileAccess io, DosTextFile& f) {
    StartOpen(io, f);
    Opened opened = OpenWithRetries(io, NameField(f), kDosRead);
    f.handle = opened.handle;
    if (f.handle != -1) f.mode = TextMode::Input;
    // Not final: at the end of the file every read looks again.
    BlockStart(f.in, f.handle, f.buffer, sizeof f.buffer, BlockSource::FileLayer, false);
    return opened.result;
}

uint16_t TextOpenWrite(FileAccess io, DosTextFile& f) {
    StartOpen(io, f);
    Opened opened = OpenOnce(io, NameField(f), kOpCreat, DosCreate);
    f.handle = opened.handle;
    if (f.handle != -1) f.mode = TextMode::Output;
    return opened.result;
}

uint16_t TextOpenAppend(FileAccess io, DosTextFile& f) {
    StartOpen(io, f);
    std::string_view name = NameField(f);
    Opened opened;
    if (dos_exists(io, name)) {
        opened = OpenWithRetries(io, name, kDosReadWrite);
        if (opened.handle != -1) dos_seek_eof_mark(io, opened.handle);
    } else {
        opened = OpenOnce(io, name, kOpCreat, DosCreate);
    }
    f.handle = opened.handle;
    if (f.handle != -1) f.mode = TextMode::Output;
    return opened.result;
}

void TextWrite(FileAccess io, DosTextFile& f, std::string_view s) {
    if (f.mode != TextMode::Output)
        throw RuntimeFailure{f.mode == TextMode::Closed ? kRtFileNotOpen : kRtNotOpenForOutput,
                             kPlaceTextWrite};
    while (!s.empty()) {
        std::size_t room = sizeof f.buffer - f.outLength;
        std::size_t n = s.size() < room ? s.size() : room;
        std::memcpy(f.buffer + f.outLength, s.data(), n);
        f.outLength = static_cast<uint16_t>(f.outLength + n);
        s.remove_prefix(n);
        if (f.outLength == sizeof f.buffer) FlushText(io, f);
    }
}

void TextWriteLine(FileAccess io, DosTextFile& f, std::string_view s) {
    TextWrite(io, f, s);
    TextWrite(io, f, "\r\n");
}

void TextClose(FileAccess io, DosTextFile& f) {
    if (f.mode == TextMode::Closed) throw RuntimeFailure{kRtFileNotOpen, kPlaceTextClose};
    if (f.mode == TextMode::Output) FlushText(io, f);
    dos_close(io, f.handle);
    f.handle = -1;
    f.mode = TextMode::Closed;
    f.outLength = 0;
    BlockStop(f.in);
}

int TextReadByte(FileAccess io, DosTextFile& f) {
    return BlockNext(io, TextInput(f, BlockSource::FileLayer, kPlaceReadByte));
}

void dos_read_line_bytes(FileAccess io, DosTextFile& f, uint8_t* out, uint8_t& len,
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
    for (int c; (c = BlockPeek(io, r)) != kBlockEnd && taken++ < kLongestLine;) {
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

}  // namespace kelbra
