// The wallet's balance as the GUI polls it, over 10,000 confirmed transactions:
// with every amount recomputed (cold cache) and from the cached amounts (warm),
// and the address groupings of the same wallet.

#include <wallet/wallet.h>

#include "legacy_bench_wallet.h"
#include "smoke.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

/** The shared benchmark wallet. */
struct BalanceWallet : bench::LegacyBenchWallet {
    explicit BalanceWallet(int count) : LegacyBenchWallet("balance", count) {}
};

BalanceWallet& Shared()
{
    static BalanceWallet wallet(bench::SmokeOr(10000, 200));
    return wallet;
}

} // namespace

/** Every cached amount invalidated before each balance. */
static void WalletGetBalanceColdCache(benchmark::State& state)
{
    wallet::CWallet& w = *Shared().w;
    for (auto _ : state) {
        w.MarkDirty();
        benchmark::DoNotOptimize(w.GetBalance());
    }
}
BENCHMARK(WalletGetBalanceColdCache)->Unit(benchmark::kMillisecond);

/** The balance from amounts cached by the call before. */
static void WalletGetBalanceWarmCache(benchmark::State& state)
{
    wallet::CWallet& w = *Shared().w;
    w.GetBalance();
    for (auto _ : state) benchmark::DoNotOptimize(w.GetBalance());
}
BENCHMARK(WalletGetBalanceWarmCache)->Unit(benchmark::kMillisecond);

/** The groupings of the same wallet. */
static void WalletGetBalanceAddressGroupings(benchmark::State& state)
{
    wallet::CWallet& w = *Shared().w;
    LOCK(w.m_wallet_lock);
    for (auto _ : state) benchmark::DoNotOptimize(w.GetAddressGroupings());
}
BENCHMARK(WalletGetBalanceAddressGroupings)->Unit(benchmark::kMillisecond);
