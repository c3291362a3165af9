/*
 * Turns a block into short transaction ids and rebuilds a block from them. The ids are keyed by
 * the header and nonce, so sender and receiver compute the same id for the same hash. InitData
 * places the prefilled transactions, ties each short id to a slot still empty, and fills those
 * slots from the pool and then from the extra list. IsTxAvailable shows which slots remain empty,
 * and FillBlock takes transactions for them in order and checks the result. A non-null header
 * marks the object as in use, and the asserts in these methods depend on it.
 */
#include <blockencodings.h>

#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <crypto/common.h>
#include <crypto/sha256.h>
#include <crypto/siphash.h>
#include <hash.h>
#include <logging.h>
#include <random.h>
#include <streams.h>
#include <sync.h>
#include <txmempool.h>
#include <version.h>

#include <cassert>
#include <limits>
#include <unordered_map>

CBlockHeaderAndShortTxIDs::CBlockHeaderAndShortTxIDs(const CBlock& block, bool use_wtxid)
    : nonce(GetRand(std::numeric_limits<uint64_t>::max())), header(block)
{
    // Must run before the first GetShortID, and after nonce and header are set, since the keys
    // come from both.
    FillShortTxIDSelector();
    if (block.vTransactions.empty()) return;
    prefilled_txs.push_back(PrefilledTransaction{0, block.vTransactions[0]});
    short_ids.reserve(block.vTransactions.size() - 1);
    for (size_t i = 1; i < block.vTransactions.size(); ++i) {
        const CTransaction& tx = *block.vTransactions[i];
        short_ids.push_back(GetShortID(use_wtxid ? tx.GetWitnessHash() : tx.GetHash()));
    }
}

void CBlockHeaderAndShortTxIDs::FillShortTxIDSelector()
{
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION);
    stream << header << nonce;
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(stream.data()), stream.size()).Finalize(digest);
    short_id_k0 = ReadLE64(digest);
    short_id_k1 = ReadLE64(digest + 8);
}

uint64_t CBlockHeaderAndShortTxIDs::GetShortID(const uint256& hash) const
{
    static_assert(SHORT_ID_BYTES == 6, "short ids are the low 48 bits");
    return SipHashUint256(short_id_k0, short_id_k1, hash) & 0xffffffffffffULL;
}

namespace {
// A short id's bucket is the id modulo the bucket count: the ids are already
// keyed hashes, and a peer that grinds them into one bucket is caught by size.
struct IdentityHash {
    size_t operator()(uint64_t v) const { return static_cast<size_t>(v); }
};
} // namespace

ReconstructStatus PartiallyDownloadedBlock::InitData(const CBlockHeaderAndShortTxIDs& cmpctblock,
                                                     const std::vector<std::pair<uint256, CTransactionRef>>& extra_txn)
{
    if (cmpctblock.header.IsNull() || (cmpctblock.short_ids.empty() && cmpctblock.prefilled_txs.empty())) {
        return RECONSTRUCT_INVALID;
    }
    // Comes before the resize below, so the count is bounded before memory is taken for it.
    if (cmpctblock.BlockTxCount() > MAX_COMPACT_BLOCK_TXS) return RECONSTRUCT_INVALID;

    assert(header.IsNull() && txn_available.empty());
    header = cmpctblock.header;
    txn_available.resize(cmpctblock.BlockTxCount());

    int32_t last_pos = -1;
    for (size_t i = 0; i < cmpctblock.prefilled_txs.size(); ++i) {
        const PrefilledTransaction& p = cmpctblock.prefilled_txs[i];
        if (!p.tx || p.tx->IsNull()) return RECONSTRUCT_INVALID;
        // Undoes the differential coding. Starting from -1, indexes 0, 0, 3 give slots 0, 1 and 5.
        last_pos += p.index + 1;
        if (last_pos > std::numeric_limits<uint16_t>::max()) return RECONSTRUCT_INVALID;
        // The slots before this one can only belong to short ids or the i earlier prefilled
        // entries. With 3 short ids, the entry at i = 1 may sit at slot 4 at most. The same bound
        // keeps the write below inside txn_available.
        if (static_cast<uint32_t>(last_pos) > cmpctblock.short_ids.size() + i) return RECONSTRUCT_INVALID;
        txn_available[last_pos] = p.tx;
    }
    prefilled_count = cmpctblock.prefilled_txs.size();

    // Short id -> slot; the i-th short id names the i-th slot left empty above.
    std::unordered_map<uint64_t, uint16_t, IdentityHash> shorttxids;
    shorttxids.reserve(cmpctblock.short_ids.size());
    uint16_t slot_offset = 0;
    // slot_offset counts the prefilled slots passed so far. With slots 0 and 2 prefilled, short
    // ids 0, 1, 2 land in slots 1, 3, 4. There are exactly as many empty slots as short ids, so
    // the search for one stays in range.
    for (size_t i = 0; i < cmpctblock.short_ids.size(); ++i) {
        while (txn_available[i + slot_offset]) ++slot_offset;
        const uint64_t id = cmpctblock.short_ids[i];
        shorttxids[id] = static_cast<uint16_t>(i + slot_offset);
        if (shorttxids.bucket_size(shorttxids.bucket(id)) > MAX_SHORT_ID_BUCKET_SIZE) return RECONSTRUCT_FAILED;
    }
    // A repeated short id overwrote its earlier entry, leaving the map smaller than the list. One
    // id cannot tell two slots apart, so the attempt is given up.
    if (shorttxids.size() != cmpctblock.short_ids.size()) return RECONSTRUCT_FAILED;

    // Stays true after a collision empties the slot, so a third match does not fill it again.
    std::vector<bool> have_txn(txn_available.size());
    // Which slots the ring filled, so that emptying a slot the pool filled does
    // not take from the ring's count.
    std::vector<bool> from_extra(txn_available.size());
    if (pool && !shorttxids.empty()) {
        LOCK(pool->cs_pool);
        for (const auto& [wtxid, entry] : pool->vWitnessHashes) {
            const auto found = shorttxids.find(cmpctblock.GetShortID(wtxid));
            if (found == shorttxids.end()) continue;
            const uint16_t slot = found->second;
            if (!have_txn[slot]) {
                txn_available[slot] = entry->GetSharedTx();
                have_txn[slot] = true;
                ++mempool_count;
            } else if (txn_available[slot]) {
                // Two pool transactions share the short id: request it instead.
                txn_available[slot].reset();
                --mempool_count;
            }
            // Ends the scan once every id has a match. A second match further on then goes unseen,
            // and a wrong transaction placed this way is left for the block check in FillBlock.
            if (mempool_count == shorttxids.size()) break;
        }
    }
    // Matches from this list raise mempool_count as well, so extra_count is a part of that total
    // and not an addition to it.
    for (const auto& [wtxid, tx] : extra_txn) {
        if (mempool_count == shorttxids.size()) break;
        if (!tx) continue;
        const auto found = shorttxids.find(cmpctblock.GetShortID(wtxid));
        if (found == shorttxids.end()) continue;
        const uint16_t slot = found->second;
        if (!have_txn[slot]) {
            txn_available[slot] = tx;
            have_txn[slot] = true;
            from_extra[slot] = true;
            ++mempool_count;
            ++extra_count;
        } else if (txn_available[slot] && txn_available[slot]->GetWitnessHash() != tx->GetWitnessHash()) {
            // The same transaction in the pool and the ring is no collision.
            txn_available[slot].reset();
            --mempool_count;
            if (from_extra[slot]) --extra_count;
        }
    }

    LogPrint(BCLog::CMPCTBLOCK, "Initialized PartiallyDownloadedBlock for block %s using a cmpctblock of size %lu\n",
             cmpctblock.header.GetHash().ToString(), SerializedSize(cmpctblock, PROTOCOL_VERSION));
    return RECONSTRUCT_OK;
}

bool PartiallyDownloadedBlock::IsTxAvailable(size_t index) const
{
    assert(!header.IsNull());
    assert(index < txn_available.size());
    return txn_available[index] != nullptr;
}

ReconstructStatus PartiallyDownloadedBlock::FillBlock(CBlock& block, const std::vector<CTransactionRef>& missing_txs)
{
    assert(!header.IsNull());
    // Taken now because the header is cleared before the log lines that print the hash.
    const uint256 hash = header.GetHash();
    block = header;
    block.vTransactions.resize(txn_available.size());

    size_t tx_missing_offset = 0;
    for (size_t i = 0; i < txn_available.size(); ++i) {
        if (txn_available[i]) {
            block.vTransactions[i] = std::move(txn_available[i]);
        } else {
            // Empty slots consume missing_txs in order: with slots 1 and 3 empty, the first entry
            // goes to 1 and the second to 3. Running out means the list does not fit the empty
            // slots.
            if (missing_txs.size() <= tx_missing_offset) return RECONSTRUCT_INVALID;
            block.vTransactions[i] = missing_txs[tx_missing_offset++];
        }
    }

    // With a null header, a later IsTxAvailable or FillBlock on this object trips its assert.
    header.SetNull();
    txn_available.clear();

    // Leftover transactions are as wrong as too few.
    if (missing_txs.size() != tx_missing_offset) return RECONSTRUCT_INVALID;

    BlockValidationState state;
    if (!CheckBlock(block, state, Params().GetConsensus())) {
        // A mutated block most likely means a short-id collision put a wrong
        // transaction in a slot.
        if (state.GetResult() == BlockValidationResult::BLOCK_MUTATED) return RECONSTRUCT_FAILED;
        return RECONSTRUCT_CHECKBLOCK_FAILED;
    }

    LogPrint(BCLog::CMPCTBLOCK,
             "Successfully reconstructed block %s with %lu txn prefilled, %lu txn from mempool (incl at least %lu from extra pool) and %lu txn requested\n",
             hash.ToString(), prefilled_count, mempool_count, extra_count, missing_txs.size());
    if (missing_txs.size() < 5) {
        for (const auto& tx : missing_txs) {
            LogPrint(BCLog::CMPCTBLOCK, "Reconstructed block %s required tx %s\n", hash.ToString(), tx->GetHash().ToString());
        }
    }
    return RECONSTRUCT_OK;
}
