// DOS file services over POSIX. DOS names are mapped to host paths one component at a time
// (exact match first, then the first entry that matches without regard to case), handles are
// the lowest free DOS handle numbers from 5, and host errors come back as DOS result codes.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/env.h"
#include "platform/platform.h"

namespace kelbra {

namespace {

bool IsSep(char c) {
    return c == '\\' || c == '/';
}
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
bool SameCaseless(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}
bool HasWildcard(std::string_view s) {
    return s.find_first_of("?*") != std::string_view::npos;
}

// DOS passes names as ASCIIZ: nothing after a zero byte counts.
std::string_view CutAtZero(std::string_view s) {
    return s.substr(0, s.find('\0'));
}

std::string Join(const std::string& dir, std::string_view name) {
    std::string r = dir;
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// What the door opens by name: a regular file, or the null device (what "NUL" maps to). A
// directory, a FIFO, a socket or any other device is refused: opening a FIFO would wait for a
// writer for good, and a device is no file of the BBS's.
bool OpenableFile(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return true;
    struct stat null {};
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
}
// Whether an existing host file may not be opened (OpenableFile); a missing one may be created.
bool Unopenable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !OpenableFile(st);
}
// Opens without ever waiting in open() (a FIFO put there after the look above), then checks what
// was opened and makes the descriptor blocking again; -1 with errno, or with EACCES for a file
// that is no OpenableFile.
int OpenFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno == ENXIO ? (errno = EACCES, -1) : -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !OpenableFile(st)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The entry of dir matching name (exactly, else without regard to case, the smallest such name
// so the choice does not depend on directory order); empty when there is none.
std::string FindEntry(const std::string& dir, std::string_view name) {
    if (Exists(Join(dir, name))) return std::string(name);
    std::string best;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string_view n = e->d_name;
            if (SameCaseless(n, name) && (best.empty() || n < best)) best = n;
        }
        closedir(d);
    }
    return best;
}

// DOS wildcard match of one name: "?" one character, "*" any run; "*.*" matches everything.
// One pass with a single backtrack point (the last "*"), so a pattern full of stars costs at most
// pattern length times name length, never an exponential search.
bool DosWildcard(std::string_view pat, std::string_view name) {
    if (pat == "*.*") return true;
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t p = 0, n = 0, star = kNone, starAt = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star = p++;
            starAt = n;
        } else if (p < pat.size() && (pat[p] == '?' || Upper(pat[p]) == Upper(name[n]))) {
            ++p;
            ++n;
        } else if (star != kNone) {
            p = star + 1;  // the last "*" takes one more character
            n = ++starAt;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

struct SplitName {
    std::string base;                     // host directory the components start from
    std::vector<std::string_view> parts;  // the components, empty ones dropped
};

// Drive letter and leading separator of a DOS name; 3 when the drive is not mapped.
// A name on a drive starts at the drive's root (the mapped directory), and as on DOS ".." at
// that root is the root itself: "C:\..\X" is C:\X, never a file beside the mapped directory.
uint16_t Split(Platform& p, std::string_view name, SplitName& out) {
    std::size_t i = 0;
    bool rooted = true;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        std::string key = "KELBRA_DRIVE_";
        key.push_back(Upper(name[0]));
        auto root = GetEnv(p, key);
        if (!root || root->empty()) return kDosPathNotFound;
        out.base = *root;
        i = 2;
    } else if (!name.empty() && IsSep(name[0])) {
        out.base.assign(1, '/');  // not = "/": GCC 12 warns wrongly at -O3
    } else {
        out.base = p.files.currentDirectory.empty() ? "." : p.files.currentDirectory;
        rooted = false;  // ".." climbs from the current directory
    }
    int depth = 0;  // components below the base
    while (i < name.size()) {
        while (i < name.size() && IsSep(name[i])) ++i;
        std::size_t j = i;
        while (j < name.size() && !IsSep(name[j])) ++j;
        if (j > i) {
            std::string_view part = name.substr(i, j - i);
            if (part == "..") {
                if (depth == 0 && rooted) {
                    i = j;
                    continue;
                }
                --depth;
            } else if (part != ".") {
                ++depth;
            }
            out.parts.push_back(part);
        }
        i = j;
    }
    return IsDirectory(out.base) ? kDosOk : kDosPathNotFound;
}

// Resolves every component but the last; dir gets the host directory that holds the last one.
uint16_t ResolveDirectory(const SplitName& s, std::string& dir) {
    dir = s.base;
    for (std::size_t k = 0; k + 1 < s.parts.size(); ++k) {
        std::string found = FindEntry(dir, s.parts[k]);
        if (found.empty()) return kDosPathNotFound;
        dir = Join(dir, found);
        if (!IsDirectory(dir)) return kDosPathNotFound;
    }
    return kDosOk;
}

uint16_t FromErrno(int e, uint16_t otherwise = kDosGeneralFailure) {
    switch (e) {
        case ENOENT:
            return kDosFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kDosPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EEXIST:
        case ENOSPC:
        case EDQUOT:
            return kDosAccessDenied;
        case EMFILE:
        case ENFILE:
            return kDosTooManyOpenFiles;
        case EBADF:
            return kDosInvalidHandle;
        case EXDEV:
            return kDosNotSameDevice;
        case EAGAIN:
            return kDosLockViolation;
        default:
            return otherwise;
    }
}

std::string NormalForcedName(std::string_view name) {
    std::string r(CutAtZero(name));
    for (char& c : r) c = IsSep(c) ? '\\' : Upper(c);
    return r;
}

// A forced result for this call on this file, consumed; 0 when there is none.
uint16_t TakeForced(Platform& p, DosCall call, std::string_view dosName, bool* found = nullptr) {
    auto& forced = p.files.forced;
    if (found) *found = false;
    if (forced.empty()) return kDosOk;
    std::string full = NormalForcedName(dosName);
    std::size_t cut = full.find_last_of("\\:");
    std::string_view last =
        cut == std::string::npos ? std::string_view(full) : std::string_view(full).substr(cut + 1);
    for (auto it = forced.begin(); it != forced.end(); ++it) {
        if (it->call != call || (it->name != full && it->name != last)) continue;
        uint16_t code = it->code;
        if (--it->remaining <= 0) forced.erase(it);
        if (found) *found = true;
        return code;
    }
    return kDosOk;
}

// Counts a call that can be forced (see HostFiles::operations) and gives what is forced on its
// number: a code, or for a write the room a full disk leaves.
struct CountedForce {
    uint16_t code = 0;
    bool diskFull = false;
};
CountedForce CountCall(Platform& p, DosCall call, std::string_view dosName) {
    HostFiles& f = p.files;
    ++f.operations;
    if (f.logOperations) f.log.push_back(CountedDosCall{call, NormalForcedName(dosName)});
    CountedForce r;
    if (f.failAt != 0 && f.operations == f.failAt) {
        r.code = f.failCode;
        r.diskFull = f.failDiskFull;
        f.failAt = 0;
    }
    return r;
}

// A refusal forced on this call by its number or by its kind and file; 0 when there is none.
uint16_t Forced(Platform& p, DosCall call, std::string_view dosName) {
    CountedForce counted = CountCall(p, call, dosName);
    if (!counted.diskFull && counted.code != 0) return counted.code;
    return TakeForced(p, call, dosName);
}

HostHandle* Lookup(Platform& p, int16_t handle) {
    auto& hs = p.files.handles;
    if (handle < kFirstDosHandle || handle >= static_cast<int>(hs.size())) return nullptr;
    HostHandle& h = hs[static_cast<std::size_t>(handle)];
    return h.fd >= 0 ? &h : nullptr;
}

// The lowest free DOS handle, -1 when all are taken. Asked before the host file is opened, so
// that a create with no handle left fails as DOS fails it: without truncating the file.
int FreeHandle(Platform& p) {
    auto& hs = p.files.handles;
    int limit = std::min(p.files.maxHandles, 255);
    if (static_cast<int>(hs.size()) < limit) hs.resize(static_cast<std::size_t>(limit));
    for (int i = kFirstDosHandle; i < limit; ++i)
        if (hs[static_cast<std::size_t>(i)].fd < 0) return i;
    return -1;
}

// Binds fd to DOS handle `slot` (from FreeHandle).
uint16_t Bind(Platform& p, int slot, int fd, std::string_view dosName, std::string host,
              int16_t& handle) {
    HostHandle& h = p.files.handles[static_cast<std::size_t>(slot)];
    h.fd = fd;
    h.dosName = std::string(CutAtZero(dosName));
    h.hostPath = std::move(host);
    handle = static_cast<int16_t>(slot);
    return kDosOk;
}

// "NUL", with or without an extension and in any directory, is the null device.
bool IsNullDevice(std::string_view last) {
    std::string_view stem = last.substr(0, last.find('.'));
    return SameCaseless(stem, "NUL");
}

}  // namespace

HostFiles::~HostFiles() {
    for (auto& h : handles)
        if (h.fd >= 0) close(h.fd);
}

namespace {

uint16_t MapCode(Platform& p, std::string_view dosName, bool mustExist, std::string& hostPath) {
    SplitName s;
    if (uint16_t code = Split(p, CutAtZero(dosName), s)) return code;
    if (s.parts.empty()) {
        hostPath = s.base;
        return kDosOk;
    }
    std::string dir;
    if (uint16_t code = ResolveDirectory(s, dir)) return code;
    std::string_view last = s.parts.back();
    std::string found = FindEntry(dir, last);
    if (found.empty()) {
        if (mustExist) return kDosFileNotFound;
        found = std::string(last);
    }
    hostPath = Join(dir, found);
    return kDosOk;
}

uint16_t OpenCode(Platform& p, std::string_view name, int access, int16_t& handle) {
    handle = -1;
    if (uint16_t code = Forced(p, DosCall::Open, name)) return code;
    std::string host;
    uint16_t code = MapCode(p, name, true, host);
    if (code == kDosFileNotFound) {
        SplitName s;
        if (Split(p, CutAtZero(name), s) == kDosOk && !s.parts.empty() &&
            IsNullDevice(s.parts.back())) {
            host = "/dev/null";
            code = kDosOk;
        }
    }
    if (code) return code;
    int flags = access == 1 ? O_WRONLY : access == 2 ? O_RDWR : O_RDONLY;
    if (access < 0 || access > 2) return kDosInvalidFunction;
    int slot = FreeHandle(p);
    if (slot < 0) return kDosTooManyOpenFiles;
    // A directory is refused as DOS refuses it; any other file that is not a regular one is no
    // file the door can open, and is not worth the retries that a denied open gets.
    if (IsDirectory(host)) return kDosAccessDenied;
    if (Unopenable(host)) return kDosFileNotFound;
    int fd = OpenFile(host, flags);
    if (fd < 0) return FromErrno(errno);
    return Bind(p, slot, fd, name, std::move(host), handle);
}

// Opens the host file read/write with O_CREAT and the extra flags, once a DOS handle is free.
uint16_t CreateWith(Platform& p, DosCall call, std::string_view name, int extraFlags,
                    int16_t& handle) {
    handle = -1;
    if (uint16_t code = Forced(p, call, name)) return code;
    std::string host;
    if (uint16_t code = MapCode(p, name, false, host)) return code;
    if (Unopenable(host)) return kDosAccessDenied;
    int slot = FreeHandle(p);
    if (slot < 0) return kDosTooManyOpenFiles;
    int fd = OpenFile(host, O_RDWR | O_CREAT | extraFlags);
    if (fd < 0) return FromErrno(errno);
    return Bind(p, slot, fd, name, std::move(host), handle);
}

uint16_t CreateCode(Platform& p, std::string_view name, int16_t& handle) {
    return CreateWith(p, DosCall::Create, name, O_TRUNC, handle);
}

uint16_t OpenOrCreateCode(Platform& p, std::string_view name, int16_t& handle) {
    return CreateWith(p, DosCall::Open, name, 0, handle);
}

// Both reads are one operation of the file layer: counted for the k-th-call forcing and matched by
// the forced results of their file, whatever their count's width.
uint16_t ReadLongCode(Platform& p, int16_t handle, void* buffer, uint32_t count, uint32_t& got) {
    got = 0;
    HostHandle* h = Lookup(p, handle);
    if (!h) return kDosInvalidHandle;
    if (uint16_t code = Forced(p, DosCall::Read, h->dosName)) return code;
    auto* out = static_cast<uint8_t*>(buffer);
    while (got < count) {
        ssize_t n = read(h->fd, out + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (got > 0) break;
            return errno == EBADF ? kDosAccessDenied : FromErrno(errno, kDosReadFault);
        }
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
    }
    return kDosOk;
}

uint16_t ReadCode(Platform& p, int16_t handle, void* buffer, uint16_t count, uint16_t& got) {
    uint32_t longGot = 0;
    uint16_t code = ReadLongCode(p, handle, buffer, count, longGot);
    got = static_cast<uint16_t>(longGot);
    return code;
}

uint16_t WriteCode(Platform& p, int16_t handle, const void* buffer, uint16_t count,
                   uint16_t& written) {
    written = 0;
    HostHandle* h = Lookup(p, handle);
    if (!h) return kDosInvalidHandle;
    CountedForce counted = CountCall(p, DosCall::Write, h->dosName);
    if (!counted.diskFull && counted.code != 0) return counted.code;
    if (uint16_t code = TakeForced(p, DosCall::Write, h->dosName)) return code;
    if (count == 0) {
        off_t at = lseek(h->fd, 0, SEEK_CUR);
        if (at < 0 || ftruncate(h->fd, at) != 0)
            return errno == EBADF || errno == EINVAL ? kDosAccessDenied : FromErrno(errno);
        return kDosOk;
    }
    bool diskFull = false;
    uint16_t room = TakeForced(p, DosCall::DiskFull, h->dosName, &diskFull);
    if (diskFull && room < count) count = room;
    if (counted.diskFull && counted.code < count) count = counted.code;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (written < count) {
        ssize_t n = write(h->fd, in + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A full disk is a short write, not a failure. Any other error is reported as
            // itself, also after part of the write went out (`written` says how much): a
            // write fault midway is no full disk.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            return errno == EBADF ? kDosAccessDenied : FromErrno(errno, kDosWriteFault);
        }
        if (n == 0) break;
        written = static_cast<uint16_t>(written + n);
    }
    return kDosOk;
}

uint16_t SeekCode(Platform& p, int16_t handle, int32_t offset, int method, uint32_t& position) {
    HostHandle* h = Lookup(p, handle);
    if (!h) return kDosInvalidHandle;
    if (uint16_t code = Forced(p, DosCall::Seek, h->dosName)) return code;
    off_t off;
    int whence;
    switch (method) {
        case 0:  // DOS takes the offset from the start as an unsigned 32-bit number
            off = static_cast<off_t>(static_cast<uint32_t>(offset));
            whence = SEEK_SET;
            break;
        case 1:
            off = offset;
            whence = SEEK_CUR;
            break;
        case 2:
            off = offset;
            whence = SEEK_END;
            break;
        default:
            return kDosInvalidFunction;
    }
    off_t at = lseek(h->fd, off, whence);
    if (at < 0) return errno == EINVAL ? kDosSeekError : FromErrno(errno, kDosSeekError);
    position = static_cast<uint32_t>(at);
    return kDosOk;
}

uint16_t CloseCode(Platform& p, int16_t handle) {
    HostHandle* h = Lookup(p, handle);
    if (!h) return kDosInvalidHandle;
    int r = close(h->fd);
    *h = HostHandle{};
    return r == 0 || errno == EINTR ? kDosOk : FromErrno(errno);
}

uint16_t DeleteCode(Platform& p, std::string_view name) {
    if (uint16_t code = Forced(p, DosCall::Delete, name)) return code;
    std::string host;
    if (uint16_t code = MapCode(p, name, true, host)) return code;
    if (IsDirectory(host)) return kDosAccessDenied;
    return unlink(host.c_str()) == 0 ? kDosOk : FromErrno(errno);
}

uint16_t RenameCode(Platform& p, std::string_view from, std::string_view to) {
    if (uint16_t code = Forced(p, DosCall::Rename, from)) return code;
    std::string src, dst;
    if (uint16_t code = MapCode(p, from, true, src)) return code;
    if (uint16_t code = MapCode(p, to, false, dst)) return code;
    if (Exists(dst)) return kDosAccessDenied;
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return kDosOk;
    if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno);
    // A file system without no-replace renames: the existence test above has to do.
    return rename(src.c_str(), dst.c_str()) == 0 ? kDosOk : FromErrno(errno);
}

uint16_t ReplaceCode(Platform& p, std::string_view from, std::string_view to) {
    if (uint16_t code = Forced(p, DosCall::Rename, from)) return code;
    std::string src, dst;
    if (uint16_t code = MapCode(p, from, true, src)) return code;
    if (uint16_t code = MapCode(p, to, false, dst)) return code;
    return rename(src.c_str(), dst.c_str()) == 0 ? kDosOk : FromErrno(errno);
}

uint16_t ExchangeCode(Platform& p, std::string_view from, std::string_view to) {
    if (uint16_t code = Forced(p, DosCall::Rename, from)) return code;
    std::string a, b;
    if (uint16_t code = MapCode(p, from, true, a)) return code;
    if (uint16_t code = MapCode(p, to, true, b)) return code;
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return kDosOk;
    return errno == EINVAL || errno == ENOSYS ? kDosInvalidFunction : FromErrno(errno);
}

}  // namespace

bool DosFindFirst(Platform& p, std::string_view name) {
    SplitName s;
    if (Split(p, CutAtZero(name), s) != kDosOk || s.parts.empty()) return false;
    std::string dir;
    if (ResolveDirectory(s, dir) != kDosOk) return false;
    std::string_view last = s.parts.back();
    if (!HasWildcard(last)) return !FindEntry(dir, last).empty();
    bool any = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (!any) {
            dirent* e = readdir(d);
            if (!e) break;
            std::string_view n = e->d_name;
            if (n != "." && n != ".." && DosWildcard(last, n)) any = true;
        }
        closedir(d);
    }
    return any;
}

namespace {

uint16_t LockCode(Platform& p, int16_t handle, uint32_t offset, uint32_t length, bool lock) {
    HostHandle* h = Lookup(p, handle);
    if (!h) return kDosInvalidHandle;
    if (lock)
        if (uint16_t code = Forced(p, DosCall::Lock, h->dosName)) return code;
    if (length == 0) return kDosOk;
    int mode = fcntl(h->fd, F_GETFL);
    struct flock fl {};
    // A handle open for reading only can hold a shared lock: that still keeps writers out.
    fl.l_type = !lock ? F_UNLCK : (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    if (fcntl(h->fd, F_OFD_SETLK, &fl) == 0) return kDosOk;
    return errno == EAGAIN || errno == EACCES ? kDosLockViolation : FromErrno(errno);
}

}  // namespace

void ForceDosResult(Platform& p, DosCall call, std::string_view name, uint16_t code, int times) {
    if (times <= 0 || (code == 0 && call != DosCall::DiskFull)) return;
    p.files.forced.push_back(ForcedDosResult{call, NormalForcedName(name), code, times});
}

void ForceDiskFull(Platform& p, std::string_view name, uint16_t bytes, int times) {
    ForceDosResult(p, DosCall::DiskFull, name, bytes, times);
}

void ForceDosResultAt(Platform& p, uint64_t operation, uint16_t code) {
    p.files.failAt = code != 0 ? operation : 0;
    p.files.failCode = code;
    p.files.failDiskFull = false;
}

void ForceDiskFullAt(Platform& p, uint64_t operation, uint16_t bytes) {
    p.files.failAt = operation;
    p.files.failCode = bytes;
    p.files.failDiskFull = true;
}

DosResult MapDosName(Platform& p, std::string_view dosName, bool mustExist, std::string& hostPath) {
    return DosOutcome(DosStep::Name, MapCode(p, dosName, mustExist, hostPath));
}

DosResult DosOpen(Platform& p, std::string_view name, int access, int16_t& handle) {
    return DosOutcome(DosStep::Open, OpenCode(p, name, access, handle));
}

DosResult DosCreate(Platform& p, std::string_view name, int16_t& handle) {
    return DosOutcome(DosStep::Create, CreateCode(p, name, handle));
}

DosResult DosOpenOrCreate(Platform& p, std::string_view name, int16_t& handle) {
    return DosOutcome(DosStep::Open, OpenOrCreateCode(p, name, handle));
}

DosResult DosRead(Platform& p, int16_t handle, void* buffer, uint16_t count, uint16_t& got) {
    return DosOutcome(DosStep::Read, ReadCode(p, handle, buffer, count, got));
}

DosResult DosReadLong(Platform& p, int16_t handle, void* buffer, uint32_t count, uint32_t& got) {
    return DosOutcome(DosStep::Read, ReadLongCode(p, handle, buffer, count, got));
}

DosResult DosWrite(Platform& p, int16_t handle, const void* buffer, uint16_t count,
                   uint16_t& written) {
    return DosOutcome(DosStep::Write, WriteCode(p, handle, buffer, count, written));
}

DosResult DosSeek(Platform& p, int16_t handle, int32_t offset, int method, uint32_t& position) {
    return DosOutcome(DosStep::Seek, SeekCode(p, handle, offset, method, position));
}

DosResult DosTell(Platform& p, int16_t handle, uint32_t& position) {
    HostHandle* h = Lookup(p, handle);
    if (!h) return DosFailure(DosStep::Seek, kDosInvalidHandle);
    off_t at = lseek(h->fd, 0, SEEK_CUR);
    if (at < 0) return DosFailure(DosStep::Seek, FromErrno(errno, kDosSeekError));
    position = static_cast<uint32_t>(at);
    return DosSuccess();
}

DosResult DosClose(Platform& p, int16_t handle) {
    return DosOutcome(DosStep::Close, CloseCode(p, handle));
}

DosResult DosDelete(Platform& p, std::string_view name) {
    return DosOutcome(DosStep::Delete, DeleteCode(p, name));
}

DosResult DosRename(Platform& p, std::string_view from, std::string_view to) {
    return DosOutcome(DosStep::Rename, RenameCode(p, from, to));
}

DosResult DosReplace(Platform& p, std::string_view from, std::string_view to) {
    return DosOutcome(DosStep::Rename, ReplaceCode(p, from, to));
}

DosResult DosExchange(Platform& p, std::string_view from, std::string_view to) {
    return DosOutcome(DosStep::Rename, ExchangeCode(p, from, to));
}

DosResult DosLockRange(Platform& p, int16_t handle, uint32_t offset, uint32_t length, bool lock) {
    return DosOutcome(lock ? DosStep::Lock : DosStep::Unlock,
                      LockCode(p, handle, offset, length, lock));
}

}  // namespace kelbra
