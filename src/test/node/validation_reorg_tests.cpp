// The pools after a reorganisation, driven through best-chain activation and
// invalidation: what returns to the mempool, what leaves both pools, and the
// memory cap on the transactions of the disconnected blocks.
#include <consensus/consensus.h>
#include <core_memusage.h>
#include <kernel/disconnected_transactions.h>
#include <validation.h>

#include <test/node/pool_accept_setup.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace test {
namespace {

constexpr CAmount FEE = 20'000;

class MempoolReorgTest : public PoolAcceptTest
{
protected:
    /** Builds length blocks on fork, the first holding first_txs (paying
     *  first_fees), stores them and activates the best chain, whose tip must then
     *  be the last of them. */
    void ReorgTo(const CBlockIndex* fork, int length, const std::vector<CMutableTransaction>& first_txs = {},
                 CAmount first_fees = 0)
    {
        const CBlockIndex* prev = fork;
        for (int i = 0; i < length; ++i) {
            // A second later than the branch it replaces would be: never the same block.
            CBlock block = BlockOn(prev, i == 0 ? first_fees : 0, /*time_offset=*/61);
            if (i == 0 && !first_txs.empty()) {
                for (const CMutableTransaction& tx : first_txs) block.vTransactions.push_back(MakeTransactionRef(tx));
                FinishBlock(block, prev, ConsensusParams());
            }
            prev = Store(block);
        }
        BlockValidationState state;
        ASSERT_TRUE(Chainstate().ActivateBestChain(state)) << state.ToString();
        ASSERT_EQ(Tip(), prev);
        CheckPools();
    }

    /** Acceptance without the pools' checks: for a moment in which the stem pool
     *  holds a transaction that a block confirmed. */
    void AcceptUnchecked(const CMutableTransaction& tx)
    {
        LOCK(cs_main);
        const MempoolAcceptResult result = AcceptToMemoryPool(Chainstate(), *m_mempool, MakeTransactionRef(tx),
                                                              /*bypass_limits=*/false, /*test_accept=*/false);
        ASSERT_EQ(result.m_outcome, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
    }

    bool InMempool(const CMutableTransaction& tx)
    {
        LOCK(m_mempool->cs_pool);
        return m_mempool->exists(tx.GetHash());
    }
    bool InStemPool(const CMutableTransaction& tx)
    {
        LOCK(m_stempool->cs_pool);
        return m_stempool->exists(tx.GetHash());
    }
};

TEST_F(MempoolReorgTest, DisconnectedTransactionsReturnLowestBlockFirst)
{
    const CBlockIndex* fork = Tip();
    const CMutableTransaction parent = Pay({NextCoin()}, {PayTo(COIN), PayTo(COIN)});
    const CMutableTransaction child = PayFee({OutputOf(CTransaction(parent), 0, SpendKind::P2WPKH)}, FEE);
    // In the stem pool first, then confirmed by someone else.
    const CMutableTransaction stem_then_mined = PayFee({NextCoin()}, FEE);
    AcceptOrFail(stem_then_mined, m_stempool.get());
    const CMutableTransaction stem_only = PayFee({NextCoin()}, FEE);
    AcceptOrFail(stem_only, m_stempool.get());
    const CBlock first = BuildBlock({parent, stem_then_mined});
    ConnectOrFail(first);
    const CBlock second = BuildBlock({child});
    ConnectOrFail(second);
    // A pool transaction that spends a transaction of the old branch.
    const CMutableTransaction grandchild = PayFee({OutputOf(CTransaction(child), 0, SpendKind::P2WPKH)}, FEE);
    AcceptUnchecked(grandchild);

    PoolEvents events;
    ReorgTo(fork, 3);

    EXPECT_EQ(PoolTxids(*m_mempool), (std::set<uint256>{parent.GetHash(), child.GetHash(), grandchild.GetHash(),
                                                        stem_then_mined.GetHash()}));
    {
        // The earlier spender is linked to the returned transactions.
        LOCK(m_mempool->cs_pool);
        EXPECT_EQ(m_mempool->GetIter(parent.GetHash()).value()->GetCountWithDescendants(), 3u);
        EXPECT_EQ(m_mempool->GetIter(grandchild.GetHash()).value()->GetCountWithAncestors(), 3u);
    }
    // No coinbase was offered. The stem pool lost the mined one when its block
    // connected and does not get it back: it returned to the mempool.
    EXPECT_FALSE(InMempool(CMutableTransaction(*first.vTransactions[0])));
    EXPECT_FALSE(InMempool(CMutableTransaction(*second.vTransactions[0])));
    EXPECT_EQ(PoolTxids(*m_stempool), (std::set<uint256>{stem_only.GetHash()}));

    std::vector<uint256> added;
    for (const auto& [txid, sequence] : events.TakeAdded()) added.push_back(txid);
    EXPECT_EQ(added, (std::vector<uint256>{parent.GetHash(), stem_then_mined.GetHash(), child.GetHash()}));
    EXPECT_TRUE(events.TakeRemoved().empty());
}

TEST_F(MempoolReorgTest, TransactionsThatCannotReturnTakeTheirSpendersFromBothPools)
{
    struct Case {
        const char* name;
        bool readd;
    };
    for (const Case c : {Case{"refused on return", true}, Case{"not offered", false}}) {
        SCOPED_TRACE(c.name);
        const CBlockIndex* fork = Tip();
        const Spendable coin = NextCoin();
        const CMutableTransaction confirmed = Pay({coin}, {PayTo(COIN), PayTo(COIN)});
        ConnectOrFail(BuildBlock({confirmed}));
        const CMutableTransaction spender = PayFee({OutputOf(CTransaction(confirmed), 0, SpendKind::P2WPKH)}, FEE);
        AcceptOrFail(spender);
        const CMutableTransaction stem_spender = PayFee({OutputOf(CTransaction(confirmed), 1, SpendKind::P2WPKH)}, FEE);
        AcceptOrFail(stem_spender, m_stempool.get());
        const CMutableTransaction unrelated = PayFee({NextCoin()}, FEE);
        AcceptOrFail(unrelated);

        PoolEvents events;
        if (c.readd) {
            // The new branch spends the same coin otherwise.
            const CMutableTransaction double_spend = PayFee({coin}, FEE);
            ReorgTo(fork, 2, {double_spend}, FEE);
        } else {
            LOCK(cs_main);
            LOCK2(m_mempool->cs_pool, m_stempool->cs_pool);
            DisconnectedBlockTransactions disconnected;
            BlockValidationState state;
            ASSERT_TRUE(Chainstate().DisconnectTip(state, &disconnected)) << state.ToString();
            ASSERT_EQ(disconnected.queuedTx.size(), 2u);
            Chainstate().MaybeUpdateMempoolForReorg(disconnected, /*fAddToMempool=*/false);
            EXPECT_TRUE(disconnected.queuedTx.empty());
        }
        CheckPools();
        EXPECT_FALSE(InMempool(confirmed));
        EXPECT_FALSE(InMempool(spender));
        EXPECT_FALSE(InStemPool(stem_spender));
        EXPECT_TRUE(InMempool(unrelated));
        const auto removed = events.TakeRemoved();
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].first, spender.GetHash());
        EXPECT_EQ(removed[0].second, MemPoolRemovalReason::REORG);

        // Back to a chain both cases can build on.
        LOCK(cs_main);
        LOCK2(m_mempool->cs_pool, m_stempool->cs_pool);
        m_mempool->removeRecursive(CTransaction(unrelated), MemPoolRemovalReason::EXPIRY);
    }
}

TEST_F(MempoolReorgTest, ReturnsBypassTheFeeFloorsButNotTheFinalTrim)
{
    const CBlockIndex* fork = Tip();
    const CMutableTransaction free_tx = PayFee({NextCoin()}, 0);
    ExpectRejected(Accept(free_tx), TxValidationResult::TX_MEMPOOL_POLICY, "min relay fee not met");
    ConnectOrFail(BuildBlock({free_tx}));
    ReorgTo(fork, 2);
    EXPECT_TRUE(InMempool(free_tx));

    // With no room the final trim takes it again.
    ScopedArgs no_room(std::vector<std::pair<std::string, std::string>>{{"-maxmempool", "0"}});
    ConnectOrFail(BuildBlock({free_tx}));
    ReorgTo(Tip()->pprev, 2);
    EXPECT_FALSE(InMempool(free_tx));
    EXPECT_EQ(m_mempool->size(), 0u);
}

TEST_F(MempoolReorgTest, ReturnsPastTheMemoryCapAreDropped)
{
    // Blocks of one transaction with a 950 kB output script each: 22 of them are
    // past the cap, so the highest block loses its transactions.
    constexpr int BIG_BLOCKS = 22;
    const std::vector<unsigned char> big_script(950'000, OP_NOP);
    const CBlockIndex* fork = Tip();

    // The lowest block also holds a standard transaction, the highest ends with
    // one: disconnected first and added last-first, it is the oldest entry.
    const CMutableTransaction lowest = PayFee({NextCoin()}, FEE);
    const CMutableTransaction highest = PayFee({NextCoin()}, FEE);
    std::vector<CBlock> blocks;
    for (int i = 0; i < BIG_BLOCKS; ++i) {
        const Spendable coin = NextCoin();
        std::vector<CMutableTransaction> txs{
            Pay({coin}, {CTxOut(0, CScript(big_script.begin(), big_script.end())), PayTo(coin.txout.nValue - FEE)})};
        if (i == 0) txs.insert(txs.begin(), lowest);
        if (i == BIG_BLOCKS - 1) txs.push_back(highest);
        blocks.push_back(BuildBlock(txs));
        ConnectOrFail(blocks.back());
    }
    const CMutableTransaction lowest_child = PayFee({OutputOf(CTransaction(lowest), 0, SpendKind::P2WPKH)}, FEE);
    const CMutableTransaction highest_child = PayFee({OutputOf(CTransaction(highest), 0, SpendKind::P2WPKH)}, FEE);
    AcceptOrFail(lowest_child);
    AcceptOrFail(highest_child);

    // The cap is crossed by the last disconnection only, and dropping the
    // highest block's last two transactions brings the figure back under it.
    const auto usage = [](const CBlock& block) {
        size_t sum = 0;
        for (const CTransactionRef& tx : block.vTransactions) sum += 80 + RecursiveDynamicUsage(tx);
        return sum;
    };
    size_t total = 0;
    for (const CBlock& block : blocks) total += usage(block);
    const auto& top = blocks.back().vTransactions;
    ASSERT_LT(total - usage(blocks.front()), MAX_DISCONNECTED_TX_POOL_SIZE);
    ASSERT_GT(total - 80 - RecursiveDynamicUsage(top.back()), MAX_DISCONNECTED_TX_POOL_SIZE);
    ASSERT_LE(total - 160 - RecursiveDynamicUsage(top.back()) - RecursiveDynamicUsage(top[1]), MAX_DISCONNECTED_TX_POOL_SIZE);

    PoolEvents events;
    ReorgTo(fork, BIG_BLOCKS + 1);

    // The low block's transaction returned under its earlier child; the big ones
    // are not standard; the highest was dropped with its child.
    EXPECT_EQ(PoolTxids(*m_mempool), (std::set<uint256>{lowest.GetHash(), lowest_child.GetHash()}));
    bool child_removed_for_reorg = false;
    for (const auto& [txid, reason] : events.TakeRemoved()) {
        if (txid == highest_child.GetHash()) child_removed_for_reorg = reason == MemPoolRemovalReason::REORG;
    }
    EXPECT_TRUE(child_removed_for_reorg);
}

TEST_F(MempoolReorgTest, AnEmptyCollectionStillCleansBothPools)
{
    // Final for the block after the tip, not for the tip itself.
    const int height = Tip()->nHeight;
    const CMutableTransaction in_mempool = Pay({NextCoin()}, {PayTo(COIN)}, CTxIn::SEQUENCE_FINAL - 1, height);
    const CMutableTransaction in_stem_pool = Pay({NextCoin()}, {PayTo(COIN)}, CTxIn::SEQUENCE_FINAL - 1, height);
    const CMutableTransaction stays = PayFee({NextCoin()}, FEE);
    AcceptOrFail(in_mempool);
    AcceptOrFail(in_stem_pool, m_stempool.get());
    AcceptOrFail(stays);

    ASSERT_EQ(DisconnectTip(), DISCONNECT_OK);
    {
        LOCK(cs_main);
        LOCK2(m_mempool->cs_pool, m_stempool->cs_pool);
        DisconnectedBlockTransactions nothing;
        Chainstate().MaybeUpdateMempoolForReorg(nothing, /*fAddToMempool=*/true);
    }
    CheckPools();
    EXPECT_EQ(PoolTxids(*m_mempool), std::set<uint256>{stays.GetHash()});
    EXPECT_EQ(m_stempool->size(), 0u);
}

// Invalidation offers the mempool the transactions of the first ten blocks it
// disconnects, from the tip down; those of the deeper blocks leave both pools
// with their spenders.
TEST_F(MempoolReorgTest, InvalidationReturnsOnlyTheTopTenBlocksTransactions)
{
    constexpr int BLOCKS = 12;
    const CBlockIndex* fork = Tip();
    std::vector<CMutableTransaction> mined; // mined[i] in the block at fork + 1 + i
    for (int i = 0; i < BLOCKS; ++i) {
        mined.push_back(PayFee({NextCoin()}, FEE));
        ConnectOrFail(BuildBlock({mined.back()}));
    }
    CBlockIndex* lowest = WITH_LOCK(cs_main, return Chainstate().m_chain[fork->nHeight + 1]);
    const CMutableTransaction spends_lowest = PayFee({OutputOf(CTransaction(mined[0]), 0, SpendKind::P2WPKH)}, FEE);
    AcceptOrFail(spends_lowest);
    const CMutableTransaction stem_spends_second = PayFee({OutputOf(CTransaction(mined[1]), 0, SpendKind::P2WPKH)}, FEE);
    AcceptOrFail(stem_spends_second, m_stempool.get());

    BlockValidationState state;
    ASSERT_TRUE(Chainstate().InvalidateBlock(state, lowest)) << state.ToString();
    ASSERT_EQ(Tip(), fork);
    CheckPools();

    // The tenth block disconnected (fork + 3) is the last one offered.
    std::set<uint256> returned;
    for (int i = BLOCKS - 10; i < BLOCKS; ++i) returned.insert(mined[i].GetHash());
    EXPECT_EQ(PoolTxids(*m_mempool), returned);
    EXPECT_EQ(m_stempool->size(), 0u);
}

TEST(DisconnectedBlockTransactions, HoldsEachTxidOnceAndCountsWhatItHolds)
{
    CMutableTransaction a;
    a.vin.resize(1);
    a.vin[0].scriptSig = CScript() << std::vector<unsigned char>(40, 1);
    a.vout.emplace_back(1, CScript() << std::vector<unsigned char>(30, 2));
    CMutableTransaction b = a;
    b.nLockTime = 1;
    const CTransactionRef ta = MakeTransactionRef(a);
    const CTransactionRef tb = MakeTransactionRef(b);
    const size_t one = 80 + RecursiveDynamicUsage(ta);

    DisconnectedBlockTransactions pool;
    pool.addTransaction(ta);
    pool.addTransaction(tb);
    EXPECT_EQ(pool.DynamicMemoryUsage(), 2 * one);
    // A second copy of a txid is neither stored nor counted.
    pool.addTransaction(MakeTransactionRef(a));
    EXPECT_EQ(pool.queuedTx.size(), 2u);
    EXPECT_EQ(pool.DynamicMemoryUsage(), 2 * one);

    pool.removeForBlock({ta, MakeTransactionRef(CMutableTransaction())});
    EXPECT_EQ(pool.DynamicMemoryUsage(), one);
    EXPECT_EQ(pool.queuedTx.get<DisconnectedBlockTransactions::insertion_order>().front()->GetHash(), tb->GetHash());
    pool.clear();
    EXPECT_EQ(pool.DynamicMemoryUsage(), 0u);
}

} // namespace
} // namespace test
