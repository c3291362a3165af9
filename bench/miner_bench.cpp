#include <miner.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/sigcache.h>
#include <sync.h>
#include <txmempool.h>
#include <validation.h>

#include <test/lib/mempool_entry.h>

#include "storage_env.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

// Block templates from a pool of 5,000 transactions, a third of them in chains of
// 25, more than one block can hold: the whole assembly with its validity test,
// and the package selection alone.

namespace {

constexpr int INDEPENDENT = 3300;
constexpr int CHAINS = 68;
constexpr int CHAIN_LENGTH = 25;

/** A regtest chain state at the genesis block whose coins tip holds one
 *  anyone-can-spend coin per independent transaction and chain, and a pool of
 *  their spends. Built once. */
class PoolOnTip
{
public:
    PoolOnTip()
    {
        InitSignatureCache();
        InitScriptExecutionCache();
        m_mempool = std::make_unique<CTxMemPool>(nullptr, 0);
        m_chainman = std::make_unique<ChainstateManager>();
        LOCK(cs_main);
        m_chainstate = &m_chainman->InitializeChainstate(m_mempool.get(), nullptr);
        m_chainstate->InitCoinsDB(1 << 20, /*in_memory=*/true, /*should_wipe=*/false);
        m_chainstate->InitCoinsCache(64 << 20);
        const CChainParams& params = Params();
        CBlockIndex* genesis = m_chainman->m_blockman.AddToBlockIndex(params.GenesisBlock(), params.GetConsensus());
        m_chainstate->m_chain.SetTip(genesis);
        CCoinsViewCache& coins = m_chainstate->CoinsTip();
        coins.SetBestBlock(genesis->GetBlockHash());

        std::mt19937 rng(5000);
        uint32_t next_coin = 0;
        auto confirmed = [&] {
            const COutPoint outpoint = test::ConfirmedOutpoint(next_coin++);
            coins.AddCoin(outpoint, Coin(CTxOut(COIN_VALUE, CScript() << OP_1), 0, false), false);
            return outpoint;
        };
        auto add = [&](const COutPoint& in, CAmount in_value) {
            CMutableTransaction tx;
            tx.vin.emplace_back(in);
            // Padding outputs make the pool outweigh a block.
            const CAmount fee = 20'000 + static_cast<CAmount>(rng() % 200'000);
            tx.vout.emplace_back(in_value - fee - 5 * 1000, CScript() << OP_1);
            const std::vector<unsigned char> padding(32, 0x51);
            for (int i = 0; i < 5; ++i) tx.vout.emplace_back(1000, CScript(padding.begin(), padding.end()));
            test::AddToPool(*m_mempool, test::MempoolEntryBuilder().Fee(fee).FromTx(tx));
            return std::make_pair(COutPoint(tx.GetHash(), 0), tx.vout[0].nValue);
        };
        for (int i = 0; i < INDEPENDENT; ++i) add(confirmed(), COIN_VALUE);
        for (int c = 0; c < CHAINS; ++c) {
            auto [out, value] = add(confirmed(), COIN_VALUE);
            for (int i = 1; i < CHAIN_LENGTH; ++i) std::tie(out, value) = add(out, value);
        }
    }

    CChainState& Chainstate() { return *m_chainstate; }
    const CTxMemPool& Pool() const { return *m_mempool; }

private:
    static constexpr CAmount COIN_VALUE = 100'000'000;
    std::unique_ptr<CTxMemPool> m_mempool;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
};

PoolOnTip& Setup()
{
    static bench::StorageEnv env;
    static PoolOnTip pool;
    return pool;
}

/** Runs the package selection alone on a fresh template. */
class SelectionOnly : public BlockAssembler
{
public:
    using BlockAssembler::BlockAssembler;

    size_t Select()
    {
        resetBlock();
        m_template = std::make_unique<CBlockTemplate>();
        m_template->block.vTransactions.emplace_back();
        m_include_witness = true;
        int packages = 0, updated = 0;
        LOCK(m_mempool.cs_pool);
        addPackageTxs(packages, updated);
        return m_template->block.vTransactions.size();
    }
};

} // namespace

static void CreateNewBlockFrom5000(benchmark::State& state)
{
    PoolOnTip& setup = Setup();
    const CScript script = CScript() << OP_1;
    size_t txs = 0;
    for (auto _ : state) {
        const auto t = BlockAssembler(setup.Chainstate(), setup.Pool(), Params()).CreateNewBlock(script, ALGO_SHA256D);
        txs = t->block.vTransactions.size();
    }
    state.counters["txs"] = static_cast<double>(txs);
}
BENCHMARK(CreateNewBlockFrom5000)->Unit(benchmark::kMillisecond);

static void SelectPackagesFrom5000(benchmark::State& state)
{
    PoolOnTip& setup = Setup();
    size_t txs = 0;
    for (auto _ : state) {
        SelectionOnly assembler(setup.Chainstate(), setup.Pool(), Params());
        txs = assembler.Select();
    }
    state.counters["txs"] = static_cast<double>(txs);
}
BENCHMARK(SelectPackagesFrom5000)->Unit(benchmark::kMillisecond);
