#include <chain.h>
#include <coins.h>
#include <consensus/amount.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <script/sigcache.h>
#include <txdb.h>
#include <util/args.h>
#include <validation.h>

#include <test/lib_node/chain_builder.h>

#include "ecc_setup.h"
#include "smoke.h"
#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

// A node taking a chain of 1,000 blocks from outside, block by block, as from a
// peer: checks, storage in the block files, activation with each block's
// witness key-hash spends verified and its coins written, databases on disk.
// Once with a coins cache of the node's default size, once with one so small
// that nearly every block ends in a full flush.

namespace {

const int BLOCKS = bench::SmokeOr(1000, 20);
constexpr int TXS_PER_BLOCK = 20;
constexpr int INPUTS_PER_TX = 2;
const int INPUTS = BLOCKS * TXS_PER_BLOCK * INPUTS_PER_TX;

/** The chain and the coins it spends, made once: signing takes a while. */
struct Chain {
    std::vector<test::Spendable> coins; // the coins present before block 1
    std::vector<std::shared_ptr<const CBlock>> blocks;
};

const Chain& TheChain()
{
    static const Chain chain = [] {
        EnsureECC();
        InitSignatureCache();
        InitScriptExecutionCache();
        Chain c;
        const test::TestKeys keys;
        const CScript script = keys.ScriptFor(test::SpendKind::P2WPKH);
        for (int i = 0; i < INPUTS; ++i) {
            uint256 txid;
            for (int b = 0; b < 4; ++b) txid.begin()[b] = static_cast<unsigned char>(i >> (8 * b));
            txid.begin()[31] = 0x5c;
            c.coins.push_back({COutPoint(txid, 0), CTxOut(COIN, script), test::SpendKind::P2WPKH});
        }
        // Headers linked in a throw-away index, only to build each block on the last.
        ChainstateManager builder;
        LOCK(cs_main);
        const Consensus::Params& params = Params().GetConsensus();
        const CBlockIndex* prev = builder.m_blockman.AddToBlockIndex(Params().GenesisBlock(), params);
        size_t next = 0;
        for (int h = 1; h <= BLOCKS; ++h) {
            std::vector<CTransactionRef> txs;
            for (int t = 0; t < TXS_PER_BLOCK; ++t) {
                const std::vector<test::Spendable> spent(c.coins.begin() + next, c.coins.begin() + next + INPUTS_PER_TX);
                next += INPUTS_PER_TX;
                CMutableTransaction tx = test::MakeSpend(spent, {CTxOut(COIN - 500, script), CTxOut(COIN - 500, script)});
                keys.Sign(tx, spent);
                txs.push_back(MakeTransactionRef(std::move(tx)));
            }
            CBlock block = test::MakeBlock(prev, txs, script, GetBlockSubsidy(h, params), ALGO_SHA256D, prev->nTime + 60,
                                           params);
            prev = builder.m_blockman.AddToBlockIndex(block, params);
            c.blocks.push_back(std::make_shared<const CBlock>(std::move(block)));
        }
        return c;
    }();
    return chain;
}

/** A fresh node on disk at genesis whose coins tip holds the chain's coins,
 *  written to the coins database (so the first reads miss the cache). */
class FreshNode
{
public:
    FreshNode(const std::string& dir, size_t coinstip_bytes)
    {
        fs::create_directories(dir); // a -datadir must exist
        gArgs.ForceSetArg("-datadir", dir);
        gArgs.ClearPathCache();
        nLastWrite = 0;
        nLastFlush = 0;
        pblocktree = std::make_unique<CBlockTreeDB>(2 << 20, /*fMemory=*/false, /*fWipe=*/true);
        m_chainman = std::make_unique<ChainstateManager>();
        {
            LOCK(cs_main);
            {
                LOCK(node::cs_LastBlockFile);
                node::vinfoBlockFile.assign(1, CBlockFileInfo());
                node::nLastBlockFile = 0;
            }
            CChainState& cs = m_chainman->InitializeChainstate(nullptr, nullptr);
            cs.InitCoinsDB(8 << 20, /*in_memory=*/false, /*should_wipe=*/true);
            cs.InitCoinsCache(coinstip_bytes);
        }
        m_ok = m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(Params().GenesisBlock()), true, nullptr);
        LOCK(cs_main);
        CCoinsViewCache& tip = m_chainman->ActiveChainstate().CoinsTip();
        for (const test::Spendable& coin : TheChain().coins) {
            tip.AddCoin(coin.outpoint, Coin(coin.txout, 0, false), false);
        }
        m_ok = m_ok && tip.Flush();
    }
    ~FreshNode()
    {
        m_chainman.reset();
        pblocktree.reset();
        fs::remove_all(gArgs.GetDataDir(/*fNetSpecific=*/false));
    }

    bool ok() const { return m_ok; }

    /** Every block, as a peer would send it; false if one was refused. */
    bool TakeChain()
    {
        for (const auto& block : TheChain().blocks) {
            if (!m_chainman->ProcessNewBlock(Params(), block, true, nullptr)) return false;
        }
        return WITH_LOCK(cs_main, return m_chainman->ActiveChainstate().m_chain.Height()) == BLOCKS;
    }

private:
    std::unique_ptr<ChainstateManager> m_chainman;
    bool m_ok{false};
};

void ConnectChain(benchmark::State& state, size_t coinstip_bytes, const char* maxmempool)
{
    static bench::StorageEnv env;
    TheChain(); // signed before any run, outside the timing
    const std::string base = gArgs.GetDataDir(/*fNetSpecific=*/false).string();
    gArgs.ForceSetArg("-maxmempool", maxmempool);
    // The node's log goes to its file, as a node's does ("new best" per block).
    BCLog::Logger& logger = LogInstance();
    logger.m_to_file = true;
    logger.m_to_console = false;
    logger.m_file_path = base + "/debug.log";
    if (!logger.StartLogging()) {
        state.SkipWithError("cannot open the log file");
        return;
    }
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto node = std::make_unique<FreshNode>(base + "/run" + std::to_string(run++), coinstip_bytes);
        if (!node->ok()) {
            state.SkipWithError("the node did not start");
            break;
        }
        state.ResumeTiming();
        const bool connected = node->TakeChain();
        state.PauseTiming();
        node.reset();
        state.ResumeTiming();
        if (!connected) {
            state.SkipWithError("the chain was not connected");
            break;
        }
    }
    logger.DisconnectTestLogger();
    logger.m_to_file = false;
    gArgs.ForceSetArg("-datadir", base);
    gArgs.ForceSetArg("-maxmempool", "300");
    gArgs.ClearPathCache();
    state.counters["blocks/s"] = benchmark::Counter(double(BLOCKS) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["inputs/s"] = benchmark::Counter(double(INPUTS) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

// The coins tip budget of a node with the default -dbcache, and the mempool's
// unused budget to borrow: the coins are written only at the end.
static void ConnectChainDefaultCache(benchmark::State& state) { ConnectChain(state, 300u << 20, "300"); }
BENCHMARK(ConnectChainDefaultCache)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// 256 KiB and nothing to borrow: the cache is critical after every block and
// flushed in full, each flush syncing the block index to disk; one run, as the
// disk sets the pace.
static void ConnectChainTinyCache(benchmark::State& state) { ConnectChain(state, 256u << 10, "0"); }
BENCHMARK(ConnectChainTinyCache)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
