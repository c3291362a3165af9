// Loading the chain state at start-up: the block tree from its database, the
// block-file statistics and flags, the repair of an interrupted coins flush, the
// chain tip, and whether stored blocks lack validated witness data.
#include <validation.h>

#include <chain.h>
#include <clientversion.h>
#include <consensus/params.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <pow.h>
#include <primitives/block.h>
#include <shutdown.h>
#include <streams.h>
#include <util/time.h>
#include <util/translation.h>

#include <algorithm>
#include <stdexcept>
#include <cassert>
#include <set>
#include <utility>
#include <vector>

bool BlockManager::LoadBlockIndex(const Consensus::Params& params, CBlockTreeDB& block_tree_db,
                                  std::set<CBlockIndex*, CBlockIndexWorkComparator>& candidates)
{
    AssertLockHeld(cs_main);
    // Starts at 1 so that a tree of the genesis block alone still divides.
    int max_height = 1;
    if (!block_tree_db.LoadBlockIndexGuts(
            params, [this](const uint256& hash) { return InsertBlockIndex(hash); }, max_height)) {
        return false;
    }

    // The records are not checked as they load; heights that do not follow their
    // parents' would break the sort below and the walks along the tree.
    for (const auto& [hash, pindex] : m_block_index) {
        const int expected = pindex->pprev ? pindex->pprev->nHeight + 1 : 0;
        if (pindex->nHeight != expected) {
            return error("%s: block %s at height %d, expected %d from its parent", __func__, hash.ToString(),
                         pindex->nHeight, expected);
        }
    }

    // Parents before children: every derived field is computed in one pass.
    std::vector<std::pair<int, CBlockIndex*>> sorted;
    sorted.reserve(m_block_index.size());
    for (const auto& [hash, pindex] : m_block_index) sorted.emplace_back(pindex->nHeight, pindex);
    std::sort(sorted.begin(), sorted.end());

    node::StorageHooks& hooks = node::GetStorageHooks();
    int last_percent = -1;
    int previous_height = 0;
    for (const auto& [height, pindex] : sorted) {
        const int percent = previous_height * 100 / max_height;
        if (percent > last_percent && percent % 10 == 0) {
            hooks.InitMessage(strprintf(_("Indexing blocks... %d%%").translated, percent));
            last_percent = percent;
        }
        if (ShutdownRequested()) return false;
        previous_height = height;

        CBlockIndex* const pprev = pindex->pprev;
        // The links first: from the RandomX height on the proof reads them.
        pindex->BuildAlgoLinks(params);
        pindex->nChainWork = (pprev ? pprev->nChainWork : arith_uint256{}) + GetBlockProof(*pindex, params);
        pindex->nTimeMax = pprev ? std::max(pprev->nTimeMax, pindex->nTime) : pindex->nTime;

        if (pindex->nTx > 0) {
            if (pprev == nullptr) {
                pindex->nChainTx = pindex->nTx;
            } else if (pprev->nChainTx != 0) {
                pindex->nChainTx = pprev->nChainTx + pindex->nTx;
            } else {
                pindex->nChainTx = 0;
                m_unlinked_blocks.emplace(pprev, pindex);
            }
        }
        if (!(pindex->nStatus & BLOCK_FAILED_MASK) && pprev && (pprev->nStatus & BLOCK_FAILED_MASK)) {
            pindex->nStatus |= BLOCK_FAILED_CHILD;
            node::setDirtyBlockIndex.insert(pindex);
        }
        if (pindex->IsValid(BLOCK_VALID_TRANSACTIONS) && (pindex->HaveTxsDownloaded() || pprev == nullptr)) {
            candidates.insert(pindex);
        }
        if ((pindex->nStatus & BLOCK_FAILED_MASK) &&
            (pindexBestInvalid == nullptr || pindex->nChainWork > pindexBestInvalid->nChainWork)) {
            pindexBestInvalid = pindex;
        }
        if (pprev) pindex->BuildSkip();
        if (pindex->IsValid(BLOCK_VALID_TREE) &&
            (pindexBestHeader == nullptr || CBlockIndexWorkComparator()(pindexBestHeader, pindex))) {
            pindexBestHeader = pindex;
        }
    }
    return true;
}

bool CChainState::LoadBlockIndexDB()
{
    AssertLockHeld(cs_main);
    if (!m_blockman.LoadBlockIndex(m_params.GetConsensus(), *pblocktree, setBlockIndexCandidates)) return false;

    {
        LOCK(node::cs_LastBlockFile);
        int last_file = node::nLastBlockFile;
        pblocktree->ReadLastBlockFile(last_file);
        // A file becomes the last before its first block is counted in its record,
        // so the last may lie one past the files with records; a number further
        // out is damage (and may be huge).
        CBlockFileInfo last_info;
        const bool known = last_file == 0 || pblocktree->ReadBlockFileInfo(last_file, last_info) ||
                           pblocktree->ReadBlockFileInfo(last_file - 1, last_info);
        if (last_file < 0 || !known) {
            return error("%s: invalid last block file number %d", __func__, last_file);
        }
        node::nLastBlockFile = last_file;
        node::vinfoBlockFile.resize(last_file + 1);
        LogPrintf("%s: last block file = %i\n", __func__, last_file);
        for (int nFile = 0; nFile <= last_file; ++nFile) {
            CBlockFileInfo info;
            if (pblocktree->ReadBlockFileInfo(nFile, info)) node::vinfoBlockFile[nFile] = info;
        }
        LogPrintf("%s: last block file info: %s\n", __func__, node::vinfoBlockFile[last_file].ToString());
        // Files written after the last-file record was (a crash between the two).
        for (int nFile = last_file + 1;; ++nFile) {
            CBlockFileInfo info;
            if (!pblocktree->ReadBlockFileInfo(nFile, info)) break;
            node::vinfoBlockFile.push_back(info);
        }
    }

    LogPrintf("Checking all blk files are present...\n");
    std::set<int> data_files;
    for (const auto& [hash, pindex] : m_blockman.m_block_index) {
        if (pindex->nStatus & BLOCK_HAVE_DATA) data_files.insert(pindex->nFile);
    }
    for (const int nFile : data_files) {
        CAutoFile file(node::OpenBlockFile(FlatFilePos(nFile, 0), /*fReadOnly=*/true), SER_STORAGE, CLIENT_VERSION);
        if (file.IsNull()) return false;
    }

    pblocktree->ReadFlag("prunedblockfiles", node::fHavePruned);
    if (node::fHavePruned) LogPrintf("LoadBlockIndexDB(): Block files have previously been pruned\n");

    // An interrupted reindex goes on.
    bool reindexing = false;
    pblocktree->ReadReindexing(reindexing);
    if (reindexing) node::fReindex = true;
    return true;
}

bool ChainstateManager::LoadBlockIndex()
{
    AssertLockHeld(cs_main);
    const bool reindex = node::fReindex;
    if (!reindex && !ActiveChainstate().LoadBlockIndexDB()) return false;
    if (reindex || m_blockman.m_block_index.empty()) LogPrintf("Initializing databases...\n");
    return true;
}

bool CChainState::ReplayBlocks()
{
    LOCK(cs_main);
    CCoinsViewDB& db = m_coins_views->m_dbview;
    CCoinsViewCache cache(&db);

    const std::vector<uint256> hashHeads = db.GetHeadBlocks();
    if (hashHeads.empty()) return true; // the last flush finished
    if (hashHeads.size() != 2) return error("ReplayBlocks(): unknown inconsistent state");

    node::StorageHooks& hooks = node::GetStorageHooks();
    hooks.ShowProgress(_("Replaying blocks…").translated, 0, false);
    LogPrintf("Replaying blocks\n");

    const CBlockIndex* pindexNew = m_blockman.LookupBlockIndex(hashHeads[0]);
    if (pindexNew == nullptr) return error("ReplayBlocks(): reorganization to unknown block requested");
    const CBlockIndex* pindexOld = nullptr;
    const CBlockIndex* pindexFork = nullptr;
    if (!hashHeads[1].IsNull()) { // the null hash: the very first flush
        pindexOld = m_blockman.LookupBlockIndex(hashHeads[1]);
        if (pindexOld == nullptr) return error("ReplayBlocks(): reorganization from unknown block requested");
        pindexFork = LastCommonAncestor(pindexOld, pindexNew);
        assert(pindexFork != nullptr);
    }

    // Undo the old branch. The flush may have written some of the new state, so
    // an unclean undo is expected: writing and erasing a coin are idempotent.
    const Consensus::Params& params = m_params.GetConsensus();
    for (; pindexOld != pindexFork; pindexOld = pindexOld->pprev) {
        if (pindexOld->nHeight == 0) continue; // the genesis block is never disconnected
        CBlock block;
        if (!node::ReadBlockFromDisk(block, pindexOld, params)) {
            return error("RollbackBlock(): ReadBlockFromDisk() failed at %d, hash=%s", pindexOld->nHeight,
                         pindexOld->GetBlockHash().ToString());
        }
        LogPrintf("Rolling back %s (%i)\n", pindexOld->GetBlockHash().ToString(), pindexOld->nHeight);
        if (DisconnectBlock(block, pindexOld, cache) == DISCONNECT_FAILED) {
            return error("RollbackBlock(): DisconnectBlock failed at %d, hash=%s", pindexOld->nHeight,
                         pindexOld->GetBlockHash().ToString());
        }
    }

    const int nForkHeight = pindexFork ? pindexFork->nHeight : 0;
    for (int nHeight = nForkHeight + 1; nHeight <= pindexNew->nHeight; ++nHeight) {
        const CBlockIndex* pindex = pindexNew->GetAncestor(nHeight);
        LogPrintf("Rolling forward %s (%i)\n", pindex->GetBlockHash().ToString(), nHeight);
        hooks.ShowProgress(_("Replaying blocks…").translated,
                           static_cast<int>((nHeight - nForkHeight) * 100.0 / (pindexNew->nHeight - nForkHeight)),
                           false);
        if (!RollforwardBlock(pindex, cache)) return false;
    }

    cache.SetBestBlock(pindexNew->GetBlockHash());
    if (!cache.Flush()) return error("ReplayBlocks(): writing the replayed coins failed");
    hooks.ShowProgress("", 100, false);
    return true;
}

bool CChainState::LoadGenesisBlock()
{
    LOCK(cs_main);
    // Not the active chain: it is set from the coins database, maybe not loaded yet.
    // A known header is not enough: a damaged genesis record read in a reindex
    // leaves the header without its data, and without the data no chain starts.
    // Data once received and since pruned stays gone, or every start of a pruned
    // node would append another copy.
    const CBlockIndex* known = m_blockman.LookupBlockIndex(m_params.GetConsensus().hashGenesisBlock);
    if (known != nullptr && (known->nTx > 0 || (known->nStatus & BLOCK_HAVE_DATA))) return true;
    try {
        const CBlock& block = m_params.GenesisBlock();
        const FlatFilePos blockPos = node::SaveBlockToDisk(block, 0, m_chain, m_params, nullptr);
        if (blockPos.IsNull()) return error("%s: writing genesis block to disk failed", __func__);
        CBlockIndex* pindex = m_blockman.AddToBlockIndex(block, m_params.GetConsensus());
        ReceivedBlockTransactions(block, pindex, blockPos);
    } catch (const std::runtime_error& e) {
        return error("%s: failed to write genesis block: %s", __func__, e.what());
    }
    return true;
}

bool CChainState::LoadChainTip()
{
    AssertLockHeld(cs_main);
    const CCoinsViewCache& coins_cache = CoinsTip();
    assert(!coins_cache.GetBestBlock().IsNull()); // only called on a non-empty coins database
    const CBlockIndex* tip = m_chain.Tip();
    if (tip && tip->GetBlockHash() == coins_cache.GetBestBlock()) return true;

    CBlockIndex* pindex = m_blockman.LookupBlockIndex(coins_cache.GetBestBlock());
    if (pindex == nullptr) return false;
    m_chain.SetTip(pindex);
    PruneBlockIndexCandidates();

    tip = m_chain.Tip();
    LogPrintf("Loaded best chain: hashBestChain=%s height=%d date=%s progress=%f\n", tip->GetBlockHash().ToString(),
              m_chain.Height(), FormatISO8601DateTime(tip->GetBlockTime()),
              GuessVerificationProgress(m_params.TxData(), tip));
    return true;
}

bool CChainState::NeedsRedownload() const
{
    AssertLockHeld(cs_main);
    const int witness_height = m_params.GetConsensus().nSegwitHeight;
    for (const CBlockIndex* block = m_chain.Tip(); block != nullptr && block->nHeight >= witness_height;
         block = block->pprev) {
        if (!(block->nStatus & BLOCK_OPT_WITNESS)) return true;
    }
    return false;
}
