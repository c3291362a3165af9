// The optional indexes through the node's start-up and shutdown: built in the
// background from the chain state, read back, and stopped with the node.
#include <blockfilter.h>
#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <index/txindex.h>
#include <init.h>
#include <node/coinstats.h>
#include <primitives/block.h>
#include <script/script.h>
#include <sync.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/init/app_init_fixture.h>
#include <test/init/param_checks.h>
#include <test/lib_node/chain_builder.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace test {
namespace {

// Drives all three indexes through one node life. After start-up has loaded the genesis chain, one
// block is mined on top of it, each index must catch up to it and answer a question about it, and
// the shutdown must then take the index objects away while their databases stay on disk.
TEST(AppInitIndexTest, TxFilterAndCoinStatsIndexesBuildServeAndStopWithTheNode)
{
    SavedSettings saved;
    StartupRun run;
    run.m_check_parameters = true;
    ASSERT_TRUE(run.Start({"-txindex", "-blockfilterindex", "-coinstatsindex"}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    ASSERT_TRUE(AppInitImport(run.m_node, nullptr));
    ASSERT_TRUE(g_txindex);
    BlockFilterIndex* filters = GetBlockFilterIndex(BlockFilterType::BASIC);
    ASSERT_TRUE(filters);
    ASSERT_TRUE(g_coin_stats_index);
    // 450 MiB less 2 for the block tree: an eighth each, in turn.
    const std::string log = run.Log();
    // Worked through: 450 - 2 leaves 448 MiB, and an eighth of that is 56. The filter index takes
    // its eighth of what remains, 448 - 56 = 392, which gives 49.
    EXPECT_TRUE(Contains(log, "* Using 56.0 MiB for transaction index database\n")) << log;
    EXPECT_TRUE(Contains(log, "* Using 49.0 MiB for basic block filter index database\n")) << log;

    ChainstateManager& chainman = *run.m_node.chainman;
    const Consensus::Params& params = Params().GetConsensus();
    const CBlockIndex* tip = WITH_LOCK(cs_main, return chainman.ActiveChainstate().m_chain.Tip());
    const auto block = std::make_shared<const CBlock>(MakeBlock(tip, {}, CScript() << OP_1, GetBlockSubsidy(1, params),
                                                                ALGO_SHA256D, tip->nTime + 60, params));
    ASSERT_TRUE(chainman.ProcessNewBlock(Params(), block, /*force_processing=*/true, nullptr));
    // The indexes learn of the new block through the validation queue, so it is drained before
    // they are asked whether they are level with the chain.
    SyncWithValidationInterfaceQueue();
    ASSERT_TRUE(g_txindex->BlockUntilSyncedToCurrentChain());
    ASSERT_TRUE(filters->BlockUntilSyncedToCurrentChain());
    ASSERT_TRUE(g_coin_stats_index->BlockUntilSyncedToCurrentChain());

    // Found through the index alone: no block and no mempool given.
    uint256 block_hash;
    const CTransactionRef found = GetTransaction(nullptr, nullptr, block->vTransactions[0]->GetHash(), params, block_hash);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetHash(), block->vTransactions[0]->GetHash());
    EXPECT_EQ(block_hash, block->GetHash());
    BlockFilter filter;
    const CBlockIndex* index = WITH_LOCK(cs_main, return chainman.m_blockman.LookupBlockIndex(block->GetHash()));
    ASSERT_TRUE(filters->LookupFilter(index, filter));
    EXPECT_EQ(filter.GetBlockHash(), block->GetHash());
    CCoinsStats stats(CoinStatsHashKind::KIND_MUHASH);
    ASSERT_TRUE(g_coin_stats_index->LookUpStats(index, stats));
    // The two figures count the genesis block differently: its output is not in the set of unspent
    // outputs, so only the new block's coinbase output is counted, while the subsidy total covers
    // heights 0 and 1.
    EXPECT_EQ(stats.txout_count, 1u);
    EXPECT_EQ(stats.subsidy_total, GetBlockSubsidy(0, params) + GetBlockSubsidy(1, params));

    Interrupt(run.m_node);
    Shutdown(run.m_node);
    // The indexes are process-wide objects, so a shutdown that left one behind would carry it into
    // the next test of the same process.
    EXPECT_FALSE(g_txindex);
    EXPECT_FALSE(GetBlockFilterIndex(BlockFilterType::BASIC));
    EXPECT_FALSE(g_coin_stats_index);
    EXPECT_TRUE(Contains(run.Log(), "Shutdown: done\n"));
    // Only the objects go with the node; the databases stay in the data directory.
    EXPECT_TRUE(std::filesystem::is_directory(run.NetDir() / "indexes" / "txindex"));
    EXPECT_TRUE(std::filesystem::is_directory(run.NetDir() / "indexes" / "blockfilter" / "basic"));
    EXPECT_TRUE(std::filesystem::is_directory(run.NetDir() / "indexes" / "coinstats" / "db"));
}

TEST(AppInitIndexTest, NoIndexOptionNoIndex)
{
    SavedSettings saved;
    StartupRun run;
    run.m_check_parameters = true;
    ASSERT_TRUE(run.Start({}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    ASSERT_TRUE(AppInitImport(run.m_node, nullptr));
    EXPECT_FALSE(g_txindex);
    EXPECT_FALSE(GetBlockFilterIndex(BlockFilterType::BASIC));
    EXPECT_FALSE(g_coin_stats_index);
    // Checks the disk as well as the globals: without an option not even the parent directory of
    // the index databases is made.
    EXPECT_FALSE(std::filesystem::exists(run.NetDir() / "indexes"));
    EXPECT_FALSE(Contains(run.Log(), "block filter index database"));
}

} // namespace
} // namespace test
