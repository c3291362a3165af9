#include <index/startup.h>

#include <index/blockfilterindex.h>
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
    return true;
}

void InterruptIndexes()
{
    if (g_txindex) g_txindex->Interrupt();
    ForEachBlockFilterIndex([](BlockFilterIndex& index) { index.Interrupt(); });
}

void StopIndexes()
{
    if (g_txindex) {
        g_txindex->Stop();
        g_txindex.reset();
    }
    ForEachBlockFilterIndex([](BlockFilterIndex& index) { index.Stop(); });
    DestroyAllBlockFilterIndexes();
}
