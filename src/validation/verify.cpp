// Start-up verification: the newest blocks of the active chain are read back,
// checked and undone (and redone) in memory against the coins database.
#include <validation.h>

#include <chain.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <primitives/block.h>
#include <shutdown.h>
#include <undo.h>
#include <util/translation.h>

#include <algorithm>
#include <cassert>

const std::vector<std::string> CHECKLEVEL_DOC{
    "level 0 reads the blocks from disk",
    "level 1 verifies block validity",
    "level 2 verifies undo data",
    "level 3 checks disconnection of tip blocks",
    "level 4 tries to reconnect the blocks",
    "each level includes the checks of the previous levels",
};

CVerifyDB::CVerifyDB()
{
    node::GetStorageHooks().ShowProgress(_("Verifying blocks…").translated, 0, false);
}

CVerifyDB::~CVerifyDB()
{
    node::GetStorageHooks().ShowProgress("", 100, false);
}

namespace {

/** Logs "[n%]..." when the percentage reaches a new tenth, and shows it. */
void ReportProgress(int percent, int& reported_tenth)
{
    if (reported_tenth < percent / 10) {
        LogPrintf("[%d%%]...", percent);
        reported_tenth = percent / 10;
    }
    node::GetStorageHooks().ShowProgress(_("Verifying blocks…").translated, percent, false);
}

/** The walk's percentage, kept off 0 and 100: those open and close the display. */
int ClampPercent(double percent) { return std::clamp(static_cast<int>(percent), 1, 99); }

} // namespace

bool CVerifyDB::VerifyDB(CChainState& chainstate, const CChainParams& chainparams, CCoinsView& coinsview,
                         int nCheckLevel, int nCheckDepth)
{
    AssertLockHeld(cs_main);
    const CChain& chain = chainstate.m_chain;
    if (chain.Tip() == nullptr || chain.Tip()->pprev == nullptr) return true;

    const int height = chain.Height();
    if (nCheckDepth <= 0 || nCheckDepth > height) nCheckDepth = height;
    nCheckLevel = std::clamp(nCheckLevel, 0, 4);
    LogPrintf("Verifying last %i blocks at level %i\n", nCheckDepth, nCheckLevel);

    const Consensus::Params& params = chainparams.GetConsensus();
    // Blocks are undone and redone here only; nothing reaches coinsview.
    CCoinsViewCache coins(&coinsview);
    CBlockIndex* pindex;
    CBlockIndex* pindexFailure = nullptr;
    int nGoodTransactions = 0;
    int reported_tenth = 0;
    bool undoing = nCheckLevel >= 3;
    BlockValidationState state;
    // Only a pruning node or a snapshot chain state may lack the data of its own
    // chain; anywhere else a missing block is damage, found by the read below.
    const bool may_lack_data = node::fPruneMode || chainstate.m_snapshot_blockhash.has_value();

    LogPrintf("[0%%]...");
    for (pindex = chain.Tip(); pindex && pindex->pprev; pindex = pindex->pprev) {
        ReportProgress(ClampPercent(static_cast<double>(height - pindex->nHeight) / nCheckDepth *
                                    (nCheckLevel >= 4 ? 50 : 100)),
                       reported_tenth);
        if (pindex->nHeight <= height - nCheckDepth) break;
        if (may_lack_data && !(pindex->nStatus & BLOCK_HAVE_DATA)) {
            LogPrintf("VerifyDB(): block verification stopping at height %d (pruning, no data)\n", pindex->nHeight);
            break;
        }

        CBlock block;
        if (!node::ReadBlockFromDisk(block, pindex, params)) {
            return error("VerifyDB(): *** ReadBlockFromDisk failed at %d, hash=%s", pindex->nHeight,
                         pindex->GetBlockHash().ToString());
        }
        if (nCheckLevel >= 1 && !CheckBlock(block, state, params)) {
            return error("%s: *** found bad block at %d, hash=%s (%s)\n", "VerifyDB", pindex->nHeight,
                         pindex->GetBlockHash().ToString(), state.ToString());
        }
        if (nCheckLevel >= 2) {
            CBlockUndo undo;
            if (!pindex->GetUndoPos().IsNull() && !node::UndoReadFromDisk(undo, pindex)) {
                return error("VerifyDB(): *** found bad undo data at %d, hash=%s\n", pindex->nHeight,
                             pindex->GetBlockHash().ToString());
            }
        }
        // Undo only as far as the memory the coins tip may use allows; once past
        // it, the older blocks cannot be undone on this cache any more.
        if (undoing && coins.DynamicMemoryUsage() + chainstate.CoinsTip().DynamicMemoryUsage() >
                           chainstate.m_coinstip_cache_bytes) {
            undoing = false;
        }
        if (undoing) {
            assert(coins.GetBestBlock() == pindex->GetBlockHash());
            const DisconnectResult res = chainstate.DisconnectBlock(block, pindex, coins);
            if (res == DISCONNECT_FAILED) {
                return error("VerifyDB(): *** irrecoverable inconsistency in block data at %d, hash=%s",
                             pindex->nHeight, pindex->GetBlockHash().ToString());
            }
            if (res == DISCONNECT_UNCLEAN) {
                nGoodTransactions = 0;
                pindexFailure = pindex;
            } else {
                nGoodTransactions += block.vTransactions.size();
            }
        }
        if (ShutdownRequested()) return true;
    }
    if (pindexFailure) {
        return error("VerifyDB(): *** coin database inconsistencies found (last %i blocks, %i good transactions before that)\n",
                     height - pindexFailure->nHeight + 1, nGoodTransactions);
    }

    const int block_count = height - pindex->nHeight;

    if (nCheckLevel >= 4) {
        // Redo from where the scratch cache stands: below the walk's end only when
        // the memory bound stopped the undoing early.
        CBlockIndex* pindexRedo = chainstate.m_blockman.LookupBlockIndex(coins.GetBestBlock());
        assert(pindexRedo != nullptr && chain.Contains(pindexRedo));
        while (pindexRedo != chain.Tip()) {
            ReportProgress(ClampPercent(100 - static_cast<double>(height - pindexRedo->nHeight) / nCheckDepth * 50),
                           reported_tenth);
            pindexRedo = chain.Next(pindexRedo);
            CBlock block;
            if (!node::ReadBlockFromDisk(block, pindexRedo, params)) {
                return error("VerifyDB(): *** ReadBlockFromDisk failed at %d, hash=%s", pindexRedo->nHeight,
                             pindexRedo->GetBlockHash().ToString());
            }
            if (!chainstate.ConnectBlock(block, state, pindexRedo, coins)) {
                return error("VerifyDB(): *** found unconnectable block at %d, hash=%s (%s)", pindexRedo->nHeight,
                             pindexRedo->GetBlockHash().ToString(), state.ToString());
            }
            if (ShutdownRequested()) return true;
        }
    }

    LogPrintf("[DONE].\n");
    LogPrintf("No coin database inconsistencies in last %i blocks (%i transactions)\n", block_count, nGoodTransactions);
    return true;
}
