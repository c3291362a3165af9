#ifndef ZELNO_NODE_UTXO_SNAPSHOT_H
#define ZELNO_NODE_UTXO_SNAPSHOT_H

#include <coins.h>
#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <uint256.h>

#include <cstdint>
#include <functional>
#include <optional>

class CAutoFile;
class CChainState;

// A UTXO snapshot file: the metadata below (40 bytes), then exactly m_coin_count
// coin records, each an outpoint (txid, 4-byte index) followed by the coin in the
// coins database's encoding, in the coins database's key order. No magic number,
// version or checksum: what vouches for a snapshot is the digest of its coins
// compared against the network's assumed-UTXO table.

namespace node {

/** The head of a snapshot file; read by the caller before the coins. */
class SnapshotMetadata
{
public:
    /** The block at which the set was taken (the base block). */
    uint256 m_base_blockhash;
    /** Coin records that follow. */
    uint64_t m_coin_count{0};

    SnapshotMetadata() = default;
    SnapshotMetadata(const uint256& base_blockhash, uint64_t coin_count)
        : m_base_blockhash(base_blockhash), m_coin_count(coin_count)
    {
    }

    SERIALIZE_METHODS(SnapshotMetadata, obj) { READWRITE(obj.m_base_blockhash, obj.m_coin_count); }
};

/** Reads the coin records of a snapshot one at a time and refuses those that no
 *  honest snapshot at the base height holds. Nothing it reads is trusted until the
 *  digest of the whole set has been checked; these checks only keep a crafted file
 *  from breaking the loader on the way there. */
class SnapshotCoinReader
{
public:
    enum class Result {
        OK,
        UNREADABLE,     //!< the file ended early or a record does not decode
        BAD_COIN,       //!< above the base height, or the null output index
        VALUE_OUT_OF_RANGE, //!< the value is outside 0 to MAX_MONEY
        TOTAL_OVERFLOW, //!< the values so far no longer fit a CAmount
    };

    /** file is positioned at the first record (after the metadata). */
    SnapshotCoinReader(CAutoFile& file, int base_height) : m_file(file), m_base_height(base_height) {}

    /** Reads the next record into outpoint and coin. Whatever decoded is left in
     *  them when the result is not OK, for the caller's message; after UNREADABLE
     *  the file position is undefined. */
    Result Next(COutPoint& outpoint, Coin& coin);

    /** Whether a further outpoint (36 bytes) can be read: an honest file ends
     *  after the announced records. Consumes what it reads. */
    bool HasMoreCoins();

    /** The sum of the values of the records accepted so far. */
    CAmount TotalValue() const { return m_total_value; }

private:
    CAutoFile& m_file;
    const int m_base_height;
    CAmount m_total_value{0};
};

/** What WriteUTXOSnapshot wrote. */
struct UTXOSnapshotInfo {
    uint64_t coins_written{0};
    uint256 base_hash;
    int base_height{0};
};

/** Writes chainstate's whole unspent-output set, as of its tip, to file and
 *  closes it. Under cs_main the chain state is flushed, the coins database counted
 *  and a cursor made over it; the records are then written from that cursor
 *  without the lock, which the writing pass does not need: the cursor sees the
 *  database as it was when made.
 *
 *  interruption_point is called before each coin of the counting pass and every
 *  5000 coins of the writing pass; it stops the dump by throwing. nullopt when a
 *  coin of the database cannot be read in either pass (the file is then
 *  incomplete and left open for the caller). A failed write or close throws
 *  std::ios_base::failure; a caller that writes to a temporary name moves it into
 *  place only after a result. */
std::optional<UTXOSnapshotInfo> WriteUTXOSnapshot(CChainState& chainstate, CAutoFile& file,
                                                  const std::function<void()>& interruption_point);

} // namespace node

#endif // ZELNO_NODE_UTXO_SNAPSHOT_H
