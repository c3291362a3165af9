#include <node/utxo_snapshot.h>

#include <chain.h>
#include <node/coinstats.h>
#include <streams.h>
#include <sync.h>
#include <txdb.h>
#include <validation.h>

#include <exception>
#include <ios>
#include <limits>
#include <memory>

namespace node {

SnapshotCoinReader::Result SnapshotCoinReader::Next(COutPoint& outpoint, Coin& coin)
{
    try {
        m_file >> outpoint;
        m_file >> coin;
    } catch (const std::exception&) {
        // Short reads, over-long VARINTs and scripts that do not decompress alike.
        return Result::UNREADABLE;
    }
    if (coin.nHeight > static_cast<uint32_t>(m_base_height) || outpoint.n == COutPoint::NULL_INDEX) {
        return Result::BAD_COIN;
    }
    // A decompressed amount can be anything up to 2^64 - 1, which reads back as a
    // negative value (or as the null output); the statistics' running sum of the
    // values must not overflow either.
    const CAmount value = coin.out.nValue;
    if (!MoneyRange(value)) return Result::VALUE_OUT_OF_RANGE;
    if (m_total_value > std::numeric_limits<CAmount>::max() - value) return Result::TOTAL_OVERFLOW;
    m_total_value += value;
    return Result::OK;
}

bool SnapshotCoinReader::HasMoreCoins()
{
    try {
        COutPoint outpoint;
        m_file >> outpoint;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<UTXOSnapshotInfo> WriteUTXOSnapshot(CChainState& chainstate, CAutoFile& file,
                                                  const std::function<void()>& interruption_point)
{
    std::unique_ptr<CCoinsViewCursor> cursor;
    CCoinsStats stats{CoinStatsHashKind::KIND_NONE};
    UTXOSnapshotInfo info;
    {
        LOCK(cs_main);
        // The coins database must hold the whole set, and nothing may change it
        // between the count and the cursor.
        chainstate.ForceFlushStateToDisk();
        CCoinsViewDB& coinsdb = chainstate.m_coins_views->m_dbview;
        const auto lookup = [&](const uint256& hash) -> const CBlockIndex* {
            return chainstate.m_blockman.LookupBlockIndex(hash);
        };
        if (!GetUTXOStats(coinsdb, lookup, stats, interruption_point)) return std::nullopt;
        cursor = coinsdb.Cursor();
        const CBlockIndex* tip = chainstate.m_blockman.LookupBlockIndex(stats.block_hash);
        assert(tip);
        info = UTXOSnapshotInfo{stats.coin_count, tip->GetBlockHash(), tip->nHeight};
    }

    file << SnapshotMetadata(info.base_hash, info.coins_written);
    unsigned int iteration = 0;
    for (; cursor->Valid(); cursor->Next()) {
        if (iteration % 5000 == 0) interruption_point();
        ++iteration;
        COutPoint key;
        Coin coin;
        // A skipped record would leave fewer coins than the header announces: a
        // file no loader accepts, reported as a finished dump.
        if (!cursor->GetKey(key) || !cursor->GetValue(coin)) return std::nullopt;
        file << key << coin;
    }
    // Buffered bytes may fail only here (a full disk): an unnoticed failure would
    // leave a truncated snapshot behind as if complete.
    if (file.fclose() != 0) throw std::ios_base::failure("CAutoFile::fclose: close failed");

    return info;
}

} // namespace node
