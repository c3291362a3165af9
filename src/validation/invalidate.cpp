// Overruling validation by hand: invalidating a block (and taking the chain above
// it off), taking the failure flags off again, and preferring a block among equals.
#include <validation.h>

#include <chain.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <node/ui_interface.h>
#include <shutdown.h>
#include <txmempool.h>
#include <kernel/disconnected_transactions.h>
#include <validationinterface.h>

#include <cassert>
#include <limits>
#include <map>

namespace {

/** Transactions of only this many disconnected blocks go back to the mempool;
 *  deeper ones would mostly be refused anyway and cost time under the locks. */
constexpr int MAX_BLOCKS_READDED_TO_MEMPOOL = 10;

/** Valid to the transactions level with all its transactions: may be a tip. */
bool MayBeTip(const CBlockIndex* pindex)
{
    return pindex->IsValid(BLOCK_VALID_TRANSACTIONS) && pindex->HaveTxsDownloaded();
}

} // namespace

bool CChainState::InvalidateBlock(BlockValidationState& state, CBlockIndex* pindex)
{
    AssertLockNotHeld(cs_main);
    if (pindex->nHeight == 0) return false; // the genesis block stays

    CBlockIndex* to_mark_failed = pindex;
    bool pindex_was_in_chain = false;
    int disconnected = 0;

    // Activation moves the tip under this lock too: the two never interleave.
    LOCK(m_chain_update_mutex);

    // Side chains that could become candidates again once the tip drops below
    // them, by chain work, so each disconnection looks only at the ones it
    // reaches.
    std::multimap<const arith_uint256, CBlockIndex*> candidate_blocks_by_work;
    {
        LOCK(cs_main);
        for (const auto& [hash, candidate] : m_blockman.m_block_index) {
            if (!m_chain.Contains(candidate) && !CBlockIndexWorkComparator()(candidate, pindex->pprev) &&
                MayBeTip(candidate)) {
                candidate_blocks_by_work.emplace(candidate->nChainWork, candidate);
            }
        }
    }

    while (true) {
        if (ShutdownRequested()) break;

        // Each disconnection queues events that hold their blocks.
        if (GetMainSignals().CallbacksPending() > MAX_PENDING_CALLBACKS) SyncWithValidationInterfaceQueue();

        LOCK(cs_main);
        // The pools stay locked until they follow the chain again.
        const std::unique_lock<RecursiveMutex> mempool_lock = LockPool(m_mempool);
        const std::unique_lock<RecursiveMutex> stempool_lock = LockPool(m_stempool);
        if (!m_chain.Contains(pindex)) break;
        pindex_was_in_chain = true;
        CBlockIndex* invalid_walk_tip = m_chain.Tip();

        DisconnectedBlockTransactions disconnectpool;
        const bool ret = DisconnectTip(state, &disconnectpool);
        // Only the first blocks' transactions are offered back to the mempool.
        MaybeUpdateMempoolForReorg(disconnectpool, ret && ++disconnected <= MAX_BLOCKS_READDED_TO_MEMPOOL);
        if (!ret) return false;
        assert(invalid_walk_tip->pprev == m_chain.Tip());

        // Only the lowest block disconnected ends as the failed one; the ones
        // above it become its failed children.
        invalid_walk_tip->nStatus |= BLOCK_FAILED_VALID;
        node::setDirtyBlockIndex.insert(invalid_walk_tip);
        setBlockIndexCandidates.erase(invalid_walk_tip);
        setBlockIndexCandidates.insert(invalid_walk_tip->pprev);
        if (to_mark_failed->pprev == invalid_walk_tip && (to_mark_failed->nStatus & BLOCK_FAILED_VALID)) {
            to_mark_failed->nStatus = (to_mark_failed->nStatus ^ BLOCK_FAILED_VALID) | BLOCK_FAILED_CHILD;
            node::setDirtyBlockIndex.insert(to_mark_failed);
        }

        // Side chains the new tip no longer outweighs are candidates again.
        auto candidate_it = candidate_blocks_by_work.lower_bound(m_chain.Tip()->nChainWork);
        while (candidate_it != candidate_blocks_by_work.end()) {
            if (!CBlockIndexWorkComparator()(candidate_it->second, m_chain.Tip())) {
                setBlockIndexCandidates.insert(candidate_it->second);
                candidate_it = candidate_blocks_by_work.erase(candidate_it);
            } else {
                ++candidate_it;
            }
        }

        to_mark_failed = invalid_walk_tip;
    }

    CheckBlockIndex();

    {
        LOCK(cs_main);
        if (m_chain.Contains(to_mark_failed)) return false; // something put it back meanwhile

        to_mark_failed->nStatus |= BLOCK_FAILED_VALID;
        node::setDirtyBlockIndex.insert(to_mark_failed);
        setBlockIndexCandidates.erase(to_mark_failed);
        m_blockman.m_invalid_blocks.insert(to_mark_failed);

        // Blocks that arrived during the disconnections were not collected above.
        for (const auto& [hash, entry] : m_blockman.m_block_index) {
            if (MayBeTip(entry) && !CBlockIndexWorkComparator()(entry, m_chain.Tip())) {
                setBlockIndexCandidates.insert(entry);
            }
        }
        InvalidChainFound(to_mark_failed);
    }

    if (pindex_was_in_chain) {
        uiInterface.NotifyBlockTip(SyncState(IsInitialBlockDownload()), to_mark_failed->pprev);
    }
    return true;
}

bool CChainState::PreciousBlock(BlockValidationState& state, CBlockIndex* pindex)
{
    AssertLockNotHeld(cs_main);
    {
        LOCK(cs_main);
        if (pindex->nChainWork < m_chain.Tip()->nChainWork) return true; // cannot win a tie

        if (m_chain.Tip()->nChainWork > m_last_precious_work) {
            // The chain grew since the last call: start again from the top.
            m_next_reverse_sequence_id = -1;
        }
        m_last_precious_work = m_chain.Tip()->nChainWork;
        setBlockIndexCandidates.erase(pindex);
        pindex->nSequenceId = m_next_reverse_sequence_id;
        if (m_next_reverse_sequence_id > std::numeric_limits<int32_t>::min()) m_next_reverse_sequence_id--;
        if (MayBeTip(pindex)) {
            setBlockIndexCandidates.insert(pindex);
            PruneBlockIndexCandidates();
        }
    }
    return ActivateBestChain(state, nullptr);
}

void CChainState::ResetBlockFailureFlags(CBlockIndex* pindex)
{
    AssertLockHeld(cs_main);
    const int nHeight = pindex->nHeight;

    // The block and its descendants.
    for (const auto& [hash, entry] : m_blockman.m_block_index) {
        if (entry->IsValid() || entry->GetAncestor(nHeight) != pindex) continue;
        entry->nStatus &= ~BLOCK_FAILED_MASK;
        node::setDirtyBlockIndex.insert(entry);
        if (MayBeTip(entry) && (m_chain.Tip() == nullptr || CBlockIndexWorkComparator()(m_chain.Tip(), entry))) {
            setBlockIndexCandidates.insert(entry);
        }
        if (entry == pindexBestInvalid) pindexBestInvalid = nullptr;
        m_blockman.m_invalid_blocks.erase(entry);
    }

    // Its ancestors: reconsidering a block means reconsidering the chain to it.
    for (CBlockIndex* ancestor = pindex; ancestor != nullptr; ancestor = ancestor->pprev) {
        if (ancestor->nStatus & BLOCK_FAILED_MASK) {
            ancestor->nStatus &= ~BLOCK_FAILED_MASK;
            node::setDirtyBlockIndex.insert(ancestor);
            m_blockman.m_invalid_blocks.erase(ancestor);
        }
    }
}
