// Macro expansion of one line with the message parameters, the caller's records and the board's
// texts set from the input, on a remote caller who answers the prompts that @MORE@ and @WAIT@
// show and then hangs up. The expansion ends and gives back every file and DOS memory block it
// took.
//
// Header: flags (bit 0 ANSI, bit 1 a local session, bit 2 the raw records below), page length,
// security level, highest conference, current conference, $5W$ to $8S$ (four bytes each).
// Sections: the line, $2$, $3$, $4$, the answers typed, sysop name, board name, node number,
// PCBOARD.SYS image, USERS record. The result must be what trying every name in turn gives.
#include <cstring>

#include "door/macros.h"
#include "fuzz_door.h"
#include "harness/text_fixture.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "macros";
constexpr std::size_t kHeader = 21;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    // Two doors alike: one expands the line, the other tries every name in turn, the plain form
    // the expansion must match.
    auto setUp = [&](TextDoor& t) {
        Door& d = *t;
        uint8_t flags = in.Byte(0);
        if (flags & 4) {
            std::string_view sys = in.Section(8);
            std::string_view user = in.Section(9);
            sys.copy(reinterpret_cast<char*>(d.caller.pcbSysImage), sizeof d.caller.pcbSysImage);
            user.copy(reinterpret_cast<char*>(d.caller.userRecord), sizeof d.caller.userRecord);
        }
        t.SetAnsi(flags & 1);
        d.session.localMode = (flags & 2) != 0;
        t.SetPageLength(in.Byte(1));
        t.SetSecurity(in.Byte(2));
        d.board.highestConference = in.Byte(3);
        d.caller.currentConference = in.Byte(4);
        MessageParameters& p = d.session.params;
        p.number5 = in.Int32(5);
        p.number6 = in.Int32(9);
        p.number7 = in.Int32(13);
        p.number8 = in.Int32(17);
        p.text2 = in.Section(1);
        p.text3 = in.Section(2);
        p.text4 = in.Section(3);
        savestr(d, d.helpers, d.board.sysopName, in.Section(5));
        savestr(d, d.helpers, d.board.boardName, in.Section(6));
        savestr(d, d.helpers, d.board.nodeNumber, in.Section(7));
        std::string_view answers = in.Section(4);
        t.Type(answers);
        t.HangUpAfterRead(static_cast<int64_t>(answers.size()));
        t.Listen();
    };
    fuzz::TargetDoor<TextDoor> t;
    fuzz::TargetDoor<TextDoor> plain;
    setUp(t);
    setUp(plain);
    Door& d = *t;

    Text255 line = in.Section(0);
    Text255 expected = line;
    fuzz::Holdings before = fuzz::Holdings::Of(d);
    bool returned = fuzz::Returns([&] { ExpandMacros(d, line); });
    if (returned) fuzz::RequireReleased(d, before, kTarget);
    bool plainReturned = fuzz::Returns([&] { ExpandByTryingEveryName(*plain, expected); });
    fuzz::Require(returned == plainReturned, kTarget,
                  "the expansion ends the session where trying every name in turn does not, or "
                  "the other way round");
    if (returned) {
        fuzz::Require(line == expected, kTarget, "the line differs from trying every name in turn");
        fuzz::Require(t.Output() == plain.Output(), kTarget,
                      "what was sent differs from trying every name in turn");
        fuzz::Require(d.session.lastColourSequence == plain->session.lastColourSequence, kTarget,
                      "the colour last sent differs from trying every name in turn");
    }
    return 0;
}
