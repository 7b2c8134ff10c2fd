// Benchmarks of display files on the local screen, each as a ratio against its floor measured in
// the same run:
// - a file with three macros on every line (an "@X" colour code, a colour name, the caller's
//   name) against the same file with their expansions written out, so that both put the same
//   bytes on the screen and only the expansion differs;
// - a plain ANSI file through DisplayFile against the same bytes read through the file layer in
//   blocks and copied into the screen's cells (the least any display of them must do);
// - BM_DispInstructions: the instructions a byte of a display costs when a caller's word is
//   translated to it through a ZELXMORE DISP- rule, against the title screen's way of showing a
//   file (a line at a time, without macros or paging), for the same 2 MB file in a caller's
//   session whose time limit is kept. Each path runs once in this binary under callgrind, for a
//   file of one line and for the 2 MB, counted only inside the path; "instr/byte" of each is the
//   difference over the bytes between them, "ratio" the DISP- path's over the title's. Skipped
//   when valgrind is not on the PATH.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_door.h"
#include "door/display.h"
#include "door/lines.h"
#include "door/prompts.h"
#include "game/screens.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// About 2 MB of bulletin with the macros written out.
constexpr std::size_t kBulletinLines = 22400;

struct DisplayDoor : OutputDoor {
    fs::path dir = MakeBenchDirectory("bench-display");
    DisplayDoor() {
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
        uint16_t n = 0;
        if (!dos_read(door, handle, buffer, sizeof buffer, n) || n == 0) break;
        const int32_t got = n;
        for (int32_t i = 0; i < got; ++i) {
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

namespace {

constexpr const char* kCountedPath = "KELBRA_COUNTED_DISPLAY";  // "title" or "disp", then ":lines"

// A caller's session as a BBS starts it, on the local screen: the time limit is kept (mode "-"),
// with hours left, so that every line's More: check looks at the clock as it does for a caller.
struct SessionDisplayDoor : DisplayDoor {
    SessionDisplayDoor() {
        Door& d = *door;
        d.platform.clock.simulated = false;  // the wall clock, as a real session reads it
        d.session.modeLetter = '-';
        d.session.pagingOff = false;
        PutLE16(d.caller.pcbSysImage + pcbsys::kLogonMinute,
                static_cast<uint16_t>(MinutesSinceMidnight(d)));
        PutLE16(d.caller.pcbSysImage + pcbsys::kTimeAllowed, 600);
        d.caller.securityLevel = 10;
    }
};

// The counted part of a run: callgrind counts only what runs inside it.
[[gnu::noinline]] void CountedDisplayRun(Door& door, bool disp) {
    if (disp) {
        door.session.pendingInput = "SHOW";
        TranslateCommand(door, "ZELXMORE");
    } else {
        ShowTextFile(door, "SHOWN.TXT", "SHOWN.TXT   Not found");
    }
}

// The child's side: one display of the file, by one path.
void BM_CountedDisplay(benchmark::State& state) {
    std::string what = std::getenv(kCountedPath);
    bool disp = what.rfind("disp", 0) == 0;
    std::size_t lines = std::strtoul(what.c_str() + what.find(':') + 1, nullptr, 10);
    SessionDisplayDoor b;
    Door& door = *b.door;
    std::string body = Bulletin("", "\x1b[0;1;32m", "JOHN Q PUBLIC");
    std::size_t cut = 0;
    for (std::size_t i = 0; i < lines; ++i) cut = body.find('\n', cut) + 1;
    b.Write("SHOWN.TXT", body.substr(0, cut));
    b.Write("ZELXMORE", "0 SHOW DISP-SHOWN.TXT\r\n");
    b.Write("FSEC", "");  // a file-security list that guards nothing
    savestr(door, door.helpers, door.board.fileSecurityList, "FSEC");
    for (auto _ : state) {
        door.session.lineCounter = lines::kNonStop;  // the whole file, as after an "NS"
        CountedDisplayRun(door, disp);
    }
}
[[maybe_unused]] const bool kCountedRegistered = [] {
    if (std::getenv(kCountedPath) != nullptr)
        benchmark::RegisterBenchmark("BM_CountedDisplay", BM_CountedDisplay)->Iterations(1);
    return true;
}();


// The instructions one path's run of `lines` lines costs under callgrind; -1 when it gave none.
double CountedInstructions(const std::string& valgrind, const char* path, std::size_t lines,
                           const fs::path& out) {
    fs::remove(out);
    std::string value = std::string(path) + ":" + std::to_string(lines);
    std::error_code ec;
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        setenv(kCountedPath, value.c_str(), 1);
        int quiet = open("/dev/null", O_WRONLY);  // the child's own report is not this one's
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        std::string file = "--callgrind-out-file=" + out.string();
        execl(valgrind.c_str(), valgrind.c_str(), "--tool=callgrind", "-q", file.c_str(),
              "--collect-atstart=no", "--toggle-collect=*CountedDisplayRun*", self.c_str(),
              "--benchmark_filter=^BM_CountedDisplay/", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            return std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    return -1;
}

void BM_DispInstructions(benchmark::State& state) {
    std::string valgrind = FindValgrind();
    if (valgrind.empty()) {
        state.SkipWithError("valgrind is not on the PATH");
        return;
    }
    DisplayDoor scratch;  // a directory for callgrind's output
    const fs::path out = scratch.dir / "callgrind.out";
    const std::string body = Bulletin("", "\x1b[0;1;32m", "JOHN Q PUBLIC");
    const double bytes =
        static_cast<double>(body.size() - body.substr(0, body.find('\n') + 1).size());
    double perByte[2] = {};
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const char* path = i == 0 ? "title" : "disp";
            double small = CountedInstructions(valgrind, path, 1, out);
            double large = CountedInstructions(valgrind, path, kBulletinLines, out);
            if (small <= 0 || large <= small) {
                state.SkipWithError("callgrind gave no counts");
                return;
            }
            perByte[i] = (large - small) / bytes;
        }
    }
    state.counters["title_instr/byte"] = perByte[0];
    state.counters["disp_instr/byte"] = perByte[1];
    state.counters["ratio"] = perByte[0] > 0 ? perByte[1] / perByte[0] : 0.0;
}
BENCHMARK(BM_DispInstructions)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

}  // namespace kelbra
