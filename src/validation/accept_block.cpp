// Headers and blocks from outside into the block index and the block files: the
// order of the checks, what is remembered of a failure, and which blocks nobody
// asked for are worth storing.
#include <validation.h>

#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/contextual_check.h>
#include <consensus/validation.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <node/ui_interface.h>
#include <primitives/block.h>
#include <timedata.h>
#include <validation/randomx_work.h>
#include <validationinterface.h>

#include <cassert>
#include <deque>
#include <stdexcept>

bool NotifyHeaderTip(CChainState& chainstate)
{
    bool fNotify = false;
    bool fInitialBlockDownload = false;
    CBlockIndex* pindexHeader = nullptr;
    {
        LOCK(cs_main);
        pindexHeader = pindexBestHeader;
        if (pindexHeader != pindexHeaderOld) {
            fNotify = true;
            fInitialBlockDownload = chainstate.IsInitialBlockDownload();
            pindexHeaderOld = pindexHeader;
        }
    }
    // Without cs_main: subscribers may take it.
    if (fNotify) {
        const SynchronizationState sync_state = !fInitialBlockDownload ? SynchronizationState::POST_INIT
                                                : node::fReindex         ? SynchronizationState::INIT_REINDEX
                                                                         : SynchronizationState::INIT_DOWNLOAD;
        uiInterface.NotifyHeaderTip(sync_state, pindexHeader);
    }
    return fNotify;
}

namespace {

BlockIndexLookup CheckpointLookup(const BlockManager& blockman)
{
    if (!fCheckpointsEnabled) return {};
    return [&blockman](const uint256& hash) -> const CBlockIndex* { return blockman.LookupBlockIndex(hash); };
}

} // namespace

bool BlockManager::AcceptBlockHeader(const CBlockHeader& block, BlockValidationState& state,
                                     const CChainParams& chainparams, CBlockIndex** ppindex)
{
    AssertLockHeld(cs_main);
    const uint256 hash = block.GetHash();
    uint256 randomx_hash; // set when a RandomX header was hashed here and passed
    if (hash != chainparams.GetConsensus().hashGenesisBlock) {
        if (CBlockIndex* known = LookupBlockIndex(hash)) {
            if (ppindex) *ppindex = known;
            if (known->nStatus & BLOCK_FAILED_MASK) {
                LogPrintf("ERROR: %s: block %s is marked invalid\n", __func__, hash.ToString());
                return state.Invalid(BlockValidationResult::BLOCK_CACHED_INVALID, "duplicate");
            }
            return true;
        }

        if (!CheckBlockHeader(block, state, chainparams.GetConsensus())) {
            LogPrint(BCLog::VALIDATION, "%s: Consensus::CheckBlockHeader: %s, %s\n", __func__, hash.ToString(),
                     state.ToString());
            return false;
        }

        CBlockIndex* pindexPrev = LookupBlockIndex(block.hashPrevBlock);
        if (pindexPrev == nullptr) {
            LogPrintf("ERROR: %s: prev block not found\n", __func__);
            return state.Invalid(BlockValidationResult::BLOCK_MISSING_PREV, "prev-blk-not-found");
        }
        if (pindexPrev->nStatus & BLOCK_FAILED_MASK) {
            LogPrintf("ERROR: %s: prev block invalid\n", __func__);
            return state.Invalid(BlockValidationResult::BLOCK_INVALID_PREV, "bad-prevblk");
        }
        if (!ContextualCheckBlockHeader(block, state, CheckpointLookup(*this), chainparams, pindexPrev,
                                        GetAdjustedTime(), /*fCheckPOW=*/true, &randomx_hash)) {
            return error("%s: Consensus::ContextualCheckBlockHeader: %s, %s", __func__, hash.ToString(),
                         state.ToString());
        }

        // A parent not yet connected may descend from a block that failed
        // connection: then the header is as bad, and so is everything between.
        if (!pindexPrev->IsValid(BLOCK_VALID_SCRIPTS)) {
            for (CBlockIndex* failedit : m_invalid_blocks) {
                if (pindexPrev->GetAncestor(failedit->nHeight) != failedit) continue;
                assert(failedit->nStatus & BLOCK_FAILED_VALID);
                for (CBlockIndex* walk = pindexPrev; walk != failedit; walk = walk->pprev) {
                    walk->nStatus |= BLOCK_FAILED_CHILD;
                    node::setDirtyBlockIndex.insert(walk);
                }
                LogPrintf("ERROR: %s: prev block invalid\n", __func__);
                return state.Invalid(BlockValidationResult::BLOCK_INVALID_PREV, "bad-prevblk");
            }
        }
    }
    CBlockIndex* pindex = AddToBlockIndex(block, chainparams.GetConsensus());
    // Kept for the block's later checks, in this run and after a restart.
    if (!randomx_hash.IsNull()) WriteRandomXWork(hash, pindex->pprev, chainparams.GetConsensus(), randomx_hash);
    if (ppindex) *ppindex = pindex;
    return true;
}

bool ChainstateManager::ProcessNewBlockHeaders(const std::vector<CBlockHeader>& headers, BlockValidationState& state,
                                               const CChainParams& chainparams, const CBlockIndex** ppindex)
{
    AssertLockNotHeld(cs_main);
    {
        LOCK(cs_main);
        bool accepted = true;
        for (const CBlockHeader& header : headers) {
            CBlockIndex* pindex = nullptr;
            accepted = m_blockman.AcceptBlockHeader(header, state, chainparams, &pindex);
            if (!accepted) break;
            if (ppindex) *ppindex = pindex;
        }
        // One walk of the whole tree per batch, not per header: a header adds a
        // leaf without data (or flags failed ancestors), which no later header of
        // the batch undoes, so what a walk after each would find the walk after
        // the last finds too, at the cost of one.
        ActiveChainstate().CheckBlockIndex();
        if (!accepted) return false;
    }
    CChainState& chainstate = ActiveChainstate();
    if (NotifyHeaderTip(chainstate) && chainstate.IsInitialBlockDownload() && ppindex && *ppindex) {
        const CBlockIndex* last = *ppindex;
        const int64_t blocks_left = (GetAdjustedTime() - last->GetBlockTime()) / chainparams.GetConsensus().nTargetSpacing;
        LogPrintf("Synchronizing blockheaders, height: %d (~%.2f%%)\n", last->nHeight,
                  100.0 / (last->nHeight + blocks_left) * last->nHeight);
    }
    return true;
}

void CChainState::ReceivedBlockTransactions(const CBlock& block, CBlockIndex* pindexNew, const FlatFilePos& pos)
{
    AssertLockHeld(cs_main);
    pindexNew->nTx = static_cast<unsigned int>(block.vTransactions.size());
    pindexNew->nChainTx = 0;
    pindexNew->nFile = pos.nFile;
    pindexNew->nDataPos = pos.nPos;
    pindexNew->nUndoPos = 0;
    pindexNew->nStatus |= BLOCK_HAVE_DATA;
    if (pindexNew->nHeight >= m_params.GetConsensus().nSegwitHeight) pindexNew->nStatus |= BLOCK_OPT_WITNESS;
    pindexNew->RaiseValidity(BLOCK_VALID_TRANSACTIONS);
    node::setDirtyBlockIndex.insert(pindexNew);

    if (pindexNew->pprev == nullptr || pindexNew->pprev->HaveTxsDownloaded()) {
        // Every ancestor's data is here: this block and the stored descendants
        // that waited for it can be candidates now, parents first.
        std::deque<CBlockIndex*> queue;
        queue.push_back(pindexNew);
        while (!queue.empty()) {
            CBlockIndex* pindex = queue.front();
            queue.pop_front();
            pindex->nChainTx = (pindex->pprev ? pindex->pprev->nChainTx : 0) + pindex->nTx;
            {
                LOCK(cs_block_sequence);
                pindex->nSequenceId = m_next_sequence_id++;
            }
            if (m_chain.Tip() == nullptr || !setBlockIndexCandidates.value_comp()(pindex, m_chain.Tip())) {
                setBlockIndexCandidates.insert(pindex);
            }
            const auto range = m_blockman.m_unlinked_blocks.equal_range(pindex);
            for (auto it = range.first; it != range.second;) {
                queue.push_back(it->second);
                it = m_blockman.m_unlinked_blocks.erase(it);
            }
        }
    } else if (pindexNew->pprev->IsValid(BLOCK_VALID_TREE)) {
        m_blockman.m_unlinked_blocks.insert(std::make_pair(pindexNew->pprev, pindexNew));
    }
}

bool CChainState::AcceptBlock(const std::shared_ptr<const CBlock>& pblock, BlockValidationState& state,
                              CBlockIndex** ppindex, bool fRequested, const FlatFilePos* dbp, bool* fNewBlock)
{
    AssertLockHeld(cs_main);
    const CBlock& block = *pblock;
    if (fNewBlock) *fNewBlock = false;

    CBlockIndex* pindexDummy = nullptr;
    CBlockIndex*& pindex = ppindex ? *ppindex : pindexDummy;
    const bool header_accepted = m_blockman.AcceptBlockHeader(block, state, m_params, &pindex);
    CheckBlockIndex();
    if (!header_accepted) return false;

    const bool fAlreadyHave = pindex->nStatus & BLOCK_HAVE_DATA;
    const bool fHasMoreOrSameWork = m_chain.Tip() == nullptr || pindex->nChainWork >= m_chain.Tip()->nChainWork;
    const bool fTooFarAhead = pindex->nHeight > m_chain.Height() + static_cast<int>(MIN_BLOCKS_TO_KEEP);

    if (fAlreadyHave) return true;
    if (!fRequested) {
        // Nobody asked: store it only when it may become the tip soon, so a peer
        // cannot fill the disk with blocks of no use.
        if (pindex->nTx != 0) return true; // stored once and pruned since
        if (!fHasMoreOrSameWork) return true;
        if (fTooFarAhead) return true;
        if (pindex->nChainWork < nMinimumChainWork) return true;
    }

    const Consensus::Params& consensus = m_params.GetConsensus();
    if (!CheckBlock(block, state, consensus) || !ContextualCheckBlock(block, state, consensus, pindex->pprev)) {
        // A mutated copy may have a good header: the block may still come intact.
        if (state.IsInvalid() && state.GetResult() != BlockValidationResult::BLOCK_MUTATED) {
            pindex->nStatus |= BLOCK_FAILED_VALID;
            node::setDirtyBlockIndex.insert(pindex);
        }
        return error("%s: %s", __func__, state.ToString());
    }

    // Tell listeners early of a block that may be the next tip (compact relay).
    if (!IsInitialBlockDownload() && m_chain.Tip() == pindex->pprev) {
        GetMainSignals().NewPoWValidBlock(pindex, pblock);
    }

    if (fNewBlock) *fNewBlock = true;
    try {
        const FlatFilePos blockPos = node::SaveBlockToDisk(block, pindex->nHeight, m_chain, m_params, dbp);
        if (blockPos.IsNull()) {
            state.Error(strprintf("%s: Failed to find position to write new block to disk", __func__));
            return false;
        }
        ReceivedBlockTransactions(block, pindex, blockPos);
    } catch (const std::runtime_error& e) {
        return node::AbortNode(state, std::string("System error: ") + e.what());
    }

    FlushStateToDisk(state, FlushStateMode::NONE);
    CheckBlockIndex();
    return true;
}

bool ChainstateManager::ProcessNewBlock(const CChainParams& chainparams, const std::shared_ptr<const CBlock>& block,
                                        bool force_processing, bool* new_block)
{
    AssertLockNotHeld(cs_main);
    if (new_block) *new_block = false;
    {
        CBlockIndex* pindex = nullptr;
        BlockValidationState state;
        LOCK(cs_main);
        // The cheap context-free checks first, before any look-up or write.
        bool ret = CheckBlock(*block, state, chainparams.GetConsensus());
        if (ret) ret = ActiveChainstate().AcceptBlock(block, state, &pindex, force_processing, nullptr, new_block);
        if (!ret) {
            GetMainSignals().BlockChecked(*block, state);
            return error("%s: AcceptBlock FAILED (%s)%s", __func__, state.ToString(),
                         state.IsInvalid() ? OtherRulesHint(chainparams, "the block's") : "");
        }
    }

    NotifyHeaderTip(ActiveChainstate());

    BlockValidationState state; // only a local failure is reported from here
    if (!ActiveChainstate().ActivateBestChain(state, block)) {
        return error("%s: ActivateBestChain failed (%s)", __func__, state.ToString());
    }
    return true;
}
