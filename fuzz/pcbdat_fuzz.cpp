// PCBOARD.DAT: the whole board configuration read from the input's bytes, then the same bytes
// read again through a script of the line reader's field readers. Every reader keeps to its
// maximum, the end of the file is final (every read after it gives the end-of-file text), and
// both passes give back the file and the DOS memory block of the line reader.
//
// Header: none. Sections: the file, the reader script (pairs of bytes: the reader, its size).
#include "fuzz_door.h"
#include "harness/test_door.h"

using namespace kelbra;

namespace {

constexpr const char* kTarget = "pcbdat";

std::size_t Limit(int maxLength) {
    return maxLength < 1 ? 1 : maxLength > 255 ? 255 : static_cast<std::size_t>(maxLength);
}

void RunScript(Door& d, std::string_view script) {
    bool ended = false;
    for (std::size_t i = 0; i + 1 < script.size(); i += 2) {
        const int size = static_cast<int8_t>(script[i + 1]);
        const uint8_t op = static_cast<uint8_t>(script[i]) % 7;
        Text255 t;
        std::size_t most = 255;
        switch (op) {
            case 0:
                t = ReadField(d, size);
                most = size >= 1 ? static_cast<std::size_t>(size - 1) : 255;
                break;
            case 1:
                t = ReadTextField(d, size);
                most = size >= 1 ? static_cast<std::size_t>(size - 1) : 255;
                fuzz::Require(IsEofLine(t) || t.Empty() || t[0] != ' ', kTarget,
                              "text field with a leading blank");
                break;
            case 2:
                t = ReadToken(d, size);
                most = Limit(size);
                break;
            case 3:
                t = ReadDirectoryToken(d, size);
                most = Limit(size);
                break;
            case 4:
                ReadNumberField(d);
                ReadNumberToken(d);
                continue;
            case 5:
                ReadFlagField(d);
                continue;
            default:
                SkipFields(d, static_cast<uint8_t>(size) % 4);
                continue;
        }
        if (ended)
            fuzz::Require(IsEofLine(t), kTarget,
                          "a read after the end of the file gave text: \"" + t.Str() + "\"");
        fuzz::Require(IsEofLine(t) || t.Size() <= most, kTarget,
                      "field of " + std::to_string(t.Size()) + " characters past its maximum " +
                          std::to_string(most));
        if (LineFileEnded(d)) ended = true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in = fuzz::SplitInput(data, size, 0);
    fuzz::TargetDoor<TestDoor> t;
    Door& d = *t;
    t.WriteFile("../pcb/PCBOARD.DAT", in.Section(0));
    d.session.pcbDirectory = "../pcb";

    fuzz::Holdings before = fuzz::Holdings::Of(d);
    if (fuzz::Returns([&] {
            ReadBoardConfig(d);
            BuildResultNames(d);
        }))
        fuzz::RequireReleased(d, before, kTarget);

    before = fuzz::Holdings::Of(d);
    if (fuzz::Returns([&] {
            OpenLineFile(d, "../pcb/PCBOARD.DAT");
            if (!d.lineFile.lineFileOk) return;
            RunScript(d, in.Section(1));
            CloseLineFile(d);
        }))
        fuzz::RequireReleased(d, before, kTarget);
    return 0;
}
