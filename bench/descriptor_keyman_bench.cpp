// The descriptor key manager over a wallet file: a 1,000-position top-up in its
// one transaction, one new address, and signing a 100-input transaction.

#include <chainparams.h>
#include <extkey.h>
#include <key_io.h>
#include <script/sign.h>
#include <util/translation.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/sqlite.h>
#include <wallet/walletutil.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

/** An unencrypted descriptor wallet over a fresh file, removed afterwards. */
class BenchStorage : public wallet::WalletStorage
{
public:
    BenchStorage()
    {
        // Chosen before anything is encoded: NewManager takes a storage, so by the time it writes
        // the master key out as text the regtest prefixes are in force.
        SelectParams("regtest");
        m_dir = bench::MakeTempDir("zelno_bench_desc_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        m_db = wallet::MakeSQLiteDatabase(fs::path(m_dir) / "w", wallet::DatabaseOptions{}, status, error);
    }
    ~BenchStorage() override
    {
        // The database closes its file before the directory around it is deleted. The error_code
        // form of remove_all reports a failure without throwing, since an exception leaving a
        // destructor would end the process.
        m_db.reset();
        boost::system::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string GetDisplayName() const override { return "[bench]"; }
    wallet::WalletDatabase& GetDatabase() const override { return *m_db; }
    // True for a mask that includes the descriptor bit, false for one made only of other flags, so
    // the manager sees a descriptor wallet with nothing else set.
    bool IsWalletFlagSet(uint64_t flag) const override { return (wallet::WALLET_FLAG_DESCRIPTORS & flag) != 0; }
    void UnsetBlankWalletFlag(wallet::WalletBatch&) override {}
    bool CanSupportFeature(enum wallet::WalletFeature) const override { return true; }
    void SetMinVersion(enum wallet::WalletFeature, wallet::WalletBatch*) override {}
    const SecureBytes& GetEncryptionKey() const override { return m_no_key; }
    bool HasEncryptionKeys() const override { return false; }
    bool IsLocked() const override { return false; }

private:
    std::string m_dir;
    std::unique_ptr<wallet::WalletDatabase> m_db;
    // Stays empty: it only gives GetEncryptionKey something to refer to while HasEncryptionKeys
    // answers false.
    SecureBytes m_no_key;
};

CExtKey Master()
{
    // A constant seed, so that each run derives the same keys and addresses.
    const std::vector<unsigned char> seed(32, 0x5c);
    CExtKey master;
    master.SetSeed(seed.data(), seed.size());
    return master;
}

/** A wpkh manager of the default kind, set up and topped up by size positions. */
std::unique_ptr<wallet::DescriptorScriptPubKeyMan> NewManager(BenchStorage& storage, unsigned int size)
{
    FlatSigningProvider keys;
    std::string error;
    const CExtKey master = Master();
    std::shared_ptr<Descriptor> desc = Parse("wpkh(" + EncodeExtKey(master) + "/84'/1'/0'/0/*)", keys, error);
    auto man = std::make_unique<wallet::DescriptorScriptPubKeyMan>(storage, wallet::WalletDescriptor(desc, 0, 0, 0, 0));
    // The path has hardened steps (84', 1', 0'), which cannot be derived from a public key, so the
    // manager must hold the private master key before TopUp expands the first position.
    man->AddDescriptorKey(master.key, master.key.GetPubKey());
    man->TopUp(size);
    return man;
}

} // namespace

/** Deriving, caching and storing 1,000 positions of a wpkh descriptor. */
static void DescriptorTopUp1000(benchmark::State& state)
{
    EnsureECC();
    for (auto _ : state) {
        state.PauseTiming();
        // A new file and manager per iteration, since a range already filled by an earlier one
        // would leave the timed TopUp nothing to add. The manager is declared after the storage it
        // refers to, so it is destroyed first.
        BenchStorage storage;
        auto man = NewManager(storage, 1);
        state.ResumeTiming();
        man->TopUp(bench::SmokeOr(1000, 20));
    }
}
BENCHMARK(DescriptorTopUp1000)->Unit(benchmark::kMillisecond);

/** One new address: its top-up of one position, expansion from the cache and
 *  the record rewrite. */
static void DescriptorGetNewDestination(benchmark::State& state)
{
    EnsureECC();
    BenchStorage storage;
    // Filled ahead of the loop, so that no timed call pays for building the whole pool.
    auto man = NewManager(storage, 1000);
    for (auto _ : state) {
        CTxDestination dest;
        std::string error;
        benchmark::DoNotOptimize(man->GetNewDestination(OutputType::BECH32, dest, error));
    }
}
BENCHMARK(DescriptorGetNewDestination)->Unit(benchmark::kMicrosecond);

/** Signing a transaction of 100 P2WPKH inputs of the manager's. */
static void DescriptorSignTransaction100(benchmark::State& state)
{
    EnsureECC();
    BenchStorage storage;
    const int inputs = bench::SmokeOr(100, 5);
    auto man = NewManager(storage, inputs);
    std::map<COutPoint, Coin> coins;
    CMutableTransaction unsigned_tx;
    for (int i = 0; i < inputs; ++i) {
        CTxDestination dest;
        std::string error;
        man->GetNewDestination(OutputType::BECH32, dest, error);
        const COutPoint prevout(uint256::ONE, static_cast<uint32_t>(i));
        unsigned_tx.vin.emplace_back(prevout);
        // A version 0 witness signature commits to the amount spent, so each coin carries its own:
        // 1000 to 1099 for 100 inputs.
        coins[prevout] = Coin(CTxOut(1000 + i, GetScriptForDestination(dest)), 1, false);
    }
    // The map is ordered by outpoint, so begin() is input 0 and its address is paid. Of the
    // 104,950 that 100 inputs hold, 103,950 is left as fee.
    unsigned_tx.vout.emplace_back(1000, coins.begin()->second.out.scriptPubKey);
    for (auto _ : state) {
        // Signing writes into the transaction, so each iteration starts from an unsigned copy.
        CMutableTransaction tx = unsigned_tx;
        std::map<int, std::string> errors;
        benchmark::DoNotOptimize(man->SignTransaction(tx, coins, SIGHASH_ALL, errors));
    }
}
BENCHMARK(DescriptorSignTransaction100)->Unit(benchmark::kMillisecond);
