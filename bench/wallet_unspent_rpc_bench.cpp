// listunspent as a client calls it, on a wallet holding 10,000 unspent outputs
// (each of 10,000 confirmed transactions leaves one of its two outputs unspent):
// every output listed, and one address's outputs among them. Then the same
// listing on a descriptor wallet of 10,000 coins, as a ratio to the node's own
// listing of them (x_scan; goal: at most 3).

#include <key_io.h>
#include <script/standard.h>
#include <wallet/wallet.h>

#include "descriptor_coins_node.h"
#include "legacy_bench_wallet.h"
#include "smoke.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

/** The shared benchmark wallet. */
bench::RegisteredBenchWallet& Shared()
{
    static bench::RegisteredBenchWallet wallet("unspent", bench::SmokeOr(10000, 200));
    return wallet;
}

} // namespace

static void WalletListUnspent(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(bench::CallWalletCommand(*Shared().w, "listunspent", "[]"));
}
BENCHMARK(WalletListUnspent)->Unit(benchmark::kMillisecond);

static void WalletListUnspentOneAddress(benchmark::State& state)
{
    std::string address;
    {
        LOCK(Shared().w->m_wallet_lock);
        CTxDestination dest;
        ExtractDestination(Shared().w->mapWallet.begin()->second.tx->vout[1].scriptPubKey, dest);
        address = EncodeDestination(dest);
    }
    const std::string params = "[1, 9999999, [\"" + address + "\"]]";
    for (auto _ : state) benchmark::DoNotOptimize(bench::CallWalletCommand(*Shared().w, "listunspent", params));
}
BENCHMARK(WalletListUnspentOneAddress)->Unit(benchmark::kMillisecond);

static void WalletListUnspentDescriptors(benchmark::State& state)
{
    const int count = bench::SmokeOr(10000, 300);
    bench::DescriptorCoinsNode n(count);
    if (!n.ok()) return state.SkipWithError("cannot create a temporary directory");
    const bench::Took floor = n.ScanFloor();
    bench::Took spent;
    for (auto _ : state) {
        UniValue listed;
        spent += bench::Took::Of([&] { listed = bench::CallWalletCommand(*n.wallet, "listunspent", "[]"); });
        if (listed.size() != static_cast<size_t>(count)) state.SkipWithError("coins missing");
    }
    bench::ReportAgainstFloor(state, spent, floor);
}
BENCHMARK(WalletListUnspentDescriptors)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(5, 1));
