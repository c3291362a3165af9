// The address commands as a request reaches their handlers: a new receiving
// address of the ordinary and the post-quantum types (each post-quantum call
// derives and stores one key to keep the look-ahead window full), and the
// description of an own address. Writes are synced, as a user's are; the
// commits each new address takes are counted.

#include <rpc/request.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/rpcwallet/addresses.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "smoke.h"
#include "sqlite_commits.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

/** A listed descriptor wallet on a header chain, where "pqr" is active. */
struct RpcWallet {
    bench::HeaderChainNode node{10};
    std::string dir;
    std::shared_ptr<wallet::CWallet> w;
    wallet::WalletContext context;

    RpcWallet()
    {
        EnsureECC();
        gArgs.ForceSetArg("-keypool", "10");
        dir = bench::MakeTempDir("zelno_bench_rpc_address_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(dir) / "w", wallet::DatabaseOptions{}, status, error);
        w = std::shared_ptr<wallet::CWallet>(new wallet::CWallet(node.chain.get(), "bench", std::move(db)),
                                             wallet::ReleaseWallet);
        w->AddWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS);
        {
            LOCK(w->m_wallet_lock);
            w->SetupDescriptorScriptPubKeyMans();
        }
        wallet::AddWallet(w);
        context.chain = node.chain.get();
        context.args = &gArgs;
    }
    ~RpcWallet()
    {
        wallet::RemoveWallet(w, std::nullopt);
        w.reset();
        boost::system::error_code ec;
        fs::remove_all(fs::path(dir), ec);
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("keypool"); });
    }
    JSONRPCRequest Request(const std::string& params)
    {
        JSONRPCRequest request;
        request.uri = "/wallet/bench";
        request.context = &context;
        request.params.read(params);
        return request;
    }
};

void WalletRpcGetNewAddress(benchmark::State& state, const std::string& type)
{
    RpcWallet rw;
    const JSONRPCRequest request = rw.Request("[\"\", \"" + type + "\"]");
    const double commit = bench::OneCommitSeconds(rw.dir + "/floor");
    const bench::SqliteCommits commits(rw.w->GetDatabase());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(wallet::getnewaddress().HandleRequest(request));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The goal: one commit per call; "ratio" is a call's time to one synced commit.
    const double calls = static_cast<double>(state.iterations());
    state.counters["commits/call"] = static_cast<double>(commits.count()) / calls;
    if (commit > 0) state.counters["ratio"] = seconds / calls / commit;
    state.counters["commit_floor_ms"] = commit * 1000;
}

void WalletRpcGetAddressInfo(benchmark::State& state)
{
    RpcWallet rw;
    const std::string address = wallet::getnewaddress().HandleRequest(rw.Request("[]")).get_str();
    const JSONRPCRequest request = rw.Request("[\"" + address + "\"]");
    for (auto _ : state) benchmark::DoNotOptimize(wallet::getaddressinfo().HandleRequest(request));
}

} // namespace

BENCHMARK_CAPTURE(WalletRpcGetNewAddress, bech32, std::string("bech32"))
    ->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(200, 2));
BENCHMARK_CAPTURE(WalletRpcGetNewAddress, mldsa, std::string("mldsa"))
    ->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(100, 2));
BENCHMARK_CAPTURE(WalletRpcGetNewAddress, slhdsa, std::string("slhdsa"))
    ->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(30, 2));
BENCHMARK(WalletRpcGetAddressInfo)->Unit(benchmark::kMicrosecond)->Iterations(bench::SmokeOr(2000, 2));
