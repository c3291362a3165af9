/*
 * Supplies the pool tests with a small coins view, a second calculation of the pool's figures and
 * a recorder of removals. Tests add confirmed coins, spend them in pool transactions and connect
 * blocks, which moves the coins tip that the pool's own check is run against. The graph check
 * reads nothing from the pool's cached links or totals except to compare them with its own
 * results. Removal events arrive through the validation signals' queue and are collected until a
 * test takes them.
 */
#include <test/node/mempool_setup.h>

#include <ostream>

namespace test {

CTransactionRef Tx(const std::vector<COutPoint>& inputs, unsigned int outputs, uint32_t lock_time, CAmount value)
{
    return MakeTransactionRef(SpendingTx(inputs, outputs, lock_time, value));
}

COutPoint MempoolCoins::AddConfirmed(uint32_t n, int height, bool coinbase)
{
    const COutPoint outpoint = ConfirmedOutpoint(n);
    // OP_1 leaves a true value on the stack, so the coin can be spent without a signature. The
    // height given here belongs to the coin and does not move the tip.
    m_tip.AddCoin(outpoint, Coin(CTxOut(COIN, CScript() << OP_1), height, coinbase), false);
    return outpoint;
}

void MempoolCoins::Connect(const std::vector<CTransactionRef>& block, int height)
{
    for (const CTransactionRef& tx : block) {
        // Inputs are spent and outputs added one transaction at a time, so a child may spend its
        // parent from the same block if the parent comes first. A missing coin ends the function
        // at once, with the tip height unchanged. A coinbase must be left out of block, as its
        // null input matches no coin.
        for (const CTxIn& in : tx->vin) ASSERT_TRUE(m_tip.SpendCoin(in.prevout));
        AddCoins(m_tip, *tx, height);
    }
    m_tip_height = height;
}

// Pool transactions can confirm in the next block at the earliest, so with the tip at 1000 they
// are checked as spends at height 1001.
void MempoolCoins::Check(const CTxMemPool& pool) const { pool.check(m_tip, m_tip_height + 1); }

void ExpectTotalsMatchGraph(const CTxMemPool& pool)
{
    LOCK(pool.cs_pool);
    // Points into the pool's own entries, which is why the lock is held to the end of the
    // function.
    std::map<uint256, const CTxMemPoolEntry*> by_txid;
    for (const CTxMemPoolEntry& e : pool.mapTx) by_txid[e.GetTx().GetHash()] = &e;
    std::map<uint256, std::set<uint256>> parents, children;
    for (const auto& [txid, e] : by_txid) {
        for (const CTxIn& in : e->GetTx().vin) {
            // Inputs that spend confirmed coins have no entry here and form no link. Two inputs
            // from the same parent make one link, because the sets drop the repeat.
            if (by_txid.count(in.prevout.hash)) {
                parents[txid].insert(in.prevout.hash);
                children[in.prevout.hash].insert(txid);
            }
        }
    }
    // Collects everything reachable from start, without start itself. The seen set counts a shared
    // relative once: if B and C spend A, and D spends both, D has the three ancestors A, B and C
    // although A is reached twice. The maps are not const because looking up an entry without
    // links inserts an empty set.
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
        // The pool's totals include the entry itself, so each sum starts from its own figures, and
        // the counts below add one.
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
    // Every entry has matched its own slot by now, so equal sizes leave no room for a stale extra
    // slot.
    EXPECT_EQ(pool.vWitnessHashes.size(), by_txid.size());
    EXPECT_EQ(pool.GetTotalTxSize(), total_size);
    // The pool's total uses base fees, while the ancestor and descendant sums above use modified
    // ones, so a prioritised entry changes only the latter.
    EXPECT_EQ(pool.GetTotalFee(), total_fee);
}

RemovalJournal::RemovalJournal()
{
    GetMainSignals().RegisterBackgroundSignalScheduler(m_scheduler);
    RegisterValidationInterface(this);
}

RemovalJournal::~RemovalJournal()
{
    // Undoes the constructor in reverse. The scheduler is a member and is destroyed only after
    // this body, so the signals have let go of it by then.
    UnregisterValidationInterface(this);
    GetMainSignals().UnregisterBackgroundSignalScheduler();
}

std::vector<RemovalJournal::Event> RemovalJournal::Take()
{
    // Removals are queued, not delivered at once; without the flush the latest ones would be
    // missing here and turn up in the next call.
    GetMainSignals().FlushBackgroundCallbacks();
    return std::exchange(m_events, {});
}

void RemovalJournal::TransactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason, uint64_t sequence)
{
    m_events.push_back({tx->GetHash(), reason, sequence});
}

std::ostream& operator<<(std::ostream& os, const RemovalJournal::Event& e)
{
    return os << e.txid.ToString() << " reason " << static_cast<int>(e.reason) << " sequence " << e.sequence;
}

std::set<uint256> PoolTxids(const CTxMemPool& pool)
{
    LOCK(pool.cs_pool);
    std::set<uint256> txids;
    for (const CTxMemPoolEntry& e : pool.mapTx) txids.insert(e.GetTx().GetHash());
    return txids;
}

} // namespace test
