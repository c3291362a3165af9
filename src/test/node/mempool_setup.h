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
inline CTransactionRef Tx(const std::vector<COutPoint>& inputs, unsigned int outputs = 1, uint32_t lock_time = 0, CAmount value = 1000)
{
    return MakeTransactionRef(SpendingTx(inputs, outputs, lock_time, value));
}

/** Output n of tx. */
inline COutPoint Out(const CTransactionRef& tx, uint32_t n) { return COutPoint(tx->GetHash(), n); }

/** The active chain's coins as far as a pool needs them. */
class MempoolCoins
{
public:
    /** A confirmed coin of one coin's worth at ConfirmedOutpoint(n). */
    COutPoint AddConfirmed(uint32_t n, int height = 500, bool coinbase = false)
    {
        const COutPoint outpoint = ConfirmedOutpoint(n);
        m_tip.AddCoin(outpoint, Coin(CTxOut(COIN, CScript() << OP_1), height, coinbase), false);
        return outpoint;
    }

    /** Applies a block's transactions to the tip, which moves to height. */
    void Connect(const std::vector<CTransactionRef>& block, int height)
    {
        for (const CTransactionRef& tx : block) {
            for (const CTxIn& in : tx->vin) ASSERT_TRUE(m_tip.SpendCoin(in.prevout));
            AddCoins(m_tip, *tx, height);
        }
        m_tip_height = height;
    }

    /** The pool's consistency check against this tip (the pool's ratio decides
     *  whether it runs). */
    void Check(const CTxMemPool& pool) const { pool.check(m_tip, m_tip_height + 1); }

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
inline void ExpectTotalsMatchGraph(const CTxMemPool& pool)
{
    LOCK(pool.cs_pool);
    std::map<uint256, const CTxMemPoolEntry*> by_txid;
    for (const CTxMemPoolEntry& e : pool.mapTx) by_txid[e.GetTx().GetHash()] = &e;
    std::map<uint256, std::set<uint256>> parents, children;
    for (const auto& [txid, e] : by_txid) {
        for (const CTxIn& in : e->GetTx().vin) {
            if (by_txid.count(in.prevout.hash)) {
                parents[txid].insert(in.prevout.hash);
                children[in.prevout.hash].insert(txid);
            }
        }
    }
    auto closure = [](const uint256& start, std::map<uint256, std::set<uint256>>& edges) {
        std::set<uint256> seen;
        std::vector<uint256> todo(edges[start].begin(), edges[start].end());
        while (!todo.empty()) {
            const uint256 next = todo.back();
            todo.pop_back();
            if (seen.insert(next).second) todo.insert(todo.end(), edges[next].begin(), edges[next].end());
        }
        return seen;
    };
    uint64_t total_size = 0;
    CAmount total_fee = 0;
    for (const auto& [txid, e] : by_txid) {
        SCOPED_TRACE(txid.ToString());
        total_size += static_cast<uint64_t>(e->GetTxSize());
        total_fee += e->GetFee();
        uint64_t anc_size = e->GetTxSize(), desc_size = e->GetTxSize();
        CAmount anc_fee = e->GetModifiedFee(), desc_fee = e->GetModifiedFee();
        int64_t anc_sigops = e->GetSigOpCost();
        const std::set<uint256> ancestors = closure(txid, parents);
        const std::set<uint256> descendants = closure(txid, children);
        for (const uint256& a : ancestors) {
            anc_size += by_txid[a]->GetTxSize();
            anc_fee += by_txid[a]->GetModifiedFee();
            anc_sigops += by_txid[a]->GetSigOpCost();
        }
        for (const uint256& d : descendants) {
            desc_size += by_txid[d]->GetTxSize();
            desc_fee += by_txid[d]->GetModifiedFee();
        }
        EXPECT_EQ(e->GetCountWithAncestors(), ancestors.size() + 1);
        EXPECT_EQ(e->GetSizeWithAncestors(), anc_size);
        EXPECT_EQ(e->GetModFeesWithAncestors(), anc_fee);
        EXPECT_EQ(e->GetSigOpCostWithAncestors(), anc_sigops);
        EXPECT_EQ(e->GetCountWithDescendants(), descendants.size() + 1);
        EXPECT_EQ(e->GetSizeWithDescendants(), desc_size);
        EXPECT_EQ(e->GetModFeesWithDescendants(), desc_fee);
        std::set<uint256> parent_links, child_links;
        for (const CTxMemPoolEntry& p : e->GetMemPoolParentsConst()) parent_links.insert(p.GetTx().GetHash());
        for (const CTxMemPoolEntry& c : e->GetMemPoolChildrenConst()) child_links.insert(c.GetTx().GetHash());
        EXPECT_EQ(parent_links, parents[txid]);
        EXPECT_EQ(child_links, children[txid]);
        // The witness-hash array points back at the entry from its slot.
        ASSERT_LT(e->GetWtxidSlot(), pool.vWitnessHashes.size());
        EXPECT_EQ(pool.vWitnessHashes[e->GetWtxidSlot()].first, e->GetTx().GetWitnessHash());
        EXPECT_EQ(&*pool.vWitnessHashes[e->GetWtxidSlot()].second, e);
    }
    EXPECT_EQ(pool.vWitnessHashes.size(), by_txid.size());
    EXPECT_EQ(pool.GetTotalTxSize(), total_size);
    EXPECT_EQ(pool.GetTotalFee(), total_fee);
}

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

    RemovalJournal()
    {
        GetMainSignals().RegisterBackgroundSignalScheduler(m_scheduler);
        RegisterValidationInterface(this);
    }
    ~RemovalJournal()
    {
        UnregisterValidationInterface(this);
        GetMainSignals().UnregisterBackgroundSignalScheduler();
    }
    RemovalJournal(const RemovalJournal&) = delete;
    RemovalJournal& operator=(const RemovalJournal&) = delete;

    /** The events delivered since the last call. */
    std::vector<Event> Take()
    {
        GetMainSignals().FlushBackgroundCallbacks();
        return std::exchange(m_events, {});
    }

    void TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason, uint64_t sequence) override
    {
        m_events.push_back({tx->GetHash(), reason, sequence});
    }

private:
    CScheduler m_scheduler;
    std::vector<Event> m_events;
};

inline std::ostream& operator<<(std::ostream& os, const RemovalJournal::Event& e)
{
    return os << e.txid.ToString() << " reason " << static_cast<int>(e.reason) << " sequence " << e.sequence;
}

/** The txids of the pool, in no particular order. */
inline std::set<uint256> PoolTxids(const CTxMemPool& pool)
{
    LOCK(pool.cs_pool);
    std::set<uint256> txids;
    for (const CTxMemPoolEntry& e : pool.mapTx) txids.insert(e.GetTx().GetHash());
    return txids;
}

} // namespace test

#endif // ZELNO_TEST_NODE_MEMPOOL_SETUP_H
