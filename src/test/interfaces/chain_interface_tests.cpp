// The chain interface over a fixture chain: block requests, chain walks, mempool
// and fee queries, broadcast and the read-write settings.
#include <chain.h>
#include <consensus/consensus.h>
#include <interfaces/chain.h>
#include <node/blockstorage.h>
#include <policy/settings.h>
#include <primitives/block.h>
#include <streams.h>
#include <sync.h>
#include <txmempool.h>
#include <util/settings.h>
#include <util/time.h>
#include <validation.h>

#include <test/interfaces/chain_fixture.h>
#include <test/lib/mempool_entry.h>
#include <test/lib/scoped_arg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace test {
namespace {

using interfaces::FoundBlock;

class ChainQueryTest : public ChainInterfaceTest
{
protected:
    void SetUp() override
    {
        ChainInterfaceTest::SetUp();
        Mine(12);
    }

    /** The median of the header times of index and up to 10 predecessors. */
    static int64_t MedianTime(const CBlockIndex* index)
    {
        std::vector<int64_t> times;
        for (int i = 0; i < 11 && index; ++i, index = index->pprev) times.push_back(index->GetBlockTime());
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }
};

TEST_F(ChainQueryTest, FindBlockFillsEveryRequestedField)
{
    const CBlockIndex* block = At(5);
    uint256 hash, next_hash;
    int height = -1, next_height = -1;
    int64_t time = 0, max_time = 0, mtp = 0;
    bool in_active = false;
    CBlock data;
    ASSERT_TRUE(m_chain->findBlock(block->GetBlockHash(), FoundBlock()
                                                              .hash(hash)
                                                              .height(height)
                                                              .time(time)
                                                              .maxTime(max_time)
                                                              .mtpTime(mtp)
                                                              .inActiveChain(in_active)
                                                              .nextBlock(FoundBlock().hash(next_hash).height(next_height))
                                                              .data(data)));
    EXPECT_EQ(hash, block->GetBlockHash());
    EXPECT_EQ(height, 5);
    EXPECT_EQ(time, block->GetBlockTime());
    int64_t expected_max = 0;
    for (const CBlockIndex* i = block; i; i = i->pprev) expected_max = std::max(expected_max, i->GetBlockTime());
    EXPECT_EQ(max_time, expected_max);
    EXPECT_EQ(mtp, MedianTime(block));
    EXPECT_TRUE(in_active);
    EXPECT_EQ(next_hash, At(6)->GetBlockHash());
    EXPECT_EQ(next_height, 6);
    EXPECT_EQ(data.GetHash(), block->GetBlockHash());
    EXPECT_EQ(data.vTransactions.size(), 1u);

    // A side block: known, but not on the active chain, so it has no next block.
    const CBlockIndex* side = Store(BlockOn(At(4), /*extra=*/0, /*time_offset=*/90));
    in_active = true;
    next_height = -1;
    ASSERT_TRUE(m_chain->findBlock(side->GetBlockHash(),
                                   FoundBlock().inActiveChain(in_active).nextBlock(FoundBlock().height(next_height))));
    EXPECT_FALSE(in_active);
    EXPECT_EQ(next_height, -1);
}

TEST_F(ChainQueryTest, FailedRequestsLeaveOutputsUntouched)
{
    int height = -7;
    uint256 hash = uint256::ONE;
    EXPECT_FALSE(m_chain->findBlock(uint256S("ab"), FoundBlock().height(height).hash(hash)));
    EXPECT_EQ(height, -7);
    EXPECT_EQ(hash, uint256::ONE);

    // On the tip the nested request for the next block stays as it was.
    int tip_height = -1, next_height = -7;
    EXPECT_TRUE(m_chain->findBlock(Tip()->GetBlockHash(),
                                   FoundBlock().height(tip_height).nextBlock(FoundBlock().height(next_height))));
    EXPECT_EQ(tip_height, 12);
    EXPECT_EQ(next_height, -7);

    EXPECT_FALSE(m_chain->findAncestorByHeight(Tip()->GetBlockHash(), 13, FoundBlock().height(height)));
    EXPECT_EQ(height, -7);
}

TEST_F(ChainQueryTest, BlockWhoseFileIsGoneReadsAsNullBlock)
{
    CBlockIndex* block = At(3);
    int saved_file = 0;
    {
        LOCK(cs_main);
        // As after pruning: the entry still points at a file that no longer exists.
        saved_file = block->nFile;
        block->nFile = 9999;
    }
    CBlock data = BuildBlock({});
    int height = -1;
    const bool found = m_chain->findBlock(block->GetBlockHash(), FoundBlock().height(height).data(data));
    WITH_LOCK(cs_main, block->nFile = saved_file);
    EXPECT_TRUE(found);
    EXPECT_EQ(height, 3);
    EXPECT_TRUE(data.IsNull());
    EXPECT_TRUE(data.vTransactions.empty());
}

TEST_F(ChainQueryTest, AncestorsAndCommonAncestors)
{
    const CBlockIndex* side = Store(BlockOn(At(7), 0, 90));
    int height = -1;
    EXPECT_TRUE(m_chain->findAncestorByHeight(side->GetBlockHash(), 2, FoundBlock().height(height)));
    EXPECT_EQ(height, 2);

    EXPECT_TRUE(m_chain->findAncestorByHash(Tip()->GetBlockHash(), At(4)->GetBlockHash(), FoundBlock().height(height)));
    EXPECT_EQ(height, 4);
    // Not an ancestor: the side block is off the tip's chain.
    EXPECT_FALSE(m_chain->findAncestorByHash(Tip()->GetBlockHash(), side->GetBlockHash(), FoundBlock()));
    // An unknown descendant: the ancestor is still found.
    EXPECT_TRUE(m_chain->findAncestorByHash(uint256S("ab"), At(4)->GetBlockHash(), FoundBlock().height(height)));

    int common = -1, one = -1, two = -1;
    EXPECT_TRUE(m_chain->findCommonAncestor(side->GetBlockHash(), Tip()->GetBlockHash(), FoundBlock().height(common),
                                            FoundBlock().height(one), FoundBlock().height(two)));
    EXPECT_EQ(common, 7);
    EXPECT_EQ(one, 8);
    EXPECT_EQ(two, 12);

    // One unknown hash: false, yet the known block's request is filled.
    common = one = two = -1;
    EXPECT_FALSE(m_chain->findCommonAncestor(Tip()->GetBlockHash(), uint256S("ab"), FoundBlock().height(common),
                                             FoundBlock().height(one), FoundBlock().height(two)));
    EXPECT_EQ(common, -1);
    EXPECT_EQ(one, 12);
    EXPECT_EQ(two, -1);
}

TEST_F(ChainQueryTest, HasBlocksWalksDownWhileDataIsThere)
{
    const uint256 tip = Tip()->GetBlockHash();
    EXPECT_TRUE(m_chain->hasBlocks(tip, 0));
    CBlockIndex* hole = At(6);
    WITH_LOCK(cs_main, hole->nStatus &= ~BLOCK_HAVE_DATA);
    struct Case {
        uint256 hash;
        int min_height;
        std::optional<int> max_height;
        bool expected;
    };
    const std::vector<Case> cases{
        {tip, 0, std::nullopt, false},          // the walk meets the hole
        {tip, 7, std::nullopt, true},           // stops above it
        {tip, 6, std::nullopt, false},          // the hole itself lacks data
        {tip, 0, 5, true},                      // starts below it
        {tip, 0, 6, false},                     // starts at it
        {At(4)->GetBlockHash(), 9, std::nullopt, true}, // min above the block: the block alone
        {uint256S("ab"), 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_chain->hasBlocks(c.hash, c.min_height, c.max_height), c.expected)
            << "min " << c.min_height << " max " << c.max_height.value_or(-1);
    }
    EXPECT_FALSE(m_chain->haveBlockOnDisk(6));
    EXPECT_TRUE(m_chain->haveBlockOnDisk(7));
    EXPECT_FALSE(m_chain->haveBlockOnDisk(13));
    WITH_LOCK(cs_main, hole->nStatus |= BLOCK_HAVE_DATA);
}

TEST_F(ChainQueryTest, HeightsHashesAndLocatorForks)
{
    EXPECT_EQ(m_chain->getHeight(), 12);
    EXPECT_EQ(m_chain->getBlockHash(3), At(3)->GetBlockHash());

    const CBlockIndex* side = Store(BlockOn(At(9), 0, 90));
    CBlockLocator side_locator;
    {
        LOCK(cs_main);
        CChain side_chain;
        side_chain.SetTip(const_cast<CBlockIndex*>(side));
        side_locator = side_chain.GetLocator();
    }
    EXPECT_EQ(m_chain->findLocatorFork(side_locator), 9);
    EXPECT_EQ(m_chain->findLocatorFork(m_chain->getTipLocator()), 12);
    EXPECT_EQ(m_chain->findLocatorFork(CBlockLocator(std::vector<uint256>{uint256S("ab")})), 0);

    // A block's own locator, on the active chain or off it.
    EXPECT_EQ(m_chain->getBlockLocator(side->GetBlockHash()).vHave, side_locator.vHave);
    EXPECT_EQ(m_chain->getBlockLocator(At(12)->GetBlockHash()).vHave, m_chain->getTipLocator().vHave);
    EXPECT_EQ(m_chain->findLocatorFork(m_chain->getBlockLocator(At(5)->GetBlockHash())), 5);
    EXPECT_TRUE(m_chain->getBlockLocator(uint256S("ab")).IsNull());
}

// Caught up: out of initial download, not loading blocks, and no header known
// with more work than the tip; a side header with less work does not count.
TEST_F(ChainQueryTest, CaughtUpWithHeadersOnceTheTipHoldsTheBestHeadersWork)
{
    // The fixture's clock is days past the tip: initial download.
    EXPECT_TRUE(m_chain->isInitialBlockDownload());
    EXPECT_FALSE(m_chain->isCaughtUpWithHeaders());
    SetMockTime(Tip()->GetBlockTime() + 1000);
    EXPECT_TRUE(m_chain->isCaughtUpWithHeaders());

    const CBlock ahead = BlockOn(Tip());
    WITH_LOCK(cs_main, m_chainman->m_blockman.AddToBlockIndex(ahead, ConsensusParams()));
    EXPECT_TRUE(m_chain->isReadyToBroadcast());
    EXPECT_FALSE(m_chain->isCaughtUpWithHeaders());
    ConnectOrFail(ahead);
    EXPECT_TRUE(m_chain->isCaughtUpWithHeaders());

    WITH_LOCK(cs_main, m_chainman->m_blockman.AddToBlockIndex(BlockOn(At(9), 0, 90), ConsensusParams()));
    EXPECT_TRUE(m_chain->isCaughtUpWithHeaders());

    node::fImporting = true;
    EXPECT_FALSE(m_chain->isCaughtUpWithHeaders());
    node::fImporting = false;
    EXPECT_TRUE(m_chain->isCaughtUpWithHeaders());
    SetMockTime(Now());
}

TEST_F(ChainQueryTest, DeploymentsAsValidationSeesThem)
{
    // Regtest: "pqr" always active; taproot as its version bits say.
    EXPECT_TRUE(m_chain->isDeploymentActive(Consensus::DEPLOYMENT_PQR));
    EXPECT_EQ(m_chain->isTaprootActive(), m_chain->isDeploymentActive(Consensus::DEPLOYMENT_TAPROOT));
}

class ChainMempoolTest : public ChainInterfaceTest
{
protected:
    /** A pool entry spending parent's output 0 (or a made-up outpoint). */
    CTransactionRef AddToPool(const CTransactionRef& parent, CAmount fee = 1000, unsigned int outputs = 1)
    {
        static uint32_t counter = 0;
        const COutPoint input = parent ? COutPoint(parent->GetHash(), 0) : COutPoint(uint256S("ee"), ++counter);
        const CTransactionRef tx = MakeTransactionRef(SpendingTx({input}, outputs, ++counter));
        LOCK2(cs_main, m_mempool->cs_pool);
        m_mempool->addUnchecked(MempoolEntryBuilder().Fee(fee).FromTx(tx));
        return tx;
    }
};

TEST_F(ChainMempoolTest, ChainLimitsCountTwentyFiveAncestors)
{
    CTransactionRef last = AddToPool(nullptr);
    for (int i = 1; i < 24; ++i) last = AddToPool(last);
    // 24 ancestors: the new one makes 25, the limit.
    EXPECT_TRUE(m_chain->checkChainLimits(MakeTransactionRef(SpendingTx({COutPoint(last->GetHash(), 0)}))));
    last = AddToPool(last);
    EXPECT_FALSE(m_chain->checkChainLimits(MakeTransactionRef(SpendingTx({COutPoint(last->GetHash(), 0)}))));

    size_t ancestors = 9, descendants = 9;
    m_chain->getTransactionAncestry(last->GetHash(), ancestors, descendants);
    EXPECT_EQ(ancestors, 25u);
    EXPECT_EQ(descendants, 25u);
    EXPECT_TRUE(m_chain->isInMempool(last->GetHash()));
    EXPECT_FALSE(m_chain->hasDescendantsInMempool(last->GetHash()));

    node::NodeContext empty;
    const auto poolless = interfaces::MakeChain(empty);
    EXPECT_TRUE(poolless->checkChainLimits(last));
    EXPECT_FALSE(poolless->isInMempool(last->GetHash()));
    poolless->getTransactionAncestry(last->GetHash(), ancestors, descendants);
    EXPECT_EQ(ancestors, 0u);
    EXPECT_EQ(poolless->mempoolMinFee(), CFeeRate(0));
    EXPECT_EQ(poolless->estimateMaxBlocks(), 0u);
}

TEST_F(ChainMempoolTest, MinimumFeeDecaysAgainstTheMaxmempoolLimit)
{
    ScopedArg maxmempool("-maxmempool", "5");
    // Fill the pool to between a quarter and half of 5,000,000 bytes, where the
    // fee's half-life is 6 hours (at the default 300 MB it would be 3).
    while (m_mempool->DynamicMemoryUsage() < 1'400'000) AddToPool(nullptr, /*fee=*/100'000, /*outputs=*/4);
    // Cheaper per byte than the rest, yet raising the minimum far above the
    // incremental relay fee, below half of which it would drop to zero.
    const CTransactionRef cheap = AddToPool(nullptr, /*fee=*/20'000);
    {
        LOCK(m_mempool->cs_pool);
        m_mempool->TrimToSize(m_mempool->DynamicMemoryUsage() - 1);
        ASSERT_FALSE(m_mempool->exists(cheap->GetHash()));
        m_mempool->removeForBlock({}, 1);
    }
    ASSERT_LT(m_mempool->DynamicMemoryUsage(), 2'500'000u);
    const CAmount raised = m_mempool->GetMinFee(5'000'000).GetFeePerK();
    ASSERT_GT(raised, 0);
    SetMockTime(Now() + 12 * 60 * 60);
    EXPECT_NEAR(static_cast<double>(m_chain->mempoolMinFee().GetFeePerK()), raised / 4.0, 1.0);
}

TEST_F(ChainMempoolTest, BroadcastReportsRefusals)
{
    const std::vector<Spendable> coins = Mine(101, SpendKind::P2WPKH);
    std::string error;

    // Its outputs are coins of the chain already.
    CBlock tip_block;
    ASSERT_TRUE(node::ReadBlockFromDisk(tip_block, Tip(), ConsensusParams()));
    EXPECT_FALSE(m_chain->broadcastTransaction(tip_block.vTransactions[0], /*max_tx_fee=*/0, true, error));

    error.clear();
    const CScript standard = m_keys.ScriptFor(SpendKind::P2WPKH);
    const CTransactionRef orphan = MakeTransactionRef(
        MakeSpend({Spendable{COutPoint(uint256S("ee"), 0), CTxOut(5000, standard)}}, {CTxOut(4000, standard)}));
    EXPECT_FALSE(m_chain->broadcastTransaction(orphan, 0, true, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;

    // The first coinbase is mature; a fee above the maximum is refused.
    const CTransactionRef spend = MakeTransactionRef(Spend({coins[0]}, /*fee=*/20'000, SpendKind::P2WPKH));
    error.clear();
    EXPECT_FALSE(m_chain->broadcastTransaction(spend, /*max_tx_fee=*/19'999, true, error));
    EXPECT_FALSE(m_chain->isInMempool(spend->GetHash()));
    error.clear();
    EXPECT_TRUE(m_chain->broadcastTransaction(spend, /*max_tx_fee=*/20'000, true, error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(m_chain->isInMempool(spend->GetHash()));
}

TEST_F(ChainInterfaceTest, ReadWriteSettingsRoundTripThroughTheFile)
{
    const fs::path path = gArgs.GetDataDir(true) / "settings.json";
    UniValue wallets(UniValue::VARR);
    wallets.push_back("w1");
    ASSERT_TRUE(m_chain->updateRwSetting("wallet", wallets));
    std::ifstream file(path.string());
    std::stringstream text;
    text << file.rdbuf();
    UniValue written;
    ASSERT_TRUE(written.read(text.str())) << text.str();
    EXPECT_EQ(find_value(written, "wallet").write(), "[\"w1\"]");

    // Back from the file into an empty record.
    gArgs.LockSettings([](util::Settings& s) { s.rw_settings.clear(); });
    ASSERT_TRUE(gArgs.ReadSettingsFile());
    EXPECT_EQ(m_chain->getRwSetting("wallet").write(), "[\"w1\"]");

    ASSERT_TRUE(m_chain->updateRwSetting("wallet", UniValue()));
    EXPECT_TRUE(m_chain->getRwSetting("wallet").isNull());
    gArgs.LockSettings([](util::Settings& s) { s.rw_settings.clear(); });
    ASSERT_TRUE(gArgs.ReadSettingsFile());
    EXPECT_TRUE(m_chain->getRwSetting("wallet").isNull());

    {
        // The settings file inside a regular file cannot be written; the value stays in memory.
        std::ofstream(path.string() + ".blocker") << "x";
        ScopedArg settings("-settings", (path.string() + ".blocker/settings.json"));
        EXPECT_FALSE(m_chain->updateRwSetting("wallet", wallets));
        EXPECT_EQ(m_chain->getRwSetting("wallet").write(), "[\"w1\"]");
    }
    gArgs.LockSettings([](util::Settings& s) { s.rw_settings.clear(); });
}

} // namespace
} // namespace test
