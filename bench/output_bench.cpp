// Benchmarks of the whole output path: a local session's Door on the simulated platform with a
// headless console, sending typical lines (colour macros, the caller's name, cursor and colour
// sequences) through DisplayText/DisplayLine and SendText to the local screen's interpreter.
//
// The output path must not allocate. This binary replaces the global operator new with a counting
// one, and each benchmark reports the heap allocations it saw per line in its steady state
// ("allocs/line"); anything but 0 is a fault to chase.
#include <benchmark/benchmark.h>
#include <kelbra/output.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "bench_door.h"

// The replacements are malloc and free underneath; GCC cannot tell once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

using namespace kelbra;

uint64_t kelbra::gBenchAllocations = 0;

void* operator new(std::size_t size) {
    ++gBenchAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    ++gBenchAllocations;
    std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return operator new(size, align);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

// Lines like the game's board, prompts and bulletins.
const std::vector<std::string_view> kMacroLines = {
    "$RED$Enter the number to Strike out, $WHITE$[R]$RED$edisplay screen or $WHITE$[Q]$RED$uit",
    "$GREEN$Welcome back, @FIRST@!  $YELLOW$You have played $CYAN$3$YELLOW$ games today.",
    "\x1b[5;20H$WHITE$\xb1\xb1\xb1\xb1\x1b[6;20H$BLUE$\xdb\xdb 7 \xdb\xdb",
    "$MAGENTA$@USER@$GREEN$, your points this visit: $WHITE$120",
};
const std::vector<std::string_view> kPlainLines = {
    "\x1b[0;1;33mEnter the number to Strike out, [R]edisplay screen or [Q]uit\x1b[0m",
    "\x1b[2;1H\x1b[K\x1b[0;1;36mPlayer             Games   Won    Points",
    "Plain text of an ordinary length, the kind a bulletin is made of, 60 chars.",
};

// Runs `send` once per line per iteration and reports lines per second and allocations per line
// after a warm-up round (the steady state).
template <typename Send, typename Setup = void (*)(Door&)>
void RunLines(
    benchmark::State& state, const std::vector<std::string_view>& lines, Send send,
    Setup setup = [](Door&) {}) {
    OutputDoor o;
    Door& door = *o.door;
    setup(door);
    for (std::string_view line : lines) send(door, line);  // warm-up
    door.session.lineCounter = 0;
    const uint64_t before = gBenchAllocations;
    uint64_t sent = 0;
    for (auto _ : state) {
        for (std::string_view line : lines) send(door, line);
        // Keep the line counter (the paging and abort signal) in its ordinary range.
        door.session.lineCounter = 0;
        sent += lines.size();
    }
    const uint64_t allocations = gBenchAllocations - before;
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.counters["allocs/line"] =
        sent ? static_cast<double>(allocations) / static_cast<double>(sent) : 0.0;
}

void BM_DisplayLineWithMacros(benchmark::State& state) {
    RunLines(state, kMacroLines, [](Door& d, std::string_view l) { DisplayLine(d, l); });
}
BENCHMARK(BM_DisplayLineWithMacros);

void BM_DisplayTextWithMacros(benchmark::State& state) {
    RunLines(state, kMacroLines, [](Door& d, std::string_view l) { DisplayText(d, l); });
}
BENCHMARK(BM_DisplayTextWithMacros);

void BM_SendTextAnsi(benchmark::State& state) {
    RunLines(state, kPlainLines, [](Door& d, std::string_view l) {
        SendText(d, l);
        NewLine(d);
    });
}
BENCHMARK(BM_SendTextAnsi);

// Output that scrolls the local screen a whole screenful at a time.
void BM_SendTextScrolling(benchmark::State& state) {
    const std::vector<std::string_view> line = {kPlainLines[2]};
    RunLines(state, line, [](Door& d, std::string_view l) {
        SendText(d, l);
        NewLine(d);
    });
}
BENCHMARK(BM_SendTextScrolling);

// The same with the debug capture file open: every piece is copied into it as well.
void BM_SendTextWithCapture(benchmark::State& state) {
    const std::string dir = MakeBenchDirectory("bench-capture").string();
    RunLines(
        state, kPlainLines,
        [](Door& d, std::string_view l) {
            SendText(d, l);
            NewLine(d);
        },
        [&](Door& d) {
            d.platform.files.currentDirectory = dir;
            dos_assign(d, d.trace.capture, "DEBUG.OUT");
            if (TextOpenWrite(d, d.trace.capture)) d.trace.debugCaptureOpen = true;
        });
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SendTextWithCapture);

}  // namespace

// DisplayLine of the macro lines against its floor, SendText and NewLine of the same lines as
// they stand (no expansion): what the expansion adds to a line's way to the screen.
void BM_DisplayLineVsSendText(benchmark::State& state) {
    OutputDoor o;
    Door& door = *o.door;
    auto floor = [&] {
        for (std::string_view line : kMacroLines) {
            SendText(door, line);
            NewLine(door);
        }
        door.session.lineCounter = 0;
    };
    auto subject = [&] {
        for (std::string_view line : kMacroLines) DisplayLine(door, line);
        door.session.lineCounter = 0;
    };
    PairedRatio(state, floor, subject, "allocs/line", static_cast<double>(kMacroLines.size()));
}
BENCHMARK(BM_DisplayLineVsSendText)->UseManualTime();

// Print of a line with two fields against its floor, DisplayLine of the same line with the values
// written in: what the fields' formatting adds. Print must not allocate either.
void BM_PrintVsDisplayLine(benchmark::State& state) {
    OutputDoor o;
    Door& door = *o.door;
    auto floor = [&] {
        DisplayLine(door,
                    "$GREEN$Welcome back, JOHN!  $YELLOW$You have $CYAN$70000$YELLOW$ points.");
        door.session.lineCounter = 0;
    };
    auto subject = [&] {
        PrintLine(door, "$GREEN$Welcome back, {}!  $YELLOW$You have $CYAN${}$YELLOW$ points.",
                  "JOHN", 70000);
        door.session.lineCounter = 0;
    };
    PairedRatio(state, floor, subject, "allocs/line", 1.0);
}
BENCHMARK(BM_PrintVsDisplayLine)->UseManualTime();
