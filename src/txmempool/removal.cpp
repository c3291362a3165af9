// How transactions leave a pool: removal with descendants, for a block, for
// conflicts, after a reorganisation, by age and by size, the rolling minimum fee
// that eviction raises, and the link repair after disconnected blocks re-enter.

#include <txmempool.h>

#include <consensus/consensus.h>
#include <logging.h>
#include <policy/fees.h>
#include <policy/settings.h>
#include <util/time.h>
#include <validationinterface.h>

#include <cassert>
#include <cmath>

namespace {

/** Half-life of the rolling minimum fee while the pool is at least half full. */
constexpr double MIN_FEE_HALFLIFE = 60 * 60 * 12;
/** The rolling fee decays at most this often, in seconds. */
constexpr int64_t MIN_FEE_DECAY_INTERVAL = 10;

} // namespace

// A new counter value makes earlier stamps count as unvisited, so no entry has to be reset. One
// pool can have only one guard alive at a time, since two walks sharing the stamps would hide
// entries from each other.
CTxMemPool::EpochGuard::EpochGuard(const CTxMemPool& pool) : m_pool(pool)
{
    assert(!m_pool.m_epoch.m_guarded);
    ++m_pool.m_epoch.counter;
    m_pool.m_epoch.m_guarded = true;
}

CTxMemPool::EpochGuard::~EpochGuard()
{
    // A fresh counter again, so nothing stamped in this epoch counts as visited
    // in the next.
    ++m_pool.m_epoch.counter;
    m_pool.m_epoch.m_guarded = false;
}

// Tests and marks in one step: the first call for an entry within an epoch gives false, later ones
// give true. It may be called only while an EpochGuard is alive.
bool CTxMemPool::visited(EntryIter it) const
{
    assert(m_epoch.m_guarded);
    const bool seen = it->nVisitEpoch >= m_epoch.counter;
    it->nVisitEpoch = m_epoch.counter;
    return seen;
}

// Takes a single entry out of the indexes and totals. The links and sums of its relatives are not
// repaired here, so UpdateForRemoveFromMempool has to run first, as RemoveStaged arranges.
void CTxMemPool::removeUnchecked(EntryIter it, MemPoolRemovalReason reason)
{
    AssertLockHeld(cs_pool);
    // Each removal uses up a sequence number, also when no notification is sent.
    const uint64_t sequence = GetAndIncrementSequence();
    // The notification shares the transaction, so it outlives the entry.
    if (reason != MemPoolRemovalReason::BLOCK && !fStemPool) {
        GetMainSignals().TransactionRemovedFromMempool(it->GetSharedTx(), reason, sequence);
    }

    // A copy, because the estimator needs the txid at the end, when the entry is gone.
    const uint256 txid = it->GetTx().GetHash();
    // The keys point into this entry's inputs, so they have to go before the entry is erased.
    for (const CTxIn& in : it->GetTx().vin) mapNextTx.erase(&in.prevout);
    RemoveUnbroadcastTx(txid, true);

    if (vWitnessHashes.size() > 1) {
        const uint64_t slot = it->GetWtxidSlot();
        // The last element fills the gap, which avoids shifting the rest, and the moved entry is
        // told its new slot. Removing slot 1 of four moves slot 3 into it; removing the last slot
        // needs no move.
        if (slot != vWitnessHashes.size() - 1) {
            vWitnessHashes[slot] = vWitnessHashes.back();
            vWitnessHashes[slot].second->nWtxidSlot = slot;
        }
        vWitnessHashes.pop_back();
        // Memory is given back once less than half is in use: with a capacity of 100, at 49
        // elements but not at 50.
        if (vWitnessHashes.size() * 2 < vWitnessHashes.capacity()) vWitnessHashes.shrink_to_fit();
    } else {
        vWitnessHashes.clear();
    }

    // The same amounts that check() adds up, read while the entry still exists.
    totalTxSize -= static_cast<uint64_t>(it->GetTxSize());
    m_total_fee -= it->GetFee();
    cachedInnerUsage -= InnerUsageOf(*it);
    mapTx.erase(it);
    ++nUpdateCounter;

    if (feeEstimator) feeEstimator->removeTx(txid, false);
}

// Once the entry is erased, a parent link left in a child would refer to freed memory.
void CTxMemPool::UpdateChildrenForRemoval(EntryIter it)
{
    AssertLockHeld(cs_pool);
    for (const CTxMemPoolEntry& child : it->GetMemPoolChildrenConst()) {
        UpdateParent(mapTx.iterator_to(child), it, false);
    }
}

// Corrects the sums and links of the entries that stay, while the leaving ones still exist. With
// update_descendants false, the caller must have staged all descendants too, because nothing
// corrects the ancestor sums of one left behind.
void CTxMemPool::UpdateForRemoveFromMempool(const EntrySet& entries, bool update_descendants)
{
    AssertLockHeld(cs_pool);
    if (update_descendants) {
        // Only the staged entries leave: what stays below them loses them as
        // ancestors.
        for (const EntryIter& removed : entries) {
            EntrySet descendants;
            CalculateDescendants(removed, descendants);
            descendants.erase(removed);
            // Negated amounts turn the update into a subtraction: removing an entry of size 200
            // and modified fee 1000 gives each descendant -200, -1000 and a count of -1.
            const int64_t size = -removed->GetTxSize();
            const CAmount fee = -removed->GetModifiedFee();
            const int64_t sigops = -static_cast<int64_t>(static_cast<int32_t>(removed->GetSigOpCost()));
            for (const EntryIter& descendant : descendants) {
                mapTx.modify(descendant, update_ancestor_state{size, fee, -1, sigops});
            }
        }
    }
    for (const EntryIter& removed : entries) {
        EntrySet ancestors;
        std::string unused_err;
        CalculateMemPoolAncestors(*removed, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, unused_err, false);
        // Staged entries may share an ancestor, and each must be subtracted from it, so each walk
        // needs the links of the whole stage intact.
        UpdateAncestorsOf(false, removed, ancestors);
    }
    // Only now, since the ancestor walks above follow the parent links.
    for (const EntryIter& removed : entries) UpdateChildrenForRemoval(removed);
}

// Repair comes first and erasing second, because the repair walks through the staged entries.
// Afterwards the iterators in stage are invalid, though its size can still be read.
void CTxMemPool::RemoveStaged(const EntrySet& stage, bool update_descendants, MemPoolRemovalReason reason)
{
    AssertLockHeld(cs_pool);
    UpdateForRemoveFromMempool(stage, update_descendants);
    for (const EntryIter& it : stage) removeUnchecked(it, reason);
}

void CTxMemPool::removeRecursive(const CTransaction& tx, MemPoolRemovalReason reason)
{
    AssertLockHeld(cs_pool);
    const uint256 txid = tx.GetHash();
    EntrySet roots;
    if (const std::optional<EntryIter> it = GetIter(txid)) {
        roots.insert(*it);
    } else {
        // Not in the pool (say, it left with a disconnected block that could not
        // return): its spenders here lost their inputs.
        for (uint32_t i = 0; i < tx.vout.size(); ++i) {
            const COutPoint outpoint(txid, i);
            const auto next = mapNextTx.find(&outpoint);
            // This output has no spender in the pool.
            if (next == mapNextTx.end()) continue;
            const std::optional<EntryIter> spender = GetIter(next->second->GetHash());
            assert(spender);
            roots.insert(*spender);
        }
    }
    EntrySet stage;
    // One shared set stages a descendant of several roots once. As it holds all descendants, the
    // ancestor sums below need no repair and false is passed.
    for (const EntryIter& root : roots) CalculateDescendants(root, stage);
    RemoveStaged(stage, false, reason);
}

// Removes the pool transactions that spend an input of tx, together with their descendants. An
// entry with the txid of tx itself is left alone.
void CTxMemPool::removeConflicts(const CTransaction& tx)
{
    AssertLockHeld(cs_pool);
    for (const CTxIn& in : tx.vin) {
        // Looked up afresh for each input, since the removal for an earlier input may already have
        // taken this spender out.
        const auto next = mapNextTx.find(&in.prevout);
        if (next == mapNextTx.end()) continue;
        const std::optional<EntryIter> spender = GetIter(next->second->GetHash());
        assert(spender);
        // Held by reference count: the removal frees the pool's copy.
        const CTransactionRef conflict = (*spender)->GetSharedTx();
        if (conflict->GetHash() == tx.GetHash()) continue;
        ClearPrioritisation(conflict->GetHash());
        removeRecursive(*conflict, MemPoolRemovalReason::CONFLICT);
    }
}

void CTxMemPool::removeForBlock(const std::vector<CTransactionRef>& block_txs, unsigned int block_height)
{
    AssertLockHeld(cs_pool);
    if (feeEstimator) {
        // The estimator learns from the block's pool entries before any leaves,
        // also when there are none.
        std::vector<const CTxMemPoolEntry*> entries;
        for (const CTransactionRef& tx : block_txs) {
            if (const std::optional<EntryIter> it = GetIter(tx->GetHash())) entries.push_back(&**it);
        }
        feeEstimator->processBlock(block_height, entries);
    }

    for (const CTransactionRef& tx : block_txs) {
        if (const std::optional<EntryIter> it = GetIter(tx->GetHash())) {
            // The block confirms this transaction but not its children, so it leaves alone and
            // they stay with one ancestor fewer. That is why update_descendants is true here.
            RemoveStaged({*it}, true, MemPoolRemovalReason::BLOCK);
        }
        // Runs for block transactions that were not in the pool as well, because these too can
        // spend what a pool entry spends.
        removeConflicts(*tx);
        ClearPrioritisation(tx->GetHash());
    }
    // Restarts the decay clock and lets GetMinFee lower the rolling fee again.
    nLastMinFeeUpdate = GetTime();
    fBlockSinceMinFeeBump = true;
}

void CTxMemPool::removeForReorg(CCoinsViewCache& coins_tip, int tip_height, const ReorgLockCheck& lock_check)
{
    AssertLockHeld(cs_pool);
    CCoinsViewMemPool view(&coins_tip, *this);
    EntrySet to_remove;
    // Refreshed lock points are stored after the walk: storing re-sorts the
    // ordered indexes.
    std::vector<std::pair<EntryIter, LockPoints>> refreshed;
    for (EntryIter it = mapTx.begin(); it != mapTx.end(); ++it) {
        LockPoints lock_points = it->GetLockPoints();
        // Works on a local copy of the lock points, which the callback may refresh; the comparison
        // below decides whether there is something to store.
        bool remove = !lock_check(*it, view, lock_points);
        if (!remove && it->GetSpendsCoinbase()) {
            for (const CTxIn& in : it->GetTx().vin) {
                // The parent is itself in the pool, so there is no confirmed coin to look up.
                if (GetIter(in.prevout.hash)) continue;
                const Coin& coin = coins_tip.AccessCoin(in.prevout);
                // A confirmed input is unspent while the pool is consistent.
                if (nCheckRatio != 0) assert(!coin.IsSpent());
                const int coin_height = static_cast<int>(coin.nHeight);
                // The spend is judged for the next block, at tip_height + 1. If the maturity is
                // 100, a coinbase from height 50 is too young at tip 148 (99 blocks) and old
                // enough at tip 149 (100 blocks).
                if (coin.IsSpent() || (coin.IsCoinBase() && tip_height + 1 - coin_height < CoinbaseMaturity(coin_height))) {
                    remove = true;
                    break;
                }
            }
        }
        const LockPoints& cached = it->GetLockPoints();
        if (lock_points.lockHeight != cached.lockHeight || lock_points.lockTime != cached.lockTime ||
            lock_points.highestInputBlock != cached.highestInputBlock) {
            refreshed.emplace_back(it, lock_points);
        }
        if (remove) to_remove.insert(it);
    }
    for (const auto& [it, lock_points] : refreshed) mapTx.modify(it, update_lock_points{lock_points});

    EntrySet stage;
    // Descendants spend outputs of the removed entries and cannot stay without them.
    for (const EntryIter& it : to_remove) CalculateDescendants(it, stage);
    RemoveStaged(stage, false, MemPoolRemovalReason::REORG);
}

int CTxMemPool::Expire(int64_t time)
{
    AssertLockHeld(cs_pool);
    EntrySet expired;
    const auto& by_time = mapTx.get<entry_time>();
    // The index runs from oldest to newest, so the walk can stop at the first entry that is not
    // older than time; an entry of exactly that time stays.
    for (auto it = by_time.begin(); it != by_time.end() && it->GetTime() < time; ++it) {
        expired.insert(mapTx.project<0>(it));
    }
    EntrySet stage;
    // Descendants leave with an expired entry however recent they are, and they count in the
    // returned number.
    for (const EntryIter& it : expired) CalculateDescendants(it, stage);
    RemoveStaged(stage, false, MemPoolRemovalReason::EXPIRY);
    return static_cast<int>(stage.size());
}

// Only ever raises the rolling fee. A raise also holds off decay in GetMinFee until the next block
// arrives.
void CTxMemPool::trackPackageRemoved(const CFeeRate& rate)
{
    AssertLockHeld(cs_pool);
    if (static_cast<double>(rate.GetFeePerK()) > dRollingMinFee) {
        dRollingMinFee = static_cast<double>(rate.GetFeePerK());
        fBlockSinceMinFeeBump = false;
    }
}

// Evicts the entry at the front of descendant_score with all its descendants, again and again,
// until memory use fits the limit or the pool is empty.
void CTxMemPool::TrimToSize(uint64_t size_limit, std::vector<COutPoint>* no_spends_remaining)
{
    AssertLockHeld(cs_pool);
    uint64_t removed_count = 0;
    CFeeRate max_rate(0);
    while (!mapTx.empty() && DynamicMemoryUsage() > size_limit) {
        const auto lowest = mapTx.get<descendant_score>().begin();
        const CFeeRate package_rate(lowest->GetModFeesWithDescendants(), static_cast<uint32_t>(lowest->GetSizeWithDescendants()));
        // The increment makes the new minimum exceed what was just evicted, so the same package
        // cannot come straight back at its old rate: 3000 evicted with an increment of 1000 gives
        // 4000.
        const CFeeRate rate(package_rate.GetFeePerK() + incrementalRelayFee.GetFeePerK());
        trackPackageRemoved(rate);
        max_rate = std::max(max_rate, rate);

        EntrySet stage;
        CalculateDescendants(mapTx.project<0>(lowest), stage);
        removed_count += stage.size();
        std::vector<CTransactionRef> evicted;
        if (no_spends_remaining) {
            // The inputs are read after the removal, so the transactions must be kept alive past
            // it.
            for (const EntryIter& it : stage) evicted.push_back(it->GetSharedTx());
        }
        RemoveStaged(stage, false, MemPoolRemovalReason::SIZELIMIT);
        if (no_spends_remaining) {
            for (const CTransactionRef& tx : evicted) {
                for (const CTxIn& in : tx->vin) {
                    // Asked after the removal, so outputs of parents evicted in the same stage are
                    // reported too. An outpoint whose parent is still in the pool is not.
                    if (!exists(in.prevout.hash)) no_spends_remaining->push_back(in.prevout);
                }
            }
        }
    }
    if (max_rate > CFeeRate(0)) {
        LogPrint(BCLog::MEMPOOL, "Removed %u txn, rolling minimum fee bumped to %s\n", removed_count, max_rate.ToString());
    }
}

CFeeRate CTxMemPool::GetMinFee(uint64_t size_limit) const
{
    LOCK(cs_pool);
    // Without a block since the last raise the rate is returned undecayed, and a rate of zero
    // stays zero.
    if (!fBlockSinceMinFeeBump || dRollingMinFee == 0) return CFeeRate(std::llround(dRollingMinFee));

    const int64_t now = GetTime();
    if (now > nLastMinFeeUpdate + MIN_FEE_DECAY_INTERVAL) {
        double halflife = MIN_FEE_HALFLIFE;
        const uint64_t usage = DynamicMemoryUsage();
        // An emptier pool forgets faster: the half-life is 3 hours below a quarter of the limit, 6
        // hours below half, and 12 hours otherwise.
        if (usage < size_limit / 4) {
            halflife /= 4;
        } else if (usage < size_limit / 2) {
            halflife /= 2;
        }
        // Decay follows the time really elapsed, so it does not depend on how often this is
        // called. With a half-life of 3 hours, 4000 becomes 2000 after 3 hours.
        dRollingMinFee = dRollingMinFee / std::pow(2.0, static_cast<double>(now - nLastMinFeeUpdate) / halflife);
        nLastMinFeeUpdate = now;
        // Ends the decay at zero instead of approaching it forever. With an increment of 1000, a
        // rate of 499 becomes 0, while 600 is kept and reported as 1000 by the last line.
        if (dRollingMinFee < static_cast<double>(incrementalRelayFee.GetFeePerK()) / 2) {
            dRollingMinFee = 0;
            return CFeeRate(0);
        }
    }
    return std::max(CFeeRate(std::llround(dRollingMinFee)), incrementalRelayFee);
}

// Adds the descendants that had stayed in the pool to the sums of it, and it to their ancestor
// sums. The direct child links must be in place, since the walk starts from them.
void CTxMemPool::UpdateForDescendants(EntryIter it, DescendantCache& cache, const std::set<uint256>& exclude)
{
    AssertLockHeld(cs_pool);
    EntrySet staging;
    for (const CTxMemPoolEntry& child : it->GetMemPoolChildrenConst()) staging.insert(mapTx.iterator_to(child));
    EntrySet found;
    while (!staging.empty()) {
        const EntryIter descendant = *staging.begin();
        staging.erase(staging.begin());
        found.insert(descendant);
        for (const CTxMemPoolEntry& child : descendant->GetMemPoolChildrenConst()) {
            const EntryIter child_it = mapTx.iterator_to(child);
            if (const auto cached = cache.find(child_it); cached != cache.end()) {
                // Handled before: its descendants are known, no need to walk them.
                found.insert(cached->second.begin(), cached->second.end());
            } else if (found.count(child_it) == 0) {
                staging.insert(child_it);
            }
        }
    }

    int64_t size = 0;
    CAmount fee = 0;
    int64_t count = 0;
    // Kept for the transactions handled after this one, whose walks may reach it.
    EntrySet& cached = cache[it];
    for (const EntryIter& descendant : found) {
        // Re-added transactions already count their re-added ancestors.
        if (exclude.count(descendant->GetTx().GetHash())) continue;
        size += descendant->GetTxSize();
        fee += descendant->GetModifiedFee();
        ++count;
        cached.insert(descendant);
        mapTx.modify(descendant, update_ancestor_state{it->GetTxSize(), it->GetModifiedFee(), 1, it->GetSigOpCost()});
    }
    // Applied once with the collected sums; if all descendants were excluded it adds zeros.
    mapTx.modify(it, update_descendant_state{size, fee, count});
}

// A transaction that returns from a disconnected block may have spenders that stayed in the pool
// and are not linked to it. Each one first gets its links to these children, then the sums are
// brought up to date.
void CTxMemPool::UpdateTransactionsFromBlock(const std::vector<uint256>& txids)
{
    AssertLockHeld(cs_pool);
    const std::set<uint256> already(txids.begin(), txids.end());
    DescendantCache cache;
    // Last first: a later transaction's descendants are then known when an
    // earlier one's walk reaches it.
    for (auto txid = txids.rbegin(); txid != txids.rend(); ++txid) {
        const std::optional<EntryIter> it = GetIter(*txid);
        // Not every transaction of the list has to be back in the pool.
        if (!it) continue;
        {
            // A child spending several outputs is linked once.
            const EpochGuard epoch(*this);
            const COutPoint first(*txid, 0);
            for (auto next = mapNextTx.lower_bound(&first); next != mapNextTx.end() && next->first->hash == *txid; ++next) {
                const std::optional<EntryIter> child = GetIter(next->second->GetHash());
                assert(child);
                // Children that are in txids themselves are left out: they came back along with
                // their parent, and only links to entries that had stayed are added here.
                if (!visited(*child) && already.count((*child)->GetTx().GetHash()) == 0) {
                    UpdateChild(*it, *child, true);
                    UpdateParent(*child, *it, true);
                }
            }
        }
        UpdateForDescendants(*it, cache, already);
    }
}
