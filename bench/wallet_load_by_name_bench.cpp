// Loading a wallet of 10,000 confirmed transactions by its name: through
// LoadWallet, as the GUI and start-up take it, and through the loadwallet command;
// each load is undone outside the timing. And the first Unlock after loading a
// legacy wallet of 10,000 encrypted keys, which checks every key (and includes one
// key derivation at the calibrated work, about 100 ms).

#include <chainparams.h>
#include <test/wallet/fee_chain_stub.h>
#include <key.h>
#include <script/standard.h>
#include <util/args.h>
#include <util/settings.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "temp_dir.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace wallet;

/** Forced arguments for the benchmark's lifetime: the wallet directory, small key
 *  pools and no fsync (the figures are the wallet's, not the disk's). */
class BenchArgs
{
public:
    explicit BenchArgs(const std::string& walletdir)
    {
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"walletdir", walletdir}, {"keypool", "1"}, {"unsafesqlitesync", "1"}}) {
            gArgs.ForceSetArg("-" + name, value);
            m_names.push_back(name);
        }
    }
    ~BenchArgs()
    {
        gArgs.LockSettings([&](util::Settings& s) {
            for (const std::string& name : m_names) s.forced_settings.erase(name);
        });
    }

private:
    std::vector<std::string> m_names;
};

/** A wallet directory holding the descriptor wallet "big" of count transactions,
 *  each spending the one before and confirmed in one block; removed with the
 *  object. The chain interface answers neutrally and registers no notifications
 *  (the validation queue may belong to another benchmark of the run). */
struct BigWalletDir {
    test::FeeChainStub chain;
    std::string dir{bench::MakeTempDir("zelno_bench_loadname_")};
    BenchArgs args{dir};

    explicit BigWalletDir(int count)
    {
        SelectParams("regtest");
        EnsureECC();
        DatabaseOptions options;
        options.must_be_new = true;
        DatabaseStatus status;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        std::shared_ptr<CWallet> w = CWallet::Create(&chain, "big", MakeWalletDatabase("big", options, status, error),
                                                     WALLET_FLAG_DESCRIPTORS, error, warnings);
        LOCK(w->m_wallet_lock);
        CTxDestination dest;
        std::string why;
        w->GetNewDestination(OutputType::BECH32, "", dest, why);
        const CScript script = GetScriptForDestination(dest);
        WalletBatch batch(w->GetDatabase());
        batch.TxnBegin();
        uint256 prev = uint256::ONE;
        for (int i = 0; i < count; ++i) {
            CMutableTransaction mtx;
            mtx.vin.emplace_back(COutPoint(prev, 0));
            mtx.vout.emplace_back(1000 + i, script);
            CWalletTx wtx(w.get(), MakeTransactionRef(mtx));
            wtx.order_pos = i;
            wtx.time_received = 1700000000 + i;
            wtx.m_confirm = CWalletTx::Confirmation{CWalletTx::CONFIRMED, 5, uint256::ONE, 0};
            batch.WriteTx(wtx);
            prev = wtx.GetHash();
        }
        batch.WriteOrderPosNext(count);
        batch.TxnCommit();
    }
    ~BigWalletDir()
    {
        boost::system::error_code ec;
        fs::remove_all(fs::path(dir), ec);
    }
};

void Unload(std::shared_ptr<CWallet>&& w)
{
    RemoveWallet(w, std::nullopt);
    UnloadWallet(std::move(w));
}

} // namespace

static void WalletLoadByName10000Tx(benchmark::State& state)
{
    BigWalletDir files(bench::SmokeOr(10000, 20));
    for (auto _ : state) {
        DatabaseStatus status;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        std::shared_ptr<CWallet> w = LoadWallet(files.chain, "big", std::nullopt, DatabaseOptions{}, status, error, warnings);
        state.PauseTiming();
        if (!w) {
            state.SkipWithError("not loaded");
            break;
        }
        Unload(std::move(w));
        state.ResumeTiming();
    }
}
BENCHMARK(WalletLoadByName10000Tx)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(5, 1));

static void WalletLoadCommand10000Tx(benchmark::State& state)
{
    BigWalletDir files(bench::SmokeOr(10000, 20));
    WalletContext context;
    context.chain = &files.chain;
    context.args = &gArgs;
    for (auto _ : state) {
        bench::CallWalletCommand("loadwallet", R"(["big"])", "/", &context);
        state.PauseTiming();
        std::shared_ptr<CWallet> w = GetWallet("big");
        if (!w) {
            state.SkipWithError("not loaded");
            break;
        }
        Unload(std::move(w));
        state.ResumeTiming();
    }
}
BENCHMARK(WalletLoadCommand10000Tx)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(5, 1));

static void WalletUnlockFirstAfterLoad10000Keys(benchmark::State& state)
{
    EnsureECC();
    SelectParams("regtest");
    const std::string dir = bench::MakeTempDir("zelno_bench_unlock_");
    const BenchArgs args(dir);
    const SecureString passphrase("bench passphrase");
    const auto open = [&] {
        DatabaseStatus status;
        bilingual_str error;
        return std::make_shared<CWallet>(nullptr, "keys", MakeSQLiteDatabase(fs::path(dir), DatabaseOptions{}, status, error));
    };
    const int keys = bench::SmokeOr(10000, 20);
    {
        std::shared_ptr<CWallet> w = open();
        LOCK(w->m_wallet_lock);
        w->SetMinVersion(FEATURE_LATEST);
        LegacyScriptPubKeyMan* legacy = w->GetOrCreateLegacyScriptPubKeyMan();
        for (int i = 0; i < keys; ++i) {
            CKey key;
            key.MakeNewKey(true);
            legacy->AddKeyPubKey(key, key.GetPubKey());
        }
    }
    {
        std::shared_ptr<CWallet> w = open();
        bilingual_str error;
        if (w->LoadWallet(error) != DBLoadResult::LOADED || !w->EncryptWallet(passphrase, error)) {
            state.SkipWithError("not encrypted");
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<CWallet> w = open();
        bilingual_str error;
        w->LoadWallet(error);
        state.ResumeTiming();
        if (!w->Unlock(passphrase)) state.SkipWithError("not unlocked");
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["keys"] = keys;
    boost::system::error_code ec;
    fs::remove_all(fs::path(dir), ec);
}
BENCHMARK(WalletUnlockFirstAfterLoad10000Keys)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(3, 1));
