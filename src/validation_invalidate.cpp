// Overruling validation by hand: taking the failure flags off blocks again.
#include <validation.h>

#include <chain.h>
#include <node/blockstorage.h>

void CChainState::ResetBlockFailureFlags(CBlockIndex* pindex)
{
    AssertLockHeld(cs_main);
    const int nHeight = pindex->nHeight;
    const CBlockIndex* tip = m_chain.Tip();

    // The block and its descendants.
    for (const auto& [hash, entry] : m_blockman.m_block_index) {
        if (entry->IsValid() || entry->GetAncestor(nHeight) != pindex) continue;
        entry->nStatus &= ~BLOCK_FAILED_MASK;
        node::setDirtyBlockIndex.insert(entry);
        if (entry->IsValid(BLOCK_VALID_TRANSACTIONS) && entry->HaveTxsDownloaded() &&
            (tip == nullptr || setBlockIndexCandidates.value_comp()(tip, entry))) {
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
