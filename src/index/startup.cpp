/*
 * Creates, interrupts and stops the optional indexes as a group, working on the global objects
 * through which the rest of the node reaches them. An index exists only if its option asked for
 * it, so the shutdown steps have to cope with absent ones. Interrupting merely requests an end,
 * while stopping also destroys the objects.
 */
#include <index/startup.h>

#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <index/txindex.h>

#include <memory>

bool StartIndexes(CChainState& chainstate, const IndexStartOptions& options)
{
    if (options.txindex) {
        g_txindex = std::make_unique<TxIndex>(options.txindex_cache_bytes, /*f_memory=*/false, options.reindex);
        if (!g_txindex->Start(chainstate)) return false;
    }
    for (const BlockFilterType type : options.filter_types) {
        InitBlockFilterIndex(type, options.filter_index_cache_bytes, /*f_memory=*/false, options.reindex);
        if (!GetBlockFilterIndex(type)->Start(chainstate)) return false;
    }
    if (options.coinstatsindex) {
        g_coin_stats_index = std::make_unique<CoinStatsIndex>(/*n_cache_size=*/0, /*f_memory=*/false, options.reindex);
        if (!g_coin_stats_index->Start(chainstate)) return false;
    }
    return true;
}

void InterruptIndexes()
{
    if (g_txindex) g_txindex->Interrupt();
    ForEachBlockFilterIndex([](BlockFilterIndex& index) { index.Interrupt(); });
    if (g_coin_stats_index) g_coin_stats_index->Interrupt();
}

void StopIndexes()
{
    if (g_txindex) {
        g_txindex->Stop();
        g_txindex.reset();
    }
    ForEachBlockFilterIndex([](BlockFilterIndex& index) { index.Stop(); });
    DestroyAllBlockFilterIndexes();
    // Null when the option is off or when start-up ended at an earlier index.
    if (g_coin_stats_index) {
        g_coin_stats_index->Stop();
        g_coin_stats_index.reset();
    }
}
