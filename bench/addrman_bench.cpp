#include <addrdb.h>
#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <netaddress.h>
#include <util/args.h>

#include "storage_env.h"

#include <arpa/inet.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t ADDR_COUNT = 10000;
constexpr uint32_t NOW = 1'700'000'000;

CNetAddr IPv4(uint32_t ip)
{
    in_addr a;
    a.s_addr = htonl(ip);
    return CNetAddr(a);
}

/** 10,000 addresses over many groups, announced by 100 sources. */
struct Addresses {
    std::vector<CAddress> addrs;
    std::vector<CNetAddr> sources;
    Addresses()
    {
        for (uint32_t i = 0; i < 100; i++) sources.push_back(IPv4(0x08000000 + (i << 16) + 1));
        for (uint32_t i = 0; i < ADDR_COUNT; i++) addrs.emplace_back(CService(IPv4(0x58000000 + i * 2749), 19333), NODE_NETWORK, NOW);
    }
};

/** A manager with the addresses, a tenth of them moved to the tried table. */
std::unique_ptr<CAddrMan> FullManager(const Addresses& a)
{
    auto am = std::make_unique<CAddrMan>(/*deterministic=*/true);
    for (uint32_t i = 0; i < ADDR_COUNT; i++) am->Add(a.addrs[i], a.sources[i % a.sources.size()]);
    for (uint32_t i = 0; i < ADDR_COUNT; i += 10) am->Good(a.addrs[i], false, NOW);
    return am;
}

} // namespace

// Add of 10,000 addresses into a fresh manager; the time per item is per Add.
static void AddrManAdd(benchmark::State& state)
{
    const Addresses a;
    for (auto _ : state) {
        state.PauseTiming();
        auto am = std::make_unique<CAddrMan>(/*deterministic=*/true);
        state.ResumeTiming();
        for (uint32_t i = 0; i < ADDR_COUNT; i++) am->Add(a.addrs[i], a.sources[i % a.sources.size()]);
        state.PauseTiming();
        am.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ADDR_COUNT);
}
BENCHMARK(AddrManAdd)->Unit(benchmark::kMicrosecond);

// Select on a full manager, one call per iteration.
static void AddrManSelect(benchmark::State& state)
{
    const Addresses a;
    const auto am = FullManager(a);
    for (auto _ : state) {
        benchmark::DoNotOptimize(am->Select());
    }
    state.counters["entries"] = static_cast<double>(am->size());
}
BENCHMARK(AddrManSelect)->Unit(benchmark::kMicrosecond);

// peers.dat written and read back whole.
static void PeersFileWrite(benchmark::State& state)
{
    const bench::StorageEnv env;
    const Addresses a;
    const auto am = FullManager(a);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CAddrDB().Write(*am));
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(gArgs.GetDataDir() / "peers.dat"));
}
BENCHMARK(PeersFileWrite)->Unit(benchmark::kMillisecond);

static void PeersFileRead(benchmark::State& state)
{
    const bench::StorageEnv env;
    const Addresses a;
    CAddrDB().Write(*FullManager(a));
    for (auto _ : state) {
        state.PauseTiming();
        auto am = std::make_unique<CAddrMan>(/*deterministic=*/true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(CAddrDB().Read(*am));
        state.PauseTiming();
        am.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(gArgs.GetDataDir() / "peers.dat"));
}
BENCHMARK(PeersFileRead)->Unit(benchmark::kMillisecond);

// IsBanned of an address against 5,000 bans (the address matches none, so the
// whole list is walked, as for nearly every connection).
static void BanManIsBanned(benchmark::State& state)
{
    const bench::StorageEnv env;
    // Written as one file and loaded, not banned one by one (each ban rewrites the file).
    banmap_t bans;
    for (uint32_t i = 0; i < 5000; i++) {
        CBanEntry entry(NOW);
        entry.m_ban_until = int64_t{4'000'000'000};
        bans.emplace(CSubNet(IPv4(0x0A000000 + (i << 8)), 24), entry);
    }
    CBanDB(gArgs.GetDataDir() / "banlist").Write(bans);
    BanMan bm(gArgs.GetDataDir() / "banlist", nullptr, 24 * 60 * 60);
    const CNetAddr probe = IPv4(0x5D5D5D5D);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bm.IsBanned(probe));
    }
}
BENCHMARK(BanManIsBanned)->Unit(benchmark::kMicrosecond);
