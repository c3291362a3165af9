// The wallet's balance as the GUI polls it, over 10,000 confirmed transactions:
// with every amount recomputed (cold cache) and from the cached amounts (warm),
// and the address groupings of the same wallet.

#include <key.h>
#include <script/standard.h>
#include <util/translation.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

/** A legacy wallet on a header chain, holding count transactions that each pay
 *  one of 100 own keys and spend the previous one's first output. */
struct BalanceWallet {
    bench::HeaderChainNode node{10};
    std::string dir;
    std::unique_ptr<wallet::CWallet> w;

    explicit BalanceWallet(int count)
    {
        EnsureECC();
        dir = bench::MakeTempDir("zelno_bench_balance_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(dir) / "w", wallet::DatabaseOptions{}, status, error);
        w = std::make_unique<wallet::CWallet>(node.chain.get(), "bench", std::move(db));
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
                wtx.m_confirm = wallet::CWalletTx::Confirmation{wallet::CWalletTx::CONFIRMED, 0,
                                                                node.tip->GetBlockHash(), 0};
                return true;
            });
            previous = tx->GetHash();
        }
        w->SetLastBlockProcessed(node.tip->nHeight, node.tip->GetBlockHash());
    }
    ~BalanceWallet()
    {
        w.reset();
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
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
