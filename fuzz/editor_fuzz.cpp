// The line editor and GetKey fed by a key stream: keys typed at the console (characters,
// extended keys, Ctrl-K) and by the caller on the line, each at its moment on the simulated
// clock, the caller hanging up after the last key. The editor's line never passes its maximum
// and holds no control character; GetKey never hands on the lead byte of an extended key; both
// end once the caller is gone.
//
// Header: the line's maximum, flags (bit 0 echo, bit 1 every character allowed, bit 2 GetKey
// instead of the editor, bit 3 a one-minute keyboard time-out). One section: the events, two
// bytes each: what (low two bits: a console key, a console extended key, a caller key, a pause
// of the second byte's seconds before the next key) and the key.
#include "door/input.h"
#include "fuzz_door.h"
#include "harness/screen.h"
#include "harness/text_fixture.h"
#include "platform/clock.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "editor";
constexpr std::size_t kHeader = 2;
// The console's queue of keys for later holds 256; an extended key takes two.
constexpr std::size_t kMostEvents = 120;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    fuzz::TargetDoor<TextDoor> t;
    Door& d = *t;
    const int maxLength = in.Byte(0);
    const uint8_t flags = in.Byte(1);
    d.board.allowAllCharacters = (flags & 2) != 0;
    if (flags & 8) d.board.keyboardTimeout = 1;

    std::string_view events = in.Section(0);
    int64_t due = ClockStamp(ClockNow(d.platform));
    int64_t callerKeys = 0;
    bool callerTypedNul = false;  // the caller's line may carry a 0 of its own
    for (std::size_t i = 0; i + 1 < events.size() && i / 2 < kMostEvents; i += 2) {
        const uint8_t what = static_cast<uint8_t>(events[i]) & 3;
        const uint8_t key = static_cast<uint8_t>(events[i + 1]);
        due += 5;
        switch (what) {
            case 0:
                KeyboardPushLater(d.platform, due, key);
                break;
            case 1:
                KeyboardPushLater(d.platform, due, 0);
                KeyboardPushLater(d.platform, due, key);
                break;
            case 2:
                LineType(d.platform, due, std::string_view(reinterpret_cast<const char*>(&key), 1));
                ++callerKeys;
                callerTypedNul = callerTypedNul || key == 0;
                break;
            default:
                due += 100 * (key % 16);
                break;
        }
    }
    LineType(d.platform, due + 5, "\r");
    t.HangUpAfterRead(callerKeys + 1);

    fuzz::Holdings before = fuzz::Holdings::Of(d);
    if (flags & 4) {
        bool returned = fuzz::Returns([&] {
            for (int n = 0; n < 1000; ++n) {
                uint8_t key = GetKey(d);
                fuzz::Require(key != 0 || callerTypedNul, kTarget,
                              "GetKey handed on an extended key's lead byte");
                if (key == CarrierLostCode) break;
            }
        });
        if (returned) fuzz::RequireReleased(d, before, kTarget);
        return 0;
    }
    Text255 line;
    if (!fuzz::Returns([&] { EditLine(d, line, maxLength, flags & 1); })) return 0;
    fuzz::RequireReleased(d, before, kTarget);
    if (line == "\xE3") return 0;  // the caller was lost
    const std::size_t most = maxLength < 1 ? 1 : static_cast<std::size_t>(maxLength);
    fuzz::Require(
        line.Size() <= most, kTarget,
        "line of " + std::to_string(line.Size()) + " past its maximum " + std::to_string(most));
    for (uint8_t c : line.View())
        fuzz::Require(c >= 32, kTarget, "control character " + std::to_string(c) + " in the line");
    return 0;
}
