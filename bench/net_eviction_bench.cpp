// Choosing an inbound peer to evict from a full node's 125 candidates: runs on the
// accept path for every connection that arrives while the inbound slots are taken.
#include <net/eviction.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

void SelectNodeToEvict125(benchmark::State& state)
{
    std::mt19937_64 rng{125};
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>{lo, hi}(rng); };
    const Network nets[] = {NET_IPV4, NET_IPV4, NET_IPV6, NET_ONION, NET_I2P};
    std::vector<NodeEvictionCandidate> candidates;
    for (int i = 0; i < 125; i++) {
        candidates.push_back(NodeEvictionCandidate{
            .id = i,
            .time_connected = 1'700'000'000 + pick(0, 86'400),
            .min_ping_time = pick(1'000, 500'000),
            .last_block_time = pick(0, 1) ? 0 : 1'700'000'000 + pick(0, 86'400),
            .last_tx_time = pick(0, 1) ? 0 : 1'700'000'000 + pick(0, 86'400),
            .relevant_services = pick(0, 3) != 0,
            .relay_txes = pick(0, 4) != 0,
            .bloom_filter = pick(0, 9) == 0,
            .keyed_net_group = rng() % 60,
            .prefer_eviction = pick(0, 19) == 0,
            .is_local = pick(0, 49) == 0,
            .network = nets[pick(0, 4)],
        });
    }
    for (auto _ : state) {
        std::vector<NodeEvictionCandidate> copy = candidates;
        benchmark::DoNotOptimize(SelectNodeToEvict(std::move(copy)));
    }
}

} // namespace

BENCHMARK(SelectNodeToEvict125)->Unit(benchmark::kMicrosecond);
