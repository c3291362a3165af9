// The legacy key pool on a wallet file: a top-up of 1,000 receiving keys in one
// transaction beside the same keys with one commit per record, and handing out
// one address (reserve and keep).

#include <chainparams.h>
#include <util/translation.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

/** A plain HD wallet over a fresh file, removed afterwards. */
class BenchKeypoolWallet : public wallet::WalletStorage
{
public:
    BenchKeypoolWallet()
    {
        SelectParams("regtest");
        EnsureECC();
        m_dir = bench::MakeTempDir("zelno_bench_keypool_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        m_db = wallet::MakeSQLiteDatabase(fs::path(m_dir) / "w", wallet::DatabaseOptions{}, status, error);
        spk = std::make_unique<Manager>(*this);
        spk->SetHDSeed(spk->GenerateNewSeed());
    }
    ~BenchKeypoolWallet() override
    {
        spk.reset();
        m_db.reset();
        boost::system::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    /** Exposes the top-up loop, to run it without a transaction around it. */
    class Manager : public wallet::LegacyScriptPubKeyMan
    {
    public:
        using LegacyScriptPubKeyMan::LegacyScriptPubKeyMan;
        void TopUpWithoutTransaction(unsigned int external)
        {
            LOCK(cs_KeyStore);
            wallet::WalletBatch batch(m_storage.GetDatabase());
            TopUpChain(batch, external, 0);
        }
    };
    std::unique_ptr<Manager> spk;

    std::string GetDisplayName() const override { return "[bench]"; }
    wallet::WalletDatabase& GetDatabase() const override { return *m_db; }
    bool IsWalletFlagSet(uint64_t) const override { return false; }
    void UnsetBlankWalletFlag(wallet::WalletBatch& batch) override { batch.WriteWalletFlags(0); }
    /** A wallet before the chain split: a top-up makes receiving keys only. */
    bool CanSupportFeature(enum wallet::WalletFeature feature) const override { return feature < wallet::FEATURE_HD_SPLIT; }
    void SetMinVersion(enum wallet::WalletFeature, wallet::WalletBatch*) override {}
    const SecureBytes& GetEncryptionKey() const override { return m_no_key; }
    bool HasEncryptionKeys() const override { return false; }
    bool IsLocked() const override { return false; }

private:
    std::string m_dir;
    std::unique_ptr<wallet::SQLiteDatabase> m_db;
    SecureBytes m_no_key;
};

} // namespace

/** 1,000 receiving keys (key, metadata, chain and pool records each) in one transaction. */
static void KeyPoolTopUp1000InOneTransaction(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchKeypoolWallet w;
        state.ResumeTiming();
        w.spk->TopUp(bench::SmokeOr(1000, 5));
    }
}
BENCHMARK(KeyPoolTopUp1000InOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

/** The same keys with every record committed on its own. */
static void KeyPoolTopUp1000AutocommitPerRecord(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchKeypoolWallet w;
        state.ResumeTiming();
        w.spk->TopUpWithoutTransaction(bench::SmokeOr(1000, 5));
    }
}
BENCHMARK(KeyPoolTopUp1000AutocommitPerRecord)->Unit(benchmark::kMillisecond)->Iterations(1);

/** Reserving the lowest pool entry and keeping it: one new receiving address. */
static void KeyPoolTopUpReserveAndKeep(benchmark::State& state)
{
    BenchKeypoolWallet w;
    w.spk->TopUp(bench::SmokeOr(1000, 20));
    for (auto _ : state) {
        CTxDestination dest;
        int64_t index = 0;
        wallet::CKeyPool keypool;
        std::string error;
        if (!w.spk->GetReservedDestination(OutputType::LEGACY, false, dest, index, keypool, error)) {
            state.SkipWithError("keypool ran out");
            break;
        }
        w.spk->KeepDestination(index, OutputType::LEGACY);
    }
}
BENCHMARK(KeyPoolTopUpReserveAndKeep)->Unit(benchmark::kMicrosecond)->Iterations(bench::SmokeOr(500, 10));
