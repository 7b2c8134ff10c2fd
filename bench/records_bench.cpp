// Benchmarks of the statistics file at board scale: a file of 1,000,000 player records, the lookup
// of the last player (the whole file scanned) and the winners rebuild (the whole file scanned, then
// the bulletin pair written), each timed side by side with a plain sequential read of the same
// file in 128 KiB blocks, as a file concatenation tool does. The machine is shared, so the figures
// to look at are the ratios ("lookup/read", "winners/read"), not the times; each iteration times
// them in turn, so that a change of the machine's speed moves them alike.
//
// The winners rebuild ends with the bulletin pair written and renamed into place, a cost that does
// not grow with the file (a file system may flush the new file's data at a rename over an old
// one). "pair/read" is that part alone, timed on a board with a file of two records; the scan's
// own share is "winners/read" less "pair/read".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_door.h"
#include "door/door.h"
#include "game/play.h"
#include "game/records.h"

namespace kelbra {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPlayers = 1'000'000;

std::string PlayerName(uint32_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "PLAYER %u", n);
    return buf;
}

// The sysop first, then players with a spread of wins (many without any, most with fewer than
// the table's last entry), as a board's file that has grown for years looks.
void WriteStatistics(const fs::path& path) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(kPlayers) * playerrec::kSize);
    uint32_t random = 12345;
    for (uint32_t n = 0; n < kPlayers; ++n) {
        PlayerRecord r = NewPlayerRecord(n == 0 ? "SYSOP" : PlayerName(n), "12-21-26");
        random = random * 1103515245u + 12345u;
        int32_t won = n == 0 ? 0 : static_cast<int32_t>((random >> 16) % 400) - 100;
        if (won < 0) won = 0;
        SetRecordGamesWon(r, won);
        SetRecordGamesPlayed(r, won * 3 + 1);
        SetRecordPoints(r, won * 500);
        bytes.insert(bytes.end(), r.bytes, r.bytes + playerrec::kSize);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

constexpr std::size_t kPlainBlock = 128 * 1024;

// The floor: the same file read from start to end into one page-aligned block and thrown away.
// (The alignment matters: a block the allocator maps on its own, at an offset into its first
// page, reads several times slower here, which would flatter every ratio.)
std::size_t PlainRead(const fs::path& path, char* buffer) {
    int fd = open(path.c_str(), O_RDONLY);
    std::size_t total = 0;
    for (;;) {
        ssize_t n = read(fd, buffer, kPlainBlock);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    close(fd);
    return total;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_StatisticsScan(benchmark::State& state) {
    BenchDoor b("records-bench");
    BenchDoor small("records-bench-small");
    {
        FILE* f = std::fopen((small.dir / std::string(kStatisticsFile)).c_str(), "wb");
        PlayerRecord two[2] = {NewPlayerRecord("SYSOP", ""), NewPlayerRecord("ALICE", "")};
        SetRecordGamesWon(two[1], 1);
        std::fwrite(two, sizeof two, 1, f);
        std::fclose(f);
    }
    const fs::path file = b.dir / std::string(kStatisticsFile);
    WriteStatistics(file);
    Door& door = *b.door;
    auto game = std::make_unique<Game>();
    const std::string last = PlayerName(kPlayers - 1);
    door.caller.fullName = std::string_view(last);

    std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::aligned_alloc(4096, kPlainBlock)), &std::free);
    std::vector<double> lookupRatios, winnersRatios, pairRatios;
    double plainTotal = 0;
    PlainRead(file, buffer.get());  // the file in the page cache before the first timing
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainRead(file, buffer.get()));
        double plain = Seconds(t0);
        plainTotal += plain;

        t0 = std::chrono::steady_clock::now();
        FindPlayerRecord(door, *game);
        lookupRatios.push_back(Seconds(t0) / plain);
        if (game->playerNumber != kPlayers - 1) {
            state.SkipWithError("the last player was not found in place");
            return;
        }

        t0 = std::chrono::steady_clock::now();
        WriteWinnersBulletin(door, *game);
        winnersRatios.push_back(Seconds(t0) / plain);
        benchmark::DoNotOptimize(game->winners.count);

        t0 = std::chrono::steady_clock::now();
        WriteWinnersBulletin(*small.door, *game);
        pairRatios.push_back(Seconds(t0) / plain);
    }
    // The median of the iterations' ratios: one iteration that the machine slowed does not move it.
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["read_ms"] = plainTotal * 1000 / static_cast<double>(state.iterations());
    state.counters["lookup/read"] = median(lookupRatios);
    state.counters["winners/read"] = median(winnersRatios);
    state.counters["pair/read"] = median(pairRatios);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPlayers * playerrec::kSize *
                            3);
}
BENCHMARK(BM_StatisticsScan)->Unit(benchmark::kMillisecond)->Iterations(31)->Repetitions(3);

}  // namespace

}  // namespace kelbra
