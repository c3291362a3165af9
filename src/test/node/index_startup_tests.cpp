/*
 * Starts the transaction index and the basic block filter index together on a short mined chain
 * and checks both ends of their life. One test lets both catch up to the tip, stops them and finds
 * their global handles gone; the other takes away a block's data so that start-up must fail. The
 * handles are process-wide, so each test and the fixture's teardown stop the indexes before the
 * chain goes away.
 */
#include <index/startup.h>

#include <chain.h>
#include <index/blockfilterindex.h>
#include <index/txindex.h>
#include <validation.h>

#include <test/lib_node/validation_fixture.h>
#include <test/node/index_setup.h>

#include <gtest/gtest.h>

namespace {

class IndexStartupTest : public test::ValidationTest
{
protected:
    // Also covers a test that an ASSERT ended early, with indexes still running on the chainstate
    // that the base class then tears down.
    void TearDown() override
    {
        StopIndexes();
        ValidationTest::TearDown();
    }
    IndexStartOptions Options() const
    {
        IndexStartOptions options;
        options.txindex = true;
        options.txindex_cache_bytes = 1 << 20;
        options.filter_types = {BlockFilterType::BASIC};
        options.filter_index_cache_bytes = 1 << 20;
        options.reindex = true;
        return options;
    }
};

TEST_F(IndexStartupTest, StartsEveryEnabledIndexAndStopsThemAll)
{
    Mine(3);
    ASSERT_TRUE(StartIndexes(Chainstate(), Options()));
    ASSERT_TRUE(g_txindex);
    BlockFilterIndex* filters = GetBlockFilterIndex(BlockFilterType::BASIC);
    ASSERT_NE(filters, nullptr);
    test::WaitForSynced(*g_txindex);
    test::WaitForSynced(*filters);
    EXPECT_EQ(g_txindex->GetSummary().best_block_height, 3);
    EXPECT_EQ(filters->GetSummary().best_block_height, 3);

    InterruptIndexes();
    StopIndexes();
    EXPECT_FALSE(g_txindex);
    // Asked for anew, because the filters pointer from before the stop must not be used any more.
    EXPECT_EQ(GetBlockFilterIndex(BlockFilterType::BASIC), nullptr);

    // Nothing enabled: nothing made.
    ASSERT_TRUE(StartIndexes(Chainstate(), IndexStartOptions{}));
    EXPECT_FALSE(g_txindex);
}

TEST_F(IndexStartupTest, AnIndexThatCannotStartFailsStartUp)
{
    Mine(3);
    {
        LOCK(cs_main);
        At(2)->nStatus &= ~BLOCK_HAVE_DATA; // pruned: a new index cannot catch up
    }
    EXPECT_FALSE(StartIndexes(Chainstate(), Options()));
    StopIndexes();
    EXPECT_FALSE(g_txindex);
    LOCK(cs_main);
    // The cleared bit lives in the shared block index, so it is put back before teardown uses the
    // chain.
    At(2)->nStatus |= BLOCK_HAVE_DATA;
}

} // namespace
