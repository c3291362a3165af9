#ifndef ZELNO_INDEX_STARTUP_H
#define ZELNO_INDEX_STARTUP_H

// The indexes' steps of node start-up and shutdown. Start-up, after the chain state
// is loaded: StartIndexes (a false result ends start-up with failure). Shutdown:
// InterruptIndexes early, with the other servers; StopIndexes after the chain state
// has been flushed and the validation queue drained (it joins the sync threads and
// destroys the indexes).

#include <blockfilter.h>

#include <cstddef>
#include <set>

class CChainState;

struct IndexStartOptions {
    bool txindex{false};                     //!< -txindex
    size_t txindex_cache_bytes{0};
    std::set<BlockFilterType> filter_types;  //!< the types -blockfilterindex names
    size_t filter_index_cache_bytes{0};      //!< per filter index
    bool coinstatsindex{false};              //!< -coinstatsindex
    bool reindex{false};                     //!< wipes the index databases
};

/** Creates and starts g_txindex (with -txindex), then the filter index of each type,
 *  then g_coin_stats_index (with -coinstatsindex, no database cache), on chainstate; false at the first index that does not start (it stays created,
 *  so StopIndexes still stops it). */
[[nodiscard]] bool StartIndexes(CChainState& chainstate, const IndexStartOptions& options);
/** Asks every index's sync thread to stop before its next block. */
void InterruptIndexes();
/** Stops every index, then destroys them (g_txindex reset, filter registry cleared,
 *  g_coin_stats_index reset). */
void StopIndexes();

#endif // ZELNO_INDEX_STARTUP_H
