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
    // Opening a file again lets the old one go as it is: its last write was reported already.
    if (f.mode != TextMode::Closed) (void)TextClose(io, f);
    f.handle = -1;
    f.outLength = 0;
    BlockStop(f.in);
}

// The binding's write step: the buffered bytes go out; a short write is not reported here.
DosResult FlushText(FileAccess io, DosTextFile& f) {
    DosResult r = f.outLength > 0 ? dos_write(io, f.handle, f.buffer, f.outLength) : DosSuccess();
    f.outLength = 0;
    return r;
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

DosResult ReportDosResult(FileAccess io, DosResult result, int operation) {
    FileLayer& fl = io.files;
    if (result.Ok()) return result;
    const uint16_t code = result.code;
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
    result.reported = true;
    return result;
}

namespace {

// The result of an open of a name that is empty once trailing blanks are cut: no DOS call is
// made, and it reads as a missing file.
constexpr DosResult kNoName = DosResult{kDosFileNotFound, DosStep::Name, false};

DosResult OpenWithRetries(FileAccess io, std::string_view name, int access, int16_t& handle) {
    FileLayer& fl = io.files;
    handle = -1;
    DosResult r = kNoName;
    for (int attempt = 1; attempt <= fl.retryCount; ++attempt) {
        if (!PrepareName(io, name)) break;
        r = DosOpen(io.platform, fl.currentFileName.View(), access, handle);
        if (r) {
            RecordHandleName(io, handle);
            return r;
        }
        // A missing file is an answer, not a failure to report.
        if (r.code == kDosFileNotFound) break;
        r = ReportDosResult(io, r, kOpOpen);
        if (r.code == kDosPathNotFound) break;
    }
    return r;
}

// One DOS call that makes a handle from a name, without retries: reported under operation, the
// handle's name recorded.
DosResult OpenOnce(FileAccess io, std::string_view name, int operation,
                   DosResult (*call)(Platform&, std::string_view, int16_t&), int16_t& handle) {
    handle = -1;
    if (!PrepareName(io, name)) return DosFailure(DosStep::Name, kDosPathNotFound);
    DosResult r =
        ReportDosResult(io, call(io.platform, io.files.currentFileName.View(), handle), operation);
    if (r) RecordHandleName(io, handle);
    return r;
}

}  // namespace

DosResult dos_open(FileAccess io, std::string_view name, int access, int16_t& handle) {
    return OpenWithRetries(io, name, access, handle);
}

DosResult dos_create(FileAccess io, std::string_view name, int16_t& handle) {
    return OpenOnce(io, name, kOpCreat, DosCreate, handle);
}

DosResult dos_open_or_create(FileAccess io, std::string_view name, int16_t& handle) {
    return OpenOnce(io, name, kOpOpen, DosOpenOrCreate, handle);
}

DosResult dos_read_long(FileAccess io, int16_t handle, void* buffer, uint32_t count,
                        uint32_t& got) {
    if (count > INT32_MAX) count = INT32_MAX;
    got = 0;
    DosResult r = DosFailure(DosStep::Read, kDosAccessDenied);  // a retry count below 1
    for (int attempt = 1; attempt <= io.files.retryCount; ++attempt) {
        r = ReportDosResult(io, DosReadLong(io.platform, handle, buffer, count, got), kOpRead);
        if (r || r.code != kDosAccessDenied) break;
    }
    if (!r) got = 0;
    return r;
}

// The same read with the file layer's 16-bit count.
DosResult dos_read(FileAccess io, int16_t handle, void* buffer, uint16_t count, uint16_t& got) {
    uint32_t longGot = 0;
    DosResult r = dos_read_long(io, handle, buffer, count, longGot);
    got = static_cast<uint16_t>(longGot);
    return r;
}

DosResult dos_write(FileAccess io, int16_t handle, const void* buffer, uint16_t count,
                    uint16_t& written) {
    written = 0;
    DosResult r =
        ReportDosResult(io, DosWrite(io.platform, handle, buffer, count, written), kOpWrite);
    if (!r) written = 0;
    if (r && written != count) return DosFailure(DosStep::Write, kDosDiskFull);
    return r;
}

DosResult dos_write(FileAccess io, int16_t handle, const void* buffer, uint16_t count) {
    uint16_t written = 0;
    return dos_write(io, handle, buffer, count, written);
}

DosResult dos_lseek(FileAccess io, int16_t handle, int32_t offset, int method, uint32_t& position) {
    return ReportDosResult(io, DosSeek(io.platform, handle, offset, method, position), kOpLseek);
}

DosResult dos_lseek(FileAccess io, int16_t handle, int32_t offset, int method) {
    uint32_t position = 0;
    return dos_lseek(io, handle, offset, method, position);
}

DosResult dos_rseek(FileAccess io, int16_t handle, uint16_t record, uint16_t size, int method) {
    uint32_t offset = static_cast<uint32_t>(record) * size;
    uint32_t position = 0;
    return ReportDosResult(
        io, DosSeek(io.platform, handle, static_cast<int32_t>(offset), method, position), kOpRseek);
}

DosResult dos_tell(Platform& p, int16_t handle, uint32_t& position) {
    return DosTell(p, handle, position);
}

DosResult dos_seek_eof_mark(FileAccess io, int16_t handle, uint32_t& position) {
    uint32_t size = 0;
    if (DosResult r = dos_lseek(io, handle, 0, kSeekEnd, size); !r) return r;
    position = size;
    if (size == 0) return DosSuccess();
    // From here on a failure leaves the file at its end: a Ctrl-Z there stays before the new
    // text, which is better than writing over the file's last block.
    const uint32_t blockStart = (size - 1) / 128 * 128;
    uint32_t at = 0;
    if (!dos_lseek(io, handle, static_cast<int32_t>(blockStart), kSeekStart, at))
        return DosSuccess();  // it did not move
    uint8_t block[128];
    uint16_t got = 0;
    uint32_t target = size;
    if (dos_read(io, handle, block, sizeof block, got)) {
        const void* mark = std::memchr(block, 26, got);
        target = blockStart +
                 (mark ? static_cast<uint32_t>(static_cast<const uint8_t*>(mark) - block) : got);
    }
    if (dos_lseek(io, handle, static_cast<int32_t>(target), kSeekStart, at)) {
        position = at;
        return DosSuccess();
    }
    // The read may have stopped short of the end: go back there.
    return dos_lseek(io, handle, 0, kSeekEnd, position);
}

DosResult dos_close(Platform& p, int16_t handle) {
    return DosClose(p, handle);
}

DosResult dos_unlink(FileAccess io, std::string_view name) {
    if (!PrepareName(io, name)) return kNoName;
    return DosDelete(io.platform, io.files.currentFileName.View());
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

DosResult dos_rename(FileAccess io, std::string_view from, std::string_view to) {
    Text64 target = to;
    TrimRight(target);
    if (target.Empty() || !PrepareName(io, from)) return kNoName;
    return DosRename(io.platform, io.files.currentFileName.View(), target.View());
}

DosResult dos_replace(FileAccess io, std::string_view from, std::string_view to) {
    Text64 target = to;
    TrimRight(target);
    if (target.Empty() || !PrepareName(io, from)) return kNoName;
    return DosReplace(io.platform, io.files.currentFileName.View(), target.View());
}

DosResult dos_exchange(FileAccess io, std::string_view from, std::string_view to) {
    Text64 target = to;
    TrimRight(target);
    if (target.Empty() || !PrepareName(io, from)) return kNoName;
    return DosExchange(io.platform, io.files.currentFileName.View(), target.View());
}

DosResult dos_lock(FileAccess io, int16_t handle, uint32_t offset, uint32_t length) {
    const uint32_t limit =
        static_cast<uint32_t>(io.files.lockWaitMilliseconds) / kMillisecondsPerTick;
    uint32_t waited = 0;
    uint32_t last = BiosTicks(io.platform);
    for (;;) {
        DosResult r = DosLockRange(io.platform, handle, offset, length, true);
        if (r) return r;
        if (r.code != kDosLockViolation || waited >= limit) return ReportDosResult(io, r, kOpLock);
        // Another node holds the range: let it finish, without spinning.
        GiveUpTimeSlice(io.platform);
        uint32_t now = BiosTicks(io.platform);
        waited += now >= last ? now - last : now + kTicksPerDay - last;
        last = now;
    }
}

DosResult dos_unlock(FileAccess io, int16_t handle, uint32_t offset, uint32_t length) {
    return ReportDosResult(io, DosLockRange(io.platform, handle, offset, length, false), kOpUnlck);
}

uint32_t dos_maxavail(Platform& p) {
    return DosLargestFree(p) * 16;
}

void dos_getmem(Console con, uint8_t*& block, uint16_t size) {
    uint32_t paragraphs = (static_cast<uint32_t>(size) + 15) / 16;
    uint32_t largest = 0;
    uint8_t* p = nullptr;
    if (!DosAllocate(con.platform, paragraphs, p, largest)) {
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
    // A pointer no block starts at has nothing to give back; it is cleared all the same.
    (void)DosFree(p, block);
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

DosResult TextOpenRead(FileAccess io, DosTextFile& f) {
    StartOpen(io, f);
    DosResult r = OpenWithRetries(io, NameField(f), kDosRead, f.handle);
    if (r) f.mode = TextMode::Input;
    // Not final: at the end of the file every read looks again.
    BlockStart(f.in, f.handle, f.buffer, sizeof f.buffer, BlockSource::FileLayer, false);
    return r;
}

DosResult TextOpenWrite(FileAccess io, DosTextFile& f) {
    StartOpen(io, f);
    DosResult r = OpenOnce(io, NameField(f), kOpCreat, DosCreate, f.handle);
    if (r) f.mode = TextMode::Output;
    return r;
}

DosResult TextOpenAppend(FileAccess io, DosTextFile& f) {
    StartOpen(io, f);
    std::string_view name = NameField(f);
    DosResult r;
    if (dos_exists(io, name)) {
        r = OpenWithRetries(io, name, kDosReadWrite, f.handle);
        uint32_t end = 0;
        if (r) r = dos_seek_eof_mark(io, f.handle, end);
        // Text written where the end could not be found would overwrite the file.
        if (!r && f.handle != -1) {
            (void)dos_close(io, f.handle);
            f.handle = -1;
        }
    } else {
        r = OpenOnce(io, name, kOpCreat, DosCreate, f.handle);
    }
    if (r) f.mode = TextMode::Output;
    return r;
}

DosResult TextWrite(FileAccess io, DosTextFile& f, std::string_view s) {
    if (f.mode != TextMode::Output)
        throw RuntimeFailure{f.mode == TextMode::Closed ? kRtFileNotOpen : kRtNotOpenForOutput,
                             kPlaceTextWrite};
    DosResult r;
    while (!s.empty()) {
        std::size_t room = sizeof f.buffer - f.outLength;
        std::size_t n = s.size() < room ? s.size() : room;
        std::memcpy(f.buffer + f.outLength, s.data(), n);
        f.outLength = static_cast<uint16_t>(f.outLength + n);
        s.remove_prefix(n);
        if (f.outLength == sizeof f.buffer) {
            DosResult flushed = FlushText(io, f);
            if (r) r = flushed;
        }
    }
    return r;
}

DosResult TextWriteLine(FileAccess io, DosTextFile& f, std::string_view s) {
    DosResult r = TextWrite(io, f, s);
    DosResult end = TextWrite(io, f, "\r\n");
    return r ? end : r;
}

DosResult TextClose(FileAccess io, DosTextFile& f) {
    if (f.mode == TextMode::Closed) throw RuntimeFailure{kRtFileNotOpen, kPlaceTextClose};
    DosResult r = f.mode == TextMode::Output ? FlushText(io, f) : DosSuccess();
    DosResult closed = dos_close(io, f.handle);
    f.handle = -1;
    f.mode = TextMode::Closed;
    f.outLength = 0;
    BlockStop(f.in);
    return r ? closed : r;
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
