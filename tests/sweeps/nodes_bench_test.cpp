// The many-nodes run as a measurement, not a test: 64 doors playing at once on one board, reported
// as visits per second and the longest time a reader of the statistics file waited for its lock
// (a probe that takes the whole-file lock over and over, as a node's winners read does). It is
// disabled, so CI never runs it; bench/nodes_bench runs it (NODES and VISITS set its size).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness/node_door.h"

namespace kelbra {

namespace {

int Setting(const char* name, int otherwise) {
    const char* v = std::getenv(name);
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : otherwise;
}

TEST(NodesBench, DISABLED_VisitsPerSecondAndTheLongestLockWait) {
    using Clock = std::chrono::steady_clock;
    const int nodes = Setting("NODES", 64);
    const int visits = Setting("VISITS", 5);
    NodeBoard b("bench", nodes);

    std::atomic<bool> done{false};
    double longestWait = 0, totalWait = 0;
    long probes = 0;
    std::thread probe([&] {
        const std::string stats = (b.doorDir / "kelbra.usr").string();
        while (!done) {
            int fd = open(stats.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                struct flock fl {};
                fl.l_type = F_RDLCK;
                fl.l_whence = SEEK_SET;
                fl.l_len = 0x7FFFFFFF;
                auto start = Clock::now();
                if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
                    double waited = std::chrono::duration<double>(Clock::now() - start).count();
                    longestWait = std::max(longestWait, waited);
                    totalWait += waited;
                    ++probes;
                }
                close(fd);  // releases the lock
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    std::vector<int> failed(static_cast<std::size_t>(nodes), 0);
    std::vector<double> longestVisit(static_cast<std::size_t>(nodes), 0);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int k = 0; k < nodes; ++k) {
        threads.emplace_back([&, k] {
            for (int v = 0; v < visits; ++v) {
                NodeVisitResult r = RunNodeVisit(b, k, NodeVisit{});
                if (r.exitCode != 0) ++failed[static_cast<std::size_t>(k)];
                longestVisit[static_cast<std::size_t>(k)] =
                    std::max(longestVisit[static_cast<std::size_t>(k)], r.seconds);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    probe.join();

    int failures = 0;
    for (int f : failed) failures += f;
    EXPECT_EQ(failures, 0);
    std::printf("nodes %d, visits %d in %.2f s: %.1f visits/s\n", nodes, nodes * visits, seconds,
                nodes * visits / seconds);
    std::printf("longest visit %.3f s\n",
                *std::max_element(longestVisit.begin(), longestVisit.end()));
    std::printf("statistics lock: longest wait %.2f ms, mean %.3f ms over %ld probes\n",
                longestWait * 1e3, probes ? totalWait / probes * 1e3 : 0.0, probes);
}

}  // namespace

}  // namespace kelbra
