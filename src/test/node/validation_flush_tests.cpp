/*
 * Checks what a chain state flush puts on disk, when, in what order, and what remains to be done
 * after a failure. The first fixture marks an index entry, a file record and a coin as changed,
 * sets the cache budget and the two clocks by hand, flushes, and then looks at which changes are
 * gone from memory and what the databases hold. The second works on a pruning chain and watches
 * each step through g_flush_step_hook. The dirty sets, the clocks, the hook and gArgs are globals
 * shared with the code under test, so a test that installs a hook has to remove it again.
 */
#include <validation.h>

#include <chain.h>
#include <coins.h>
#include <consensus/validation.h>
#include <dbwrapper.h>
#include <node/blockstorage.h>
#include <script/script.h>
#include <shutdown.h>
#include <txdb.h>
#include <util/args.h>
#include <util/time.h>
#include <validationinterface.h>

#include <test/lib_node/validation_fixture.h>
#include <test/node/prune_chain.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using test::SpendKind;

/** Counts ChainStateFlushed events. */
class FlushCounter final : public CValidationInterface
{
public:
    // Atomic because the event is delivered through the validation interface queue, on another
    // thread than the one reading the count.
    std::atomic<int> flushed{0};
    void ChainStateFlushed(const CBlockLocator&) override { ++flushed; }
};

/** The block-index records in the block-tree database, by hash. */
std::map<uint256, uint32_t> StoredStatuses()
{
    // Loads into a throwaway BlockManager, so the result shows what the database holds and not the
    // live index. The entries belong to that object, which is why the statuses are copied out
    // before it is destroyed.
    BlockManager loaded;
    LOCK(cs_main);
    int scale = 1;
    EXPECT_TRUE(pblocktree->LoadBlockIndexGuts(Params().GetConsensus(),
                                               [&](const uint256& hash) { return loaded.InsertBlockIndex(hash); }, scale));
    std::map<uint256, uint32_t> statuses;
    for (const auto& [hash, pindex] : loaded.m_block_index) statuses[hash] = pindex->nStatus;
    return statuses;
}

class FlushTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        // With no mempool budget there is nothing for the coins cache to borrow, so
        // m_coinstip_cache_bytes alone decides the cache size state.
        gArgs.ForceSetArg("-maxmempool", "0");
        RegisterSharedValidationInterface(m_counter);
        Mine(3);
    }
    void TearDown() override
    {
        // gArgs outlives the fixture, so the zero must not leak into later tests.
        gArgs.ForceSetArg("-maxmempool", "300");
        ValidationTest::TearDown();
    }

    /** Something for each kind of write to take: a changed index entry, a changed
     *  file record and a new coin in the cache. */
    void MakeDirty()
    {
        // cs_main is recursive, so tests may call this while already holding it.
        LOCK(cs_main);
        node::setDirtyBlockIndex.insert(Tip());
        node::setDirtyFileInfo.insert(0);
        // Each call needs an outpoint of its own, as AddCoin is told not to expect an overwrite.
        // The counter goes into one byte of the txid, which gives 256 different ids before they
        // repeat; the mode table uses 45.
        uint256 txid;
        txid.begin()[0] = static_cast<unsigned char>(++m_coins);
        Chainstate().CoinsTip().AddCoin(COutPoint(txid, 0), Coin(CTxOut(1, CScript() << OP_1), 1, false), false);
    }

    std::shared_ptr<FlushCounter> m_counter{std::make_shared<FlushCounter>()};
    int m_coins{0};
};

TEST_F(FlushTest, WhatEachModeWritesByCacheStateAndElapsedTime)
{
    // '-' nothing, 'w' block files and index, 'F' everything; columns: both
    // written a minute ago, the index written 61 minutes ago, everything 25 hours
    // ago.
    struct Row {
        // One case: expected holds one character for each column of ages, so expected[1] is the
        // outcome when the index was written 61 minutes ago.
        FlushStateMode mode;
        CoinsCacheSizeState cache;
        std::string expected;
    };
    using M = FlushStateMode;
    using C = CoinsCacheSizeState;
    // Only PERIODIC looks at the clocks, and only while the cache is OK: after a minute nothing is
    // due, after 61 minutes the index is, after 25 hours the coins are too. A LARGE cache makes it
    // flush at once, whereas IF_NEEDED waits for CRITICAL. BLOCKS never touches the coins, however
    // full the cache is.
    const std::vector<Row> rows{
        {M::NONE, C::OK, "---"},           {M::NONE, C::LARGE, "---"},           {M::NONE, C::CRITICAL, "---"},
        {M::IF_NEEDED, C::OK, "---"},      {M::IF_NEEDED, C::LARGE, "---"},      {M::IF_NEEDED, C::CRITICAL, "FFF"},
        {M::PERIODIC, C::OK, "-wF"},       {M::PERIODIC, C::LARGE, "FFF"},       {M::PERIODIC, C::CRITICAL, "FFF"},
        {M::ALWAYS, C::OK, "FFF"},         {M::ALWAYS, C::LARGE, "FFF"},         {M::ALWAYS, C::CRITICAL, "FFF"},
        {M::BLOCKS, C::OK, "www"},         {M::BLOCKS, C::LARGE, "www"},         {M::BLOCKS, C::CRITICAL, "www"},
    };
    // The clocks count microseconds. The type has to be 64 bits wide: 25 hours are 90'000'000'000.
    const int64_t MINUTE = 60'000'000;
    // The first of each pair is the age of nLastWrite, the second that of nLastFlush.
    const std::vector<std::pair<int64_t, int64_t>> ages{{MINUTE, MINUTE}, {61 * MINUTE, MINUTE}, {25 * 60 * MINUTE, 25 * 60 * MINUTE}};

    for (const Row& row : rows) {
        for (size_t column = 0; column < ages.size(); ++column) {
            const std::string name = "mode " + std::to_string(static_cast<int>(row.mode)) + ", cache " +
                                     std::to_string(static_cast<int>(row.cache)) + ", column " + std::to_string(column);
            // Repeated for each case because the one before may have flushed everything. After a
            // case that wrote nothing the coins pile up, so the budget below is worked out from
            // the usage measured anew.
            MakeDirty();
            LOCK(cs_main);
            // The cache holds U bytes: a budget of U makes it large, below U
            // critical, 2U leaves it fine.
            const size_t usage = Chainstate().CoinsTip().DynamicMemoryUsage();
            ASSERT_GT(usage, 0u);
            // With U = 1000, a budget of 2000 has its large threshold at 1800 and is OK; a budget
            // of 1000 has it at 900, so U is over it but not over the total; a budget of 999 is
            // exceeded.
            Chainstate().m_coinstip_cache_bytes = row.cache == C::OK ? 2 * usage : row.cache == C::LARGE ? usage : usage - 1;
            ASSERT_EQ(Chainstate().GetCoinsCacheSizeState(), row.cache) << name;

            const int64_t now = GetTimeMicros();
            nLastWrite = now - ages[column].first;
            nLastFlush = now - ages[column].second;
            const int64_t write_before = nLastWrite;
            const int64_t flush_before = nLastFlush;
            // Drains events left from earlier cases, so that the difference taken below belongs to
            // this flush. The second drain, after the flush, lets its own event arrive before the
            // count is read.
            SyncWithValidationInterfaceQueue();
            const int events_before = m_counter->flushed;

            BlockValidationState state;
            ASSERT_TRUE(Chainstate().FlushStateToDisk(state, row.mode)) << name << ": " << state.ToString();
            SyncWithValidationInterfaceQueue();

            // MakeDirty put an entry in both sets, so finding them empty means that this flush
            // took them.
            const bool wrote = node::setDirtyBlockIndex.empty() && node::setDirtyFileInfo.empty();
            // A full flush empties the cache, while a write of the index alone leaves the new coin
            // in it.
            const bool coins = Chainstate().CoinsTip().GetCacheSize() == 0;
            const char outcome = coins ? 'F' : wrote ? 'w' : '-';
            EXPECT_EQ(outcome, row.expected[column]) << name;
            EXPECT_EQ(nLastWrite != write_before, wrote) << name;
            EXPECT_EQ(nLastFlush != flush_before, coins) << name;
            EXPECT_EQ(m_counter->flushed - events_before, coins ? 1 : 0) << name;
            if (coins) {
                // m_dbview reads the database beneath the cache, so this tells coins that were
                // written from coins that were merely dropped.
                EXPECT_EQ(Chainstate().m_coins_views->m_dbview.GetBestBlock(), Tip()->GetBlockHash()) << name;
            }
        }
    }
}

TEST_F(FlushTest, FirstCallStartsTheClocksAndNeverWritesOnTime)
{
    MakeDirty();
    LOCK(cs_main);
    // One GiB keeps the cache state OK, so that size cannot be the cause of a write.
    Chainstate().m_coinstip_cache_bytes = 1 << 30;
    // Zero means that no time has been set yet. Taken as a real time it would make both writes
    // long overdue; instead the call sets both clocks to the present and leaves the changes dirty.
    nLastWrite = 0;
    nLastFlush = 0;
    const int64_t before = GetTimeMicros();
    BlockValidationState state;
    ASSERT_TRUE(Chainstate().FlushStateToDisk(state, FlushStateMode::PERIODIC));
    EXPECT_FALSE(node::setDirtyBlockIndex.empty());
    EXPECT_GE(nLastWrite, before);
    EXPECT_EQ(nLastWrite, nLastFlush);
}

TEST_F(FlushTest, CacheSizeStateBorrowsTheUnusedMempoolBudget)
{
    MakeDirty();
    LOCK(cs_main);
    // Enough coins that the cache's usage U is a multiple of 9: then a total of
    // 10U/9 puts U exactly at the large threshold (nine tenths of the total).
    while (Chainstate().CoinsTip().DynamicMemoryUsage() % 9 != 0) MakeDirty();
    const size_t u = Chainstate().CoinsTip().DynamicMemoryUsage();
    // Added to the mempool budgets below so that exactly the rest counts as unused: a budget of
    // pool + 1000 lends the coins cache 1000 bytes.
    const size_t pool = m_mempool->DynamicMemoryUsage();
    struct Row {
        size_t coins_budget;
        size_t mempool_budget;
        CoinsCacheSizeState expected;
    };
    // With u = 900, a total of 1000 has its threshold at 900, which u does not exceed; 999 puts it
    // just below 900, so the state is LARGE; 900 is reached but not exceeded, still LARGE; 899 is
    // exceeded, hence CRITICAL.
    const std::vector<Row> rows{
        {u * 10 / 9, 0, CoinsCacheSizeState::OK},        // at the threshold
        {u * 10 / 9 - 1, 0, CoinsCacheSizeState::LARGE}, // just above it
        {u, 0, CoinsCacheSizeState::LARGE},              // exactly the total
        {u - 1, 0, CoinsCacheSizeState::CRITICAL},
        {0, pool + u * 10 / 9, CoinsCacheSizeState::OK}, // the mempool's unused part counts
        {0, pool + u - 1, CoinsCacheSizeState::CRITICAL},
        {u * 2, 0, CoinsCacheSizeState::OK},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Chainstate().GetCoinsCacheSizeState(row.coins_budget, row.mempool_budget), row.expected)
            << row.coins_budget << " + " << row.mempool_budget << " for " << u;
    }
}

TEST_F(FlushTest, FailedIndexWriteKeepsTheChangesForTheNextFlush)
{
    MakeDirty();
    const uint256 tip_hash = Tip()->GetBlockHash();
    std::set<CBlockIndex*> dirty_before;
    {
        LOCK(cs_main);
        dirty_before = node::setDirtyBlockIndex;
        // The tip is not in the database yet, so finding it there at the end proves that the retry
        // wrote it.
        ASSERT_FALSE(StoredStatuses().count(tip_hash));
    }
    // The database fails the batch as LevelDB reports an I/O error: by throwing.
    g_flush_step_hook = [](FlushStep step) {
        if (step == FlushStep::BLOCK_INDEX) throw dbwrapper_error("Fatal LevelDB error: IO error: disk on fire");
    };
    BlockValidationState state;
    // The exception must not escape: it comes back as an error state and a single recorded abort.
    EXPECT_FALSE(Chainstate().FlushStateToDisk(state, FlushStateMode::ALWAYS));
    EXPECT_TRUE(state.IsError());
    EXPECT_EQ(state.GetRejectReason(), "System error while flushing: Fatal LevelDB error: IO error: disk on fire");
    ASSERT_EQ(m_hooks.aborts.size(), 1u);
    AbortShutdown(); // the node would stop here; the test goes on to retry
    {
        LOCK(cs_main);
        // The sets may be cleared only after the batch has succeeded. Clearing them earlier would
        // lose the changes, since the retry would find nothing to write.
        EXPECT_EQ(node::setDirtyBlockIndex, dirty_before);
        EXPECT_EQ(node::setDirtyFileInfo.count(0), 1u);
        EXPECT_GT(Chainstate().CoinsTip().GetCacheSize(), 0u); // the coins were not reached
    }

    g_flush_step_hook = nullptr;
    BlockValidationState retry;
    ASSERT_TRUE(Chainstate().FlushStateToDisk(retry, FlushStateMode::ALWAYS)) << retry.ToString();
    LOCK(cs_main);
    EXPECT_TRUE(node::setDirtyBlockIndex.empty());
    const std::map<uint256, uint32_t> stored = StoredStatuses();
    ASSERT_TRUE(stored.count(tip_hash));
    EXPECT_EQ(stored.at(tip_hash), Tip()->nStatus);
    CBlockFileInfo info;
    ASSERT_TRUE(pblocktree->ReadBlockFileInfo(0, info));
    EXPECT_EQ(info.nBlocks, node::vinfoBlockFile[0].nBlocks);
}

TEST_F(FlushTest, ResizingToTheSameSizesDoesNothing)
{
    MakeDirty();
    LOCK(cs_main);
    const size_t cached = Chainstate().CoinsTip().GetCacheSize();
    EXPECT_TRUE(Chainstate().ResizeCoinsCaches(Chainstate().m_coinstip_cache_bytes, Chainstate().m_coinsdb_cache_bytes));
    EXPECT_EQ(Chainstate().CoinsTip().GetCacheSize(), cached);
    // Shrinking flushes everything and gives the memory back; growing does not.
    EXPECT_TRUE(Chainstate().ResizeCoinsCaches(1 << 20, 1 << 20));
    EXPECT_EQ(Chainstate().CoinsTip().GetCacheSize(), 0u);
    // The shrink emptied the cache, so it needs a coin again for the last check to show that
    // growing from 1 to 4 MiB keeps it.
    MakeDirty();
    EXPECT_TRUE(Chainstate().ResizeCoinsCaches(4 << 20, 1 << 20));
    EXPECT_GT(Chainstate().CoinsTip().GetCacheSize(), 0u);
}

using FlushOrderTest = test::PruneChainTest;

TEST_F(FlushOrderTest, BlockFilesThenIndexThenUnlinkThenCoins)
{
    MinePadded(450);
    const uint256 tip_hash = Tip()->GetBlockHash();
    const uint256 old_coins_best = Chainstate().m_coins_views->m_dbview.GetBestBlock();
    // The coins database has to lag behind the tip, or the hook could not tell when the coins are
    // written.
    ASSERT_NE(old_coins_best, tip_hash);
    const fs::path first_file = gArgs.GetBlocksDirPath() / "blk00000.dat";
    const uint256 first_block = WITH_LOCK(cs_main, return Chainstate().m_chain[1]->GetBlockHash());
    ASSERT_TRUE(fs::exists(first_file));
    PruneTo(1);

    // What the disk holds as each write begins.
    std::vector<std::string> seen;
    g_flush_step_hook = [&](FlushStep step) {
        const std::map<uint256, uint32_t> stored = StoredStatuses();
        const bool index_written = stored.count(tip_hash) != 0;
        // A missing record does not count as pruned: the block must be stored, with its
        // BLOCK_HAVE_DATA bit cleared.
        const bool prune_recorded = stored.count(first_block) && !(stored.at(first_block) & BLOCK_HAVE_DATA);
        const bool coins_written = Chainstate().m_coins_views->m_dbview.GetBestBlock() == tip_hash;
        seen.push_back(std::to_string(static_cast<int>(step)) + (index_written ? " index" : "") +
                       (prune_recorded ? " pruned" : "") + (fs::exists(first_file) ? " file" : "") +
                       (coins_written ? " coins" : ""));
    };
    Chainstate().PruneAndFlush();
    // The hook refers to locals of this test by reference and must not outlive them.
    g_flush_step_hook = nullptr;

    // Each string shows the disk before that step runs. The index already records the pruning at
    // step 2, while the file still exists, and the file is gone at step 3, before the coins. A
    // stop in between can leave a file nobody needs, but no stored record that promises data from
    // a deleted file.
    EXPECT_EQ(seen, (std::vector<std::string>{"0 file", "1 file", "2 index pruned file", "3 index pruned"}));
    EXPECT_EQ(Chainstate().m_coins_views->m_dbview.GetBestBlock(), tip_hash);
    EXPECT_TRUE(node::fHavePruned);
    bool flag = false;
    // The flag is stored as well as set in memory, so it is still known after a restart.
    EXPECT_TRUE(pblocktree->ReadFlag("prunedblockfiles", flag));
    EXPECT_TRUE(flag);
}

TEST_F(FlushOrderTest, FilesChosenByAFailedFlushAreDeletedByTheNextOne)
{
    MinePadded(450);
    const fs::path first_file = gArgs.GetBlocksDirPath() / "blk00000.dat";
    const uint256 first_block = WITH_LOCK(cs_main, return Chainstate().m_chain[1]->GetBlockHash());
    PruneTo(1);
    g_flush_step_hook = [](FlushStep step) {
        // Fails after the files were chosen and their blocks marked in memory, but before the
        // index records it.
        if (step == FlushStep::BLOCK_INDEX) throw dbwrapper_error("Fatal LevelDB error: IO error: disk on fire");
    };
    Chainstate().PruneAndFlush();
    ASSERT_EQ(m_hooks.aborts.size(), 1u);
    AbortShutdown();
    g_flush_step_hook = nullptr;
    // In memory the files' blocks are gone already; on disk nothing changed.
    EXPECT_FALSE(WITH_LOCK(cs_main, return Chainstate().m_chain[1]->nStatus & BLOCK_HAVE_DATA));
    EXPECT_TRUE(fs::exists(first_file));

    // The shutdown flush writes the index and only then deletes the files.
    Chainstate().ForceFlushStateToDisk();
    EXPECT_FALSE(fs::exists(first_file));
    const std::map<uint256, uint32_t> stored = StoredStatuses();
    ASSERT_TRUE(stored.count(first_block));
    EXPECT_FALSE(stored.at(first_block) & BLOCK_HAVE_DATA);
    // The chosen files wait in this list across the failed flush, and the flush that deletes them
    // must also empty it.
    EXPECT_TRUE(WITH_LOCK(node::cs_LastBlockFile, return g_files_to_unlink.empty()));
}

} // namespace
