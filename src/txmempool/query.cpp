// The read side of a pool, prioritisation, the unbroadcast set and the
// consistency check.

#include <txmempool.h>

#include <coins.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <logging.h>
#include <random.h>
#include <util/moneystr.h>

#include <algorithm>
#include <cassert>
#include <deque>

namespace {

/** Fewer ancestors first; then the higher base-fee rate (deltas do not count);
 *  then the higher txid. */
bool DepthAndScoreBefore(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b)
{
    // A transaction has more ancestors than each of its own pool ancestors has, so this order puts
    // parents ahead of their children.
    if (a.GetCountWithAncestors() != b.GetCountWithAncestors()) {
        return a.GetCountWithAncestors() < b.GetCountWithAncestors();
    }
    // Cross-multiplying compares fee per size without dividing: fee 1000 at size 250 against fee
    // 600 at size 200 gives 200000 against 150000, so a goes first.
    const double f1 = static_cast<double>(a.GetFee()) * static_cast<double>(b.GetTxSize());
    const double f2 = static_cast<double>(b.GetFee()) * static_cast<double>(a.GetTxSize());
    if (f1 == f2) return b.GetTx().GetHash() < a.GetTx().GetHash();
    return f1 > f2;
}

TxMempoolInfo InfoOf(const CTxMemPoolEntry& e)
{
    // The fee stays the base fee; what prioritisation added travels in its own field.
    return TxMempoolInfo{e.GetSharedTx(), e.GetTime(), e.GetFee(), e.GetTxSize(), e.GetFeeDelta()};
}

/** Applies tx to the scratch cache as a block at spend_height would; it must be
 *  valid there. */
void CheckInputsAndUpdateCoins(const CTransaction& tx, CCoinsViewCache& cache, int64_t spend_height)
{
    if (!tx.IsCoinBase()) {
        TxValidationState state;
        CAmount fee = 0;
        // The check reads the coins being spent, so it has to run before the loop below takes them
        // out of the cache. The fee it reports is not used.
        const bool inputs_valid = Consensus::CheckTxInputs(tx, state, cache, static_cast<int>(spend_height), fee);
        assert(inputs_valid);
        for (const CTxIn& in : tx.vin) {
            const bool is_spent = cache.SpendCoin(in.prevout);
            assert(is_spent);
        }
    }
    // Adding the outputs lets a child that is checked later find its inputs. They get the same
    // height that CCoinsViewMemPool gives to pool coins.
    AddCoins(cache, tx, static_cast<int>(MEMPOOL_COIN_HEIGHT));
}

} // namespace

unsigned int CTxMemPool::size() const
{
    LOCK(cs_pool);
    return static_cast<unsigned int>(mapTx.size());
}

bool CTxMemPool::exists(const GenTxid& gtxid) const
{
    LOCK(cs_pool);
    if (gtxid.IsWtxid()) return mapTx.get<index_by_wtxid>().count(gtxid.GetHash()) != 0;
    return mapTx.count(gtxid.GetHash()) != 0;
}

// Hands out a shared reference, so the transaction stays usable after the lock is released, even
// if its entry leaves the pool. An unknown txid gives null.
CTransactionRef CTxMemPool::get(const uint256& txid) const
{
    LOCK(cs_pool);
    const auto it = mapTx.find(txid);
    if (it == mapTx.end()) return nullptr;
    return it->GetSharedTx();
}

// An unknown id gives a default-constructed TxMempoolInfo, not an error, so the caller has to tell
// the two apart.
TxMempoolInfo CTxMemPool::info(const GenTxid& gtxid) const
{
    LOCK(cs_pool);
    if (gtxid.IsWtxid()) {
        const auto& by_wtxid = mapTx.get<index_by_wtxid>();
        const auto it = by_wtxid.find(gtxid.GetHash());
        return it == by_wtxid.end() ? TxMempoolInfo{} : InfoOf(*it);
    }
    const auto it = mapTx.find(gtxid.GetHash());
    return it == mapTx.end() ? TxMempoolInfo{} : InfoOf(*it);
}

// The result holds iterators, not copies. They are good only while the entries stay in mapTx,
// which is why the caller must hold cs_pool until it is done with them.
std::vector<CTxMemPool::EntryIter> CTxMemPool::GetSortedDepthAndScore() const
{
    AssertLockHeld(cs_pool);
    std::vector<EntryIter> sorted;
    sorted.reserve(mapTx.size());
    for (EntryIter it = mapTx.begin(); it != mapTx.end(); ++it) sorted.push_back(it);
    std::sort(sorted.begin(), sorted.end(), [](const EntryIter& a, const EntryIter& b) { return DepthAndScoreBefore(*a, *b); });
    return sorted;
}

std::vector<TxMempoolInfo> CTxMemPool::infoAll() const
{
    LOCK(cs_pool);
    std::vector<TxMempoolInfo> infos;
    infos.reserve(mapTx.size());
    for (const EntryIter& it : GetSortedDepthAndScore()) infos.push_back(InfoOf(*it));
    return infos;
}

// Earlier contents of txids are dropped. The hashes come out with parents ahead of children.
void CTxMemPool::queryHashes(std::vector<uint256>& txids) const
{
    LOCK(cs_pool);
    txids.clear();
    txids.reserve(mapTx.size());
    for (const EntryIter& it : GetSortedDepthAndScore()) txids.push_back(it->GetTx().GetHash());
}

// Orders ids as DepthAndScoreBefore orders entries, with unknown ids last. If a is unknown the
// answer is false whatever b is, so two unknown ids rank as equal and the order stays consistent
// for sorting.
bool CTxMemPool::CompareDepthAndScore(const uint256& a, const uint256& b, bool wtxid) const
{
    LOCK(cs_pool);
    auto find = [&](const uint256& id) -> const CTxMemPoolEntry* {
        if (wtxid) {
            const auto& by_wtxid = mapTx.get<index_by_wtxid>();
            const auto it = by_wtxid.find(id);
            return it == by_wtxid.end() ? nullptr : &*it;
        }
        const auto it = mapTx.find(id);
        return it == mapTx.end() ? nullptr : &*it;
    };
    const CTxMemPoolEntry* ea = find(a);
    if (!ea) return false;
    const CTxMemPoolEntry* eb = find(b);
    if (!eb) return true;
    return DepthAndScoreBefore(*ea, *eb);
}

// The map's keys are pointers, but they are looked up by the outpoint they point to, so the
// address of the caller's own copy will do.
bool CTxMemPool::isSpent(const COutPoint& outpoint) const
{
    LOCK(cs_pool);
    return mapNextTx.count(&outpoint) != 0;
}

// The pointer leads into a pool entry and is good only as long as that entry stays, so the caller
// keeps cs_pool while using it.
const CTransaction* CTxMemPool::GetConflictTx(const COutPoint& outpoint) const
{
    AssertLockHeld(cs_pool);
    const auto it = mapNextTx.find(&outpoint);
    return it == mapNextTx.end() ? nullptr : it->second;
}

// The lock is taken separately for each input inside exists(). A caller that needs one answer for
// a single state of the pool holds cs_pool around the call.
bool CTxMemPool::HasNoInputsOf(const CTransaction& tx) const
{
    for (const CTxIn& in : tx.vin) {
        if (exists(in.prevout.hash)) return false;
    }
    return true;
}

// Gives the largest descendant count found at an ancestor without pool parents; an entry that has
// no parents answers with its own count. In a chain A, B, C, asking about C climbs to A, whose
// count is 3.
uint64_t CTxMemPool::CalculateDescendantMaximum(EntryIter it) const
{
    AssertLockHeld(cs_pool);
    // Up through the parents to the topmost ancestors; each entry once.
    EntrySet seen{it};
    std::vector<EntryIter> todo{it};
    uint64_t maximum = 0;
    while (!todo.empty()) {
        const EntryIter next = todo.back();
        todo.pop_back();
        const CTxMemPoolEntry::EntryRefSet& parents = next->GetMemPoolParentsConst();
        if (parents.empty()) {
            maximum = std::max(maximum, next->GetCountWithDescendants());
            continue;
        }
        for (const CTxMemPoolEntry& parent : parents) {
            const EntryIter parent_it = mapTx.iterator_to(parent);
            // When two parents share a grandparent, the second insert reports it as already
            // present and it is not queued again.
            if (seen.insert(parent_it).second) todo.push_back(parent_it);
        }
    }
    return maximum;
}

// Both results are zero for a txid that is not in the pool. The entry itself is part of both
// counts: for B in a chain A, B, C they are 2 and 3.
void CTxMemPool::GetTransactionAncestry(const uint256& txid, uint64_t& ancestors, uint64_t& descendants) const
{
    LOCK(cs_pool);
    const auto it = mapTx.find(txid);
    ancestors = descendants = 0;
    if (it == mapTx.end()) return;
    ancestors = it->GetCountWithAncestors();
    descendants = CalculateDescendantMaximum(it);
}

// The sum of deltas is kept by txid whether or not the transaction is in the pool, so it can be
// set before the transaction arrives and read through ApplyDelta. For a pool entry the change is
// also carried to its relatives.
void CTxMemPool::PrioritiseTransaction(const uint256& txid, const CAmount& delta)
{
    {
        LOCK(cs_pool);
        CAmount& total = mapFeeDeltas[txid];
        total += delta;
        if (const std::optional<EntryIter> it = GetIter(txid)) {
            // The entry takes the new total, while its relatives take only the change, because
            // their sums already hold the earlier deltas. After 100 and then 50, the entry is set
            // to 150 and each relative gains 50.
            mapTx.modify(*it, update_fee_delta{total});
            EntrySet ancestors;
            std::string unused_err;
            CalculateMemPoolAncestors(**it, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, unused_err, false);
            for (const EntryIter& ancestor : ancestors) {
                // Each ancestor counts this entry's modified fee among its descendants. Size and
                // count have not changed, hence the zeros.
                mapTx.modify(ancestor, update_descendant_state{0, delta, 0});
            }
            EntrySet descendants;
            CalculateDescendants(*it, descendants);
            // The set includes the entry it started from, which already got its delta above and
            // must not get it twice.
            descendants.erase(*it);
            for (const EntryIter& descendant : descendants) {
                mapTx.modify(descendant, update_ancestor_state{0, delta, 0, 0});
            }
            ++nUpdateCounter;
        }
    }
    LogPrintf("PrioritiseTransaction: %s feerate += %s\n", txid.ToString(), FormatMoney(delta));
}

// Adds the recorded sum to fee and leaves fee as it is when nothing is recorded for txid.
void CTxMemPool::ApplyDelta(const uint256& txid, CAmount& fee) const
{
    AssertLockHeld(cs_pool);
    if (const auto it = mapFeeDeltas.find(txid); it != mapFeeDeltas.end()) fee += it->second;
}

// Forgets the recorded sum only; an entry still in the pool keeps the fee it was given.
void CTxMemPool::ClearPrioritisation(const uint256& txid)
{
    AssertLockHeld(cs_pool);
    mapFeeDeltas.erase(txid);
}

std::map<uint256, CAmount> CTxMemPool::GetFeeDeltas() const
{
    LOCK(cs_pool);
    return mapFeeDeltas;
}

// Txids that are not in the pool are ignored. Together with the call in removeUnchecked, this
// keeps the set within the pool.
void CTxMemPool::AddUnbroadcastTx(const uint256& txid)
{
    LOCK(cs_pool);
    if (mapTx.count(txid)) setUnbroadcastTxids.insert(txid);
}

// Takes the lock although removeUnchecked calls it with cs_pool already held, so the mutex has to
// stay recursive. The unchecked flag changes only the log text.
void CTxMemPool::RemoveUnbroadcastTx(const uint256& txid, bool unchecked)
{
    LOCK(cs_pool);
    if (setUnbroadcastTxids.erase(txid)) {
        LogPrint(BCLog::MEMPOOL, "Removed %i from set of unbroadcast txns%s\n", txid.GetHex(),
                 unchecked ? " before confirmation that txn was sent out" : "");
    }
}

std::set<uint256> CTxMemPool::GetUnbroadcastTxs() const
{
    LOCK(cs_pool);
    return setUnbroadcastTxids;
}

bool CTxMemPool::IsUnbroadcastTx(const uint256& txid) const
{
    AssertLockHeld(cs_pool);
    return setUnbroadcastTxids.count(txid) != 0;
}

void CTxMemPool::SetIsLoaded(bool loaded)
{
    LOCK(cs_pool);
    fLoaded = loaded;
}

bool CTxMemPool::IsLoaded() const
{
    LOCK(cs_pool);
    return fLoaded;
}

// Recomputes links, sums and totals from the transactions themselves and asserts that the stored
// values agree. It also replays the pool on a scratch cache to show that its transactions can be
// applied in some order.
void CTxMemPool::check(const CCoinsViewCache& active_coins_tip, int64_t spend_height) const
{
    if (nCheckRatio == 0) return;
    // The draw lies between 0 and the ratio minus one, so a ratio of 1 checks on each call and 100
    // on about one call in a hundred.
    if (GetRand(static_cast<uint64_t>(nCheckRatio)) != 0) return;

    LOCK(cs_pool);
    LogPrint(BCLog::MEMPOOL, "Checking mempool with %u transactions and %u inputs\n", mapTx.size(), mapNextTx.size());

    // The transactions are applied to a scratch layer that is never flushed, so
    // the tip itself stays untouched.
    CCoinsViewCache scratch(const_cast<CCoinsViewCache*>(&active_coins_tip));
    uint64_t check_total_size = 0;
    CAmount check_total_fee = 0;
    uint64_t inner_usage = 0;
    std::deque<EntryIter> waiting;

    for (EntryIter it = mapTx.begin(); it != mapTx.end(); ++it) {
        const CTransaction& tx = it->GetTx();
        check_total_size += static_cast<uint64_t>(it->GetTxSize());
        check_total_fee += it->GetFee();
        inner_usage += InnerUsageOf(*it);

        bool depends_on_pool = false;
        CTxMemPoolEntry::EntryRefSet parents_found;
        for (const CTxIn& in : tx.vin) {
            // An input funded by the pool must name an output its parent really has; any other
            // input must be found in the tip.
            if (const auto parent = mapTx.find(in.prevout.hash); parent != mapTx.end()) {
                const CTransaction& parent_tx = parent->GetTx();
                assert(parent_tx.vout.size() > in.prevout.n && !parent_tx.vout[in.prevout.n].IsNull());
                // A set, because several inputs may spend outputs of the same parent.
                parents_found.insert(*parent);
                depends_on_pool = true;
            } else {
                assert(active_coins_tip.HaveCoin(in.prevout));
            }
            const auto next = mapNextTx.find(&in.prevout);
            assert(next != mapNextTx.end());
            // Addresses are compared here, not values: the key must point into this entry's own
            // transaction, since a pointer to an equal copy could outlive what it points to.
            assert(next->first == &in.prevout);
            assert(next->second == &tx);
        }
        const CTxMemPoolEntry::EntryRefSet& parents = it->GetMemPoolParentsConst();
        assert(parents_found.size() == parents.size());
        assert(std::equal(parents_found.begin(), parents_found.end(), parents.begin(), parents.end(),
                          [](const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) { return a.GetTx().GetHash() == b.GetTx().GetHash(); }));

        EntrySet ancestors;
        std::string unused_err;
        const bool within_limits = CalculateMemPoolAncestors(*it, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, unused_err);
        assert(within_limits);
        // The sums start from the entry itself, as the ancestor set leaves it out; the count below
        // adds one for the same reason.
        uint64_t ancestor_size = static_cast<uint64_t>(it->GetTxSize());
        int64_t ancestor_sigops = it->GetSigOpCost();
        CAmount ancestor_fees = it->GetModifiedFee();
        for (const EntryIter& ancestor : ancestors) {
            ancestor_size += static_cast<uint64_t>(ancestor->GetTxSize());
            ancestor_sigops += ancestor->GetSigOpCost();
            ancestor_fees += ancestor->GetModifiedFee();
        }
        assert(it->GetCountWithAncestors() == ancestors.size() + 1);
        assert(it->GetSizeWithAncestors() == ancestor_size);
        assert(it->GetSigOpCostWithAncestors() == ancestor_sigops);
        assert(it->GetModFeesWithAncestors() == ancestor_fees);

        CTxMemPoolEntry::EntryRefSet children_found;
        uint64_t child_sizes = 0;
        const COutPoint first(tx.GetHash(), 0);
        // Outpoints of one transaction lie next to each other in the map, so starting at output 0
        // and stopping when the hash changes visits its spenders and no others.
        for (auto next = mapNextTx.lower_bound(&first); next != mapNextTx.end() && next->first->hash == tx.GetHash(); ++next) {
            const auto child = mapTx.find(next->second->GetHash());
            assert(child != mapTx.end());
            // A child that spends two outputs turns up twice, but its size may count only once.
            if (children_found.insert(*child).second) child_sizes += static_cast<uint64_t>(child->GetTxSize());
        }
        const CTxMemPoolEntry::EntryRefSet& children = it->GetMemPoolChildrenConst();
        assert(children_found.size() == children.size());
        assert(std::equal(children_found.begin(), children_found.end(), children.begin(), children.end(),
                          [](const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) { return a.GetTx().GetHash() == b.GetTx().GetHash(); }));
        // Only direct children are summed, while the stored size covers deeper descendants too. An
        // entry of 200 with a child of 150 and a grandchild of 100 stores 450, against 350 here.
        assert(it->GetSizeWithDescendants() >= child_sizes + static_cast<uint64_t>(it->GetTxSize()));

        // Its parents may not have been applied to the scratch cache yet, so it waits for the loop
        // below.
        if (depends_on_pool) {
            waiting.push_back(it);
        } else {
            CheckInputsAndUpdateCoins(tx, scratch, spend_height);
        }
    }

    // Pool parents come first, in whatever order the transactions were met.
    size_t without_progress = 0;
    while (!waiting.empty()) {
        const EntryIter it = waiting.front();
        waiting.pop_front();
        if (scratch.HaveInputs(it->GetTx())) {
            CheckInputsAndUpdateCoins(it->GetTx(), scratch, spend_height);
            without_progress = 0;
        } else {
            waiting.push_back(it);
            ++without_progress;
            // The counter reaches the queue length only when each waiting transaction has failed
            // in a row. With three waiting, the third failure trips the assertion, so the loop
            // cannot run forever.
            assert(without_progress < waiting.size());
        }
    }

    // The other direction: no recorded spend may belong to a transaction that has left the pool,
    // or point to a different copy of it.
    for (const auto& [outpoint, spender] : mapNextTx) {
        const auto it = mapTx.find(spender->GetHash());
        assert(it != mapTx.end());
        assert(&it->GetTx() == spender);
    }

    assert(totalTxSize == check_total_size);
    assert(m_total_fee == check_total_fee);
    assert(cachedInnerUsage == inner_usage);
}
