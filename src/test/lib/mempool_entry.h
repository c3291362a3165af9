#ifndef ZELNO_TEST_LIB_MEMPOOL_ENTRY_H
#define ZELNO_TEST_LIB_MEMPOOL_ENTRY_H

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <sync.h>
#include <txmempool.h>
#include <uint256.h>

#include <cstdint>
#include <utility>
#include <vector>

// For tests and benchmarks that link the node layer: pool entries with chosen
// figures, and transactions that spend chosen outpoints.

namespace test {

/** Makes pool entries; each setter returns the builder, so figures chain:
 *  MempoolEntryBuilder().Fee(1000).Time(5).FromTx(tx). */
class MempoolEntryBuilder
{
public:
    MempoolEntryBuilder& Fee(CAmount fee) { m_fee = fee; return *this; }
    MempoolEntryBuilder& Time(int64_t time) { m_time = time; return *this; }
    MempoolEntryBuilder& Height(unsigned int height) { m_height = height; return *this; }
    MempoolEntryBuilder& SpendsCoinbase(bool spends) { m_spends_coinbase = spends; return *this; }
    MempoolEntryBuilder& SigOpCost(int64_t cost) { m_sigop_cost = cost; return *this; }
    MempoolEntryBuilder& Locks(const LockPoints& lp) { m_lock_points = lp; return *this; }

    CTxMemPoolEntry FromTx(const CTransactionRef& tx) const
    {
        return CTxMemPoolEntry(tx, m_fee, m_time, m_height, m_spends_coinbase, m_sigop_cost, m_lock_points);
    }
    CTxMemPoolEntry FromTx(const CMutableTransaction& tx) const { return FromTx(MakeTransactionRef(tx)); }

private:
    CAmount m_fee{0};
    int64_t m_time{0};
    unsigned int m_height{1};
    bool m_spends_coinbase{false};
    int64_t m_sigop_cost{4};
    LockPoints m_lock_points;
};

/** A transaction spending inputs, with output_count outputs of output_value
 *  zelnits each to a one-byte script. Differs from others with the same inputs by
 *  lock_time. */
inline CMutableTransaction SpendingTx(const std::vector<COutPoint>& inputs, unsigned int output_count = 1, uint32_t lock_time = 0,
                                      CAmount output_value = 1000)
{
    CMutableTransaction tx;
    for (const COutPoint& prevout : inputs) tx.vin.emplace_back(prevout);
    for (unsigned int i = 0; i < output_count; ++i) tx.vout.emplace_back(output_value, CScript() << OP_1);
    tx.nLockTime = lock_time;
    return tx;
}

/** An outpoint of a confirmed (out-of-pool) transaction, distinct per n. */
inline COutPoint ConfirmedOutpoint(uint32_t n)
{
    uint256 txid;
    txid.data()[0] = 0xc0;
    txid.data()[1] = static_cast<unsigned char>(n >> 8);
    txid.data()[2] = static_cast<unsigned char>(n);
    return COutPoint(txid, n);
}

/** Adds entry under the pool's lock, its ancestors found without limits. */
inline void AddToPool(CTxMemPool& pool, const CTxMemPoolEntry& entry)
{
    LOCK(pool.cs_pool);
    pool.addUnchecked(entry);
}

} // namespace test

#endif // ZELNO_TEST_LIB_MEMPOOL_ENTRY_H
