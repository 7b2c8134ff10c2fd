// The store of USERS records by BBS user number (store.h). A slot:
//   0   4  the mark "KBU1"
//   4   4  the user number, little-endian
//   8  25  the name the record belongs to, blank-padded
//  33   7  zero bytes
//  40 400  the USERS record
#include "bridge/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/bytes.h"

namespace {

constexpr char kMark[] = "KBU1";
constexpr int kNameOffset = 8;
constexpr int kNameWidth = 25;
constexpr int kRecordOffset = 40;

off_t SlotOffset(long userNumber) {
    return static_cast<off_t>(userNumber - 1) * kStoreSlotSize;
}

// Takes or gives back the lock of one slot; waits while another node holds it.
bool LockSlot(int fd, long userNumber, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = SlotOffset(userNumber);
    lock.l_len = kStoreSlotSize;
    while (fcntl(fd, F_OFD_SETLKW, &lock) != 0)
        if (errno != EINTR) return false;
    return true;
}

std::string SlotName(std::string_view name) {
    std::string padded(name.substr(0, kNameWidth));
    padded.resize(kNameWidth, ' ');
    return padded;
}

}  // namespace

bool OpenUserStore(const std::string& path, int& fd, std::string& why) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd >= 0) return true;
    why = "can't open the user store " + path + ": " + std::strerror(errno);
    return false;
}

StoredUser LoadStoredUser(int fd, long userNumber, std::string_view name) {
    StoredUser result;
    uint8_t slot[kStoreSlotSize] = {};
    if (!LockSlot(fd, userNumber, F_RDLCK)) return result;
    ssize_t got = pread(fd, slot, sizeof slot, SlotOffset(userNumber));
    LockSlot(fd, userNumber, F_UNLCK);
    if (got != kStoreSlotSize || std::memcmp(slot, kMark, 4) != 0 ||
        GetLE32(slot + 4) != static_cast<uint32_t>(userNumber))
        return result;
    std::string_view stored = FieldView(slot + kNameOffset, kNameWidth);
    if (stored != SlotName(name)) {
        while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
        result.otherName = std::string(stored);
        return result;
    }
    result.found = true;
    std::memcpy(result.record.data(), slot + kRecordOffset, users::kRecordSize);
    return result;
}

bool SaveStoredUser(int fd, long userNumber, std::string_view name, const UserRecord& record,
                    std::string& why) {
    uint8_t slot[kStoreSlotSize] = {};
    std::memcpy(slot, kMark, 4);
    PutLE32(slot + 4, static_cast<uint32_t>(userNumber));
    PutField(slot + kNameOffset, kNameWidth, name);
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
