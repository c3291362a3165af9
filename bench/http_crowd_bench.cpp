#include <benchmark/benchmark.h>

#include "http_client.h"
#include "http_servers.h"
#include "smoke.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// How long a caller on a fresh connection waits for his answer (served, or 503
// over the limit) while range(0) keep-alive callers who may call hold every
// socket and the system's queue, as a ratio to his wait with no crowd, measured
// first in the same run: the figure the connection guard's burst table once
// bounded by the clock, which a loaded machine stretched.
// Everything on 127.0.0.1; each run ends with its benchmark.

namespace {

using bench::KeepAliveClient;
using bench::NodeServer;
using bench::UptimeRequest;

/** Seconds to the answer of one call on a fresh connection, and whether it was served. */
std::pair<double, bool> FreshCall(uint16_t port)
{
    const auto start = std::chrono::steady_clock::now();
    KeepAliveClient client(port, UptimeRequest());
    const bool served = client.RoundTrip().find("\"error\":null") != std::string::npos;
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), served};
}

void HttpCallerBesideKeepAliveCrowd(benchmark::State& state)
{
    const int clients = bench::SmokeOr(static_cast<int>(state.range(0)), 50);
    // The crowd's sockets and the server's.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    NodeServer server;
    if (!server.ok()) return state.SkipWithError("server did not start");
    std::vector<double> alone;
    for (int i = 0; i < 20; ++i) alone.push_back(FreshCall(server.port()).first);
    std::sort(alone.begin(), alone.end());
    const double floor = alone[alone.size() / 2];

    std::atomic<bool> stop{false};
    std::vector<std::thread> crowd;
    for (int i = 0; i < clients; ++i) {
        crowd.emplace_back([&] {
            while (!stop) {
                KeepAliveClient client(server.port(), UptimeRequest());
                while (!stop && client.RoundTrip().find("\"error\":null") != std::string::npos) {
                }
                if (!stop) std::this_thread::sleep_for(std::chrono::milliseconds{10});
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{500});
    double waited = 0;
    double longest = 0;
    int served = 0;
    int calls = 0;
    for (auto _ : state) {
        const auto [seconds, ok] = FreshCall(server.port());
        waited += seconds;
        longest = std::max(longest, seconds);
        served += ok ? 1 : 0;
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
    }
    stop = true;
    for (std::thread& t : crowd) t.join();
    state.counters["wait_ms"] = 1000 * waited / calls;
    state.counters["longest_ms"] = 1000 * longest;
    state.counters["floor_ms"] = 1000 * floor;
    state.counters["ratio_to_floor"] = waited / calls / floor;
    state.counters["served"] = served;
    state.counters["refused"] = calls - served;
}

} // namespace

BENCHMARK(HttpCallerBesideKeepAliveCrowd)->Arg(1000)->UseRealTime()->Iterations(bench::SmokeOr(20, 2));
