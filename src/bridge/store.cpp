// The store of USERS records by BBS user number (store.h). A slot:
//   0   4  the mark "KBU1"
//   4   4  the user number, little-endian
//   8  25  the name the user plays under, blank-padded
//  33   1  1 when the key of the user's other name follows, else 0 (a slot of an older bridge)
//  34   6  that key, little-endian
//  40 400  the USERS record
#include "bridge/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/bytes.h"

namespace kelbra {

namespace {

constexpr char kMark[] = "KBU1";
constexpr int kNameOffset = 8;
constexpr int kNameWidth = 25;
constexpr int kKeyFlagOffset = 33;
constexpr int kKeyOffset = 34;
constexpr int kKeyBytes = 6;
constexpr int kRecordOffset = 40;

// User 1 starts at byte 0, user 3 at 880. The number must be at least 1, or the offset is
// negative.
off_t SlotOffset(long userNumber) {
    return static_cast<off_t>(userNumber - 1) * kStoreSlotSize;
}

// The names' lock: the byte after the slot of the highest user number.
constexpr off_t kNamesLockOffset = static_cast<off_t>(kMaxUserNumber) * kStoreSlotSize;

// Open file description locks belong to the open file, not the process, so closing some other
// descriptor of the store does not drop them. The call waits for a conflicting lock and starts
// again when a signal interrupts it.
bool LockRange(int fd, off_t start, off_t length, short type) {
    struct flock lock {};
    // Zeroed because l_pid must be 0 for this kind of lock.
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    while (fcntl(fd, F_OFD_SETLKW, &lock) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Takes or gives back the lock of one slot; waits while another node holds it.
bool LockSlot(int fd, long userNumber, short type) {
    return LockRange(fd, SlotOffset(userNumber), kStoreSlotSize, type);
}

// Brings a name to the form it has in a slot, cut or blank-padded to 25 bytes, so that the two
// compare byte for byte.
std::string SlotName(std::string_view name) {
    std::string padded(name.substr(0, kNameWidth));
    padded.resize(kNameWidth, ' ');
    return padded;
}

std::string Trimmed(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return std::string(name);
}

}  // namespace

uint64_t NameKey(std::string_view name) {
    // FNV-1a over the name as the slot holds it, folded to 48 bits.
    std::string padded = SlotName(name);
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : padded) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    uint64_t key = (hash ^ (hash >> 48)) & 0xffffffffffffull;
    return key == 0 ? 1 : key;
}

bool OpenUserStore(const std::string& path, int& fd, std::string& why) {
    // Non-blocking, so that a FIFO named as the store is refused instead of waited on.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0640);
    if (fd < 0) {
        why = "can't open the user store " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // O_CREAT makes a missing file but also opens an existing device, which is refused here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        fd = -1;
        why = "can't open the user store " + path + ": not a regular file";
        return false;
    }
    return true;
}

StoredUser LoadStoredUser(int fd, long userNumber, const CallerNames& names) {
    StoredUser result;
    uint8_t slot[kStoreSlotSize] = {};
    if (!LockSlot(fd, userNumber, F_RDLCK)) return result;
    ssize_t got = pread(fd, slot, sizeof slot, SlotOffset(userNumber));
    LockSlot(fd, userNumber, F_UNLCK);
    if (got != kStoreSlotSize || std::memcmp(slot, kMark, 4) != 0 ||
        GetLE32(slot + 4) != static_cast<uint32_t>(userNumber))
        return result;
    std::string stored = Trimmed(FieldView(slot + kNameOffset, kNameWidth));
    uint64_t knownAs = 0;
    if (slot[kKeyFlagOffset] == 1)
        for (int i = kKeyBytes - 1; i >= 0; --i) knownAs = knownAs << 8 | slot[kKeyOffset + i];
    // The slot's name as either drop file gives it, or as it was made unique for this user; or
    // the other name the slot knows the user by.
    bool same = false;
    for (const std::string* name : {&names.first, &names.other}) {
        if (name->empty()) continue;
        if (SlotName(*name) == SlotName(stored) ||
            SlotName(NameMadeUnique(*name, userNumber)) == SlotName(stored) ||
            (knownAs != 0 && NameKey(*name) == knownAs))
            same = true;
    }
    if (!same) {
        result.otherName = stored;
        return result;
    }
    result.found = true;
    result.name = stored;
    result.knownAs = knownAs;
    std::memcpy(result.record.data(), slot + kRecordOffset, users::kRecordSize);
    return result;
}

bool SaveStoredUser(int fd, long userNumber, std::string_view name, uint64_t knownAs,
                    const UserRecord& record, std::string& why) {
    uint8_t slot[kStoreSlotSize] = {};
    std::memcpy(slot, kMark, 4);
    PutLE32(slot + 4, static_cast<uint32_t>(userNumber));
    PutField(slot + kNameOffset, kNameWidth, name);
    if (knownAs != 0) {
        slot[kKeyFlagOffset] = 1;
        for (int i = 0; i < kKeyBytes; ++i)
            slot[kKeyOffset + i] = static_cast<uint8_t>(knownAs >> (8 * i));
    }
    std::memcpy(slot + kRecordOffset, record.data(), users::kRecordSize);
    if (!LockSlot(fd, userNumber, F_WRLCK)) {
        why = std::string("can't lock the user store: ") + std::strerror(errno);
        return false;
    }
    ssize_t put = pwrite(fd, slot, sizeof slot, SlotOffset(userNumber));
    int error = errno;
    LockSlot(fd, userNumber, F_UNLCK);
    if (put == kStoreSlotSize) return true;
    why = std::string("can't write the user store: ") +
          (put < 0 ? std::strerror(error) : "short write");
    return false;
}

bool LockStoreNames(int fd, std::string& why) {
    if (LockRange(fd, kNamesLockOffset, 1, F_WRLCK)) return true;
    why = std::string("can't lock the user store: ") + std::strerror(errno);
    return false;
}

void UnlockStoreNames(int fd) {
    LockRange(fd, kNamesLockOffset, 1, F_UNLCK);
}

long NameHeldByAnother(int fd, long userNumber, std::string_view name) {
    std::string wanted = SlotName(name);
    // Whole slots in blocks, under a read lock of every slot so that none is seen half written.
    constexpr int kSlotsPerBlock = 128;
    static_assert(kNamesLockOffset >= static_cast<off_t>(kSlotsPerBlock) * kStoreSlotSize);
    std::vector<uint8_t> block(static_cast<std::size_t>(kSlotsPerBlock) * kStoreSlotSize);
    // Stops just before the names' byte: a range that took it in would turn a write lock held
    // there through this descriptor into a read lock.
    if (!LockRange(fd, 0, kNamesLockOffset, F_RDLCK)) return 0;
    long held = 0;
    for (off_t at = 0; !held && at < kNamesLockOffset;) {
        ssize_t got = pread(fd, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t off = 0; off + kStoreSlotSize <= got; off += kStoreSlotSize) {
            const uint8_t* slot = block.data() + off;
            // The number follows from the position: with at = 56320 and off = 440, 56760 / 440 + 1
            // gives 130.
            long number = static_cast<long>((at + off) / kStoreSlotSize) + 1;
            // The caller's own slot is passed over, as a user may keep a name already held.
            if (number != userNumber && std::memcmp(slot, kMark, 4) == 0 &&
                GetLE32(slot + 4) == static_cast<uint32_t>(number) &&
                FieldView(slot + kNameOffset, kNameWidth) == wanted) {
                held = number;
                break;
            }
        }
        // Moves on by whole slots: 1000 bytes read hold two, so by 880, and the 120 left over end
        // the search.
        at += got - got % kStoreSlotSize;
        if (got % kStoreSlotSize != 0) break;  // the end of the file
    }
    LockRange(fd, 0, kNamesLockOffset, F_UNLCK);
    return held;
}

std::string NameMadeUnique(std::string_view name, long userNumber) {
    std::string suffix = " #" + std::to_string(userNumber);
    // " #7" leaves 22 bytes for the name, " #65535" leaves 18. Blanks at the cut are then dropped
    // so that just one stands before the "#".
    std::string base(name.substr(0, kNameWidth - suffix.size()));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base + suffix;
}

}  // namespace kelbra
