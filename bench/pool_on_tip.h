#ifndef ZELNO_BENCH_POOL_ON_TIP_H
#define ZELNO_BENCH_POOL_ON_TIP_H

// A full mempool on a genesis chain state, for the block-assembly benchmarks.

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <node/context.h>
#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/sigcache.h>
#include <sync.h>
#include <txmempool.h>
#include <validation.h>

#include <test/lib/mempool_entry.h>

#include <memory>
#include <random>
#include <tuple>
#include <utility>

namespace bench {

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

    /** Hands the manager and pool to a node context for a while (callers hand
     *  them back before this object goes). */
    void LendTo(node::NodeContext& node)
    {
        node.chainman = std::move(m_chainman);
        node.mempool = std::move(m_mempool);
    }
    void TakeBackFrom(node::NodeContext& node)
    {
        m_chainman = std::move(node.chainman);
        m_mempool = std::move(node.mempool);
    }

private:
    static constexpr CAmount COIN_VALUE = 100'000'000;
    std::unique_ptr<CTxMemPool> m_mempool;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
};

} // namespace bench

#endif // ZELNO_BENCH_POOL_ON_TIP_H
