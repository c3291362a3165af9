/*
 * Computes the figures and the digest of an unspent-output set. GetUTXOStats settles the block,
 * asks the index if it may, and otherwise walks the view's cursor with a hasher chosen by the
 * digest kind. The walk gathers consecutive coins of one txid into a map and, when the txid
 * changes or the cursor ends, passes the group to ApplyStats and to the ApplyHash overload for
 * that hasher; FinalizeHash then stores the digest.
 */
#include <node/coinstats.h>

#include <chain.h>
#include <coins.h>
#include <crypto/muhash.h>
#include <hash.h>
#include <index/coinstatsindex.h>
#include <logging.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <version.h>

#include <cassert>
#include <map>
#include <memory>

namespace {

/** The unspent outputs of one transaction, by output index. */
using TxOutputs = std::map<uint32_t, Coin>;

// Packs height and coinbase flag into one number: a coinbase output at height 100 gives 100 * 2 +
// 1 = 201, another output at that height 200.
uint32_t HeightCode(const Coin& coin) { return coin.nHeight * uint32_t{2} + coin.fCoinBase; }

void ApplyStats(CCoinsStats& stats, const TxOutputs& outputs)
{
    assert(!outputs.empty());
    ++stats.tx_count;
    for (const auto& [n, coin] : outputs) {
        ++stats.txout_count;
        stats.total_value += coin.out.nValue;
        stats.total_bogo_size += GetBogoSize(coin.out.scriptPubKey);
    }
}

/** Appends one transaction's record to the legacy stream. */
void ApplyHash(CHashWriter& ss, const uint256& txid, const TxOutputs& outputs)
{
    ss << txid;
    // Only the lowest remaining output decides this flag.
    const uint32_t flag = HeightCode(outputs.begin()->second) != 0 ? 1 : 0;
    WriteVarInt<VarIntMode::UNSIGNED>(ss, flag);
    for (const auto& [n, coin] : outputs) {
        // Indexes go out one higher so that 0 is free to end the record: outputs 0 and 2 are
        // written as 1 and 3, followed by the 0 after the loop.
        WriteVarInt<VarIntMode::UNSIGNED>(ss, n + uint32_t{1});
        ss << coin.out.scriptPubKey;
        WriteVarInt<VarIntMode::SIGNED_NONNEG>(ss, coin.out.nValue);
    }
    WriteVarInt<VarIntMode::UNSIGNED>(ss, uint32_t{0});
}

void ApplyHash(MuHash3072& muhash, const uint256& txid, const TxOutputs& outputs)
{
    for (const auto& [n, coin] : outputs) {
        const CDataStream ser = TxOutSer(COutPoint(txid, n), coin);
        muhash.Insert(MakeUCharSpan(ser));
    }
}

/** KIND_NONE: nothing to hash. */
struct NoHasher {
};
void ApplyHash(NoHasher&, const uint256&, const TxOutputs&) {}

void FinalizeHash(CHashWriter& ss, CCoinsStats& stats) { stats.set_hash = ss.GetHash(); }
void FinalizeHash(MuHash3072& muhash, CCoinsStats& stats) { muhash.Finalize(stats.set_hash); }
void FinalizeHash(NoHasher&, CCoinsStats&) {}

/** The walk, once per digest kind, so the per-coin loop does not dispatch on it. */
template <typename Hasher>
bool ComputeUTXOStats(const CCoinsView& view, CCoinsViewCursor& cursor, CCoinsStats& stats, Hasher& hasher,
                      const std::function<void()>& interruption_point)
{
    uint256 prev_txid;
    TxOutputs outputs;
    for (; cursor.Valid(); cursor.Next()) {
        interruption_point();
        COutPoint key;
        Coin coin;
        if (!cursor.GetKey(key) || !cursor.GetValue(coin)) {
            // The group in hand is dropped here, so coin_count may be ahead of txout_count after a
            // failure.
            return error("%s: unable to read value", "GetUTXOStats");
        }
        // A new txid closes the group before it. With coins A:0, A:1 and B:0, reading B:0 counts A
        // with its two outputs, and B is counted after the loop, giving tx_count 2 and txout_count
        // 3. The empty test skips the first coin, when prev_txid does not name a transaction yet.
        if (!outputs.empty() && key.hash != prev_txid) {
            ApplyStats(stats, outputs);
            ApplyHash(hasher, prev_txid, outputs);
            outputs.clear();
        }
        prev_txid = key.hash;
        // The map sorts by output index, which ApplyHash relies on to find the lowest output
        // first.
        outputs[key.n] = std::move(coin);
        ++stats.coin_count;
    }
    if (!outputs.empty()) {
        ApplyStats(stats, outputs);
        ApplyHash(hasher, prev_txid, outputs);
    }
    FinalizeHash(hasher, stats);
    stats.disk_size = view.EstimateSize();
    return true;
}

} // namespace

uint64_t GetBogoSize(const CScript& script_pub_key)
{
    return 32 /* txid */ + 4 /* output index */ + 4 /* height and coinbase flag */ + 8 /* amount */ +
           2 /* script length */ + script_pub_key.size();
}

CDataStream TxOutSer(const COutPoint& outpoint, const Coin& coin)
{
    CDataStream ss(SER_STORAGE, PROTOCOL_VERSION);
    ss << outpoint;
    ss << HeightCode(coin);
    ss << coin.out;
    return ss;
}

bool GetUTXOStats(const CCoinsView& view, const BlockIndexLookup& lookup_block, CCoinsStats& stats,
                  const std::function<void()>& interruption_point, const CBlockIndex* pindex)
{
    assert(interruption_point);
    if (!pindex) {
        assert(lookup_block);
        pindex = lookup_block(view.GetBestBlock());
        assert(pindex);
    }
    // Set before the index is asked, so the block is named on either path.
    stats.height = pindex->nHeight;
    stats.block_hash = pindex->GetBlockHash();

    // The index keeps only the MuHash digest, so it cannot answer for the other.
    if (stats.use_index && stats.hash_kind != CoinStatsHashKind::KIND_SERIALIZED && g_coin_stats_index) {
        stats.index_used = true;
        return g_coin_stats_index->LookUpStats(pindex, stats);
    }

    const std::unique_ptr<CCoinsViewCursor> cursor = view.Cursor();
    assert(cursor);

    switch (stats.hash_kind) {
    case CoinStatsHashKind::KIND_SERIALIZED: {
        CHashWriter ss(SER_GETHASH, PROTOCOL_VERSION);
        // The block hash opens the stream, so the same coins at another block give another
        // serialized digest; the MuHash digest covers the coins only.
        ss << stats.block_hash;
        return ComputeUTXOStats(view, *cursor, stats, ss, interruption_point);
    }
    case CoinStatsHashKind::KIND_MUHASH: {
        MuHash3072 muhash;
        return ComputeUTXOStats(view, *cursor, stats, muhash, interruption_point);
    }
    case CoinStatsHashKind::KIND_NONE: {
        NoHasher none;
        return ComputeUTXOStats(view, *cursor, stats, none, interruption_point);
    }
    }
    assert(false);
    return false;
}
