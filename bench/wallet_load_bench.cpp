// Wallet loading and the questions asked per output: loading a descriptor wallet
// of many transactions and cached positions, the spent test over many outpoints,
// and ownership of one script in a wallet of seven key managers.

#include <chainparams.h>
#include <script/standard.h>
#include <util/args.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "temp_dir.h"
#include "wallet_tx_chain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace wallet;

std::unique_ptr<WalletDatabase> OpenDatabase(const std::string& dir)
{
    DatabaseStatus status;
    bilingual_str error;
    DatabaseOptions options;
    return MakeSQLiteDatabase(fs::path(dir), options, status, error);
}

/** A new descriptor wallet over a file in its own temporary directory, its six
 *  descriptors topped up to positions each and txs transactions stored, each
 *  spending an outpoint of the one before; removed with the object. */
class BenchWallet
{
public:
    BenchWallet(int positions, int txs)
    {
        SelectParams("regtest");
        EnsureECC();
        gArgs.ForceSetArg("-keypool", std::to_string(positions));
        gArgs.ForceSetArg("-unsafesqlitesync", "1");
        m_dir = bench::MakeTempDir("zelno_bench_load_");
        auto w = std::make_unique<CWallet>(nullptr, "bench", OpenDatabase(m_dir));
        w->AddWalletFlags(WALLET_FLAG_DESCRIPTORS);
        LOCK(w->m_wallet_lock);
        w->SetupDescriptorScriptPubKeyMans();
        CTxDestination dest;
        std::string error;
        w->GetScriptPubKeyMan(OutputType::BECH32, false)->GetNewDestination(OutputType::BECH32, dest, error);
        m_script = GetScriptForDestination(dest);
        m_outpoints = bench::WriteTransactionChain(*w, m_script, txs);
        gArgs.ForceSetArg("-keypool", "");
    }
    ~BenchWallet() { fs::remove_all(fs::path(m_dir)); }

    std::unique_ptr<CWallet> Load() const
    {
        auto w = std::make_unique<CWallet>(nullptr, "bench", OpenDatabase(m_dir));
        bilingual_str error;
        w->LoadWallet(error);
        return w;
    }

    std::string m_dir;
    CScript m_script;
    std::vector<COutPoint> m_outpoints;
};

void LoadDescriptorWallet(benchmark::State& state)
{
    const BenchWallet file(bench::SmokeOr(1000, 5), bench::SmokeOr(10000, 20));
    for (auto _ : state) {
        auto w = file.Load();
        benchmark::DoNotOptimize(w.get());
    }
}

void IsSpent10000Outpoints(benchmark::State& state)
{
    const BenchWallet file(3, bench::SmokeOr(10000, 20));
    const auto w = file.Load();
    LOCK(w->m_wallet_lock);
    for (auto _ : state) {
        size_t spent = 0;
        for (const COutPoint& out : file.m_outpoints) spent += w->IsSpent(out.hash, out.n);
        benchmark::DoNotOptimize(spent);
    }
}

void IsMineSevenManagers(benchmark::State& state)
{
    const BenchWallet file(bench::SmokeOr(1000, 5), 1);
    const auto w = file.Load();
    LOCK(w->m_wallet_lock);
    for (auto _ : state) benchmark::DoNotOptimize(w->IsMine(file.m_script));
}

} // namespace

BENCHMARK(LoadDescriptorWallet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(IsSpent10000Outpoints)->Unit(benchmark::kMillisecond);
BENCHMARK(IsMineSevenManagers)->Unit(benchmark::kMicrosecond);
