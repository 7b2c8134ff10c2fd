// Benchmarks of display files on the local screen, each as a ratio against its floor measured in
// the same run:
// - a file with three macros on every line (an "@X" colour code, a colour name, the caller's
//   name) against the same file with their expansions written out, so that both put the same
//   bytes on the screen and only the expansion differs;
// - a plain ANSI file through DisplayFile against the same bytes read through the file layer in
//   blocks and copied into the screen's cells (the least any display of them must do).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench_door.h"
#include "door/display.h"
#include "door/lines.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// About 2 MB of bulletin with the macros written out.
constexpr std::size_t kBulletinLines = 22400;

struct DisplayDoor : OutputDoor {
    fs::path dir = fs::temp_directory_path() / ("kelbra-bench-display-" + std::to_string(getpid()));
    DisplayDoor() {
        fs::create_directories(dir);
        door->platform.files.currentDirectory = dir.string();
        door->session.pagingOff = true;  // the whole file streams: no More: pause
    }
    ~DisplayDoor() {
        door.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::size_t Write(const char* name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return content.size();
    }
};

// Lines of a bulletin in ANSI: colour sequences, text and code page 437 blocks, CR LF, the same
// kBulletinLines for every file. `colourCode`, `colourName` and `name` stand where the macros go.
std::string Bulletin(std::string_view colourCode, std::string_view colourName,
                     std::string_view name) {
    static constexpr std::string_view kTexts[] = {
        "Standings of the week: games, wins and points",
        "\xb0\xb1\xb2\xdb Tiles struck out this month \xdb\xb2\xb1\xb0",
        "The board clears when all nine tiles are down; the dice decide",
        "Visits with play today are limited by the sysop",
    };
    std::string out;
    for (std::size_t i = 0; i < kBulletinLines; ++i) {
        out += "\x1b[0;1;33m";
        out += colourCode;
        out += kTexts[i % 4];
        out += ", ";
        out += colourName;
        out += name;
        out += " \x1b[0;36m";
        out += std::to_string(i * 37 % 1000);
        out += "\r\n";
    }
    return out;
}

void BM_DisplayFileMacros(benchmark::State& state) {
    DisplayDoor b;
    Door& door = *b.door;
    std::size_t bytes = b.Write("MACROS.TXT", Bulletin("@X1F", "$GREEN$", "@USER@"));
    // The same screen: "@X1F", "$GREEN$" and "@USER@" as they expand for this caller.
    b.Write("PLAIN.TXT", Bulletin("\x1b[0;1;44m", "\x1b[0;1;32m", "JOHN Q PUBLIC"));
    auto run = [&](const char* name) {
        return [&door, name] {
            door.session.lineCounter = lines::kNonStop;  // 1000 lines would count as stopped
            DisplayFile(door, name);
        };
    };
    PairedRatio(state, run("PLAIN.TXT"), run("MACROS.TXT"), "allocs/display", 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DisplayFileMacros)->UseManualTime()->Unit(benchmark::kMillisecond);

// The least a display of the bytes must do: read them in blocks through the file layer and put
// every byte but CR and LF into a cell, a new row at LF.
void CopyIntoCells(Door& door, const char* name) {
    int16_t handle = -1;
    if (!dos_open(door, name, kDosRead, handle)) return;
    uint8_t buffer[4096];
    VideoConsole& v = door.platform.video;
    int row = 0;
    int column = 0;
    for (;;) {
        uint16_t got = 0;
        if (!dos_read(door, handle, buffer, sizeof buffer, got) || got == 0) break;
        for (uint16_t i = 0; i < got; ++i) {
            uint8_t c = buffer[i];
            if (c == 13) continue;
            if (c == 10 || column == kVideoColumns) {
                column = 0;
                row = row + 1 == 24 ? 0 : row + 1;
                if (c == 10) continue;
            }
            v.Row(row)[column++] = VideoCell{c, 0x07};
        }
    }
    v.changed = true;
    (void)dos_close(door, handle);
}

void BM_DisplayFilePlainAnsi(benchmark::State& state) {
    DisplayDoor b;
    Door& door = *b.door;
    std::size_t bytes = b.Write("ANSI.TXT", Bulletin("", "\x1b[0;1;32m", "JOHN Q PUBLIC"));
    auto floor = [&] { CopyIntoCells(door, "ANSI.TXT"); };
    auto subject = [&] {
        door.session.lineCounter = lines::kNonStop;  // 1000 lines would count as stopped
        DisplayFile(door, "ANSI.TXT");
    };
    PairedRatio(state, floor, subject, "allocs/display", 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DisplayFilePlainAnsi)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace kelbra
