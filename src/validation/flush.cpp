// When the coins cache and the block-storage bookkeeping go to disk, in which
// order, and how large the coins caches may grow.
#include <validation.h>

#include <consensus/validation.h>
#include <index/blockfilterindex.h>
#include <logging.h>
#include <logging/timer.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <policy/policy.h>
#include <txdb.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/fs_helpers/disk_space.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <util/translation.h>
#include <validationinterface.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <stdexcept>

int64_t nLastWrite{0};
int64_t nLastFlush{0};
std::function<void(FlushStep)> g_flush_step_hook;
std::set<int> g_files_to_unlink;

namespace {

/** The block index is written at least this often (microseconds)... */
constexpr int64_t DATABASE_WRITE_INTERVAL = 60LL * 60 * 1'000'000;
/** ...and the coins at least this often. */
constexpr int64_t DATABASE_FLUSH_INTERVAL = 24LL * 60 * 60 * 1'000'000;
/** Headroom below the total space at which a cache counts as large. */
constexpr int64_t MAX_BLOCK_COINSDB_USAGE_BYTES = 10 * 1024 * 1024;
/** Disk room per cached coin for a coins flush: about 48 bytes written twice
 *  (the batch and the log), with a safety factor of 2. */
constexpr uint64_t COIN_FLUSH_DISK_BYTES = 48 * 2 * 2;

using MillisTimer = BCLog::Timer<std::chrono::milliseconds>;

void BeforeStep(FlushStep step)
{
    if (g_flush_step_hook) g_flush_step_hook(step);
}

} // namespace

CoinsCacheSizeState CChainState::GetCoinsCacheSizeState()
{
    const int64_t mempool_mb = gArgs.GetArg("-maxmempool", int64_t{DEFAULT_MAX_MEMPOOL_SIZE});
    return GetCoinsCacheSizeState(m_coinstip_cache_bytes, static_cast<size_t>(mempool_mb * 1'000'000));
}

CoinsCacheSizeState CChainState::GetCoinsCacheSizeState(size_t max_coins_cache_size_bytes, size_t max_mempool_size_bytes)
{
    const int64_t nMempoolUsage = m_mempool ? static_cast<int64_t>(m_mempool->DynamicMemoryUsage()) : 0;
    const int64_t cacheSize = static_cast<int64_t>(CoinsTip().DynamicMemoryUsage());
    // Memory the mempool leaves unused may be borrowed by the coins.
    const int64_t nTotalSpace = static_cast<int64_t>(max_coins_cache_size_bytes) +
                                std::max<int64_t>(static_cast<int64_t>(max_mempool_size_bytes) - nMempoolUsage, 0);

    if (cacheSize > nTotalSpace) {
        LogPrintf("Cache size (%s) exceeds total space (%s)\n", cacheSize, nTotalSpace);
        return CoinsCacheSizeState::CRITICAL;
    }
    if (cacheSize > std::max(9 * nTotalSpace / 10, nTotalSpace - MAX_BLOCK_COINSDB_USAGE_BYTES)) {
        return CoinsCacheSizeState::LARGE;
    }
    return CoinsCacheSizeState::OK;
}

bool CChainState::FlushStateToDisk(BlockValidationState& state, FlushStateMode mode, int nManualPruneHeight)
{
    LOCK(cs_main);
    assert(CanFlushToDisk());
    CCoinsViewCache& coins_tip = CoinsTip();
    const unsigned int coins_count = coins_tip.GetCacheSize();
    const size_t coins_mem_usage = coins_tip.DynamicMemoryUsage();

    bool full_flush_completed = false;
    try {
        {
            const CoinsCacheSizeState cache_state = GetCoinsCacheSizeState();
            LOCK(node::cs_LastBlockFile);

            // Files an earlier flush chose but could not delete come first.
            std::set<int> setFilesToPrune = g_files_to_unlink;
            bool fFlushForPrune = !setFilesToPrune.empty();
            if (node::fPruneMode && (node::fCheckForPruning || nManualPruneHeight > 0) && !node::fReindex) {
                int last_prune = m_chain.Height();
                // No block a filter index still has to read may go.
                ForEachBlockFilterIndex([&](BlockFilterIndex& index) {
                    last_prune = std::max(1, std::min(last_prune, index.GetSummary().best_block_height));
                });
                if (nManualPruneHeight > 0) {
                    const MillisTimer timer("FlushStateToDisk", "find files to prune (manual)", BCLog::BENCH);
                    m_blockman.FindFilesToPruneManual(setFilesToPrune, std::min(last_prune, nManualPruneHeight),
                                                      m_chain.Height());
                } else {
                    const MillisTimer timer("FlushStateToDisk", "find files to prune", BCLog::BENCH);
                    m_blockman.FindFilesToPrune(setFilesToPrune, m_params.PruneAfterHeight(), m_chain.Height(),
                                                last_prune, IsInitialBlockDownload());
                    node::fCheckForPruning = false;
                }
                if (!setFilesToPrune.empty()) {
                    fFlushForPrune = true;
                    if (!node::fHavePruned) {
                        pblocktree->WriteFlag("prunedblockfiles", true);
                        node::fHavePruned = true;
                    }
                }
            }
            // Their blocks are forgotten in memory only: until the index says so on
            // disk and the files are gone, a failure below must not lose them.
            g_files_to_unlink = setFilesToPrune;

            const int64_t nNow = GetTimeMicros();
            // Elapsed time counts from the first call, not from the epoch.
            if (nLastWrite == 0) nLastWrite = nNow;
            if (nLastFlush == 0) nLastFlush = nNow;
            const bool fCacheLarge = mode == FlushStateMode::PERIODIC && cache_state >= CoinsCacheSizeState::LARGE;
            const bool fCacheCritical = mode == FlushStateMode::IF_NEEDED && cache_state >= CoinsCacheSizeState::CRITICAL;
            const bool fPeriodicWrite = mode == FlushStateMode::PERIODIC && nNow > nLastWrite + DATABASE_WRITE_INTERVAL;
            const bool fWriteBlocks = fPeriodicWrite || mode == FlushStateMode::BLOCKS;
            const bool fPeriodicFlush = mode == FlushStateMode::PERIODIC && nNow > nLastFlush + DATABASE_FLUSH_INTERVAL;
            const bool fDoFullFlush = mode == FlushStateMode::ALWAYS || fCacheLarge || fCacheCritical ||
                                      fPeriodicFlush || fFlushForPrune;

            if (fDoFullFlush || fWriteBlocks) {
                if (!CheckDiskSpace(gArgs.GetBlocksDirPath())) {
                    const bilingual_str message = DiskSpaceTooLow(gArgs.GetBlocksDirPath(), 0);
                    return node::AbortNode(state, message.original, message);
                }
                {
                    // The index must never name block data that is not on disk yet.
                    const MillisTimer timer("FlushStateToDisk", "write block and undo data to disk", BCLog::BENCH);
                    BeforeStep(FlushStep::BLOCK_FILES);
                    node::FlushBlockFile();
                }
                {
                    const MillisTimer timer("FlushStateToDisk", "write block index to disk", BCLog::BENCH);
                    std::vector<std::pair<int, const CBlockFileInfo*>> vFiles;
                    vFiles.reserve(node::setDirtyFileInfo.size());
                    for (const int file : node::setDirtyFileInfo) vFiles.emplace_back(file, &node::vinfoBlockFile[file]);
                    const std::vector<const CBlockIndex*> vBlocks(node::setDirtyBlockIndex.begin(),
                                                                  node::setDirtyBlockIndex.end());
                    BeforeStep(FlushStep::BLOCK_INDEX);
                    if (!pblocktree->WriteBatchSync(vFiles, node::nLastBlockFile, vBlocks)) {
                        return node::AbortNode(state, "Failed to write to block index database");
                    }
                    // Forgotten only once written: a failed write leaves them for the
                    // next attempt. Nothing else adds to them while we hold the locks.
                    node::setDirtyFileInfo.clear();
                    node::setDirtyBlockIndex.clear();
                }
                if (fFlushForPrune) {
                    // Only after the index stopped pointing into the files.
                    const MillisTimer timer("FlushStateToDisk", "unlink pruned files", BCLog::BENCH);
                    BeforeStep(FlushStep::UNLINK_PRUNED);
                    node::UnlinkPrunedFiles(setFilesToPrune);
                    g_files_to_unlink.clear();
                }
                nLastWrite = nNow;
            }

            // A chain state that never connected a block has no coins to write.
            if (fDoFullFlush && !coins_tip.GetBestBlock().IsNull()) {
                const BCLog::Timer<std::chrono::seconds> timer(
                    "FlushStateToDisk",
                    strprintf("write coins cache to disk (%d coins, %.2fkB)", coins_count, coins_mem_usage / 1000));
                const uint64_t coins_bytes = COIN_FLUSH_DISK_BYTES * uint64_t{coins_tip.GetCacheSize()};
                if (!CheckDiskSpace(gArgs.GetDataDir(/*fNetSpecific=*/true), coins_bytes)) {
                    const bilingual_str message = DiskSpaceTooLow(gArgs.GetDataDir(/*fNetSpecific=*/true), coins_bytes);
                    return node::AbortNode(state, message.original, message);
                }
                BeforeStep(FlushStep::COINS);
                if (!coins_tip.Flush()) return node::AbortNode(state, "Failed to write to coin database");
                nLastFlush = nNow;
                full_flush_completed = true;
            }
        }
        if (full_flush_completed) GetMainSignals().ChainStateFlushed(m_chain.GetLocator());
    } catch (const std::runtime_error& e) {
        return node::AbortNode(state, std::string("System error while flushing: ") + e.what());
    }
    return true;
}

void CChainState::ForceFlushStateToDisk()
{
    BlockValidationState state;
    if (!FlushStateToDisk(state, FlushStateMode::ALWAYS)) {
        LogPrintf("%s: failed to flush state (%s)\n", __func__, state.ToString());
    }
}

void CChainState::PruneAndFlush()
{
    BlockValidationState state;
    node::fCheckForPruning = true;
    if (!FlushStateToDisk(state, FlushStateMode::NONE)) {
        LogPrintf("%s: failed to flush state (%s)\n", __func__, state.ToString());
    }
}

bool CChainState::ResizeCoinsCaches(size_t coinstip_size, size_t coinsdb_size)
{
    if (coinstip_size == m_coinstip_cache_bytes && coinsdb_size == m_coinsdb_cache_bytes) return true;

    const size_t old_coinstip_size = m_coinstip_cache_bytes;
    m_coinstip_cache_bytes = coinstip_size;
    m_coinsdb_cache_bytes = coinsdb_size;
    m_coins_views->m_dbview.ResizeCache(coinsdb_size);

    LogPrintf("[%s] resized coinsdb cache to %.1f MiB\n", ToString(), coinsdb_size * (1.0 / 1024 / 1024));
    LogPrintf("[%s] resized coinstip cache to %.1f MiB\n", ToString(), coinstip_size * (1.0 / 1024 / 1024));

    BlockValidationState state;
    if (coinstip_size > old_coinstip_size) {
        // More room: flush only if the cache is already over it.
        return FlushStateToDisk(state, FlushStateMode::IF_NEEDED);
    }
    const bool ret = FlushStateToDisk(state, FlushStateMode::ALWAYS);
    // A failed flush (the node is stopping) may leave coins unwritten in the
    // cache: those must not be dropped with its table.
    LOCK(cs_main);
    if (CoinsTip().GetCacheSize() == 0) CoinsTip().ReallocateCache();
    return ret;
}

void ChainstateManager::MaybeRebalanceCaches()
{
    LOCK(cs_main);
    const bool ibd_usable = m_ibd_chainstate != nullptr;
    const bool snapshot_usable = m_snapshot_chainstate != nullptr;
    const auto share = [](uint64_t total, double fraction) {
        return static_cast<size_t>(static_cast<double>(static_cast<int64_t>(total)) * fraction);
    };

    if (ibd_usable && !snapshot_usable) {
        LogPrintf("[snapshot] allocating all cache to the IBD chainstate\n");
        m_ibd_chainstate->ResizeCoinsCaches(m_total_coinstip_bytes, m_total_coinsdb_bytes);
    } else if (snapshot_usable && !ibd_usable) {
        LogPrintf("[snapshot] allocating all cache to the snapshot chainstate\n");
        m_snapshot_chainstate->ResizeCoinsCaches(m_total_coinstip_bytes, m_total_coinsdb_bytes);
    } else if (ibd_usable && snapshot_usable) {
        // Shrink first, so the two never hold more than the total at once.
        CChainState& small = m_snapshot_chainstate->IsInitialBlockDownload() ? *m_ibd_chainstate : *m_snapshot_chainstate;
        CChainState& large = &small == m_ibd_chainstate.get() ? *m_snapshot_chainstate : *m_ibd_chainstate;
        small.ResizeCoinsCaches(share(m_total_coinstip_bytes, 0.05), share(m_total_coinsdb_bytes, 0.05));
        large.ResizeCoinsCaches(share(m_total_coinstip_bytes, 0.95), share(m_total_coinsdb_bytes, 0.95));
    }
}
