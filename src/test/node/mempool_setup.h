#ifndef ZELNO_TEST_NODE_MEMPOOL_SETUP_H
#define ZELNO_TEST_NODE_MEMPOOL_SETUP_H

// What the pool tests share: a coins tip for the pool's confirmed inputs
// (so the pool's own consistency check can run), an oracle that recomputes every
// entry's totals from the transactions alone, and a journal of removal events.

#include <coins.h>
#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <scheduler.h>
#include <script/script.h>
#include <sync.h>
#include <txmempool.h>
#include <validationinterface.h>

#include <test/lib/mempool_entry.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace test {

/** SpendingTx as a shared transaction. */
CTransactionRef Tx(const std::vector<COutPoint>& inputs, unsigned int outputs = 1, uint32_t lock_time = 0, CAmount value = 1000);

/** Output n of tx. */
inline COutPoint Out(const CTransactionRef& tx, uint32_t n) { return COutPoint(tx->GetHash(), n); }

/** The active chain's coins as far as a pool needs them. */
class MempoolCoins
{
public:
    /** A confirmed coin of one coin's worth at ConfirmedOutpoint(n). */
    COutPoint AddConfirmed(uint32_t n, int height = 500, bool coinbase = false);

    /** Applies a block's transactions to the tip, which moves to height. */
    void Connect(const std::vector<CTransactionRef>& block, int height);

    /** The pool's consistency check against this tip (the pool's ratio decides
     *  whether it runs). */
    void Check(const CTxMemPool& pool) const;

    CCoinsViewCache& Tip() { return m_tip; }
    int TipHeight() const { return m_tip_height; }
    void SetTipHeight(int height) { m_tip_height = height; }

private:
    CCoinsView m_base;
    CCoinsViewCache m_tip{&m_base};
    int m_tip_height{1000};
};

/** Recomputes each entry's links and ancestor and descendant totals from the
 *  transactions' inputs (only each entry's own size, modified fee and sigops are
 *  taken from it) and expects the pool to hold exactly those, and its witness-hash
 *  array to hold each entry once, at the entry's slot. */
void ExpectTotalsMatchGraph(const CTxMemPool& pool);

/** Records the removal events the dispatcher delivers, for its lifetime. */
class RemovalJournal final : public CValidationInterface
{
public:
    struct Event {
        uint256 txid;
        MemPoolRemovalReason reason;
        uint64_t sequence;
        bool operator==(const Event&) const = default;
    };

    RemovalJournal();
    ~RemovalJournal();
    RemovalJournal(const RemovalJournal&) = delete;
    RemovalJournal& operator=(const RemovalJournal&) = delete;

    /** The events delivered since the last call. */
    std::vector<Event> Take();

    void TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason, uint64_t sequence) override;

private:
    CScheduler m_scheduler;
    std::vector<Event> m_events;
};

std::ostream& operator<<(std::ostream& os, const RemovalJournal::Event& e);

/** The txids of the pool, in no particular order. */
std::set<uint256> PoolTxids(const CTxMemPool& pool);

} // namespace test

#endif // ZELNO_TEST_NODE_MEMPOOL_SETUP_H
