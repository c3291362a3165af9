#ifndef ZELNO_NODE_COINSTATS_H
#define ZELNO_NODE_COINSTATS_H

#include <consensus/amount.h>
#include <streams.h>
#include <uint256.h>

#include <cstdint>
#include <functional>

class CBlockIndex;
class CCoinsView;
class COutPoint;
class CScript;
class Coin;

// Statistics of a whole unspent-output set: counts, total value, a size measure
// independent of the database format, and a digest that names the set whatever
// stores it. A walk keeps only one transaction's outputs in memory.

/** The digest GetUTXOStats computes. The RPC names are "hash_serialized_2",
 *  "muhash" and "none". */
enum class CoinStatsHashKind : uint32_t {
    KIND_SERIALIZED = 0, //!< double SHA-256 of the legacy stream; depends on the visiting order
    KIND_MUHASH = 1,     //!< MuHash3072 over every coin's TxOutSer; independent of the order
    KIND_NONE = 2,       //!< no digest
};

/** The figures of one unspent-output set. Construct it with the digest wanted;
 *  GetUTXOStats fills in the rest. */
struct CCoinsStats {
    CoinStatsHashKind hash_kind;
    int height{0};       //!< height of the block the figures describe
    uint256 block_hash;  //!< that block
    uint64_t tx_count{0};        //!< transactions with at least one unspent output
    uint64_t txout_count{0};     //!< unspent outputs
    uint64_t total_bogo_size{0}; //!< sum of GetBogoSize over the outputs
    uint256 set_hash;            //!< the digest; left alone for KIND_NONE
    uint64_t disk_size{0};       //!< the view's EstimateSize
    CAmount total_value{0};      //!< sum of the outputs' values
    uint64_t coin_count{0};      //!< coins read from the cursor

    bool use_index{true};    //!< the coin statistics index may answer
    bool index_used{false};  //!< the index answered

    // Running totals that only the coin statistics index keeps; a walk of the set
    // leaves them 0.
    CAmount subsidy_total{0};
    CAmount unspendable_total{0};
    CAmount prevout_spent_total{0};
    CAmount new_outputs_ex_coinbase_total{0};
    CAmount coinbase_total{0};
    CAmount unspendable_genesis_total{0};
    CAmount unspendable_zlp30_total{0};
    CAmount unspendable_scripts_total{0};
    CAmount unspendable_unclaimed_total{0};

    explicit CCoinsStats(CoinStatsHashKind kind) : hash_kind(kind) {}
};

/** Resolves a block hash to its block-index entry, or null when unknown. The
 *  caller's function takes whatever lock guards the block index (cs_main). */
using BlockIndexLookup = std::function<const CBlockIndex*(const uint256& block_hash)>;

/** Walks every coin of view (through its cursor, which must exist) and fills
 *  stats for the digest stats.hash_kind asks for.
 *
 *  The figures describe pindex, or, when pindex is null, the entry that
 *  lookup_block gives for view.GetBestBlock(), which must exist (assertion).
 *  lookup_block is only called in that case and may then be empty otherwise.
 *
 *  interruption_point (required) is called before each coin is read; it stops the
 *  walk by throwing, and the exception leaves this function with stats partly
 *  filled. A coin or key that cannot be read logs "ERROR: GetUTXOStats: unable to
 *  read value" and returns false, leaving the figures gathered so far. Otherwise
 *  returns true.
 *
 *  The view must not change during the walk (a flushed database, or one nobody
 *  else writes). Coins sharing a txid must come one after another, as a
 *  database's key order gives them; the serialized digest also depends on that
 *  order, the MuHash digest does not.
 *
 *  With use_index, a digest other than KIND_SERIALIZED and g_coin_stats_index
 *  present, nothing is walked: index_used is set and the result is the index's
 *  LookUpStats of the block (false when it holds no record for it, e.g. while it
 *  is still catching up); it fills the digest, txout_count, total_bogo_size,
 *  total_value and the index-only totals, not tx_count, coin_count or disk_size.
 *  Otherwise index_used stays false and the index-only totals stay 0. */
bool GetUTXOStats(const CCoinsView& view, const BlockIndexLookup& lookup_block, CCoinsStats& stats,
                  const std::function<void()>& interruption_point, const CBlockIndex* pindex = nullptr);

/** The format-independent size of an output: 50 bytes of fixed fields plus the
 *  script's length. */
uint64_t GetBogoSize(const CScript& script_pub_key);

/** The bytes a coin adds to the MuHash digest: txid, output index (4 bytes),
 *  height * 2 + coinbase flag (4 bytes), value (8 bytes), then the script with its
 *  CompactSize length; integers little-endian. */
CDataStream TxOutSer(const COutPoint& outpoint, const Coin& coin);

#endif // ZELNO_NODE_COINSTATS_H
