// Which block files a pruning node deletes, and forgetting their blocks.
#include <validation.h>

#include <chainparams.h>
#include <consensus/validation.h>
#include <logging.h>
#include <node/blockstorage.h>

#include <algorithm>
#include <cassert>

namespace {

/** Room kept free below the target: another block-file and undo-file chunk may
 *  be allocated before pruning is looked at again. */
constexpr uint64_t PRUNE_ALLOCATION_BUFFER = node::BLOCKFILE_CHUNK_SIZE + node::UNDOFILE_CHUNK_SIZE;

constexpr uint64_t MiB = 1024 * 1024;

} // namespace

// Only the bookkeeping is done here: no file on disk is touched, and the callers report the number
// in setFilesToPrune. Each call walks the whole block index. Both searches below already hold
// cs_LastBlockFile when they call, so the mutex must be recursive.
void BlockManager::PruneOneBlockFile(const int fileNumber)
{
    AssertLockHeld(cs_main);
    LOCK(node::cs_LastBlockFile);

    for (auto& [hash, pindex] : m_block_index) {
        // Cleared entries carry nFile 0, so they match again when file 0 is pruned; resetting them
        // twice gives the same values.
        if (pindex->nFile != fileNumber) continue;
        pindex->nStatus &= ~BLOCK_HAVE_DATA;
        pindex->nStatus &= ~BLOCK_HAVE_UNDO;
        pindex->nFile = 0;
        pindex->nDataPos = 0;
        pindex->nUndoPos = 0;
        node::setDirtyBlockIndex.insert(pindex);

        // Its chain cannot be chosen until the block is downloaded again.
        auto range = m_unlinked_blocks.equal_range(pindex->pprev);
        // Several blocks can wait on one parent, so just this block's pair goes; erase returns the
        // next iterator, which keeps the walk valid.
        while (range.first != range.second) {
            if (range.first->second == pindex) {
                range.first = m_unlinked_blocks.erase(range.first);
            } else {
                ++range.first;
            }
        }
    }

    // A size of zero is what makes both searches below pass over an emptied file.
    node::vinfoBlockFile.at(fileNumber).SetNull();
    node::setDirtyFileInfo.insert(fileNumber);
}

void BlockManager::FindFilesToPruneManual(std::set<int>& setFilesToPrune, int nManualPruneHeight, int chain_tip_height)
{
    assert(node::fPruneMode && nManualPruneHeight > 0);
    AssertLockHeld(cs_main);
    LOCK(node::cs_LastBlockFile);
    if (chain_tip_height < 0) return;

    // The lower limit wins: if MIN_BLOCKS_TO_KEEP were 288, tip 1000 and a request for 900 would
    // give 712. On a short chain the limit is negative and no file qualifies.
    const int nLastBlockWeCanPrune = std::min(nManualPruneHeight, chain_tip_height - static_cast<int>(MIN_BLOCKS_TO_KEEP));
    int count = 0;
    // The bound is exclusive, so the file numbered nLastBlockFile, the one still being filled, is
    // never chosen.
    for (int fileNumber = 0; fileNumber < node::nLastBlockFile; ++fileNumber) {
        const CBlockFileInfo& info = node::vinfoBlockFile.at(fileNumber);
        if (info.nSize == 0 || static_cast<int64_t>(info.nHeightLast) > nLastBlockWeCanPrune) continue;
        PruneOneBlockFile(fileNumber);
        setFilesToPrune.insert(fileNumber);
        ++count;
    }
    LogPrintf("Prune (Manual): prune_height=%d removed %d blk/rev pairs\n", nLastBlockWeCanPrune, count);
}

void BlockManager::FindFilesToPrune(std::set<int>& setFilesToPrune, uint64_t nPruneAfterHeight, int chain_tip_height,
                                    int prune_height, bool is_ibd)
{
    AssertLockHeld(cs_main);
    LOCK(node::cs_LastBlockFile);
    if (chain_tip_height < 0 || node::nPruneTarget == 0) return;
    if (static_cast<uint64_t>(chain_tip_height) <= nPruneAfterHeight) return;

    const int nLastBlockWeCanPrune = std::min(prune_height, chain_tip_height - static_cast<int>(MIN_BLOCKS_TO_KEEP));
    uint64_t nCurrentUsage = node::CalculateCurrentUsage();
    uint64_t nBuffer = PRUNE_ALLOCATION_BUFFER;
    int count = 0;

    // With target 1000, buffer 20 and usage 985, the sum 1005 reaches the target and pruning
    // starts; during initial download the buffer then grows to 120, so files go until usage is
    // below 880 or none qualifies.
    if (nCurrentUsage + nBuffer >= node::nPruneTarget) {
        // During initial download a prune forces a full coins flush: leave more
        // room so that it does not come again too soon.
        if (is_ibd) nBuffer += node::nPruneTarget / 10;

        for (int fileNumber = 0; fileNumber < node::nLastBlockFile; ++fileNumber) {
            const CBlockFileInfo& info = node::vinfoBlockFile.at(fileNumber);
            // Taken before PruneOneBlockFile, which clears the entry that info refers to; read
            // afterwards, the usage would not drop.
            const uint64_t nBytesToPrune = uint64_t{info.nSize} + info.nUndoSize;
            if (info.nSize == 0) continue;
            if (nCurrentUsage + nBuffer < node::nPruneTarget) break;
            // A later file may hold only older blocks: keep looking.
            if (static_cast<int64_t>(info.nHeightLast) > nLastBlockWeCanPrune) continue;

            PruneOneBlockFile(fileNumber);
            setFilesToPrune.insert(fileNumber);
            nCurrentUsage -= nBytesToPrune;
            ++count;
        }
    }

    // Usage may still exceed the target when too few files qualify, so the difference is taken
    // signed.
    LogPrint(BCLog::PRUNE, "Prune: target=%dMiB actual=%dMiB diff=%dMiB max_prune_height=%d removed %d blk/rev pairs\n",
             node::nPruneTarget / MiB, nCurrentUsage / MiB,
             (static_cast<int64_t>(node::nPruneTarget) - static_cast<int64_t>(nCurrentUsage)) / static_cast<int64_t>(MiB),
             nLastBlockWeCanPrune, count);
}

// A failure is only logged; the caller learns nothing of it.
void PruneBlockFilesManual(CChainState& active_chainstate, int nManualPruneHeight)
{
    BlockValidationState state;
    if (!active_chainstate.FlushStateToDisk(state, FlushStateMode::NONE, nManualPruneHeight)) {
        LogPrintf("%s: failed to flush state (%s)\n", __func__, state.ToString());
    }
}
