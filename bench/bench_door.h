// What the benchmarks share: a Door on the simulated platform in a temporary directory of its own
// (the file benchmarks), a local session's Door (the output benchmarks), the allocation counter
// that output_bench.cpp keeps by replacing the global operator new, and a paired measurement that
// reports a path's time as a ratio against its floor.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "door/door.h"
#include "door/session.h"
#include "support/bytes.h"

namespace kelbra {

// Heap allocations seen so far by this binary (plain counter: the benchmarks run on one thread).
extern uint64_t gBenchAllocations;

// A new directory kelbra-<name>-XXXXXX under the temporary directory ($TMPDIR or /tmp), made by
// mkdtemp so that its name cannot be foreseen and is never one another run left behind.
inline std::filesystem::path MakeBenchDirectory(std::string_view name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("kelbra-" + std::string(name) + "-XXXXXX"))
            .string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::filesystem::filesystem_error("mkdtemp", pattern,
                                                std::error_code(errno, std::generic_category()));
    return pattern;
}

// The valgrind program on PATH, or "" when there is none (the instruction counts are then skipped).
inline std::string FindValgrind() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::filesystem::path candidate =
            std::filesystem::path(rest.substr(0, colon)) / "valgrind";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

// A Door on the simulated platform whose current directory is a temporary directory of its own,
// removed afterwards.
struct BenchDoor {
    std::unique_ptr<Door> door = std::make_unique<Door>();
    std::filesystem::path dir;
    explicit BenchDoor(std::string_view name) : dir(MakeBenchDirectory(name)) {
        InitSimulatedPlatform(*door);
        door->platform.files.currentDirectory = dir.string();
    }
    ~BenchDoor() {
        door.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    BenchDoor(const BenchDoor&) = delete;
    BenchDoor& operator=(const BenchDoor&) = delete;
};

// A local test session as start-up leaves it: defaults run in their order, the caller at the
// console with ANSI graphics, output shown on the (headless) local screen.
struct OutputDoor {
    std::unique_ptr<Door> door = std::make_unique<Door>();
    OutputDoor() {
        Door& d = *door;
        InitSimulatedPlatform(d);
        RunModuleDefaults(d, {"kelbra.cnf", "pcb", "LOCAL"});
        d.session.localConnection = true;
        d.session.ansiGraphics = true;
        d.caller.fullName = "JOHN Q PUBLIC";
        d.caller.firstName = "JOHN";
        PutField(d.caller.pcbSysImage + pcbsys::kCallerAlarm, 2, "-1");
    }
};

// Runs floor and subject in turn once per iteration, so that both see the same machine, and
// reports the subject's time (manual time: register with ->UseManualTime()) with "ratio", the
// subject's time over the floor's, and the subject's heap allocations per unit of work under
// allocsName ("allocs/line" with the lines of one run as unitsPerRun, ...).
template <typename Floor, typename Subject>
void PairedRatio(benchmark::State& state, Floor floor, Subject subject, const char* allocsName,
                 double unitsPerRun) {
    using Clock = std::chrono::steady_clock;
    floor();  // warm-up of both
    subject();
    double floorSeconds = 0;
    double subjectSeconds = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        floor();
        auto t1 = Clock::now();
        uint64_t before = gBenchAllocations;
        subject();
        allocations += gBenchAllocations - before;
        auto t2 = Clock::now();
        double f = std::chrono::duration<double>(t1 - t0).count();
        double s = std::chrono::duration<double>(t2 - t1).count();
        floorSeconds += f;
        subjectSeconds += s;
        state.SetIterationTime(s);
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["ratio"] = floorSeconds > 0 ? subjectSeconds / floorSeconds : 0.0;
    state.counters["floor_us"] = floorSeconds / runs * 1e6;
    state.counters[allocsName] =
        unitsPerRun > 0 ? static_cast<double>(allocations) / (runs * unitsPerRun) : 0.0;
}

}  // namespace kelbra
