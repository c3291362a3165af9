#ifndef ZELNO_TEST_LIB_FEE_BLOCK_STREAM_H
#define ZELNO_TEST_LIB_FEE_BLOCK_STREAM_H

// For tests that link the node layer: a fee estimator fed synthetic blocks of
// pool entries whose fee equals their rate, mined after chosen delays.

#include <consensus/amount.h>
#include <policy/fees.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <txmempool.h>
#include <uint256.h>

#include <test/lib/mempool_entry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace test {

/** A pool entry of exactly 1,000 virtual bytes, so that its fee is its rate;
 *  distinct per n. */
inline CTxMemPoolEntry EntryAtRate(CAmount rate, unsigned int height, uint32_t n)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(ConfirmedOutpoint(n));
    // 59 bytes of frame, a 3-byte script length and the script: 1,000 bytes.
    const std::vector<unsigned char> script(938, 0x51);
    tx.vout.emplace_back(1000, CScript(script.begin(), script.end()));
    CTxMemPoolEntry entry = MempoolEntryBuilder().Fee(rate).Height(height).FromTx(tx);
    EXPECT_EQ(entry.GetTxSize(), 1000);
    return entry;
}

/** Drives an estimator as a node would: transactions enter at the tip height
 *  and are mined a chosen number of blocks later. */
class BlockStream
{
public:
    /** A start height above 0 is connected first, with no transactions. */
    explicit BlockStream(CBlockPolicyEstimator& est, unsigned int start_height = 0) : m_est(est), m_height(start_height)
    {
        std::vector<const CTxMemPoolEntry*> none;
        if (start_height > 0) m_est.processBlock(start_height, none);
    }

    unsigned int Height() const { return m_height; }

    /** count transactions at rate enter now; mined after delay blocks, never for
     *  delay 0. Returns their txids. */
    std::vector<uint256> Add(CAmount rate, unsigned int delay, unsigned int count = 1, bool valid = true)
    {
        std::vector<uint256> txids;
        for (unsigned int i = 0; i < count; ++i) {
            const CTxMemPoolEntry& e = m_entries.emplace_back(EntryAtRate(rate, m_height, m_next++));
            m_est.processTransaction(e, valid);
            if (delay > 0) m_due.emplace(m_height + delay, &e);
            txids.push_back(e.GetTx().GetHash());
        }
        return txids;
    }

    /** For blocks blocks: every every-th block, count transactions at each rate
     *  of delays, mined after that rate's delay; then the block. */
    void Run(unsigned int blocks, const std::map<CAmount, unsigned int>& delays, unsigned int count, unsigned int every = 1)
    {
        for (unsigned int block = 0; block < blocks; ++block) {
            if (block % every == 0) {
                for (const auto& [rate, delay] : delays) Add(rate, delay, count);
            }
            Mine();
        }
    }

    /** Connects blocks, each with the transactions due in it. */
    void Mine(unsigned int blocks = 1)
    {
        for (unsigned int i = 0; i < blocks; ++i) {
            ++m_height;
            std::vector<const CTxMemPoolEntry*> in_block;
            const auto [first, last] = m_due.equal_range(m_height);
            for (auto it = first; it != last; ++it) in_block.push_back(it->second);
            m_due.erase(first, last);
            m_est.processBlock(m_height, in_block);
        }
    }

private:
    CBlockPolicyEstimator& m_est;
    unsigned int m_height;
    uint32_t m_next{0};
    std::deque<CTxMemPoolEntry> m_entries;
    std::multimap<unsigned int, const CTxMemPoolEntry*> m_due;
};

} // namespace test

#endif // ZELNO_TEST_LIB_FEE_BLOCK_STREAM_H
