#ifndef ZELNO_BLOCKENCODINGS_H
#define ZELNO_BLOCKENCODINGS_H

// Compact blocks: a block sent as its header, a 6-byte short id per transaction
// and a few transactions in full, and the rebuilding of the block from the
// receiver's memory pool. Plain value types without locking of their own.

#include <primitives/block.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <uint256.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class CTxMemPool;

static constexpr size_t SHORT_ID_BYTES = 6;
/** Most short ids plus prefilled transactions in one compact block: the largest
 *  block weight over the weight of the smallest transaction. */
static constexpr size_t MAX_COMPACT_BLOCK_TXS = 100000;
/** Most short ids in one bucket of the reconstruction's table: more means a peer
 *  is grinding collisions. */
static constexpr size_t MAX_SHORT_ID_BUCKET_SIZE = 12;

/** The 16-bit positions of a getblocktxn request, written as differences: each
 *  value is the position minus (previous position + 1). Reading fails with
 *  "differential value overflow" when a position passes 65535. */
struct DifferenceFormatter {
    template <typename Stream>
    void Ser(Stream& s, const std::vector<uint16_t>& v)
    {
        WriteCompactSize(s, v.size());
        uint64_t next = 0; // previous position + 1
        for (const uint16_t pos : v) {
            if (pos < next) throw std::ios_base::failure("differential value overflow");
            WriteCompactSize(s, pos - next);
            next = uint64_t{pos} + 1;
        }
    }

    template <typename Stream>
    void Unser(Stream& s, std::vector<uint16_t>& v)
    {
        v.clear();
        const uint64_t count = ReadCompactSize(s);
        uint64_t target = 0;
        uint64_t next = 0;
        while (target < count) {
            target = std::min<uint64_t>(count, target + MAX_VECTOR_BATCH / sizeof(uint16_t));
            v.reserve(target);
            while (v.size() < target) {
                const uint64_t diff = ReadCompactSize(s);
                const uint64_t pos = next + diff;
                if (pos < next || pos > 0xffff) throw std::ios_base::failure("differential value overflow");
                v.push_back(static_cast<uint16_t>(pos));
                next = pos + 1;
            }
        }
    }
};

/** The "getblocktxn" payload: absolute positions, strictly increasing. */
class BlockTransactionsRequest
{
public:
    uint256 block_hash;
    std::vector<uint16_t> indexes;

    SERIALIZE_METHODS(BlockTransactionsRequest, obj) { READWRITE(obj.block_hash, Using<DifferenceFormatter>(obj.indexes)); }
};

/** The "blocktxn" payload: the requested transactions in the request's order. */
class BlockTransactions
{
public:
    uint256 block_hash;
    std::vector<CTransactionRef> txs;

    BlockTransactions() = default;
    explicit BlockTransactions(const BlockTransactionsRequest& req) : block_hash(req.block_hash), txs(req.indexes.size()) {}

    SERIALIZE_METHODS(BlockTransactions, obj) { READWRITE(obj.block_hash, obj.txs); }
};

/** A transaction sent whole in a compact block. Inside a compact block the index
 *  is differential (position minus previous prefilled position + 1). */
struct PrefilledTransaction {
    uint16_t index{0};
    CTransactionRef tx;

    SERIALIZE_METHODS(PrefilledTransaction, obj) { READWRITE(COMPACTSIZE(obj.index), obj.tx); }
};

enum ReconstructStatus {
    RECONSTRUCT_OK = 0,
    RECONSTRUCT_INVALID = 1,           //!< the peer sent something malformed
    RECONSTRUCT_FAILED = 2,            //!< impossible or doubtful (a collision): fetch the whole block
    RECONSTRUCT_CHECKBLOCK_FAILED = 3, //!< rebuilt, but the block check failed for a reason other than mutation
};

/** The "cmpctblock" payload. Reading fails with "indexes overflowed 16 bits" when
 *  short ids plus prefilled transactions exceed 65535, and derives the keys. */
class CBlockHeaderAndShortTxIDs
{
public:
    /** SipHash keys of the short ids (memory only): from header and nonce. */
    uint64_t short_id_k0{0}, short_id_k1{0};
    uint64_t nonce{0};
    /** One per transaction not prefilled, in block order, each below 2^48. */
    std::vector<uint64_t> short_ids;
    std::vector<PrefilledTransaction> prefilled_txs;
    CBlockHeader header;

    /** Empty; only for reading into. */
    CBlockHeaderAndShortTxIDs() = default;
    /** The compact form of block: a random nonce, the coinbase prefilled, the
     *  short id of every other transaction's wtxid (use_wtxid) or txid. */
    CBlockHeaderAndShortTxIDs(const CBlock& block, bool use_wtxid);

    /** Low 48 bits of SipHash-2-4 of hash under this block's keys. */
    uint64_t GetShortID(const uint256& hash) const;
    /** Derives the keys: the first and second 8 bytes (little-endian) of the
     *  single SHA-256 of the header and the nonce. Call after changing either. */
    void FillShortTxIDSelector();

    size_t BlockTxCount() const { return short_ids.size() + prefilled_txs.size(); }

    SERIALIZE_METHODS(CBlockHeaderAndShortTxIDs, obj)
    {
        READWRITE(obj.header, obj.nonce, Using<VectorFormatter<CustomUintFormatter<SHORT_ID_BYTES>>>(obj.short_ids),
                  obj.prefilled_txs);
        SER_READ(obj, {
            if (obj.BlockTxCount() > std::numeric_limits<uint16_t>::max()) {
                throw std::ios_base::failure("indexes overflowed 16 bits");
            }
            obj.FillShortTxIDSelector();
        });
    }
};

/** The state of rebuilding one block from a compact block: InitData places what
 *  the compact block and the pools give, FillBlock completes it once with the
 *  transactions fetched for the empty slots. */
class PartiallyDownloadedBlock
{
private:
    std::vector<CTransactionRef> txn_available; //!< one slot per position; empty = missing
    size_t prefilled_count = 0, mempool_count = 0, extra_count = 0;
    const CTxMemPool* pool; //!< the main pool, not owned

public:
    CBlockHeader header;

    explicit PartiallyDownloadedBlock(CTxMemPool* poolIn) : pool(poolIn) {}

    /** On a fresh object only. extra_txn: recently seen transactions keyed by
     *  wtxid, consulted after the pool (empty entries are skipped). */
    ReconstructStatus InitData(const CBlockHeaderAndShortTxIDs& cmpctblock,
                               const std::vector<std::pair<uint256, CTransactionRef>>& extra_txn);
    /** Whether slot index holds a transaction; needs InitData to have succeeded. */
    bool IsTxAvailable(size_t index) const;
    /** Completes block from the slots and missing_txs (one per empty slot, in
     *  order); afterwards the object is spent. */
    ReconstructStatus FillBlock(CBlock& block, const std::vector<CTransactionRef>& missing_txs);

    size_t PrefilledCount() const { return prefilled_count; }
    size_t MempoolCount() const { return mempool_count; }
    size_t ExtraCount() const { return extra_count; }
};

#endif // ZELNO_BLOCKENCODINGS_H
