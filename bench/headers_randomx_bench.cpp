#include <chain.h>
#include <chainparamsbase.h>
#include <consensus/params.h>
#include <net_processing/headers_randomx_check.h>
#include <primitives/block.h>
#include <util/strprintf.h>
#include <util/system.h>

#include <test/lib/network_params.h>

#include "smoke.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The RandomX work of one received headers message hashed ahead of acceptance,
// on 1, 2 and all cores: headers/s, and the speed-up over one thread with its
// share of the ideal (efficiency). The message holds 96 headers so that the
// default run stays short; ZELNO_BENCH_HEADERS=2000 gives a full-size message.

namespace {

int MessageHeaders()
{
    const char* env = std::getenv("ZELNO_BENCH_HEADERS");
    const int fallback = bench::SmokeOr(96, 4);
    const int n = env ? std::atoi(env) : fallback;
    return n > 0 ? n : fallback;
}

/** Regtest with RandomX from height 1, one seed for every height (the parent's
 *  hash), and a target limit every hash meets but about one in 65,536. */
const Consensus::Params& BenchParams()
{
    static const Consensus::Params params = [] {
        Consensus::Params p = test::NetworkConsensus(CBaseChainParams::REGTEST);
        p.nRandomXHeight = 1;
        p.nRandomXEpoch = 1 << 30;
        p.targetLimit = uint256S("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
        p.targetLimitRandomX = p.targetLimit;
        return p;
    }();
    return params;
}

constexpr uint32_t EASY_BITS{0x2100ffff};

/** n RandomX headers chained on parent, the round making them new to the cache. */
std::vector<CBlockHeader> Message(const uint256& parent, int n, uint32_t round)
{
    std::vector<CBlockHeader> headers(n);
    uint256 prev = parent;
    for (int i = 0; i < n; ++i) {
        CBlockHeader& h = headers[i];
        h.nVersion = 0x20000000 | BLOCK_VERSION_RANDOMX;
        h.hashPrevBlock = prev;
        h.hashMerkleRoot = uint256S(strprintf("%08x%08x", round, i));
        h.nTime = 1'783'555'261 + i;
        h.nBits = EASY_BITS;
        h.nNonce = 0;
        prev = h.GetHash();
    }
    return headers;
}

/** The one-thread rate, for the speed-up of the runs after it. */
double g_one_thread_rate{0};

} // namespace

// The argument is the number of threads, the caller's included.
static void RandomXHeadersMessage(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int n = MessageHeaders();
    const uint256 genesis_hash = uint256S("05454d346456b01277aa2ecd50c392238b70199599166ec87e9d93144b8a78c6");
    CBlockIndex parent;
    parent.phashBlock = &genesis_hash;
    parent.nHeight = 0;

    // Fill the seed's cache and give every thread its machine, untimed. Rounds
    // run on across the runs, so no run meets headers another one cached.
    static uint32_t round = 1;
    const auto warm = Message(genesis_hash, threads, round++);
    PrefillRandomXWork(RandomXWorkOf(warm, parent, BenchParams()), BenchParams(), threads);

    size_t hashed = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto headers = Message(genesis_hash, n, round++);
        const auto work = RandomXWorkOf(headers, parent, BenchParams());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        hashed += PrefillRandomXWork(work, BenchParams(), threads);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // A rare header above the easy target stops its message early.
    if (hashed < static_cast<size_t>(n) * state.iterations()) state.counters["stopped_early"] = 1;
    const double rate = seconds > 0 ? static_cast<double>(hashed) / seconds : 0;
    if (threads == 1) g_one_thread_rate = rate;
    state.SetItemsProcessed(static_cast<int64_t>(hashed));
    state.counters["headers_per_s"] = rate;
    if (g_one_thread_rate > 0) {
        state.counters["speedup"] = rate / g_one_thread_rate;
        state.counters["efficiency"] = rate / g_one_thread_rate / threads;
    }
}
BENCHMARK(RandomXHeadersMessage)
    ->Arg(1)
    ->Arg(2)
    ->Arg(GetNumCores())
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
