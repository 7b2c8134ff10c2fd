// The file-security list: a list of any bytes and a requested name from the input, on a remote
// caller who types the password answers and hangs up after the last one. The check ends and
// gives back the list's file and memory; and "." and ".." steps in the requested name never
// change the answer: a name with a step into a directory and back out again is decided, and
// shown to the caller, exactly as the name itself.
//
// Header: security level, the page line counter. Sections: the list, the requested name, the
// answers typed.
#include "fuzz_door.h"
#include "harness/text_fixture.h"

using namespace kelbra;

// Declared here rather than through its header, which moves between layers.
namespace kelbra {
bool TransferCheck(Door& door, std::string_view fileName, std::string_view listName);
}  // namespace kelbra

namespace {

constexpr const char* kTarget = "filesec";
constexpr std::size_t kHeader = 2;

struct Outcome {
    bool returned = false;
    bool granted = false;
    std::string sent;
};

Outcome Check(const fuzz::Input& in, const std::string& name) {
    fuzz::TargetDoor<TextDoor> t;
    Door& d = *t;
    t.WriteFile("FSEC", in.Section(0));
    savestr(d, d.helpers, d.board.callerLogFile, "CALLER");
    t.SetSecurity(in.Byte(0));
    d.session.lineCounter = static_cast<int16_t>(in.Byte(1) % 30);
    std::string_view answers = in.Section(2);
    t.Type(answers);
    t.HangUpAfterRead(static_cast<int64_t>(answers.size()));
    Outcome o;
    fuzz::Holdings before = fuzz::Holdings::Of(d);
    o.returned = fuzz::Returns([&] { o.granted = TransferCheck(d, name, "FSEC"); });
    if (o.returned) fuzz::RequireReleased(d, before, kTarget);
    o.sent = t.Received();
    return o;
}

// Where the relative part of a name starts: after a drive and a root.
std::size_t RelativeStart(const std::string& name) {
    std::size_t i = name.size() >= 2 && name[1] == ':' ? 2 : 0;
    if (i < name.size() && (name[i] == '\\' || name[i] == '/')) ++i;
    return i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, kHeader);
    const std::string name(in.Section(1));
    Outcome plain = Check(in, name);
    if (name.size() > 100 || name.find('\0') != std::string::npos) return 0;
    std::string stepped(name);
    stepped.insert(RelativeStart(name), "ZZ\\..\\.\\");
    Outcome other = Check(in, stepped);
    fuzz::Require(plain.returned == other.returned && plain.granted == other.granted, kTarget,
                  "\"" + stepped + "\" decided otherwise than \"" + name + "\"");
    fuzz::Require(plain.sent == other.sent, kTarget,
                  "\"" + stepped + "\" showed the caller otherwise than \"" + name + "\"");
    return 0;
}
