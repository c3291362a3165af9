// The wallet's balance as the GUI polls it, over 10,000 confirmed transactions:
// with every amount recomputed (cold cache) and from the cached amounts (warm),
// through the wallet interface's poll, and the address groupings of the same
// wallet.

#include <interfaces/wallet.h>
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

/** The GUI's poll through the wallet interface, cached amounts, the lock free. */
static void WalletTryGetBalances(benchmark::State& state)
{
    const std::unique_ptr<interfaces::Wallet> iface = interfaces::MakeWallet(Shared().w);
    interfaces::WalletBalances balances;
    uint256 block_hash;
    iface->tryGetBalances(balances, block_hash);
    for (auto _ : state) benchmark::DoNotOptimize(iface->tryGetBalances(balances, block_hash));
}
BENCHMARK(WalletTryGetBalances)->Unit(benchmark::kMicrosecond);
