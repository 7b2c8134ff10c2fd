// The door kit's public calls (include/kelbra/): the whole main of a door, the session's answers
// to a door that holds the Door only by reference, typed printing, the choice and number input,
// and the locked shared file. Most public calls are the door layer's own functions, declared again
// in the public headers; this file includes both, so a declaration that drifts from its internal
// twin fails to compile here (the checks below) instead of failing to link in a door.
#include <kelbra/kit.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "door/channel.h"
#include "door/display.h"
#include "door/door.h"
#include "door/errors.h"
#include "door/guards.h"
#include "door/input.h"
#include "door/prompts.h"
#include "door/session.h"
#include "kit/run.h"
#include "platform/endpoint.h"
#include "platform/line.h"
#include "platform/video.h"
#include "serial/serial.h"
#include "support/dosfile.h"
#include "support/ends.h"
#include "sysop/sysop.h"

namespace kelbra {

namespace {

// One declaration each, public and internal alike: the address of a function declared twice
// with different parameters is ambiguous, and does not compile.
template <auto Function>
constexpr bool kDeclaredOnce = true;
static_assert(kDeclaredOnce<&ExitDoor> && kDeclaredOnce<&FatalError> && kDeclaredOnce<&ErrorExit> &&
              kDeclaredOnce<&MinutesLeft> && kDeclaredOnce<&AdjustTime> &&
              kDeclaredOnce<&LogMessage> && kDeclaredOnce<&DisplayText> &&
              kDeclaredOnce<&DisplayLine> && kDeclaredOnce<&DisplayPlain> &&
              kDeclaredOnce<&DisplayPlainLine> && kDeclaredOnce<&NewLine> &&
              kDeclaredOnce<&ClearScreen> && kDeclaredOnce<&ClearToEol> &&
              kDeclaredOnce<&PositionCursor> && kDeclaredOnce<&SendDefaultColour> &&
              kDeclaredOnce<&Beep> && kDeclaredOnce<&SendSpaces> && kDeclaredOnce<&DisplayFile> &&
              kDeclaredOnce<&PressEnter> && kDeclaredOnce<&GetKey> && kDeclaredOnce<&ReadKey>);
static_assert(kSessionEndedKey == CarrierLostCode && kNoKeyCode == NoKey);

constexpr std::string_view kKitUsage =
    "CONFIG_FILE PCBOARD_DIR [MODE] [LOCAL]\n"
    "The BBS starts the door in its directory with its configuration file and the PCBoard\n"
    "directory; LOCAL as the last word is a sysop's test at this terminal.\n";

std::string ProgramName(int argc, char** argv) {
    std::string_view name = argc > 0 && argv[0] ? argv[0] : "door";
    if (auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    return std::string(name);
}

}  // namespace

int RunDoorWith(int argc, char** argv, std::string_view doorName, void (*visit)(Door&),
                const DoorStart& start) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto door = std::make_unique<Door>();
    auto sysop = std::make_unique<SysopState>();
    // Standard input and output are decided before the host terminal claims them: they are the
    // sysop's terminal unless a port is bound to stdio (KELBRA_COMn) and this is no local test.
    door->platform.stdioOwner = StdioOwnerFor(door->platform, args);
    InitRealPlatform(*door);
    const bool screen = door->platform.video.hostTerminal;
    // The start-up's usage lines go to the sysop's screen; when that is not a terminal they
    // would reach nobody, so they go to standard error as well.
    if (!screen && args.size() < 2) WriteStandardErrorIfUnseen(door->platform, start.usage);
    InstallSysopHooks(*door, *sysop);
    int code = 0;
    try {
        try {
            RunModuleDefaults(*door, args);
            door->session.doorName = doorName;
            if (!start.visitStarts) StartDoor(*door);
            visit(*door);
            ExitDoor(*door);
        } catch (const RuntimeFailure& failure) {
            RuntimeFailureHook(*door, failure);
        }
    } catch (const DoorEnd& end) {
        code = end.exitCode;
    } catch (const RuntimeFailure&) {
        // A second failure while the hook was reporting the first: still a fatal end.
        code = 99;
    }
    RestorePlatform(*door);
    return code;
}

int RunDoor(int argc, char** argv, std::string_view doorName, void (*visit)(Door&)) {
    std::string usage = "Usage: ";
    usage += ProgramName(argc, argv);
    usage += ' ';
    usage += kKitUsage;
    return RunDoorWith(argc, argv, doorName, visit, {usage});
}

bool ForcedExit(const Door& door) {
    return door.session.forcedExit;
}
bool LocalTest(const Door& door) {
    return door.session.localMode;
}
std::string_view CallerName(const Door& door) {
    return door.caller.fullName.View();
}
std::string_view CallerFirstName(const Door& door) {
    return door.caller.firstName.View();
}
int CallerSecurity(const Door& door) {
    return door.caller.securityLevel;
}
int NodeNumber(const Door& door) {
    ParsedNumber n = ParseNumber(door.board.nodeNumber.View(), 1, 65535);
    return n ? static_cast<int>(n.value) : 1;
}
bool CallerAnsi(const Door& door) {
    return door.session.ansiGraphics;
}
bool CallerUtf8(const Door& door) {
    return !door.session.localMode && LineSpeaksUtf8(door.platform);
}
bool SysopReturned(Door& door) {
    bool returned = door.session.sysopReturned;
    door.session.sysopReturned = false;
    return returned;
}
void SetDisplayNames(Door& door, const DisplayNames& names) {
    KitDisplayNames& kept = door.session.displayNames;
    kept.chat = names.chat.substr(0, 8);
    kept.dump = names.dump.substr(0, 8);
    kept.request = names.request.substr(0, 8);
    kept.more = names.more.substr(0, 8);
    kept.translation = names.translation.substr(0, 8);
}

// --- input -------------------------------------------------------------------------------------

std::string GetLine(Door& door, int maxLength) {
    Text255 line;
    GetLine(door, line, maxLength < 1 ? 1 : maxLength > 255 ? 255 : maxLength);
    if (door.session.forcedExit) return {};
    NewLine(door);
    return std::string(line.View());
}

char GetChoice(Door& door, std::string_view choices) {
    for (;;) {
        uint8_t key = GetKey(door);
        if (door.session.forcedExit) return 0;
        if (key == NoKey || key == 0) continue;
        const int upper = std::toupper(key);
        for (char c : choices)
            if (std::toupper(static_cast<unsigned char>(c)) == upper)
                return static_cast<char>(upper);
    }
}

ParsedNumber ParseNumber(std::string_view text, int64_t least, int64_t most) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return {0, NumberError::Empty};
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return {0, NumberError::NotANumber};
    // Gathered as a negative number, which has room for the smallest int64_t too.
    int64_t value = 0;
    bool overflow = false;
    constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') return {0, NumberError::NotANumber};
        const int digit = c - '0';
        if (value < (kLowest + digit) / 10) overflow = true;
        if (!overflow) value = value * 10 - digit;
    }
    if (overflow) return {0, negative ? NumberError::TooSmall : NumberError::TooLarge};
    if (!negative) {
        if (value == kLowest) return {0, NumberError::TooLarge};
        value = -value;
    }
    if (value < least) return {value, NumberError::TooSmall};
    if (value > most) return {value, NumberError::TooLarge};
    return {value, NumberError::None};
}

std::string_view NumberErrorText(NumberError error) {
    switch (error) {
        case NumberError::None:
            return "";
        case NumberError::Empty:
            return "Please type a number.";
        case NumberError::NotANumber:
            return "That is not a number.";
        case NumberError::TooSmall:
            return "That number is too small.";
        case NumberError::TooLarge:
            return "That number is too large.";
    }
    return "";
}

// --- output ------------------------------------------------------------------------------------

void PrintFormatted(Door& door, fmt::string_view format, fmt::format_args args) {
    const std::string_view f(format.data(), format.size());
    fmt::memory_buffer field;  // one replacement field, given its argument's index
    fmt::memory_buffer value;  // what it formats to
    int next = 0;              // the next automatic index
    std::size_t literal = 0;   // the start of the literal text not yet sent
    for (std::size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (c != '{' && c != '}') continue;
        // A doubled brace is one brace of text: the text up to and with the first is sent.
        if (i + 1 < f.size() && f[i + 1] == c) {
            DisplayText(door, f.substr(literal, i + 1 - literal));
            literal = i + 2;
            ++i;
            continue;
        }
        if (c == '}') continue;  // cannot happen in a checked format text
        DisplayText(door, f.substr(literal, i - literal));
        // The field up to its closing brace, nested width and precision fields included; an
        // automatic index becomes an explicit one, so that the field formats on its own.
        field.clear();
        field.push_back('{');
        std::size_t j = i + 1;
        auto index = [&] { fmt::format_to(std::back_inserter(field), "{}", next++); };
        if (j < f.size() && (f[j] == '}' || f[j] == ':')) index();
        int depth = 1;
        for (; j < f.size(); ++j) {
            const char d = f[j];
            field.push_back(d);
            if (d == '{') {
                ++depth;
                if (j + 1 < f.size() && f[j + 1] == '}') index();
            } else if (d == '}' && --depth == 0) {
                break;
            }
        }
        value.clear();
        fmt::vformat_to(std::back_inserter(value), fmt::string_view(field.data(), field.size()),
                        args);
        DisplayPlain(door, std::string_view(value.data(), value.size()));
        i = j;
        literal = j + 1;
    }
    if (literal < f.size()) DisplayText(door, f.substr(literal));
}

// --- the shared file ---------------------------------------------------------------------------

namespace {
// The whole file, whatever it grows to.
constexpr uint32_t kWholeFile = 0x7FFFFFFF;
}  // namespace

int16_t OpenLockedFile(Door& door, std::string_view name) {
    int16_t handle = -1;
    if (!dos_open_or_create(door, name, handle)) return -1;
    if (!dos_lock(door, handle, 0, kWholeFile)) {
        (void)dos_close(door, handle);
        return -1;
    }
    return handle;
}

int32_t ReadLockedFile(Door& door, int16_t handle, uint32_t offset, void* buffer, uint16_t count) {
    if (!dos_lseek(door, handle, static_cast<int32_t>(offset), kSeekStart)) return -1;
    uint16_t got = 0;
    return dos_read(door, handle, buffer, count, got) ? int32_t{got} : -1;
}

bool WriteLockedFile(Door& door, int16_t handle, uint32_t offset, const void* buffer,
                     uint16_t count) {
    if (!dos_lseek(door, handle, static_cast<int32_t>(offset), kSeekStart)) return false;
    return dos_write(door, handle, buffer, count).Ok();
}

void CloseLockedFile(Door& door, int16_t handle) {
    // Reported by the file layer if it fails; the close lets the lock go in any case.
    (void)dos_unlock(door, handle, 0, kWholeFile);
    (void)dos_close(door, handle);
}

}  // namespace kelbra
