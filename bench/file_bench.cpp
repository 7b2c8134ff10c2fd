// Benchmarks of the hot text paths: reading a large text file line by line through the file
// layer, and appending to counted texts. Built with -DKELBRA_BENCH=ON; not run by the tests.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_door.h"
#include "door/door.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

// A display-file-like text: lines of 20 to 120 characters with CR LF.
std::size_t WriteLargeText(const fs::path& path, std::size_t lines) {
    std::ofstream out(path, std::ios::binary);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        // Lengths run from 20 to 119 before the CR LF: for i = 3, 111 % 100 gives 11, so 31 times
        // 'D'.
        std::string line(20 + (i * 37) % 100, static_cast<char>('A' + i % 26));
        line += "\r\n";
        out << line;
        bytes += line.size();
    }
    return bytes;
}

void BM_ReadLine(benchmark::State& state) {
    BenchDoor b("bench");
    // Written once, before the timed loop; the bare name opens below because the door's current
    // directory is b.dir.
    std::size_t bytes =
        WriteLargeText(b.dir / "LARGE.TXT", static_cast<std::size_t>(state.range(0)));
    Door& door = *b.door;
    for (auto _ : state) {
        // A fresh file variable per iteration, so each pass reads from the first line and the open
        // and close are timed too.
        DosTextFile f;
        dos_assign(door, f, "LARGE.TXT");
        if (!TextOpenRead(door, f)) {
            state.SkipWithError("cannot open the text");
            return;
        }
        Text255 line;
        std::size_t count = 0;
        for (;;) {
            dos_read_line(door, f, line);
            // The end shows only in the line just read, so this test comes before the count.
            if (IsEofLine(line)) break;
            ++count;
        }
        (void)TextClose(door, f);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadLine)->Arg(10'000)->Arg(100'000);

void BM_TextAppend(benchmark::State& state) {
    const std::string_view piece = "$RED$Hello, @USER@! ";
    for (auto _ : state) {
        Text255 t;
        // A piece is 20 characters, so 16 appends offer 320: twelve make 240, and the thirteenth
        // crosses 255.
        for (int i = 0; i < 16; ++i) t += piece;
        t.AppendByte('\r');
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_TextAppend);

void BM_TextWriteLine(benchmark::State& state) {
    BenchDoor b("bench");
    Door& door = *b.door;
    DosTextFile f;
    dos_assign(door, f, "OUT.TXT");
    // Opened once outside the timing, so the file grows with every iteration until the directory
    // is removed.
    if (!TextOpenWrite(door, f)) {
        state.SkipWithError("cannot create the text");
        return;
    }
    const std::string line(62, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(TextWriteLine(door, f, line));
    (void)TextClose(door, f);
    // The 2 stands for the line end: 62 + 2 = 64 bytes an iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (line.size() + 2)));
}
BENCHMARK(BM_TextWriteLine);

}  // namespace

}  // namespace kelbra
