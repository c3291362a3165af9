// The block-tree consistency check: a sound tree passes, each broken invariant
// ends the process naming it; and the lookup of transactions by id.
#include <validation.h>

#include <chain.h>
#include <node/blockstorage.h>
#include <consensus/consensus.h>
#include <primitives/block.h>
#include <script/script.h>
#include <txmempool.h>

#include <test/lib/mempool_entry.h>
#include <test/lib/paths.h>
#include <test/lib_node/chain_builder.h>
#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

/** The regular expression that matches text literally. */
std::string Literal(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

/** Six blocks on the genesis block, plus, below the tip's work, a header-only
 *  block on block 4 and a stored block S2 on a header-only parent S1 (so S2 waits
 *  in m_unlinked_blocks). */
class CheckBlockIndexTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        Mine(6);
        LOCK(cs_main);
        for (int h = 0; h <= 6; ++h) m_main.push_back(Chainstate().m_chain[h]);
        Chainstate().setBlockIndexCandidates.insert(Tip());
        m_header_only = Header(m_main[4], 1);
        m_s1 = Header(m_main[3], 2);
        m_s2 = Header(m_s1, 3);
        MarkStored(m_s2, /*linked=*/false);
    }
    /** A header-only entry on prev (distinct per tag). */
    CBlockIndex* Header(CBlockIndex* prev, uint32_t tag)
    {
        LOCK(cs_main);
        const CBlock block = test::MakeBlock(prev, {}, CScript() << OP_1, 0, ALGO_SHA256D, prev->nTime + 1000 + tag,
                                             ConsensusParams());
        return m_chainman->m_blockman.AddToBlockIndex(block, ConsensusParams());
    }

    /** Gives pindex one transaction and BLOCK_HAVE_DATA as block acceptance would:
     *  linked (chain count, sequence id) when its parent's chain is complete, else
     *  waiting under its parent. */
    void MarkStored(CBlockIndex* pindex, bool linked)
    {
        LOCK(cs_main);
        pindex->nTx = 1;
        pindex->nStatus |= BLOCK_HAVE_DATA;
        pindex->RaiseValidity(BLOCK_VALID_TRANSACTIONS);
        if (linked) {
            pindex->nChainTx = pindex->pprev->nChainTx + 1;
            pindex->nSequenceId = Chainstate().m_next_sequence_id++;
        } else {
            m_chainman->m_blockman.m_unlinked_blocks.emplace(pindex->pprev, pindex);
        }
    }

    std::vector<CBlockIndex*> m_main;
    CBlockIndex* m_header_only{nullptr};
    CBlockIndex* m_s1{nullptr};
    CBlockIndex* m_s2{nullptr};
};

TEST_F(CheckBlockIndexTest, SoundTreePasses)
{
    Chainstate().CheckBlockIndex();

    // Off, a broken tree is not looked at.
    fCheckBlockIndex = false;
    {
        LOCK(cs_main);
        Chainstate().setBlockIndexCandidates.clear();
    }
    Chainstate().CheckBlockIndex();
}

TEST_F(CheckBlockIndexTest, EachBrokenInvariantEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::ChildTempDir children; // the dying children's fixture directories
    struct Case {
        std::string condition;
        std::function<void()> damage;
    };
    const std::vector<Case> cases{
        {"pindex->nSequenceId <= 0", [&] { m_s1->nSequenceId = 5; }},
        {"pindex->nStatus & BLOCK_HAVE_DATA", [&] { m_header_only->nStatus |= BLOCK_HAVE_UNDO; }},
        {"((pindex->nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_TRANSACTIONS) == (pindex->nTx > 0)",
         [&] { m_main[2]->nStatus = (m_main[2]->nStatus & ~BLOCK_VALID_MASK) | BLOCK_VALID_TREE; }},
        {"pindex->nHeight == nHeight", [&] { m_main[3]->nHeight = 7; }},
        {"nHeight < 2 || (pindex->pskip && (pindex->pskip->nHeight < nHeight))", [&] { m_main[2]->pskip = nullptr; }},
        {"(pindex->nStatus & BLOCK_FAILED_MASK) == 0", [&] { m_main[5]->nStatus |= BLOCK_FAILED_CHILD; }},
        {"setBlockIndexCandidates.count(pindex)", [&] { Chainstate().setBlockIndexCandidates.erase(Tip()); }},
        {"setBlockIndexCandidates.count(pindex) == 0", [&] { Chainstate().setBlockIndexCandidates.insert(m_main[3]); }},
        {"foundInUnlinked", [&] { m_chainman->m_blockman.m_unlinked_blocks.clear(); }},
        {"!foundInUnlinked", [&] { m_chainman->m_blockman.m_unlinked_blocks.emplace(m_main[2], m_main[3]); }},
        {"rangeGenesis.first == rangeGenesis.second",
         [&] { m_chainman->m_blockman.InsertBlockIndex(uint256::ONE); }},
        {"m_blockman.m_block_index.size() <= 1", [&] { Chainstate().m_chain.SetTip(nullptr); }},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                LOCK(cs_main);
                c.damage();
                Chainstate().CheckBlockIndex();
            },
            Literal("Assertion `" + c.condition + "' failed"))
            << c.condition;
    }
}

// A reindex starts with the genesis block alone and no active chain.
TEST_F(CheckBlockIndexTest, ReindexWithOnlyTheGenesisBlockPasses)
{
    LOCK(cs_main);
    const CBlockIndex* genesis = m_main[0];
    Chainstate().m_chain.SetTip(nullptr);
    Chainstate().setBlockIndexCandidates.clear();
    m_chainman->m_blockman.m_unlinked_blocks.clear();
    for (auto it = m_chainman->m_blockman.m_block_index.begin(); it != m_chainman->m_blockman.m_block_index.end();) {
        if (it->second == genesis) {
            ++it;
            continue;
        }
        node::setDirtyBlockIndex.erase(it->second);
        delete it->second;
        it = m_chainman->m_blockman.m_block_index.erase(it);
    }
    Chainstate().CheckBlockIndex();
}

// After pruning, a stored block with more work than the tip whose chain was
// processed once but lost some data must wait in m_unlinked_blocks, unless a
// block on its way failed.
TEST_F(CheckBlockIndexTest, PrunedBranchMustWaitUnlessFailed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::ChildTempDir children;
    LOCK(cs_main);
    node::fHavePruned = true;
    CBlockIndex* x5 = Header(m_main[4], 10);
    CBlockIndex* x6 = Header(x5, 11);
    CBlockIndex* x7 = Header(x6, 12);
    for (CBlockIndex* x : {x5, x6, x7}) MarkStored(x, /*linked=*/true);
    // Every block of the branch but the last was pruned since.
    for (CBlockIndex* x : {x5, x6}) x->nStatus &= ~BLOCK_HAVE_DATA;
    ASSERT_TRUE(CBlockIndexWorkComparator()(Tip(), x7));

    m_chainman->m_blockman.m_unlinked_blocks.emplace(x6, x7);
    Chainstate().CheckBlockIndex();

    EXPECT_DEATH(
        {
            m_chainman->m_blockman.m_unlinked_blocks.erase(x6);
            Chainstate().CheckBlockIndex();
        },
        Literal("Assertion `foundInUnlinked' failed"));

    m_chainman->m_blockman.m_unlinked_blocks.erase(x6);
    x5->nStatus |= BLOCK_FAILED_VALID;
    Chainstate().CheckBlockIndex();
}

class GetTransactionTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        m_coins = Mine(3);
        Mine(EARLY_COINBASE_MATURITY);
        m_spend = MakeTransactionRef(Spend({m_coins[0]}));
        ConnectOrFail(BuildBlock({CMutableTransaction(*m_spend)}));
        m_block = Tip();
        m_pooled = MakeTransactionRef(Spend({m_coins[1]}));
        test::AddToPool(*m_mempool, test::MempoolEntryBuilder().FromTx(m_pooled));
        // Also in the pool, to tell which answer a lookup gives.
        test::AddToPool(*m_mempool, test::MempoolEntryBuilder().FromTx(m_spend));
    }

    std::vector<test::Spendable> m_coins;
    CTransactionRef m_spend, m_pooled;
    CBlockIndex* m_block{nullptr};
};

TEST_F(GetTransactionTest, BlockThenPool)
{
    const uint256 unset = uint256::ONE;
    struct Case {
        const char* name;
        const CBlockIndex* block;
        bool with_pool;
        uint256 txid;
        CTransactionRef expected;
        uint256 expected_hash;
    };
    const std::vector<Case> cases{
        // With a block only the block is asked, even when the pool knows the txid.
        {"in block and pool", m_block, true, m_spend->GetHash(), m_spend, m_block->GetBlockHash()},
        {"only in pool, block given", m_block, true, m_pooled->GetHash(), nullptr, unset},
        {"pool", nullptr, true, m_pooled->GetHash(), m_pooled, unset},
        {"nowhere asked", nullptr, false, m_pooled->GetHash(), nullptr, unset},
        {"unknown", nullptr, true, uint256::ONE, nullptr, unset},
    };
    for (const Case& c : cases) {
        uint256 hash = unset;
        const CTransactionRef tx =
            GetTransaction(c.block, c.with_pool ? m_mempool.get() : nullptr, c.txid, ConsensusParams(), hash);
        // A block's transaction is read anew, so compare contents.
        EXPECT_EQ(tx ? tx->GetWitnessHash() : uint256(), c.expected ? c.expected->GetWitnessHash() : uint256()) << c.name;
        EXPECT_EQ(hash, c.expected_hash) << c.name;
    }

    // The coinbase is found by its id, as any transaction.
    CBlock block;
    ASSERT_TRUE(node::ReadBlockFromDisk(block, m_block, ConsensusParams()));
    uint256 hash;
    const CTransactionRef coinbase = GetTransaction(m_block, nullptr, block.vTransactions[0]->GetHash(), ConsensusParams(), hash);
    ASSERT_NE(coinbase, nullptr);
    EXPECT_TRUE(coinbase->IsCoinBase());
    EXPECT_EQ(hash, m_block->GetBlockHash());
}

TEST_F(GetTransactionTest, UnreadableBlockGivesNothing)
{
    {
        LOCK(cs_main);
        m_block->nStatus &= ~BLOCK_HAVE_DATA;
    }
    uint256 hash = uint256::ONE;
    EXPECT_EQ(GetTransaction(m_block, m_mempool.get(), m_spend->GetHash(), ConsensusParams(), hash), nullptr);
    EXPECT_EQ(hash, uint256::ONE);
}

} // namespace
