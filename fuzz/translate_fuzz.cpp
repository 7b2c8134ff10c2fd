// The command translation file: a file of any bytes, an answer and a language from the input.
// A rule that shows a file ("DISP-") goes through the file-security list and the display, on a
// remote caller who types the answers and hangs up after the last one. The translation ends and
// gives back every file and memory block it took.
//
// Header: security level, flags (bit 0 ANSI, bit 1 a language variant of the file). Sections:
// the translation file, the answer, the language, the file-security list, the file shown, the
// answers typed.
#include "door/prompts.h"
#include "fuzz_door.h"
#include "harness/text_fixture.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "translate";
constexpr std::size_t kHeader = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    fuzz::TargetDoor<TextDoor> t;
    Door& d = *t;
    t.SetSecurity(in.Byte(0));
    t.SetAnsi(in.Byte(1) & 1);
    Text<4> language = in.Section(2);
    bool plainName = true;
    for (uint8_t c : language.View())
        if (c < '0' || (c > '9' && c < 'A') || c > 'Z') plainName = false;
    if (plainName && !language.Empty()) t.SetLanguage(language.View());
    t.WriteFile((in.Byte(1) & 2) && plainName ? "ZELXMORE" + language.Str() : "ZELXMORE",
                in.Section(0));
    t.WriteFile("FSEC", in.Section(3));
    t.WriteFile("NEWS", in.Section(4));
    savestr(d, d.helpers, d.board.fileSecurityList, "FSEC");
    savestr(d, d.helpers, d.board.callerLogFile, "CALLER");
    d.session.pendingInput = in.Section(1);
    UpperCase(d.session.pendingInput);
    std::string_view answers = in.Section(5);
    t.Type(answers);
    t.HangUpAfterRead(static_cast<int64_t>(answers.size()));

    fuzz::Holdings before = fuzz::Holdings::Of(d);
    if (fuzz::Returns([&] { TranslateCommand(d, "ZELXMORE"); }))
        fuzz::RequireReleased(d, before, kTarget);
    return 0;
}
