/*
 * Checks block-file pruning at two levels: which files get chosen, and what pruning does to the
 * block index, the disk and a restarted node. The selection tests overwrite the global block-file
 * table with invented sizes and heights, then call the selection functions directly, so exact file
 * numbers can be expected. The later tests mine a padded chain and check rules that hold wherever
 * one file ends and the next begins. Both kinds work on globals in the node namespace, locking
 * cs_main before cs_LastBlockFile, so a scenario has to set up the state it depends on before it
 * prunes.
 */
#include <validation.h>

#include <chain.h>
#include <consensus/validation.h>
#include <node/blockfileinfo.h>
#include <node/blockstorage.h>
#include <txdb.h>

#include <test/node/prune_chain.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint64_t MiB = 1024 * 1024;

/** A block file as pruning sees it: MiB of blocks and of undo data, and the
 *  highest height it holds. */
struct File {
    unsigned int blocks_mib;
    unsigned int undo_mib;
    unsigned int height_last;
};

/** Over a block-file table made up for the test (the last file is the one being
 *  appended to). */
class PruneSelectionTest : public test::ValidationTest
{
protected:
    // Rebuilds the whole table, because a selection zeroes the entries it picks; without a fresh
    // table the next row would start from the previous row's leftovers.
    void UseFiles(const std::vector<File>& files)
    {
        LOCK2(cs_main, node::cs_LastBlockFile);
        node::vinfoBlockFile.assign(files.size(), CBlockFileInfo());
        for (size_t i = 0; i < files.size(); ++i) {
            CBlockFileInfo& info = node::vinfoBlockFile[i];
            info.nSize = files[i].blocks_mib * MiB;
            info.nUndoSize = files[i].undo_mib * MiB;
            info.nHeightLast = files[i].height_last;
            // A file without block bytes holds no blocks, so a {0, 0, 0} entry looks like one that
            // was pruned earlier.
            info.nBlocks = info.nSize ? 1 : 0;
        }
        node::nLastBlockFile = static_cast<int>(files.size()) - 1;
        node::fPruneMode = true;
        // Marks left by an earlier row would let the dirty check pass for files this row never
        // touched.
        node::setDirtyFileInfo.clear();
    }

    /** Eleven files of 90 + 10 MiB, heights 100, 200, ...: 1,100 MiB. */
    static std::vector<File> Eleven()
    {
        std::vector<File> files;
        for (unsigned int i = 0; i < 11; ++i) files.push_back({90, 10, 100 * (i + 1)});
        return files;
    }
};

TEST_F(PruneSelectionTest, AutomaticSelectionTowardsTheTarget)
{
    constexpr int TIP = 10'000;
    std::vector<File> at_983 = Eleven();
    // Drops the eleventh file, so the resized tenth becomes the current one; its size counts
    // towards usage although it cannot be chosen.
    at_983.resize(10);
    at_983.back() = {73, 10, 1000}; // 9 x 100 + 83 = 983 MiB
    std::vector<File> at_982 = at_983;
    at_982.back().blocks_mib = 72;
    std::vector<File> first_empty = Eleven();
    first_empty[0] = {0, 0, 0};
    std::vector<File> first_recent = Eleven();
    // 9,900 is above 10,000 - 288 = 9,712, so file 0 must stay, and the scan has to go on past it
    // to files 1 and 2.
    first_recent[0].height_last = TIP - 100;
    const std::vector<File> one_old_one_current{{10, 1, 100}, {5000, 0, TIP}};

    struct Row {
        std::string name;
        std::vector<File> files;
        uint64_t target;
        uint64_t prune_after;
        int tip;
        int last_allowed;
        bool ibd;
        std::set<int> expected;
    };
    // Usage can never reach the largest 64-bit value, so automatic selection finds nothing to do.
    const uint64_t NO_TARGET = std::numeric_limits<uint64_t>::max();
    // The 983 and 982 MiB rows pin the buffer at 17 MiB: 983 + 17 reaches the 1000 MiB target, 982
    // + 17 does not. From 1,100 MiB, dropping file 0 leaves 1,000, still over with the buffer;
    // dropping file 1 leaves 900, and 917 is under. During initial download the buffer grows by a
    // tenth of the target to 117, so 900 + 117 is still over and file 2 goes too. The rows with
    // tips 287 and 788 use a prune-after height of 100, so that the 288-block rule is what
    // decides.
    const std::vector<Row> rows{
        {"under target less buffer", Eleven(), 1000 * MiB, 1000, TIP, TIP, false, {0, 1}},
        {"ibd leaves a tenth more", Eleven(), 1000 * MiB, 1000, TIP, TIP, true, {0, 1, 2}},
        {"983 MiB starts", at_983, 1000 * MiB, 1000, TIP, TIP, false, {0}},
        {"982 MiB does not", at_982, 1000 * MiB, 1000, TIP, TIP, false, {}},
        {"manual-only target", Eleven(), NO_TARGET, 1000, TIP, TIP, false, {}},
        {"no target", Eleven(), 0, 1000, TIP, TIP, false, {}},
        {"tip at the prune-after height", Eleven(), 1 * MiB, 1000, 1000, 1000, false, {}},
        {"tip below 288", Eleven(), 1 * MiB, 100, 287, 287, false, {}},
        {"empty file skipped", first_empty, 1000 * MiB, 1000, TIP, TIP, false, {1}},
        {"recent file kept, later old ones go", first_recent, 1000 * MiB, 1000, TIP, TIP, false, {1, 2}},
        {"current file never", one_old_one_current, 1 * MiB, 1000, TIP, TIP, false, {0}},
        {"limited by the last allowed height", Eleven(), 1 * MiB, 1000, TIP, 350, false, {0, 1, 2}},
        // 288 below a tip of 788 is 500.
        {"limited by 288 below the tip", Eleven(), 1 * MiB, 100, 788, 788, false, {0, 1, 2, 3, 4}},
    };
    for (const Row& row : rows) {
        UseFiles(row.files);
        node::nPruneTarget = row.target;
        std::set<int> selected;
        LOCK(cs_main);
        m_chainman->m_blockman.FindFilesToPrune(selected, row.prune_after, row.tip, row.last_allowed, row.ibd);
        EXPECT_EQ(selected, row.expected) << row.name;
        LOCK(node::cs_LastBlockFile);
        // Selection does more than report numbers: the table entry is already cleared and queued
        // for writing when the call returns.
        for (const int n : row.expected) {
            EXPECT_EQ(node::vinfoBlockFile[n].nSize, 0u) << row.name;
            EXPECT_EQ(node::setDirtyFileInfo.count(n), 1u) << row.name;
        }
    }
}

TEST_F(PruneSelectionTest, ManualSelectionUpToTheHeight)
{
    std::vector<File> files = Eleven();
    files[1] = {0, 0, 0};
    files[2].height_last = 5000;
    struct Row {
        int requested;
        int tip;
        std::set<int> expected;
    };
    // The effective limit is the lower of the requested height and the tip less 288. At tip 788
    // that is 500, which admits files 0, 3 and 4 (heights 100, 400 and 500) but not file 2, raised
    // to 5000.
    const std::vector<Row> rows{
        {450, 10'000, {0, 3}},                    // no size target; empty and recent files skipped
        {10'000, 10'000, {0, 2, 3, 4, 5, 6, 7, 8, 9}}, // all but the current one
        {10'000, 788, {0, 3, 4}},                 // never within 288 of the tip
        {100, 287, {}},
    };
    for (const Row& row : rows) {
        UseFiles(files);
        std::set<int> selected;
        LOCK(cs_main);
        m_chainman->m_blockman.FindFilesToPruneManual(selected, row.requested, row.tip);
        EXPECT_EQ(selected, row.expected) << row.requested << " at " << row.tip;
    }
}

using PruneTest = test::PruneChainTest;

TEST_F(PruneTest, AutomaticPruningDeletesOldFilesAndKeepsTheLast288Blocks)
{
    MinePadded(150);
    PruneTo(1); // always over: prune whatever may go
    MinePadded(300);
    LOCK(cs_main);
    const int tip = Chainstate().m_chain.Height();
    ASSERT_EQ(tip, 450);
    EXPECT_TRUE(node::fHavePruned);
    int pruned = 0;
    for (int h = 1; h <= tip; ++h) {
        const CBlockIndex* pindex = Chainstate().m_chain[h];
        // With the tip at 450 this covers heights 163 to 450. Older blocks may survive as well,
        // since a file goes only as a whole and one recent block keeps it.
        if (h > tip - static_cast<int>(MIN_BLOCKS_TO_KEEP)) {
            EXPECT_TRUE(pindex->nStatus & BLOCK_HAVE_DATA) << h;
            EXPECT_TRUE(pindex->nStatus & BLOCK_HAVE_UNDO) << h;
        }
        if (pindex->nStatus & BLOCK_HAVE_DATA) {
            CBlock block;
            EXPECT_TRUE(node::ReadBlockFromDisk(block, pindex, ConsensusParams())) << h;
        } else {
            ++pruned;
            EXPECT_EQ(pindex->nFile, 0) << h;
            EXPECT_EQ(pindex->nDataPos, 0u) << h;
            EXPECT_EQ(pindex->nUndoPos, 0u) << h;
        }
    }
    // Without this the loop would also pass on a chain where nothing was pruned.
    EXPECT_GT(pruned, 0);
    // Whole pairs are gone from the disk, the index written before.
    LOCK(node::cs_LastBlockFile);
    int deleted = 0;
    // Stops short of the current file, which pruning never takes.
    for (int n = 0; n < node::nLastBlockFile; ++n) {
        const bool gone = node::vinfoBlockFile[n].nSize == 0;
        const std::string name = strprintf("%05d.dat", n);
        EXPECT_EQ(fs::exists(gArgs.GetBlocksDirPath() / ("blk" + name)), !gone) << n;
        EXPECT_EQ(fs::exists(gArgs.GetBlocksDirPath() / ("rev" + name)), !gone) << n;
        deleted += gone;
    }
    EXPECT_GT(deleted, 0);
}

TEST_F(PruneTest, ManualPruningStopsAtTheRequestedHeight)
{
    MinePadded(450);
    {
        LOCK(cs_main);
        node::fPruneMode = true;
        node::nPruneTarget = std::numeric_limits<uint64_t>::max(); // -prune=1
        // Automatic pruning never finds the node over that target.
        node::fCheckForPruning = true;
    }
    BlockValidationState state;
    ASSERT_TRUE(Chainstate().FlushStateToDisk(state, FlushStateMode::NONE));
    EXPECT_FALSE(node::fHavePruned);

    PruneBlockFilesManual(Chainstate(), 100);
    LOCK(cs_main);
    EXPECT_TRUE(node::fHavePruned);
    bool any_pruned = false;
    for (int h = 1; h <= Chainstate().m_chain.Height(); ++h) {
        const CBlockIndex* pindex = Chainstate().m_chain[h];
        const bool have = pindex->nStatus & BLOCK_HAVE_DATA;
        // Only this direction is strict: a block at or below 100 keeps its data if its file also
        // holds a higher one.
        if (h > 100) {
            EXPECT_TRUE(have) << h;
        }
        any_pruned |= !have;
    }
    EXPECT_TRUE(any_pruned);
    // A block stored in a file that went is readable no more; the index agrees.
    LOCK(node::cs_LastBlockFile);
    for (int n = 0; n < node::nLastBlockFile; ++n) {
        if (node::vinfoBlockFile[n].nSize != 0) continue;
        EXPECT_FALSE(fs::exists(gArgs.GetBlocksDirPath() / strprintf("blk%05d.dat", n))) << n;
    }
}

TEST_F(PruneTest, PrunedBlockLeavesTheUnlinkedQueueAndItsBranchWaits)
{
    MinePadded(20);
    LOCK(cs_main);
    // A stored block whose parent's data is missing waits under the parent.
    CBlockIndex* parent = Chainstate().m_chain[5];
    CBlockIndex* child = Chainstate().m_chain[6];
    // Inserted by hand, as blocks connected in order never wait for a parent. The map is keyed by
    // the parent, while the entry must go when the child's file does.
    m_chainman->m_blockman.m_unlinked_blocks.insert({parent, child});
    node::fPruneMode = true;
    // Takes a file number directly and does not apply the 288-block rule, so height 6 can lose its
    // data under a tip of only 20.
    m_chainman->m_blockman.PruneOneBlockFile(child->nFile);
    EXPECT_EQ(m_chainman->m_blockman.m_unlinked_blocks.count(parent), 0u);
    EXPECT_EQ(child->nStatus & (BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO), 0u);
    // The cleared status has to reach the block database with the next index write.
    EXPECT_EQ(node::setDirtyBlockIndex.count(child), 1u);
}

/** Pruning over on-disk databases, so the node can be stopped and started again. */
class PrunedRestartTest : public test::PruneChainTest
{
protected:
    void SetUp() override
    {
        // Must precede the base SetUp, which brings up the node this setting applies to.
        m_on_disk = true;
        PruneChainTest::SetUp();
    }
};

TEST_F(PrunedRestartTest, GenesisIsNotStoredAgainOnceItsFileWasPruned)
{
    MinePadded(150);
    PruneTo(1);
    MinePadded(300);
    // Looks the entry up afresh on each call, because a restart rebuilds the index and a pointer
    // kept from before would dangle.
    const auto genesis_entry = [this] {
        return m_chainman->m_blockman.LookupBlockIndex(ConsensusParams().hashGenesisBlock);
    };
    int last_file;
    CBlockFileInfo last_info;
    {
        LOCK2(cs_main, node::cs_LastBlockFile);
        ASSERT_EQ(genesis_entry()->nStatus & BLOCK_HAVE_DATA, 0u);
        ASSERT_EQ(node::vinfoBlockFile[0].nSize, 0u);
        ASSERT_FALSE(fs::exists(gArgs.GetBlocksDirPath() / "blk00000.dat"));
        last_file = node::nLastBlockFile;
        // A copy, to compare with the table loaded after the restart. Storing genesis again would
        // append to this file and raise its block count and size.
        last_info = node::vinfoBlockFile[last_file];
    }
    // The second start runs on what the first one left on disk, so a change made while starting
    // would show there too.
    for (int start = 1; start <= 2; ++start) {
        Shutdown();
        ASSERT_EQ(Startup(), "") << "start " << start;
        LOCK2(cs_main, node::cs_LastBlockFile);
        const CBlockIndex* genesis = genesis_entry();
        ASSERT_NE(genesis, nullptr);
        EXPECT_EQ(genesis->nStatus & BLOCK_HAVE_DATA, 0u) << "start " << start;
        EXPECT_EQ(node::nLastBlockFile, last_file) << "start " << start;
        EXPECT_EQ(node::vinfoBlockFile[last_file].nBlocks, last_info.nBlocks) << "start " << start;
        EXPECT_EQ(node::vinfoBlockFile[last_file].nSize, last_info.nSize) << "start " << start;
        EXPECT_EQ(Chainstate().m_chain.Height(), 450);
    }
    MinePadded(1); // and the node goes on
}

} // namespace
