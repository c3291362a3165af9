// The block-tree consistency check and the lookup of a transaction by its id.
#include <validation.h>

#include <chain.h>
#include <index/txindex.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <txmempool.h>

#include <cassert>
#include <map>

// Asserts that the in-memory block tree is consistent, and looks up a transaction by its id. The
// check turns the pprev links into a parent-to-children map and walks it depth first from the
// root, carrying trackers so that a rule about a whole path costs one null test. At each entry it
// compares flags, height and work with the candidate set and the unlinked blocks, and a mismatch
// fails an assert. The lookup shares no state with the walk except the block index entries and
// cs_main, which both lock.
void CChainState::CheckBlockIndex()
{
    if (!fCheckBlockIndex) return;
    LOCK(cs_main);

    // A reindex loads the genesis block before anything is activated.
    if (m_chain.Height() < 0) {
        // Without a tip, the later comparisons with m_chain.Tip() would have nothing to compare
        // with, so the walk must not start.
        assert(m_blockman.m_block_index.size() <= 1);
        return;
    }

    // Parent to children, so the tree can be walked from the root.
    std::multimap<CBlockIndex*, CBlockIndex*> forward;
    // The root has a null pprev and lands under the nullptr key. With root G and children A and B
    // the map holds null:G, G:A and G:B, so its size equals the index size.
    for (const auto& [hash, entry] : m_blockman.m_block_index) forward.emplace(entry->pprev, entry);
    assert(forward.size() == m_blockman.m_block_index.size());

    auto rangeGenesis = forward.equal_range(nullptr);
    assert(rangeGenesis.first != rangeGenesis.second);
    CBlockIndex* pindex = rangeGenesis.first->second;
    ++rangeGenesis.first;
    assert(rangeGenesis.first == rangeGenesis.second); // exactly one root

    // Depth-first walk. Each tracker holds the oldest entry on the path from the
    // root to the current entry that has its property.
    size_t nNodes = 0;
    int nHeight = 0;
    CBlockIndex* pindexFirstFailed = nullptr;
    CBlockIndex* pindexFirstMissing = nullptr;
    CBlockIndex* pindexFirstNeverProcessed = nullptr;
    CBlockIndex* pindexFirstNotTreeValid = nullptr;
    CBlockIndex* pindexFirstNotTransactionsValid = nullptr;
    CBlockIndex* pindexFirstNotChainValid = nullptr;
    CBlockIndex* pindexFirstNotScriptsValid = nullptr;
    const CBlockIndexWorkComparator below;

    while (pindex != nullptr) {
        ++nNodes;
        const uint32_t level = pindex->nStatus & BLOCK_VALID_MASK;
        if (pindexFirstFailed == nullptr && (pindex->nStatus & BLOCK_FAILED_VALID)) pindexFirstFailed = pindex;
        if (pindexFirstMissing == nullptr && !(pindex->nStatus & BLOCK_HAVE_DATA)) pindexFirstMissing = pindex;
        if (pindexFirstNeverProcessed == nullptr && pindex->nTx == 0) pindexFirstNeverProcessed = pindex;
        // The root is exempt from the validity trackers: ConnectBlock returns early for genesis
        // without raising it to BLOCK_VALID_SCRIPTS, and a tracker stuck on the root would fail
        // the script-level assert for its connected descendants.
        if (pindex->pprev != nullptr) {
            if (pindexFirstNotTreeValid == nullptr && level < BLOCK_VALID_TREE) pindexFirstNotTreeValid = pindex;
            if (pindexFirstNotTransactionsValid == nullptr && level < BLOCK_VALID_TRANSACTIONS) {
                pindexFirstNotTransactionsValid = pindex;
            }
            if (pindexFirstNotChainValid == nullptr && level < BLOCK_VALID_CHAIN) pindexFirstNotChainValid = pindex;
            if (pindexFirstNotScriptsValid == nullptr && level < BLOCK_VALID_SCRIPTS) pindexFirstNotScriptsValid = pindex;
        }

        if (pindex->pprev == nullptr) {
            assert(pindex->GetBlockHash() == m_params.GetConsensus().hashGenesisBlock);
            assert(pindex == m_chain.Genesis());
        }
        // Only blocks whose transactions (and all their ancestors') arrived in
        // this run get a positive sequence id.
        if (!pindex->HaveTxsDownloaded()) assert(pindex->nSequenceId <= 0);
        if (!node::fHavePruned) {
            // Without pruning, data is never lost once received.
            assert(!(pindex->nStatus & BLOCK_HAVE_DATA) == (pindex->nTx == 0));
            assert(pindexFirstMissing == pindexFirstNeverProcessed);
        } else if (pindex->nStatus & BLOCK_HAVE_DATA) {
            assert(pindex->nTx > 0);
        }
        if (pindex->nStatus & BLOCK_HAVE_UNDO) assert(pindex->nStatus & BLOCK_HAVE_DATA);
        assert(((pindex->nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_TRANSACTIONS) == (pindex->nTx > 0));
        // This concerns the whole path. If A has no transactions but its child B does, the tracker
        // still points to A while B is visited, so HaveTxsDownloaded must be false for B too.
        assert((pindexFirstNeverProcessed == nullptr) == pindex->HaveTxsDownloaded());
        assert((pindexFirstNotTransactionsValid == nullptr) == pindex->HaveTxsDownloaded());
        assert(pindex->nHeight == nHeight);
        assert(pindex->pprev == nullptr || pindex->nChainWork >= pindex->pprev->nChainWork);
        assert(nHeight < 2 || (pindex->pskip && (pindex->pskip->nHeight < nHeight)));
        assert(pindexFirstNotTreeValid == nullptr);
        if ((pindex->nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_TREE) assert(pindexFirstNotTreeValid == nullptr);
        // Validity never exceeds that of an ancestor, the root aside: an entry at chain level
        // under a parent that is only at transactions level fails here.
        if ((pindex->nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_CHAIN) assert(pindexFirstNotChainValid == nullptr);
        if ((pindex->nStatus & BLOCK_VALID_MASK) >= BLOCK_VALID_SCRIPTS) assert(pindexFirstNotScriptsValid == nullptr);
        // With no BLOCK_FAILED_VALID on the path, the mark for descending from a failed block must
        // be absent as well.
        if (pindexFirstFailed == nullptr) assert((pindex->nStatus & BLOCK_FAILED_MASK) == 0);

        // A fully processed entry with at least the tip's work is a candidate,
        // unless something on its path failed or (the tip excepted) lacks data.
        if (!below(pindex, m_chain.Tip()) && pindexFirstNeverProcessed == nullptr) {
            if (pindexFirstFailed == nullptr && (pindexFirstMissing == nullptr || pindex == m_chain.Tip())) {
                // The tip must be present even if data on its path was pruned. For other entries
                // with a failure or missing data, nothing is asserted either way.
                assert(setBlockIndexCandidates.count(pindex));
            }
        } else {
            assert(setBlockIndexCandidates.count(pindex) == 0);
        }

        // The unlinked map is keyed by parent, so only entries waiting under the same parent are
        // scanned.
        auto rangeUnlinked = m_blockman.m_unlinked_blocks.equal_range(pindex->pprev);
        bool foundInUnlinked = false;
        for (; rangeUnlinked.first != rangeUnlinked.second; ++rangeUnlinked.first) {
            assert(rangeUnlinked.first->first == pindex->pprev);
            if (rangeUnlinked.first->second == pindex) {
                foundInUnlinked = true;
                break;
            }
        }
        if (pindex->pprev && (pindex->nStatus & BLOCK_HAVE_DATA) && pindexFirstNeverProcessed != nullptr &&
            pindexFirstFailed == nullptr) {
            // Stored, but an ancestor never was: it waits for that one.
            assert(foundInUnlinked);
        }
        if (!(pindex->nStatus & BLOCK_HAVE_DATA)) assert(!foundInUnlinked);
        if (pindexFirstMissing == nullptr) assert(!foundInUnlinked);
        if (pindex->pprev && (pindex->nStatus & BLOCK_HAVE_DATA) && pindexFirstNeverProcessed == nullptr &&
            pindexFirstMissing != nullptr) {
            // Every ancestor was processed once, but some data is gone again.
            assert(node::fHavePruned);
            // An entry that sorts no lower than the tip may still be a candidate despite the gap.
            // If it is not, it has to be waiting among the unlinked blocks, unless its path
            // failed.
            if (!below(pindex, m_chain.Tip()) && setBlockIndexCandidates.count(pindex) == 0) {
                if (pindexFirstFailed == nullptr) assert(foundInUnlinked);
            }
        }

        // Down to the first child, if any.
        auto range = forward.equal_range(pindex);
        if (range.first != range.second) {
            pindex = range.first->second;
            ++nHeight;
            continue;
        }
        // Otherwise up, until an entry with a next sibling is found.
        while (pindex != nullptr) {
            // A tracker is cleared only on leaving the entry that set it. If A set it, leaving A's
            // child B keeps it for B's siblings, and leaving A clears it before A's own sibling is
            // visited.
            if (pindex == pindexFirstFailed) pindexFirstFailed = nullptr;
            if (pindex == pindexFirstMissing) pindexFirstMissing = nullptr;
            if (pindex == pindexFirstNeverProcessed) pindexFirstNeverProcessed = nullptr;
            if (pindex == pindexFirstNotTreeValid) pindexFirstNotTreeValid = nullptr;
            if (pindex == pindexFirstNotTransactionsValid) pindexFirstNotTransactionsValid = nullptr;
            if (pindex == pindexFirstNotChainValid) pindexFirstNotChainValid = nullptr;
            if (pindex == pindexFirstNotScriptsValid) pindexFirstNotScriptsValid = nullptr;

            CBlockIndex* pindexPar = pindex->pprev;
            auto rangePar = forward.equal_range(pindexPar);
            while (true) {
                assert(rangePar.first != rangePar.second);
                if (rangePar.first->second == pindex) break;
                ++rangePar.first;
            }
            ++rangePar.first;
            // A sibling has the same height, so nHeight stays. The root has no sibling and its
            // parent is null, which ends both loops.
            if (rangePar.first != rangePar.second) {
                pindex = rangePar.first->second;
                break;
            }
            pindex = pindexPar;
            --nHeight;
        }
    }

    // Entries whose pprev links form a loop cannot be reached from the root, and would leave this
    // count short.
    assert(nNodes == forward.size());
}

// A given block_index confines the search to that block; the mempool and the index are then not
// consulted. Callers must initialise hashBlock, since it is written only when the transaction is
// found in a block.
CTransactionRef GetTransaction(const CBlockIndex* block_index, const CTxMemPool* mempool, const uint256& hash,
                               const Consensus::Params& consensusParams, uint256& hashBlock)
{
    LOCK(cs_main);

    if (block_index != nullptr) {
        CBlock block;
        // A failed read returns null just as an absent transaction does, so the caller cannot tell
        // them apart.
        if (!node::ReadBlockFromDisk(block, block_index, consensusParams)) return nullptr;
        for (const CTransactionRef& tx : block.vTransactions) {
            if (tx->GetHash() == hash) {
                hashBlock = block_index->GetBlockHash();
                return tx;
            }
        }
        return nullptr;
    }

    if (mempool != nullptr) {
        // A mempool hit takes precedence over the index and leaves hashBlock as the caller passed
        // it.
        if (CTransactionRef tx = mempool->get(hash)) return tx;
    }
    if (g_txindex) {
        CTransactionRef tx;
        // A local hash keeps a failed index lookup from changing the caller's hashBlock.
        uint256 block_hash;
        if (g_txindex->FindTx(hash, block_hash, tx)) {
            hashBlock = block_hash;
            return tx;
        }
    }
    return nullptr;
}
