/*
 * Brings an index from its stored position up to the active tip and then keeps it in step with the
 * chain. Init turns the stored locator into a starting block, ThreadSync walks forward from it
 * reading blocks from disk, and once m_synced is true the validation callbacks take over the
 * writing. Both go through the same virtual hooks for writing, rewinding and committing, so a
 * subclass sees one sequence of steps whichever thread runs them. Interrupt belongs ahead of Stop,
 * since Stop waits for the thread to end.
 */
#include <index/base.h>

#include <chain.h>
#include <chainparams.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <node/storage_hooks.h>
#include <node/ui_interface.h>
#include <primitives/block.h>
#include <util/strprintf.h>
#include <util/thread.h>
#include <util/time.h>
#include <util/translation.h>
#include <validation.h>

#include <cassert>

namespace {
// Subclasses keep their records in the same database, so none of their keys may equal this one.
constexpr uint8_t DB_BEST_BLOCK{'B'};
} // namespace

BaseIndex::DB::DB(const fs::path& path, size_t n_cache_size, bool f_memory, bool f_wipe, bool f_obfuscate)
    : CDBWrapper(path, n_cache_size, f_memory, f_wipe, f_obfuscate)
{
}

bool BaseIndex::DB::ReadBestBlock(CBlockLocator& locator) const
{
    const bool success = Read(DB_BEST_BLOCK, locator);
    // A decode that fails midway may have filled part of vHave, so it is emptied to keep callers
    // from using half a locator.
    if (!success) locator.vHave.clear();
    return success;
}

void BaseIndex::DB::WriteBestBlock(CDBBatch& batch, const CBlockLocator& locator)
{
    batch.Write(DB_BEST_BLOCK, locator);
}

BaseIndex::~BaseIndex()
{
    // Signalling comes first, otherwise the join in Stop would last for the whole catch-up. A
    // subclass has to do the same in its own destructor, because its members are already gone when
    // this one runs.
    Interrupt();
    Stop();
}

template <typename... Args>
void BaseIndex::FatalError(const char* fmt, const Args&... args)
{
    // Set before the shutdown begins, so Commit and BlockConnected refuse work while it is under
    // way.
    m_failed = true;
    // The node's fatal path: warning, "*** " log line, the generic user message,
    // shutdown.
    node::AbortNode(strprintf(fmt, args...));
}

bool BaseIndex::Init()
{
    CBlockLocator locator;
    if (!GetDB().ReadBestBlock(locator)) locator.vHave.clear();

    LOCK(cs_main);
    const CChain& active_chain = m_chainstate->m_chain;
    // Null stands for a position before the genesis block; NextBlockToIndex and BlockConnected
    // rely on the same meaning.
    if (locator.IsNull()) {
        m_best_block_index = nullptr;
    } else {
        m_best_block_index = m_chainstate->m_blockman.FindForkInGlobalIndex(active_chain, locator);
    }
    // On an empty chain both sides are null, so the index counts as synced and the genesis block
    // then arrives through BlockConnected.
    m_synced = m_best_block_index.load() == active_chain.Tip();
    if (m_synced) return true;

    // A pruned node may have deleted blocks the index still has to read.
    bool prune_violation = false;
    const CBlockIndex* best = m_best_block_index.load();
    // With nothing indexed, data is needed down to the genesis block. The walk stops at the lowest
    // block of the unbroken run below the tip: with the tip at 500 and data missing at 299 it ends
    // at 300, which is not genesis, so Init fails.
    if (best == nullptr) {
        const CBlockIndex* block = active_chain.Tip();
        while (block != nullptr && block->pprev != nullptr && (block->pprev->nStatus & BLOCK_HAVE_DATA)) {
            block = block->pprev;
        }
        prune_violation = block != active_chain.Genesis();
    } else {
        // For a best block off the active chain, the fork point is where indexing resumes. With
        // that point at 100 and the tip at 103, the loop tests heights 102, 101 and 100, so the
        // block to reach must have its data too.
        const CBlockIndex* block_to_reach = active_chain.Contains(best) ? best : active_chain.FindFork(best);
        const CBlockIndex* block = active_chain.Tip();
        while (block != block_to_reach) {
            if (block->pprev == nullptr || !(block->pprev->nStatus & BLOCK_HAVE_DATA)) {
                prune_violation = true;
                break;
            }
            block = block->pprev;
        }
    }
    if (prune_violation) {
        return InitError(Untranslated(strprintf("%s best block of the index goes beyond pruned data. Please disable "
                                                "the index or reindex (which will download the whole blockchain again)",
                                                GetName())));
    }
    return true;
}

namespace {

/** The block after pindex on the active chain, or after its fork point; null at
 *  the tip. cs_main held. */
const CBlockIndex* NextBlockToIndex(const CBlockIndex* pindex, const CChain& chain)
{
    if (pindex == nullptr) return chain.Genesis();
    const CBlockIndex* next = chain.Next(pindex);
    if (next != nullptr) return next;
    // A block on the chain without a successor is the tip, so there is nothing to do. Otherwise
    // pindex lies on a branch that lost, and the result's parent differs from pindex, which tells
    // ThreadSync to rewind.
    if (chain.Contains(pindex)) return nullptr;
    return chain.Next(chain.FindFork(pindex));
}

} // namespace

// The local pindex is the last block written and may run ahead of m_best_block_index, which is
// brought up to it before each commit here. Blocks written after the last commit are written again
// if the process ends abruptly.
void BaseIndex::ThreadSync()
{
    const CBlockIndex* pindex = m_best_block_index.load();
    if (!m_synced) {
        const Consensus::Params& consensus_params = Params().GetConsensus();
        int64_t last_log_time = 0;
        while (true) {
            // Tested once per block, so an interrupt waits at most for the block in hand.
            if (m_interrupt) {
                LOCK(m_index_mutex);
                m_best_block_index = pindex;
                // Commit even when interrupted, so the next start resumes here.
                Commit();
                return;
            }

            const CBlockIndex* next;
            {
                LOCK(m_index_mutex);
                // Finding no next block and setting m_synced happen under one hold of cs_main. If
                // a block could join the chain in between, this loop would miss it and
                // BlockConnected could still ignore it.
                LOCK(cs_main);
                next = NextBlockToIndex(pindex, m_chainstate->m_chain);
                if (next == nullptr) {
                    m_best_block_index = pindex;
                    m_synced = true;
                    Commit();
                    break;
                }
                // Example: pindex is 105 on a branch that forked at 103. The next block is 104 of
                // the new branch, whose parent is 103, so the index goes back from 105 to 103 and
                // then writes 104 below. The best block is set first because Rewind asserts that
                // it equals the tip it leaves.
                if (next->pprev != pindex) {
                    m_best_block_index = pindex;
                    if (!Rewind(pindex, next->pprev)) {
                        FatalError("%s: Failed to rewind index %s to a previous chain tip", __func__, GetName());
                        return;
                    }
                    pindex = next->pprev;
                }
            }

            const int64_t now = GetTime();
            // last_log_time starts at 0, so the first pass logs and commits at once. After a pass
            // at second 1000, the next comes at 1031 or later.
            if (last_log_time + SYNC_PROGRESS_INTERVAL_SECONDS < now) {
                LogPrintf("Syncing %s with block chain from height %d\n", GetName(), next->nHeight);
                LOCK(m_index_mutex);
                m_best_block_index = next->pprev;
                Commit();
                last_log_time = now;
            }

            CBlock block;
            // Read with neither mutex held, so slow disk access does not hold up validation.
            // Should a reorganisation drop this block meanwhile, the next round finds the fork and
            // rewinds.
            if (!node::ReadBlockFromDisk(block, next, consensus_params)) {
                FatalError("%s: Failed to read block %s from disk", __func__, next->GetBlockHash().ToString());
                return;
            }
            {
                LOCK(m_index_mutex);
                if (!WriteBlock(block, next)) {
                    FatalError("%s: Failed to write block %s to index database", __func__,
                               next->GetBlockHash().ToString());
                    return;
                }
            }
            pindex = next;
        }
    }

    if (pindex != nullptr) {
        LogPrintf("%s is enabled at height %d\n", GetName(), pindex->nHeight);
    } else {
        LogPrintf("%s is enabled\n", GetName());
    }
}

bool BaseIndex::Commit()
{
    // The mutex is recursive because ThreadSync, Rewind and ChainStateFlushed can get here with it
    // already held.
    LOCK(m_index_mutex);
    if (m_failed) return false;
    if (m_best_block_index.load() == nullptr) return true;
    CDBBatch batch(GetDB());
    // State and locator go into one batch, so they are stored together or not at all. A failure
    // leaves the previous commit in place; Rewind passes it on, while the other callers in this
    // class carry on.
    if (!CommitInternal(batch) || !GetDB().WriteBatch(batch)) {
        return error("%s: Failed to commit latest %s state", __func__, GetName());
    }
    return true;
}

bool BaseIndex::CommitInternal(CDBBatch& batch)
{
    LOCK(cs_main);
    GetDB().WriteBestBlock(batch, m_chainstate->m_chain.GetLocator(m_best_block_index.load()));
    return true;
}

bool BaseIndex::Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip)
{
    assert(current_tip == m_best_block_index.load());
    assert(current_tip->GetAncestor(new_tip->nHeight) == new_tip);

    // CommitInternal builds the locator from m_best_block_index, so the move precedes the commit
    // and is undone if that fails.
    m_best_block_index = new_tip;
    if (!Commit()) {
        m_best_block_index = current_tip;
        return false;
    }
    return true;
}

bool BaseIndex::WriteBlock(const CBlock&, const CBlockIndex*)
{
    return true;
}

void BaseIndex::BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* pindex)
{
    // Until the sync thread is done, it finds new blocks by walking the chain, so the event can be
    // dropped.
    if (!m_synced) return;

    LOCK(m_index_mutex);
    if (m_failed) return;
    const CBlockIndex* best_block_index = m_best_block_index.load();
    if (best_block_index == nullptr) {
        if (pindex->nHeight != 0) {
            FatalError("%s: First block connected is not the genesis block (height=%d)", __func__, pindex->nHeight);
            return;
        }
    } else {
        // Queued before the sync thread caught up, and written by it already: a
        // rewind to its parent would undo what the index holds (to no block at
        // all for the genesis block).
        if (best_block_index->GetAncestor(pindex->nHeight) == pindex) return;
        // A block off the index's chain (a stale branch still queued) is skipped.
        if (best_block_index->GetAncestor(pindex->nHeight - 1) != pindex->pprev) {
            LogPrintf("%s: WARNING: Block %s does not connect to an ancestor of known best chain (tip=%s); not updating index\n",
                      __func__, pindex->GetBlockHash().ToString(), best_block_index->GetBlockHash().ToString());
            return;
        }
        // Example: the index is at 102 and block 101 of another branch arrives with parent 100.
        // Its parent is an ancestor of the best block, so the index rewinds to 100 and then writes
        // the new 101.
        if (best_block_index != pindex->pprev && !Rewind(best_block_index, pindex->pprev)) {
            FatalError("%s: Failed to rewind index %s to a previous chain tip", __func__, GetName());
            return;
        }
    }

    if (WriteBlock(*block, pindex)) {
        m_best_block_index = pindex;
    } else {
        FatalError("%s: Failed to write block %s to index", __func__, pindex->GetBlockHash().ToString());
    }
}

void BaseIndex::ChainStateFlushed(const CBlockLocator& locator)
{
    // The locator passed in serves as a test; what gets stored is built from the index's own best
    // block.
    if (!m_synced || m_failed) return;
    if (locator.vHave.empty()) return;

    const uint256& locator_tip_hash = locator.vHave.front();
    const CBlockIndex* locator_tip_index;
    {
        LOCK(cs_main);
        locator_tip_index = m_chainstate->m_blockman.LookupBlockIndex(locator_tip_hash);
    }
    if (locator_tip_index == nullptr) {
        FatalError("%s: First block (hash=%s) in locator was not found", __func__, locator_tip_hash.ToString());
        return;
    }

    // Only a locator on the index's own chain may be committed; the best block is
    // read under the write mutex so it cannot move between the test and the commit.
    LOCK(m_index_mutex);
    const CBlockIndex* best_block_index = m_best_block_index.load();
    // An index at 120 passes for a locator tip at 118 on its chain. One at 115 fails, since
    // GetAncestor gives null for a height above its own block.
    if (best_block_index == nullptr || best_block_index->GetAncestor(locator_tip_index->nHeight) != locator_tip_index) {
        LogPrintf("%s: WARNING: Locator contains block (hash=%s) not on known best chain (tip=%s); not writing index locator\n",
                  __func__, locator_tip_hash.ToString(),
                  best_block_index ? best_block_index->GetBlockHash().ToString() : std::string("null"));
        return;
    }
    Commit();
}

bool BaseIndex::BlockUntilSyncedToCurrentChain() const
{
    if (!m_synced) return false;
    {
        LOCK(cs_main);
        const CBlockIndex* chain_tip = m_chainstate->m_chain.Tip();
        const CBlockIndex* best_block_index = m_best_block_index.load();
        if (best_block_index != nullptr && chain_tip != nullptr &&
            best_block_index->GetAncestor(chain_tip->nHeight) == chain_tip) {
            return true;
        }
    }
    LogPrintf("%s: %s is catching up on block notifications\n", __func__, GetName());
    // Runs after cs_main is released, because the queued callbacks being waited for may need that
    // lock.
    SyncWithValidationInterfaceQueue();
    return true;
}

void BaseIndex::Interrupt()
{
    m_interrupt();
}

bool BaseIndex::Start(CChainState& active_chainstate)
{
    // Set before registration, since the callbacks use it.
    m_chainstate = &active_chainstate;
    // Registered before Init marks the index synced, so no block is missed.
    RegisterValidationInterface(this);
    if (!Init()) return false;
    m_thread_sync = std::thread(&util::TraceThread, GetName(), [this] { ThreadSync(); });
    return true;
}

void BaseIndex::Stop()
{
    UnregisterValidationInterface(this);
    // Not joinable when Init failed or an earlier Stop has joined it, so a repeated call is
    // allowed.
    if (m_thread_sync.joinable()) m_thread_sync.join();
}

IndexSummary BaseIndex::GetSummary() const
{
    IndexSummary summary{};
    summary.name = GetName();
    summary.synced = m_synced;
    const CBlockIndex* best = m_best_block_index.load();
    // Height 0 can mean the genesis block or no block at all.
    summary.best_block_height = best ? best->nHeight : 0;
    return summary;
}
