// The history and balance commands as a client calls them, on a wallet of 10,000
// confirmed transactions: listtransactions for the newest 10 and 1,000 entries
// (the walk stops once it has them), getbalances, and getwalletinfo (µs).

#include <wallet/wallet.h>

#include "legacy_bench_wallet.h"
#include "smoke.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

namespace {

/** The shared benchmark wallet, listed in the registry. */
struct HistoryWallet : bench::LegacyBenchWallet {
    explicit HistoryWallet(int count) : LegacyBenchWallet("history", count) { wallet::AddWallet(w); }
    ~HistoryWallet() { wallet::RemoveWallet(w, std::nullopt); }
};

HistoryWallet& Shared()
{
    static HistoryWallet wallet(bench::SmokeOr(10000, 200));
    return wallet;
}

/** Runs method of the wallet command table on the shared wallet. */
UniValue CallWallet(const std::string& method, const std::string& params)
{
    return bench::CallWalletCommand(*Shared().w, method, params);
}

} // namespace

static void WalletListTransactions10(benchmark::State& state)
{
    Shared();
    for (auto _ : state) benchmark::DoNotOptimize(CallWallet("listtransactions", "[\"*\", 10]"));
}
BENCHMARK(WalletListTransactions10)->Unit(benchmark::kMillisecond);

static void WalletListTransactions1000(benchmark::State& state)
{
    Shared();
    for (auto _ : state) benchmark::DoNotOptimize(CallWallet("listtransactions", "[\"*\", 1000]"));
}
BENCHMARK(WalletListTransactions1000)->Unit(benchmark::kMillisecond);

static void WalletGetBalances(benchmark::State& state)
{
    Shared();
    for (auto _ : state) benchmark::DoNotOptimize(CallWallet("getbalances", "[]"));
}
BENCHMARK(WalletGetBalances)->Unit(benchmark::kMillisecond);

static void WalletGetWalletInfo(benchmark::State& state)
{
    Shared();
    for (auto _ : state) benchmark::DoNotOptimize(CallWallet("getwalletinfo", "[]"));
}
BENCHMARK(WalletGetWalletInfo)->Unit(benchmark::kMicrosecond);
