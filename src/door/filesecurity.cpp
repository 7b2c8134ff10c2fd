// The transfer check: whether the caller may have a file, decided by the board's file-security
// list (per directory and file pattern: a security level and a password), read through the
// door's line reader. The typed password is never echoed, logged or kept once it has been
// compared.

#include "door/filesecurity.h"

#include <cstring>

#include "door/channel.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/guards.h"
#include "door/input.h"
#include "door/pcboard.h"
#include "door/prompts.h"
#include "support/helpers.h"
#include "support/text.h"

namespace kelbra {

namespace {

constexpr uint16_t kListCantOpen = 701;

// A file name as the list compares it: "/" read as "\", capitals, and "." and ".." steps taken
// out, so that "FILES\..\SECRET.TXT" or ".\SECRET.TXT" meets the record for SECRET.TXT and the
// directory it really lies in.
struct CheckedName {
    Text<128> directory;
    Text<128> name;
};

CheckedName SplitForCheck(std::string_view path) {
    Text<128> prefix;  // a drive ("C:") or the root "\"
    std::size_t i = 0;
    if (path.size() >= 2 && path[1] == ':') {
        prefix = path.substr(0, 2);
        i = 2;
    }
    if (i < path.size() && (path[i] == '\\' || path[i] == '/')) {
        prefix += "\\";
        ++i;
    }
    UpperCase(prefix);
    // The components, as views into path; ".." drops the one before it when there is one.
    std::string_view parts[64];
    int count = 0;
    int climbs = 0;  // leading ".." of a relative name, kept as they stand
    while (i <= path.size()) {
        std::size_t end = i;
        while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
        std::string_view part = path.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (count > 0)
                --count;
            else
                ++climbs;
            continue;
        }
        if (count < 64) parts[count++] = part;
    }
    CheckedName result;
    Text<128> dir = prefix;
    for (int k = 0; k < climbs; ++k) dir += "..\\";
    for (int k = 0; k + 1 < count; ++k) {
        dir += parts[k];
        dir += "\\";
    }
    if (count > 0) result.name = parts[count - 1];
    // The directory without its final "\", except the root itself.
    if (dir.Size() > prefix.Size() && dir.Last() == '\\') dir.Cut(dir.Size() - 1);
    if (dir.Size() == 3 && dir[1] == ':' && dir[2] == '\\') dir.Cut(2);
    if (dir == "\\") dir.Clear();
    result.directory = dir;
    UpperCase(result.directory);
    UpperCase(result.name);
    return result;
}

}  // namespace

bool TransferCheck(Door& door, std::string_view fileName, std::string_view listName) {
    constexpr std::string_view kRefusal = "Insufficient Download Security for";
    CheckedName file = SplitForCheck(Cut(fileName, 128));
    OpenLineFile(door, Cut(listName, 50));
    if (!door.lineFile.lineFileOk) CantOpenError(door, kListCantOpen);
    for (;;) {
        Text255 directory = ReadDirectoryToken(door, 65);
        if (IsEofLine(directory)) break;
        Text255 pattern = ReadDirectoryToken(door, 65);
        int16_t level = ReadNumberToken(door);
        Text255 password = ReadDirectoryToken(door, 65);
        if (IsEofLine(password)) password.Clear();
        if (password == "FREE" || password == "NOTIME") password.Clear();
        if (!directory.Empty() && !(directory == file.directory.View())) continue;
        if (!WildcardMatch(pattern.View(), file.name.View())) continue;
        Text128 shown = (pattern.Empty() || pattern == "*.*") ? file.name : Text128(pattern);
        CloseLineFile(door);
        return PasswordCheck(door, shown.View(), static_cast<uint16_t>(level), password.View(),
                             kRefusal);
    }
    CloseLineFile(door);
    return true;
}

bool PasswordCheck(Door& door, std::string_view shownName, uint16_t level,
                   std::string_view password, std::string_view refusal) {
    DoorSession& s = door.session;
    if (door.caller.securityLevel < level) {
        s.params.text3 = Cut(shownName, 128);
        Text255 message = Cut(refusal, 128);
        message += " ($3$)";
        LogMessage(door, message.View(), true);
        PauseIfOutput(door);
        return false;
    }
    if (password.empty()) return true;

    s.params.text3 = Cut(shownName, 128);
    DisplayText(door, "$YELLOW$Enter password for ($3$) access: ");
    Text255 answer;
    EditLine(door, answer, 20, false);
    NewLine(door);
    bool granted = false;
    bool refused = false;
    if (!answer.Empty() && !s.forcedExit) {
        UpperCase(answer);
        granted = answer.View() == Cut(password, 128);
        refused = !granted;
    }
    std::memset(answer.data, 0, sizeof answer.data);  // the typed text is not kept
    answer.Clear();
    if (refused) {
        LogMessage(door, "Incorrect password given for ($3$)", true);
        PauseIfOutput(door);
    }
    return granted;
}

}  // namespace kelbra
