// Display files and help files through the display path: $NOMACS$, $HELPFILE$, topic markers,
// "@X" codes, macros and paging, on a remote caller who types the answers from the input and
// hangs up after the last one. The display ends (a help file that goes round its topics ends
// once the caller is gone), and gives back its file and its DOS memory block.
//
// Header: flags (bit 0 help mode, bit 1 ANSI, bit 2 the file is also the More: prompt's help,
// bit 3 a topic typed ahead), page length, security level. Sections: the file, the answers, the
// topic typed ahead.
#include "door/display.h"
#include "fuzz_door.h"
#include "harness/text_fixture.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "display";
constexpr std::size_t kHeader = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    fuzz::TargetDoor<TextDoor> t;
    Door& d = *t;
    uint8_t flags = in.Byte(0);
    t.SetAnsi(flags & 2);
    t.SetPageLength(in.Byte(1));
    t.SetSecurity(in.Byte(2));
    t.WriteFile("SHOWN", in.Section(0));
    if (flags & 4) t.WriteFile("ZELMORE", in.Section(0));
    if (flags & 8) d.session.pendingInput = in.Section(2);

    std::string_view answers = in.Section(1);
    t.Type(answers);
    t.HangUpAfterRead(static_cast<int64_t>(answers.size()));

    fuzz::Holdings before = fuzz::Holdings::Of(d);
    bool returned = fuzz::Returns([&] {
        if (flags & 1)
            DisplayHelpFile(d, "SHOWN");
        else
            DisplayFile(d, "SHOWN");
    });
    if (returned) fuzz::RequireReleased(d, before, kTarget);
    return 0;
}
