// The history and balance commands as a client calls them, on a wallet of 10,000
// confirmed transactions: listtransactions for the newest 10 and 1,000 entries
// (the walk stops once it has them) and getbalances.

#include <key.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/standard.h>
#include <util/translation.h>
#include <wallet/rpcwallet.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

/** A legacy wallet listed in the registry, each transaction paying two own keys. */
struct HistoryWallet {
    bench::HeaderChainNode node{10};
    std::string dir;
    std::shared_ptr<wallet::CWallet> w;

    explicit HistoryWallet(int count)
    {
        EnsureECC();
        dir = bench::MakeTempDir("zelno_bench_history_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(dir) / "w", wallet::DatabaseOptions{}, status, error);
        w = std::make_shared<wallet::CWallet>(node.chain.get(), "bench_history", std::move(db));
        LOCK(w->m_wallet_lock);
        auto* legacy = w->GetOrCreateLegacyScriptPubKeyMan();
        std::vector<CScript> scripts;
        for (int i = 0; i < 100; ++i) {
            CKey key;
            key.MakeNewKey(true);
            legacy->AddKeyPubKey(key, key.GetPubKey());
            scripts.push_back(GetScriptForDestination(WitnessV0KeyHash(key.GetPubKey())));
        }
        uint256 previous = uint256::ONE;
        for (int i = 0; i < count; ++i) {
            CMutableTransaction mtx;
            mtx.vin.emplace_back(COutPoint(previous, 0));
            mtx.vout.emplace_back(COIN, scripts[i % scripts.size()]);
            mtx.vout.emplace_back(COIN / 2, scripts[(i * 7 + 3) % scripts.size()]);
            const CTransactionRef tx = MakeTransactionRef(mtx);
            w->LoadToWallet(tx->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
                wtx.SetTx(tx);
                wtx.order_pos = i;
                wtx.m_confirm = wallet::CWalletTx::Confirmation{wallet::CWalletTx::CONFIRMED, 0,
                                                                node.tip->GetBlockHash(), 0};
                return true;
            });
            previous = tx->GetHash();
        }
        w->SetLastBlockProcessed(node.tip->nHeight, node.tip->GetBlockHash());
        wallet::AddWallet(w);
    }
    ~HistoryWallet()
    {
        wallet::RemoveWallet(w, std::nullopt);
        w.reset();
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
};

HistoryWallet& Shared()
{
    static HistoryWallet wallet(bench::SmokeOr(10000, 200));
    return wallet;
}

/** Runs method of the wallet command table on the shared wallet. */
UniValue CallWallet(const std::string& method, const std::string& params)
{
    JSONRPCRequest request;
    request.method = method;
    request.params.read(params);
    request.uri = wallet::WALLET_ENDPOINT_BASE + Shared().w->GetName();
    for (const CRPCCommand& c : wallet::GetWalletRPCCommands()) {
        if (c.name != method) continue;
        UniValue result;
        c.handler(request, result, /*last_handler=*/true);
        return result;
    }
    throw std::runtime_error("no wallet command " + method);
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
