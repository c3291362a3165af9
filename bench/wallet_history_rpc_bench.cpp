// The history and balance commands as a client calls them, on a wallet of 10,000
// confirmed transactions: listtransactions for the newest 10 and 1,000 entries
// (the walk stops once it has them), getbalances, and getwalletinfo (µs); and
// the listing of 1,000 entries made under the wallet lock, fresh and from the
// entries a listing before kept (as the release after a payment makes it).

#include <wallet/rpcwallet/listing_snapshot.h>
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

static void WalletMakeListing1000(benchmark::State& state)
{
    wallet::CWallet& w = *Shared().w;
    const wallet::ListingRequest asked{1000, 0, wallet::ISMINE_SPENDABLE, std::nullopt};
    LOCK(w.m_wallet_lock);
    for (auto _ : state) benchmark::DoNotOptimize(wallet::MakeListing(w, asked));
}
BENCHMARK(WalletMakeListing1000)->Unit(benchmark::kMillisecond);

static void WalletMakeListing1000FromKept(benchmark::State& state)
{
    wallet::CWallet& w = *Shared().w;
    const wallet::ListingRequest asked{1000, 0, wallet::ISMINE_SPENDABLE, std::nullopt};
    LOCK(w.m_wallet_lock);
    const wallet::ListingSnapshot before = wallet::MakeListing(w, asked);
    for (auto _ : state) benchmark::DoNotOptimize(wallet::MakeListing(w, asked, &before));
}
BENCHMARK(WalletMakeListing1000FromKept)->Unit(benchmark::kMillisecond);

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
