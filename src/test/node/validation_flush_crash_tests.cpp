// A node killed at each write of a flush leaves a disk from which it can start
// again: the block index never names block data that is gone, and the coins
// never claim a block that the index and the block files cannot bring back.
#include <validation.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <node/blockstorage.h>
#include <txdb.h>
#include <undo.h>
#include <util/args.h>
#include <util/strprintf.h>

#include <test/lib/paths.h>
#include <test/node/prune_chain.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* DIR_VAR = "ZELNO_FLUSH_CRASH_DIR";
constexpr const char* STEP_VAR = "ZELNO_FLUSH_CRASH_STEP";
/** The child's exit status when it stopped itself at the chosen write. */
constexpr int KILLED = 77;
/** Heights: all written by a full flush, then connected but not written. */
constexpr int FLUSHED_HEIGHT = 450;
constexpr int TIP_HEIGHT = 460;

/** The child: a node on disk that connects FLUSHED_HEIGHT blocks, writes
 *  everything, connects a few more, turns pruning on and flushes, ending the
 *  process the moment the chosen write is about to start. Run only by the
 *  parent test below (skipped otherwise). */
class FlushCrashChild : public test::PruneChainTest
{
protected:
    void SetUp() override
    {
        if (const char* dir = std::getenv(DIR_VAR)) {
            m_on_disk = true;
            m_datadir = dir;
        }
        PruneChainTest::SetUp();
    }
};

TEST_F(FlushCrashChild, Run)
{
    const char* step = std::getenv(STEP_VAR);
    if (step == nullptr) GTEST_SKIP() << "run by FlushCrash.DiskStaysConsistentWhereverTheFlushStops";
    MinePadded(FLUSHED_HEIGHT);
    Chainstate().ForceFlushStateToDisk();
    MinePadded(TIP_HEIGHT - FLUSHED_HEIGHT);

    const int crash_at = std::atoi(step);
    g_flush_step_hook = [crash_at](FlushStep s) {
        if (static_cast<int>(s) == crash_at) std::_Exit(KILLED);
    };
    PruneTo(1);
    Chainstate().PruneAndFlush();
    g_flush_step_hook = nullptr;
}

/** What the child left: the stored block index and the coins' best block. */
struct DiskState {
    BlockManager index;
    uint256 coins_best;
};

void ReadDisk(const fs::path& datadir, DiskState& disk)
{
    gArgs.ForceSetArg("-datadir", datadir.string());
    gArgs.ClearPathCache();
    {
        CBlockTreeDB tree(1 << 20, /*fMemory=*/false, /*fWipe=*/false);
        LOCK(cs_main);
        int scale = 1;
        ASSERT_TRUE(tree.LoadBlockIndexGuts(Params().GetConsensus(),
                                            [&](const uint256& hash) { return disk.index.InsertBlockIndex(hash); }, scale));
    }
    CCoinsViewDB coins(gArgs.GetDataDir() / "chainstate", 1 << 20, /*fMemory=*/false, /*fWipe=*/false);
    disk.coins_best = coins.GetBestBlock();
}

TEST(FlushCrash, DiskStaysConsistentWhereverTheFlushStops)
{
    SelectParams("regtest");
    test::RecordingStorageHooks hooks;
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(len, 0);
    self[len] = '\0';
    const fs::path old_datadir = gArgs.GetArg("-datadir", "");

    // One run per write of the order, and one that completes.
    for (int step = 0; step <= static_cast<int>(FlushStep::COINS) + 1; ++step) {
        const bool completes = step > static_cast<int>(FlushStep::COINS);
        test::TempDir dir;
        const fs::path datadir(dir.path().string());
        int status = -1;
        const std::string out = test::RunCommand(strprintf("%s='%s' %s=%d '%s' --gtest_filter=FlushCrashChild.Run 2>&1",
                                                           DIR_VAR, datadir.string(), STEP_VAR, step, self),
                                                 &status);
        ASSERT_EQ(status, completes ? 0 : KILLED) << "step " << step << ":\n" << out;

        DiskState disk;
        ReadDisk(datadir, disk);
        LOCK(cs_main);
        std::map<int, const CBlockIndex*> connected; // by height
        int pruned = 0;
        for (const auto& [hash, pindex] : disk.index.m_block_index) {
            if (pindex->nStatus & BLOCK_HAVE_DATA) {
                // Everything the index claims is where it says.
                CBlock block;
                EXPECT_TRUE(node::ReadBlockFromDisk(block, pindex, Params().GetConsensus())) << step << " " << pindex->nHeight;
                EXPECT_EQ(block.GetHash(), hash) << step;
            } else if (pindex->nHeight > 0 && pindex->nTx != 0) {
                ++pruned;
            }
            if (pindex->nStatus & BLOCK_HAVE_UNDO) {
                CBlockUndo undo;
                EXPECT_TRUE(node::UndoReadFromDisk(undo, pindex)) << step << " " << pindex->nHeight;
            }
            if (pindex->IsValid(BLOCK_VALID_SCRIPTS)) connected[pindex->nHeight] = pindex;
        }
        ASSERT_FALSE(connected.empty()) << step;
        const CBlockIndex* stored_tip = connected.rbegin()->second;

        // The index is written before anything is deleted, and the coins last.
        const bool index_written = step > static_cast<int>(FlushStep::BLOCK_INDEX);
        EXPECT_EQ(stored_tip->nHeight, index_written ? TIP_HEIGHT : FLUSHED_HEIGHT) << step;
        EXPECT_EQ(pruned > 0, index_written) << step;
        const bool files_deleted = step > static_cast<int>(FlushStep::UNLINK_PRUNED);
        EXPECT_EQ(fs::exists(datadir / "regtest" / "blocks" / "blk00000.dat"), !files_deleted) << step;

        // The coins name a stored block from which every later block of the
        // stored chain can be replayed.
        const auto best = disk.index.m_block_index.find(disk.coins_best);
        ASSERT_NE(best, disk.index.m_block_index.end()) << step;
        const CBlockIndex* coins_best = best->second;
        EXPECT_EQ(coins_best->nHeight, completes ? TIP_HEIGHT : FLUSHED_HEIGHT) << step;
        EXPECT_EQ(stored_tip->GetAncestor(coins_best->nHeight), coins_best) << step;
        for (const CBlockIndex* p = stored_tip; p != coins_best; p = p->pprev) {
            EXPECT_TRUE(p->nStatus & BLOCK_HAVE_DATA) << step << " " << p->nHeight;
            EXPECT_TRUE(p->nStatus & BLOCK_HAVE_UNDO) << step << " " << p->nHeight;
        }
        disk.index.Unload();
    }
    gArgs.ForceSetArg("-datadir", old_datadir.string());
    gArgs.ClearPathCache();
}

} // namespace
