// A wallet following the chain: a rescan of 10,000 stored blocks that each hold
// one wallet transaction (blocks/s), directly and as the rescanblockchain command
// (reservation, height checks, the command's answer), and recording one transaction with 100
// outputs to the wallet (µs). The log lines of both are written to a file, as a
// node's are; the wallet file is written without waiting for the disk
// (-unsafesqlitesync), so the figures are those of the wallet, not of fsync.

#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <interfaces/chain.h>
#include <key.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <script/standard.h>
#include <sync.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/translation.h>
#include <validation.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <test/lib_node/chain_builder.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "smoke.h"
#include "storage_env.h"
#include "wallet_rpc_call.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

/** A node whose active chain is count stored blocks on the genesis block, each
 *  with only a coinbase paying the fixture key; built once. */
class StoredCoinbaseChain
{
public:
    explicit StoredCoinbaseChain(int count) : m_count(count)
    {
        m_node.chainman = std::make_unique<ChainstateManager>();
        m_node.mempool = std::make_unique<CTxMemPool>(nullptr, 0);
        const Consensus::Params& params = Params().GetConsensus();
        const CScript script = m_keys.ScriptFor(test::SpendKind::P2WPKH);
        LOCK(cs_main);
        {
            LOCK(node::cs_LastBlockFile);
            if (node::vinfoBlockFile.empty()) node::vinfoBlockFile.assign(1, CBlockFileInfo());
        }
        CChainState& chainstate = m_node.chainman->InitializeChainstate(m_node.mempool.get(), nullptr);
        CBlockIndex* tip = Store(Params().GenesisBlock(), chainstate);
        for (int h = 1; tip && h <= count; ++h) {
            const CBlock block = test::MakeBlock(tip, {}, script, GetBlockSubsidy(h, params), ALGO_SHA256D,
                                                 tip->nTime + 60, params);
            tip = Store(block, chainstate);
        }
        if (!tip) return;
        m_tip = tip;
        m_chain = interfaces::MakeChain(m_node);
    }

    bool ok() const { return m_chain != nullptr; }
    int count() const { return m_count; }
    interfaces::Chain& chain() { return *m_chain; }
    const CBlockIndex* Tip() const { return m_tip; }
    const CBlockIndex* Genesis() const { return m_tip->GetAncestor(0); }
    const test::TestKeys& keys() const { return m_keys; }

private:
    /** Indexes block, writes its data and makes it the tip; null on failure. */
    // Caller holds cs_main.
    CBlockIndex* Store(const CBlock& block, CChainState& chainstate)
    {
        CBlockIndex* index = m_node.chainman->m_blockman.AddToBlockIndex(block, Params().GetConsensus());
        const FlatFilePos pos = node::SaveBlockToDisk(block, index->nHeight, chainstate.m_chain, Params(), nullptr);
        if (pos.IsNull()) return nullptr;
        index->nFile = pos.nFile;
        index->nDataPos = pos.nPos;
        index->nStatus |= BLOCK_HAVE_DATA;
        index->nTx = block.vTransactions.size();
        index->nChainTx = (index->pprev ? index->pprev->nChainTx : 0) + index->nTx;
        chainstate.m_chain.SetTip(index);
        return index;
    }

    const int m_count;
    /** First: the keys need the elliptic-curve context. */
    const bool m_ecc{(EnsureECC(), true)};
    test::TestKeys m_keys;
    node::NodeContext m_node;
    std::unique_ptr<interfaces::Chain> m_chain;
    const CBlockIndex* m_tip{nullptr};
};

/** Log lines go to a file in dir for the scope, and wallet writes skip fsync. */
class BenchLog
{
public:
    explicit BenchLog(const std::string& dir)
    {
        gArgs.ForceSetArg("-unsafesqlitesync", "1");
        BCLog::Logger& logger = LogInstance();
        logger.m_to_file = true;
        logger.m_to_console = false;
        logger.m_file_path = fs::path(dir) / "debug.log";
        m_ok = logger.StartLogging();
    }
    ~BenchLog()
    {
        LogInstance().DisconnectTestLogger();
        LogInstance().m_to_file = false;
        gArgs.ForceSetArg("-unsafesqlitesync", "0");
    }
    bool ok() const { return m_ok; }

private:
    bool m_ok{false};
};

/** A wallet in its own file under dir, holding key (and any extra keys). */
std::shared_ptr<wallet::CWallet> MakeWallet(interfaces::Chain& chain, const std::string& dir, const CKey& key)
{
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeSQLiteDatabase(fs::path(dir), wallet::DatabaseOptions{}, status, error);
    if (!db) return nullptr;
    auto w = std::make_shared<wallet::CWallet>(&chain, "bench", std::move(db));
    LOCK(w->m_wallet_lock);
    w->GetOrCreateLegacyScriptPubKeyMan()->AddKeyPubKey(key, key.GetPubKey());
    return w;
}

/** The stored chain of both rescan benchmarks, built once. */
StoredCoinbaseChain& Stored()
{
    static bench::StorageEnv env;
    static StoredCoinbaseChain stored(bench::SmokeOr(10000, 100));
    return stored;
}

/** Times scan once per iteration on a fresh wallet that holds the fixture key and
 *  stands at the stored tip; scan answers whether the scan reported success. */
template <typename Scan>
void TimeRescans(benchmark::State& state, const std::string& prefix, Scan scan)
{
    StoredCoinbaseChain& stored = Stored();
    if (!stored.ok()) return state.SkipWithError("the chain was not stored");
    const std::string base = gArgs.GetDataDir(/*fNetSpecific=*/false).string();
    const BenchLog log(base);
    if (!log.ok()) return state.SkipWithError("cannot open the log file");
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::shared_ptr<wallet::CWallet> w =
            MakeWallet(stored.chain(), base + "/" + prefix + std::to_string(run++), stored.keys().Key());
        if (!w) return state.SkipWithError("cannot create the wallet");
        WITH_LOCK(w->m_wallet_lock, w->SetLastBlockProcessed(stored.Tip()->nHeight, stored.Tip()->GetBlockHash()));
        state.ResumeTiming();
        const bool scanned = scan(stored, w);
        state.PauseTiming();
        const size_t found = WITH_LOCK(w->m_wallet_lock, return w->mapWallet.size());
        if (!scanned || found != size_t(stored.count())) return state.SkipWithError("the rescan missed transactions");
        state.ResumeTiming();
    }
    state.counters["blocks/s"] =
        benchmark::Counter(double(stored.count() + 1) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

static void WalletRescanBlocks10000(benchmark::State& state)
{
    TimeRescans(state, "rescan", [](StoredCoinbaseChain& stored, const std::shared_ptr<wallet::CWallet>& w) {
        wallet::WalletRescanReserver reserver(*w);
        return reserver.reserve() &&
               w->ScanForWalletTransactions(stored.Genesis()->GetBlockHash(), 0, {}, reserver, true).status ==
                   wallet::CWallet::RescanResult::SUCCESS;
    });
}
BENCHMARK(WalletRescanBlocks10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

static void WalletRpcRescanBlockchain10000(benchmark::State& state)
{
    TimeRescans(state, "rpcrescan", [](StoredCoinbaseChain& stored, const std::shared_ptr<wallet::CWallet>& w) {
        wallet::AddWallet(w);
        const UniValue answer = bench::CallWalletCommand(*w, "rescanblockchain", "[]");
        wallet::RemoveWallet(w, std::nullopt);
        return answer.write() == "{\"start_height\":0,\"stop_height\":" + std::to_string(stored.count()) + "}";
    });
}
BENCHMARK(WalletRpcRescanBlockchain10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

static void WalletRescanAddToWallet100Outputs(benchmark::State& state)
{
    static bench::StorageEnv env;
    EnsureECC();
    bench::HeaderChainNode node(10);
    const std::string base = gArgs.GetDataDir(/*fNetSpecific=*/false).string();
    const BenchLog log(base);
    if (!log.ok()) return state.SkipWithError("cannot open the log file");
    CKey key;
    key.MakeNewKey(true);
    const std::shared_ptr<wallet::CWallet> w = MakeWallet(*node.chain, base + "/add", key);
    if (!w) return state.SkipWithError("cannot create the wallet");
    std::vector<CScript> scripts;
    {
        LOCK(w->m_wallet_lock);
        w->SetLastBlockProcessed(node.tip->nHeight, node.tip->GetBlockHash());
        auto* legacy = w->GetLegacyScriptPubKeyMan();
        for (int i = 0; i < 100; ++i) {
            CKey k;
            k.MakeNewKey(true);
            legacy->AddKeyPubKey(k, k.GetPubKey());
            scripts.push_back(GetScriptForDestination(WitnessV0KeyHash(k.GetPubKey())));
        }
    }
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    for (const CScript& script : scripts) mtx.vout.emplace_back(COIN, script);
    uint32_t n = 0;
    for (auto _ : state) {
        // A new transaction each time: the same one again would only be an update.
        mtx.vin[0].prevout.n = n++;
        const CTransactionRef tx = MakeTransactionRef(mtx);
        if (!w->AddToWallet(tx, {})) return state.SkipWithError("the record was not written");
    }
}
BENCHMARK(WalletRescanAddToWallet100Outputs)->Unit(benchmark::kMicrosecond);
