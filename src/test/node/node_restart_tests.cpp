// A node on disk mines templates of both proof-of-work algorithms through block
// processing while its mempool feeds the fee estimator, then shuts down and
// starts again from its data directory: the chain, the coins, the mempool (with
// entry times, deltas and the unbroadcast set) and the fee estimates come back;
// the stem pool does not.
#include <consensus/validation.h>
#include <miner.h>
#include <node/mempool_persist.h>
#include <policy/fees.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/time.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/lib_node/chain_builder.h>
#include <test/node/mempool_setup.h>
#include <test/node/pool_accept_setup.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace test {
namespace {

constexpr int RANDOMX_HEIGHT = 56;
constexpr CAmount FEE = 20'000;

class NodeRestartTest : public PoolAcceptTest
{
protected:
    NodeRestartTest() : PoolAcceptTest({{"-testactivationheight", "randomx@" + std::to_string(RANDOMX_HEIGHT)}})
    {
        m_on_disk = true;
    }

    /** Shuts the node down as the node does (mempool dump once it was loaded,
     *  fee estimates, chain state flush) and starts it again from the data
     *  directory with fresh pools, a fee estimator behind the mempool, the
     *  start-up verification, activation and the mempool load. */
    void Restart()
    {
        SyncWithValidationInterfaceQueue();
        if (m_mempool->IsLoaded()) {
            ASSERT_TRUE(DumpMempool(*m_mempool));
        }
        if (m_estimator) m_estimator->Flush();
        Shutdown();
        m_stempool.reset();
        m_mempool.reset();
        m_estimator.reset();

        m_estimator = std::make_unique<CBlockPolicyEstimator>(FeeEstimatesPath(gArgs));
        m_mempool = std::make_unique<CTxMemPool>(m_estimator.get(), /*check_ratio=*/1);
        m_stempool = std::make_unique<CTxMemPool>(nullptr, /*check_ratio=*/1, /*stem_pool=*/true);
        ASSERT_EQ(Startup(), "");
        {
            LOCK(cs_main);
            CVerifyDB verify;
            ASSERT_TRUE(verify.VerifyDB(Chainstate(), Params(), Chainstate().m_coins_views->m_dbview,
                                        /*nCheckLevel=*/4, /*nCheckDepth=*/6));
        }
        BlockValidationState state;
        ASSERT_TRUE(Chainstate().ActivateBestChain(state)) << state.ToString();
        Chainstate().LoadMempool(gArgs);
        ASSERT_TRUE(m_mempool->IsLoaded());
    }

    /** A template of algo from the mempool, solved and taken through block
     *  processing; it must become the tip. */
    const CBlockIndex* MineTemplate(int algo)
    {
        // Each block a minute later, so the tip stays recent enough for fee
        // estimation.
        SetMockTime(GetTime() + 60);
        CBlock block =
            BlockAssembler(Chainstate(), *m_mempool, Params()).CreateNewBlock(m_keys.ScriptFor(SpendKind::P2WPKH), algo)->block;
        {
            LOCK(cs_main);
            unsigned int extra_nonce = 0;
            IncrementExtraNonce(&block, Chainstate().m_chain.Tip(), extra_nonce);
        }
        SolveBlock(block, Tip(), ConsensusParams());
        bool new_block = false;
        EXPECT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(block), true, &new_block));
        EXPECT_TRUE(new_block);
        EXPECT_EQ(Tip()->GetBlockHash(), block.GetHash());
        return Tip();
    }

    /** What the estimator answers, over horizons and targets. */
    std::vector<CFeeRate> Estimates() const
    {
        std::vector<CFeeRate> out;
        for (const FeeEstimateHorizon horizon :
             {FeeEstimateHorizon::SHORT_HORIZON, FeeEstimateHorizon::MEDIUM_HORIZON, FeeEstimateHorizon::LONG_HORIZON}) {
            for (const int target : {1, 2, 6, 12}) out.push_back(m_estimator->estimateRawFee(target, 0.95, horizon));
        }
        out.push_back(m_estimator->estimateSmartFee(2, nullptr, /*conservative=*/false));
        return out;
    }

    /** txid to (entry time, modified fee) of the mempool. */
    std::map<uint256, std::pair<int64_t, CAmount>> PoolContents() const
    {
        std::map<uint256, std::pair<int64_t, CAmount>> out;
        for (const TxMempoolInfo& info : m_mempool->infoAll()) {
            out[info.txRef->GetHash()] = {info.entryTime, info.baseFee + info.feeDelta};
        }
        return out;
    }

    std::unique_ptr<CBlockPolicyEstimator> m_estimator;
};

TEST_F(NodeRestartTest, MinedBlocksOfBothAlgorithmsMempoolAndFeeEstimatesSurviveARestart)
{
    // The chain of the set-up, written by a node without estimator, is read back.
    const uint256 setup_tip = Tip()->GetBlockHash();
    Restart();
    ASSERT_EQ(Tip()->GetBlockHash(), setup_tip);
    ASSERT_LT(Tip()->nHeight + 4, RANDOMX_HEIGHT);
    SetMockTime(Tip()->GetBlockTime());

    // Two transactions a block at two fee rates, confirmed by templates of double
    // SHA-256 and, from the RandomX height, of both algorithms in turn.
    std::set<int> algos;
    for (int round = 0; round < 14; ++round) {
        AcceptOrFail(PayFee({NextCoin()}, FEE));
        AcceptOrFail(PayFee({NextCoin()}, 3 * FEE));
        const int height = Tip()->nHeight + 1;
        const int algo = height >= RANDOMX_HEIGHT && height % 2 == 0 ? ALGO_RANDOMX : ALGO_SHA256D;
        const CBlockIndex* mined = MineTemplate(algo);
        EXPECT_EQ(mined->GetAlgo(), algo);
        EXPECT_EQ(mined->nTx, 3u);
        algos.insert(mined->GetAlgo());
        EXPECT_EQ(m_mempool->size(), 0u);
    }
    ASSERT_EQ(algos, (std::set<int>{ALGO_SHA256D, ALGO_RANDOMX}));

    // Left in the pools at shutdown: a prioritised chain, one unbroadcast, and a
    // stem transaction, which is never persisted.
    SetMockTime(GetTime() + 5);
    const CTransactionRef parent = AcceptOrFail(PayFee({NextCoin()}, FEE));
    SetMockTime(GetTime() + 5);
    const CTransactionRef child = AcceptOrFail(PayFee({OutputOf(*parent, 0, SpendKind::P2WPKH)}, FEE));
    m_mempool->PrioritiseTransaction(child->GetHash(), 4'000);
    m_mempool->AddUnbroadcastTx(parent->GetHash());
    AcceptOrFail(PayFee({NextCoin()}, FEE), m_stempool.get());

    // Shutdown counts the tracked pool transactions out before it writes the
    // estimates; do it first so the answers compared are the written ones.
    m_estimator->FlushUnconfirmed();
    const std::vector<CFeeRate> estimates = Estimates();
    ASSERT_GT(estimates[1], CFeeRate(0)) << "too few blocks for a short-horizon estimate";
    const uint256 tip = Tip()->GetBlockHash();
    const int tip_height = Tip()->nHeight;
    const std::map<COutPoint, Coin> coins = AllCoins();
    const auto contents = PoolContents();

    Restart();

    EXPECT_EQ(Tip()->GetBlockHash(), tip);
    EXPECT_EQ(Tip()->nHeight, tip_height);
    {
        LOCK(cs_main);
        EXPECT_EQ(Chainstate().m_chain[RANDOMX_HEIGHT]->GetAlgo(), ALGO_RANDOMX);
        EXPECT_EQ(Chainstate().m_chain[RANDOMX_HEIGHT + 1]->GetAlgo(), ALGO_SHA256D);
    }
    EXPECT_EQ(AllCoins(), coins);
    EXPECT_EQ(PoolContents(), contents);
    EXPECT_EQ(m_mempool->GetUnbroadcastTxs(), std::set<uint256>{parent->GetHash()});
    EXPECT_EQ(m_stempool->size(), 0u);
    EXPECT_EQ(Estimates(), estimates);

    // The restored node goes on: both algorithms again, the first confirming
    // what the mempool brought back.
    EXPECT_EQ(MineTemplate(ALGO_RANDOMX)->nTx, 3u);
    EXPECT_EQ(m_mempool->size(), 0u);
    EXPECT_EQ(MineTemplate(ALGO_SHA256D)->GetAlgo(), ALGO_SHA256D);
}

} // namespace
} // namespace test
