// Benchmarks of the statistics file at board scale: a file of 1,000,000 player records, the lookup
// of the last player (the whole file scanned) and the winners rebuild (the whole file scanned, then
// the bulletin pair written), each timed side by side with a plain sequential read of the same
// file in 128 KiB blocks, as a file concatenation tool does. The machine is shared, so the figures
// to look at are the ratios ("lookup/read", "winners/read"), not the times; each iteration times
// all three in turn, so that a change of the machine's speed moves all three alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "game/play.h"
#include "game/records.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPlayers = 1'000'000;

struct BenchDoor {
    std::unique_ptr<Door> door = std::make_unique<Door>();
    fs::path dir = fs::temp_directory_path() / ("kelbra-records-bench-" + std::to_string(getpid()));
    BenchDoor() {
        fs::create_directories(dir);
        InitSimulatedPlatform(*door);
        door->platform.files.currentDirectory = dir.string();
    }
    ~BenchDoor() {
        door.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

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

// The floor: the same file read from start to end and thrown away.
std::size_t PlainRead(const fs::path& path) {
    static std::vector<char> buffer(128 * 1024);
    int fd = open(path.c_str(), O_RDONLY);
    std::size_t total = 0;
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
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
    BenchDoor b;
    const fs::path file = b.dir / std::string(kStatisticsFile);
    WriteStatistics(file);
    Door& door = *b.door;
    auto game = std::make_unique<Game>();
    const std::string last = PlayerName(kPlayers - 1);
    door.caller.fullName = std::string_view(last);

    double plain = 0, lookup = 0, winners = 0;
    PlainRead(file);  // the file in the page cache before the first timing
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainRead(file));
        plain += Seconds(t0);

        t0 = std::chrono::steady_clock::now();
        FindPlayerRecord(door, *game);
        lookup += Seconds(t0);
        if (game->playerNumber != kPlayers - 1) {
            state.SkipWithError("the last player was not found in place");
            return;
        }

        t0 = std::chrono::steady_clock::now();
        WriteWinnersBulletin(door, *game);
        winners += Seconds(t0);
        benchmark::DoNotOptimize(game->winners.count);
    }
    state.counters["read_ms"] = plain * 1000 / static_cast<double>(state.iterations());
    state.counters["lookup/read"] = lookup / plain;
    state.counters["winners/read"] = winners / plain;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPlayers *
                            playerrec::kSize * 3);
}
BENCHMARK(BM_StatisticsScan)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

}  // namespace
