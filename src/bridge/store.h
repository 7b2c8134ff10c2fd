// The bridge's store of USERS records, one per BBS user, kept across calls in the door's
// directory so that what the door keeps in a caller's record (its flag bits, the dates and the
// minutes of the day) is there again at the user's next call, on whichever node.
//
// Slot n (from 1) of the file belongs to the BBS's user number n: a mark, the number, the name
// the user plays under (the name of the slot's first call), a key of the other name the user is
// known by, and the 400-byte record. A BBS names one user differently in its two drop files (the
// real name or the alias, a chat handle on DOOR.SYS), so a later call is the same user when the
// drop file gives the slot's name or a name of that key under either of its names: the user then
// plays under the slot's name again, one player whichever drop file started the door. A slot that
// knows neither name gives no record: a user number the BBS has given to somebody new starts
// afresh. Each slot is read and written under a byte-range lock of its own, so nodes never see a
// slot half written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/nodefiles.h"

namespace kelbra {

constexpr int kStoreSlotSize = 440;

// The names a drop file gives the caller, made safe: the one the caller plays under on a first
// call (the alias or the real name, as the sysop chose) and the other one (empty when the file
// gives none, or the same).
struct CallerNames {
    std::string first;
    std::string other;
};

struct StoredUser {
    bool found = false;
    std::string name;       // found: the name the user plays under
    std::string otherName;  // the slot held a record of another user (a note for the log)
    uint64_t knownAs = 0;   // found: the key of the user's other name; 0 when the slot has none
    UserRecord record{};
};

// The key a slot keeps of a name: 48 bits of its hash, never 0 (0 is no key).
uint64_t NameKey(std::string_view name);

// The store is opened (and made when missing) close-on-exec, so the door never holds it.
bool OpenUserStore(const std::string& path, int& fd, std::string& why);
StoredUser LoadStoredUser(int fd, long userNumber, const CallerNames& names);
// `knownAs` is the key of the user's other name, or 0.
bool SaveStoredUser(int fd, long userNumber, std::string_view name, uint64_t knownAs,
                    const UserRecord& record, std::string& why);

// Players are kept by name, so no two BBS users may play under one. The names the store holds
// are given out under one lock for the whole store (a byte past the last slot, so that it never
// meets a slot's lock): take it, look, claim the caller's slot, give it back. Waits while
// another node holds it.
bool LockStoreNames(int fd, std::string& why);
void UnlockStoreNames(int fd);
// The user number, other than `userNumber`, whose slot was made for `name`; 0 when there is none.
long NameHeldByAnother(int fd, long userNumber, std::string_view name);
// The caller's name when another user holds the one the drop file gives: the name cut so that
// " #" and the caller's user number fit the field behind it ("JQP #7").
std::string NameMadeUnique(std::string_view name, long userNumber);

}  // namespace kelbra
