// UTXO snapshot activation: a second chain state built from a snapshot file and
// checked against the network's assumed-UTXO table before it is put in use.

#include <validation.h>

#include <chain.h>
#include <logging.h>
#include <node/coinstats.h>
#include <node/utxo_snapshot.h>
#include <random.h>
#include <shutdown.h>
#include <streams.h>
#include <txdb.h>
#include <util/args.h>
#include <util/time.h>

#include <cassert>
#include <exception>

namespace {

/** Whole megabytes, as the snapshot log lines show them. */
size_t WholeMB(size_t bytes) { return bytes / (1000 * 1000); }

/** Where InitCoinsDB puts the on-disk coins database of a snapshot chain state
 *  based on base_blockhash. */
fs::path SnapshotCoinsDBPath(const uint256& base_blockhash)
{
    return gArgs.GetDataDir(/*fNetSpecific=*/true) / ("chainstate_" + base_blockhash.ToString());
}

} // namespace

std::optional<AssumeutxoData> ExpectedAssumeutxo(int height, const CChainParams& params)
{
    const MapAssumeutxo& table = params.Assumeutxo();
    const auto it = table.find(height);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

bool ChainstateManager::ActivateSnapshot(CAutoFile& coins_file, const node::SnapshotMetadata& metadata, bool in_memory)
{
    const uint256& base_blockhash = metadata.m_base_blockhash;
    if (WITH_LOCK(::cs_main, return m_snapshot_chainstate != nullptr)) {
        LogPrintf("[snapshot] can't activate a snapshot-based chainstate more than once\n");
        return false;
    }

    uint64_t current_coinsdb_cache_size = 0;
    uint64_t current_coinstip_cache_size = 0;
    {
        LOCK(::cs_main);
        // Nearly all cache memory goes to the new chain state while it loads.
        CChainState& active = ActiveChainstate();
        current_coinsdb_cache_size = active.m_coinsdb_cache_bytes;
        current_coinstip_cache_size = active.m_coinstip_cache_bytes;
        active.ResizeCoinsCaches(static_cast<size_t>(current_coinstip_cache_size * 0.01),
                                 static_cast<size_t>(current_coinsdb_cache_size * 0.01));
    }

    // Reachable by no other thread until it is installed below.
    std::unique_ptr<CChainState> snapshot_chainstate;
    bool snapshot_ok = false;
    try {
        {
            LOCK(::cs_main);
            snapshot_chainstate = std::make_unique<CChainState>(/*mempool=*/nullptr, /*stempool=*/nullptr, m_blockman,
                                                                base_blockhash);
            // Wiped: coins left by an earlier attempt at the same base (refused, or cut
            // short by a crash) would otherwise join the set being checked.
            snapshot_chainstate->InitCoinsDB(static_cast<size_t>(current_coinsdb_cache_size * 0.99), in_memory,
                                             /*should_wipe=*/true, "chainstate");
            snapshot_chainstate->InitCoinsCache(static_cast<size_t>(current_coinstip_cache_size * 0.99));
        }
        snapshot_ok = PopulateAndValidateSnapshot(*snapshot_chainstate, coins_file, metadata);
    } catch (const std::exception& e) {
        LogPrintf("[snapshot] failed to load snapshot %s: %s\n", base_blockhash.ToString(), e.what());
        snapshot_ok = false;
    }

    if (!snapshot_ok) {
        WITH_LOCK(::cs_main, MaybeRebalanceCaches());
        // Closes the database before its directory goes: a refused snapshot leaves
        // nothing behind that a later attempt or start could pick up.
        snapshot_chainstate.reset();
        if (!in_memory) {
            const fs::path path = SnapshotCoinsDBPath(base_blockhash);
            boost::system::error_code ec;
            fs::remove_all(path, ec);
            if (ec) LogPrintf("[snapshot] could not remove %s: %s\n", path.string(), ec.message());
        }
        return false;
    }

    {
        LOCK(::cs_main);
        assert(!m_snapshot_chainstate);
        m_snapshot_chainstate.swap(snapshot_chainstate);
        // The chain was made to end at the base block, which the coins describe.
        const bool chaintip_loaded = m_snapshot_chainstate->LoadChainTip();
        assert(chaintip_loaded);

        m_active_chainstate = m_snapshot_chainstate.get();

        LogPrintf("[snapshot] successfully activated snapshot %s\n", base_blockhash.ToString());
        LogPrintf("[snapshot] (%.2f MB)\n", WholeMB(m_snapshot_chainstate->CoinsTip().DynamicMemoryUsage()));

        MaybeRebalanceCaches();
    }
    return true;
}

bool ChainstateManager::PopulateAndValidateSnapshot(CChainState& snapshot_chainstate, CAutoFile& coins_file,
                                                    const node::SnapshotMetadata& metadata)
{
    // Nobody else reaches this chain state yet, so its coins need no lock.
    CCoinsViewCache& coins_cache = snapshot_chainstate.CoinsTip();
    const uint256& base_blockhash = metadata.m_base_blockhash;

    CBlockIndex* snapshot_start_block = WITH_LOCK(::cs_main, return m_blockman.LookupBlockIndex(base_blockhash));
    if (!snapshot_start_block) {
        LogPrintf("[snapshot] Did not find snapshot start blockheader %s\n", base_blockhash.ToString());
        return false;
    }
    const int base_height = WITH_LOCK(::cs_main, return snapshot_start_block->nHeight);

    const std::optional<AssumeutxoData> au_data = ExpectedAssumeutxo(base_height, snapshot_chainstate.m_params);
    if (!au_data) {
        LogPrintf("[snapshot] assumeutxo height in snapshot metadata not recognized (%d) - refusing to load snapshot\n",
                  base_height);
        return false;
    }

    LogPrintf("[snapshot] loading coins from snapshot %s\n", base_blockhash.ToString());
    const uint64_t coins_count = metadata.m_coin_count;
    node::SnapshotCoinReader reader(coins_file, base_height);
    uint64_t coins_processed = 0;
    while (coins_processed < coins_count) {
        COutPoint outpoint;
        Coin coin;
        switch (reader.Next(outpoint, coin)) {
        case node::SnapshotCoinReader::Result::OK:
            break;
        case node::SnapshotCoinReader::Result::UNREADABLE:
            LogPrintf("[snapshot] bad snapshot format or truncated snapshot after deserializing %d coins\n",
                      coins_processed);
            return false;
        case node::SnapshotCoinReader::Result::BAD_COIN:
            LogPrintf("[snapshot] bad snapshot data after deserializing %d coins\n", coins_processed);
            return false;
        case node::SnapshotCoinReader::Result::VALUE_OUT_OF_RANGE:
            LogPrintf("[snapshot] bad snapshot data after deserializing %d coins: coin value %d is outside the money range\n",
                      coins_processed, coin.out.nValue);
            return false;
        case node::SnapshotCoinReader::Result::TOTAL_OVERFLOW:
            LogPrintf("[snapshot] bad snapshot data after deserializing %d coins: the total value of the coins overflows\n",
                      coins_processed);
            return false;
        }

        coins_cache.EmplaceCoinInternalDANGER(std::move(outpoint), std::move(coin));
        ++coins_processed;

        if (coins_processed % 1'000'000 == 0) {
            LogPrintf("[snapshot] %d coins loaded (%.2f%%, %.2f MB)\n", coins_processed,
                      static_cast<float>(coins_processed) * 100 / static_cast<float>(coins_count),
                      WholeMB(coins_cache.DynamicMemoryUsage()));
        }

        if (coins_processed % 120'000 == 0) {
            if (ShutdownRequested()) return false;
            const bool flush_now = WITH_LOCK(::cs_main, return snapshot_chainstate.GetCoinsCacheSizeState() ==
                                                               CoinsCacheSizeState::CRITICAL);
            if (flush_now) {
                LogPrintf("[snapshot] flushing coins cache (%.2f MB)... ", WholeMB(coins_cache.DynamicMemoryUsage()));
                const int64_t flush_start = GetTimeMillis();
                // Not the base block: a database stopped here does not describe it.
                coins_cache.SetBestBlock(GetRandHash());
                coins_cache.Flush();
                LogPrintf("done (%.2fms)\n", GetTimeMillis() - flush_start);
            }
        }
    }

    coins_cache.SetBestBlock(base_blockhash);

    // An honest file ends after the announced records.
    if (reader.HasMoreCoins()) {
        LogPrintf("[snapshot] bad snapshot - coins left over after deserializing %d coins\n", coins_count);
        return false;
    }

    LogPrintf("[snapshot] loaded %d (%.2f MB) coins from snapshot %s\n", coins_count,
              WholeMB(coins_cache.DynamicMemoryUsage()), base_blockhash.ToString());
    LogPrintf("[snapshot] flushing snapshot chainstate to disk\n");
    // The database walked below is this chain state's own, written only here.
    coins_cache.Flush();
    assert(coins_cache.GetBestBlock() == base_blockhash);

    CCoinsStats stats{CoinStatsHashKind::KIND_SERIALIZED};
    const auto lookup = [&](const uint256& hash) -> const CBlockIndex* {
        LOCK(::cs_main);
        return m_blockman.LookupBlockIndex(hash);
    };
    if (!GetUTXOStats(snapshot_chainstate.m_coins_views->m_dbview, lookup, stats, [] {})) {
        LogPrintf("[snapshot] failed to generate coins stats\n");
        return false;
    }
    if (stats.set_hash != au_data->hash_serialized) {
        LogPrintf("[snapshot] bad snapshot content hash: expected %s, got %s\n", au_data->hash_serialized.ToString(),
                  stats.set_hash.ToString());
        return false;
    }

    LOCK(::cs_main);
    snapshot_chainstate.m_chain.SetTip(snapshot_start_block);

    // Give the chain the transaction counts and witness flag that connecting its
    // blocks would have: the coins stand in for the blocks' data.
    const int witness_height = snapshot_chainstate.m_params.GetConsensus().nSegwitHeight;
    CBlockIndex* index = nullptr;
    for (int height = 0; height <= snapshot_chainstate.m_chain.Height(); ++height) {
        index = snapshot_chainstate.m_chain[height];
        if (index->nTx == 0) index->nTx = 1;
        if (index->pprev == nullptr) {
            index->nChainTx = 1;
        } else {
            index->nChainTx = index->pprev->nChainTx + index->nTx;
            if (index->nHeight >= witness_height) index->nStatus |= BLOCK_OPT_WITNESS;
        }
    }
    assert(index);
    index->nChainTx = au_data->nChainTx;
    snapshot_chainstate.setBlockIndexCandidates.insert(snapshot_start_block);

    LogPrintf("[snapshot] validated snapshot (%.2f MB)\n", WholeMB(coins_cache.DynamicMemoryUsage()));
    return true;
}
