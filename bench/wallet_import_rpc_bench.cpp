// The bulk import commands as a client calls them: importmulti of 1,000 watch-only
// addresses and of one ranged descriptor over 1,000 positions into a legacy wallet
// (no rescan), importdescriptors of one ranged private descriptor over 10,000
// positions into a descriptor wallet, and listdescriptors of a wallet holding 100
// descriptors. Every round imports positions or keys no earlier round stored.
// importmulti runs without its rescan; importdescriptors always scans from the
// tip's time, and the bench chain holds headers only, so that scan finds no block
// file and turns the result into a rescan failure after the import is done.

#include <extkey.h>
#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <script/standard.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "legacy_bench_wallet.h"
#include "no_sqlite_sync.h"
#include "smoke.h"
#include "storage_env.h"
#include "temp_dir.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

namespace {

/** A listed blank descriptor wallet with private keys, over a file of its own. */
struct BlankDescriptorWallet {
    // A data directory of its own: the import's closing scan looks for block
    // files there.
    bench::StorageEnv env;
    bench::NoSqliteSync no_sync;
    bench::HeaderChainNode node{10};
    std::string dir;
    std::shared_ptr<wallet::CWallet> w;

    BlankDescriptorWallet()
    {
        EnsureECC();
        dir = bench::MakeTempDir("zelno_bench_import_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(dir) / "w", wallet::DatabaseOptions{}, status, error);
        w = std::shared_ptr<wallet::CWallet>(new wallet::CWallet(node.chain.get(), "import_desc", std::move(db)),
                                             wallet::ReleaseWallet);
        {
            LOCK(w->m_wallet_lock);
            w->AddWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS | wallet::WALLET_FLAG_BLANK_WALLET);
            w->SetLastBlockProcessed(node.tip->nHeight, node.tip->GetBlockHash());
        }
        wallet::AddWallet(w);
    }
    ~BlankDescriptorWallet()
    {
        wallet::RemoveWallet(w, std::nullopt);
        w.reset();
        boost::system::error_code ec;
        fs::remove_all(fs::path(dir), ec);
    }
    /** The requests' time: after the tip's, so only the command's own scan from
     *  the tip's time runs. */
    std::string Later() const { return std::to_string(node.tip->GetBlockTime() + 86400); }
};

CExtKey BenchMaster()
{
    CExtKey master;
    const std::vector<unsigned char> seed(32, 0x37);
    master.SetSeed(seed.data(), seed.size());
    return master;
}

/** text with its checksum. */
std::string Checksummed(const std::string& text) { return text + "#" + GetDescriptorChecksum(text); }

} // namespace

static void ImportMulti1000WatchOnlyAddresses(benchmark::State& state)
{
    const bench::NoSqliteSync no_sync;
    bench::RegisteredBenchWallet f("import_watch", 0);
    const int count = bench::SmokeOr(1000, 10);
    std::string requests = "[";
    for (int i = 0; i < count; ++i) {
        CKey key;
        key.MakeNewKey(true);
        requests += std::string(i ? "," : "") + "{\"scriptPubKey\": {\"address\": \"" +
                    EncodeDestination(WitnessV0KeyHash(key.GetPubKey())) + "\"}, \"timestamp\": \"now\"}";
    }
    const std::string params = "[" + requests + "], {\"rescan\": false}]";
    for (auto _ : state) benchmark::DoNotOptimize(bench::CallWalletCommand(*f.w, "importmulti", params));
}
BENCHMARK(ImportMulti1000WatchOnlyAddresses)->Unit(benchmark::kMillisecond);

static void ImportMultiRangedDescriptor1000Positions(benchmark::State& state)
{
    const bench::NoSqliteSync no_sync;
    bench::RegisteredBenchWallet f("import_ranged", 0);
    const std::string desc = Checksummed("pkh(" + EncodeExtPubKey(BenchMaster().Neuter()) + "/0/*)");
    const int count = bench::SmokeOr(1000, 10);
    int64_t begin = 0;
    for (auto _ : state) {
        const std::string params = "[[{\"desc\": \"" + desc + "\", \"range\": [" + std::to_string(begin) + ", " +
                                   std::to_string(begin + count - 1) + "], \"watchonly\": true, \"timestamp\": \"now\"}], "
                                   "{\"rescan\": false}]";
        begin += count;
        benchmark::DoNotOptimize(bench::CallWalletCommand(*f.w, "importmulti", params));
    }
}
BENCHMARK(ImportMultiRangedDescriptor1000Positions)->Unit(benchmark::kMillisecond);

static void ImportDescriptorsRanged10000Positions(benchmark::State& state)
{
    BlankDescriptorWallet f;
    const std::string xprv = EncodeExtKey(BenchMaster());
    const int count = bench::SmokeOr(10000, 10);
    int round = 0;
    for (auto _ : state) {
        // A chain of its own per round: every position is new.
        const std::string desc = Checksummed("wpkh(" + xprv + "/" + std::to_string(round++) + "/*)");
        const std::string params = "[[{\"desc\": \"" + desc + "\", \"range\": [0, " + std::to_string(count - 1) +
                                   "], \"timestamp\": " + f.Later() + "}]]";
        benchmark::DoNotOptimize(bench::CallWalletCommand(*f.w, "importdescriptors", params));
    }
}
BENCHMARK(ImportDescriptorsRanged10000Positions)->Unit(benchmark::kMillisecond);

static void ListDescriptors100(benchmark::State& state)
{
    BlankDescriptorWallet f;
    const std::string xprv = EncodeExtKey(BenchMaster());
    std::string requests = "[";
    const int count = bench::SmokeOr(100, 5);
    for (int i = 0; i < count; ++i) {
        requests += std::string(i ? "," : "") + "{\"desc\": \"" + Checksummed("wpkh(" + xprv + "/" + std::to_string(i) + "/*)") +
                    "\", \"range\": [0, 1], \"timestamp\": " + f.Later() + "}";
    }
    bench::CallWalletCommand(*f.w, "importdescriptors", "[" + requests + "]]");
    for (auto _ : state) benchmark::DoNotOptimize(bench::CallWalletCommand(*f.w, "listdescriptors", "[]"));
}
BENCHMARK(ListDescriptors100)->Unit(benchmark::kMillisecond);
