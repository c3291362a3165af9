#include <index/base.h>

#include <chain.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <shutdown.h>
#include <util/args.h>
#include <validation.h>

#include <test/lib_node/validation_fixture.h>
#include <test/node/index_setup.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

/** An index that records what the framework asks of it, can hold its writer at a
 *  height and can fail a write. */
class ToyIndex final : public BaseIndex
{
public:
    explicit ToyIndex(bool wipe = true)
        : m_db(std::make_unique<BaseIndex::DB>(gArgs.GetDataDir() / "indexes" / "toy", 1 << 20, false, wipe))
    {
    }
    ~ToyIndex() override
    {
        Release();
        Interrupt();
        Stop();
    }

    /** WriteBlock of this height waits until Release. */
    void HoldAt(int height)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold_height = height;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold_height = -1;
        m_cv.notify_all();
    }
    /** Waits until the writer sits at the held height. */
    void WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_held; });
    }
    void FailAt(int height) { m_fail_height = height; }

    std::vector<int> Written()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }
    std::vector<std::pair<int, int>> Rewinds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rewinds;
    }
    /** The first block of the committed locator (null when none). */
    uint256 Committed() const
    {
        CBlockLocator locator;
        if (!m_db->ReadBestBlock(locator)) return uint256();
        return locator.vHave.front();
    }

protected:
    bool WriteBlock(const CBlock&, const CBlockIndex* pindex) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (pindex->nHeight == m_fail_height) return false;
        if (pindex->nHeight == m_hold_height) {
            m_held = true;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_hold_height != pindex->nHeight; });
            m_held = false;
        }
        m_written.push_back(pindex->nHeight);
        return true;
    }
    bool Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_rewinds.emplace_back(current_tip->nHeight, new_tip->nHeight);
        }
        return BaseIndex::Rewind(current_tip, new_tip);
    }
    BaseIndex::DB& GetDB() const override { return *m_db; }
    const char* GetName() const override { return "toyindex"; }

private:
    std::unique_ptr<BaseIndex::DB> m_db;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_hold_height{-1};
    bool m_held{false};
    std::atomic<int> m_fail_height{-1};
    std::vector<int> m_written;
    std::vector<std::pair<int, int>> m_rewinds;
};

std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

using IndexFrameworkTest = test::ValidationTest;

// From genesis to the tip on the sync thread, then block by block from validation
// events; the summary and the wait for the chain follow.
TEST_F(IndexFrameworkTest, SyncsFromGenesisThenFollowsTheChain)
{
    {
        ToyIndex genesis_only;
        EXPECT_EQ(genesis_only.GetSummary().best_block_height, 0);
        EXPECT_FALSE(genesis_only.BlockUntilSyncedToCurrentChain()); // not started
        ASSERT_TRUE(genesis_only.Start(Chainstate()));
        test::WaitForSynced(genesis_only);
        EXPECT_EQ(genesis_only.Written(), std::vector<int>{0});
        genesis_only.Stop();
    }

    Mine(5);
    ToyIndex index;
    ASSERT_TRUE(index.Start(Chainstate()));
    test::WaitForSynced(index);
    EXPECT_EQ(index.Written(), Range(0, 5));
    Mine(2);
    EXPECT_TRUE(index.BlockUntilSyncedToCurrentChain());
    const IndexSummary summary = index.GetSummary();
    EXPECT_EQ(summary.name, "toyindex");
    EXPECT_TRUE(summary.synced);
    EXPECT_EQ(summary.best_block_height, 7);
    EXPECT_EQ(index.Written(), Range(0, 7));

    // A chain-state flush commits the followed block.
    Chainstate().ForceFlushStateToDisk();
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(index.Committed(), Tip()->GetBlockHash());
    index.Stop();
}

// Interrupted while catching up, the index commits the last block written and the
// next start resumes just above it; while it catches up, the wait returns false.
TEST_F(IndexFrameworkTest, ResumesAfterAnInterruptWithTheNextBlock)
{
    Mine(8);
    {
        ToyIndex index;
        index.HoldAt(4);
        ASSERT_TRUE(index.Start(Chainstate()));
        index.WaitHeld();
        EXPECT_FALSE(index.BlockUntilSyncedToCurrentChain());
        EXPECT_FALSE(index.GetSummary().synced);
        index.Interrupt();
        index.Release();
        index.Stop();
        EXPECT_EQ(index.Written(), Range(0, 4));
        EXPECT_EQ(index.Committed(), At(4)->GetBlockHash());
        EXPECT_EQ(index.GetSummary().best_block_height, 4);
    }
    ToyIndex resumed(/*wipe=*/false);
    ASSERT_TRUE(resumed.Start(Chainstate()));
    test::WaitForSynced(resumed);
    EXPECT_EQ(resumed.Written(), Range(5, 8));
    resumed.Stop();
}

// A reorganisation while synced rewinds the index to the fork point (committing
// it) and then writes the new branch.
TEST_F(IndexFrameworkTest, RewindsToTheForkOnAReorganisation)
{
    Mine(6);
    ToyIndex index;
    ASSERT_TRUE(index.Start(Chainstate()));
    test::WaitForSynced(index);

    const CBlockIndex* fork = At(4);
    const CBlock a = BlockOn(fork, 0, 61);
    CBlockIndex* a_index = Store(a);
    const CBlock b = BlockOn(a_index, 0, 61);
    CBlockIndex* b_index = Store(b);
    const CBlock c = BlockOn(b_index, 0, 61);
    Store(c);
    BlockValidationState state;
    ASSERT_TRUE(Chainstate().ActivateBestChain(state)) << state.ToString();
    ASSERT_EQ(Tip()->GetBlockHash(), c.GetHash());
    SyncWithValidationInterfaceQueue();

    EXPECT_EQ(index.Rewinds(), (std::vector<std::pair<int, int>>{{6, 4}}));
    EXPECT_EQ(index.Written(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 5, 6, 7}));
    EXPECT_EQ(index.GetSummary().best_block_height, 7);
    EXPECT_TRUE(index.BlockUntilSyncedToCurrentChain());
    index.Stop();
}

// The events of blocks mined before the start may reach the index after its sync
// thread wrote those blocks (the starts above do not wait for them either): such
// an event, the genesis block's too, changes nothing.
TEST_F(IndexFrameworkTest, AnEventOfABlockWrittenAlreadyChangesNothing)
{
    Mine(5);
    ToyIndex index;
    ASSERT_TRUE(index.Start(Chainstate()));
    test::WaitForSynced(index);
    for (const int height : {5, 2, 0}) {
        SCOPED_TRACE(height);
        CBlock block;
        ASSERT_TRUE(node::ReadBlockFromDisk(block, At(height), ConsensusParams()));
        GetMainSignals().BlockConnected(std::make_shared<const CBlock>(block), At(height));
        SyncWithValidationInterfaceQueue();
        EXPECT_EQ(index.Written(), Range(0, 5));
        EXPECT_TRUE(index.Rewinds().empty());
        EXPECT_EQ(index.GetSummary().best_block_height, 5);
    }
    Mine(1);
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(index.Written(), Range(0, 6));
    index.Stop();
}

// Blocks the index still has to read must have their data.
TEST_F(IndexFrameworkTest, RefusesToStartBeyondPrunedData)
{
    Mine(6);
    {
        ToyIndex index;
        index.HoldAt(4);
        ASSERT_TRUE(index.Start(Chainstate()));
        index.WaitHeld();
        index.Interrupt();
        index.Release();
        index.Stop();
    }
    auto set_data = [&](int height, bool have) {
        LOCK(cs_main);
        if (have) {
            At(height)->nStatus |= BLOCK_HAVE_DATA;
        } else {
            At(height)->nStatus &= ~BLOCK_HAVE_DATA;
        }
    };
    // The index still needs blocks 5 and 6.
    set_data(5, false);
    {
        ToyIndex index(/*wipe=*/false);
        EXPECT_FALSE(index.Start(Chainstate()));
        index.Stop();
    }
    set_data(5, true);
    // Block 2 lies below the committed block 4, which the index does not need.
    set_data(2, false);
    {
        ToyIndex index(/*wipe=*/false);
        index.HoldAt(5);
        EXPECT_TRUE(index.Start(Chainstate()));
        index.WaitHeld();
        index.Interrupt();
        index.Release();
        index.Stop();
    }
    // A new index needs every block.
    {
        ToyIndex fresh;
        EXPECT_FALSE(fresh.Start(Chainstate()));
        fresh.Stop();
    }
    set_data(2, true);
}

// A write that fails is fatal: the node is told and shuts down, the best block
// stays, and a later flush does not commit anything of the failed block.
TEST_F(IndexFrameworkTest, AFailedWriteIsFatalAndKeepsTheLastCommit)
{
    Mine(3);
    ToyIndex index;
    ASSERT_TRUE(index.Start(Chainstate()));
    test::WaitForSynced(index);
    Chainstate().ForceFlushStateToDisk();
    SyncWithValidationInterfaceQueue();
    const uint256 committed = index.Committed();
    ASSERT_EQ(committed, At(3)->GetBlockHash());

    index.FailAt(4);
    Mine(1);
    SyncWithValidationInterfaceQueue();
    ASSERT_EQ(m_hooks.aborts.size(), 1u);
    EXPECT_EQ(m_hooks.aborts[0].first, "BlockConnected: Failed to write block " + At(4)->GetBlockHash().ToString() + " to index");
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_EQ(index.GetSummary().best_block_height, 3);

    index.FailAt(-1);
    Mine(1); // ignored: the index writes nothing more
    Chainstate().ForceFlushStateToDisk();
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(index.Committed(), committed);
    EXPECT_EQ(index.Written(), Range(0, 3));
    index.Stop();
    AbortShutdown();
}

// The sync thread's own failure path: a block it cannot write.
TEST_F(IndexFrameworkTest, ACatchUpWriteFailureIsFatal)
{
    Mine(3);
    ToyIndex index;
    index.FailAt(2);
    ASSERT_TRUE(index.Start(Chainstate()));
    index.Stop();
    ASSERT_EQ(m_hooks.aborts.size(), 1u);
    EXPECT_EQ(m_hooks.aborts[0].first,
              "ThreadSync: Failed to write block " + At(2)->GetBlockHash().ToString() + " to index database");
    EXPECT_FALSE(index.GetSummary().synced);
    AbortShutdown();
}

} // namespace
