#include <txmempool.h>

#include <consensus/validation.h>
#include <core_memusage.h>
#include <policy/fees.h>
#include <memusage.h>
#include <policy/policy.h>
#include <policy/settings.h>
#include <util/strprintf.h>
#include <util/time.h>

#include <cassert>
#include <limits>

namespace {

// Fixed costs of the memory estimate: an entry with its index nodes, one element
// of a parent or child link set or of mapNextTx, one fee delta, and one
// (wtxid, entry) pair of the witness-hash array.
constexpr uint64_t ENTRY_USAGE = 400;
constexpr uint64_t LINK_USAGE = 64;
constexpr uint64_t NEXT_TX_USAGE = 64;
constexpr uint64_t FEE_DELTA_USAGE = 96;
constexpr uint64_t WITNESS_HASH_PAIR_BYTES = 40;

/** total + delta, which must stay above zero. */
uint64_t AddPositive(uint64_t total, int64_t delta)
{
    const int64_t sum = static_cast<int64_t>(total) + delta;
    assert(sum > 0);
    return static_cast<uint64_t>(sum);
}

} // namespace

CTxMemPoolEntry::CTxMemPoolEntry(const CTransactionRef& tx, CAmount fee, int64_t time, unsigned int entry_height,
                                 bool spends_coinbase, int64_t sigop_cost, LockPoints lock_points)
    : txRef(tx),
      nBaseFee(fee),
      nWeight(static_cast<uint64_t>(GetTransactionWeight(*tx))),
      nDynamicUsage(RecursiveDynamicUsage(tx)),
      nEntryTime(time),
      nEntryHeight(entry_height),
      fSpendsCoinbase(spends_coinbase),
      nSigOpCost(sigop_cost),
      cachedLockPoints(lock_points)
{
    nSizeWithDescendants = static_cast<uint64_t>(GetTxSize());
    nModFeesWithDescendants = nBaseFee;
    nSizeWithAncestors = static_cast<uint64_t>(GetTxSize());
    nModFeesWithAncestors = nBaseFee;
    nSigOpCostWithAncestors = nSigOpCost;
}

int64_t CTxMemPoolEntry::GetTxSize() const
{
    return GetVirtualTransactionSize(static_cast<int64_t>(nWeight), nSigOpCost, ::nBytesPerSigOp);
}

void CTxMemPoolEntry::UpdateDescendantState(int64_t size, CAmount fee, int64_t count)
{
    nSizeWithDescendants = AddPositive(nSizeWithDescendants, size);
    nModFeesWithDescendants += fee;
    nCountWithDescendants = AddPositive(nCountWithDescendants, count);
}

void CTxMemPoolEntry::UpdateAncestorState(int64_t size, CAmount fee, int64_t count, int64_t sigops)
{
    nSizeWithAncestors = AddPositive(nSizeWithAncestors, size);
    nModFeesWithAncestors += fee;
    nCountWithAncestors = AddPositive(nCountWithAncestors, count);
    nSigOpCostWithAncestors += sigops;
    assert(nSigOpCostWithAncestors >= 0);
}

void CTxMemPoolEntry::UpdateFeeDelta(int64_t fee_delta)
{
    nModFeesWithDescendants += fee_delta - nFeeDelta;
    nModFeesWithAncestors += fee_delta - nFeeDelta;
    nFeeDelta = fee_delta;
}

namespace {

/** The better of the entry's own rate and its descendant package's rate. */
void DescendantScore(const CTxMemPoolEntry& e, double& fee, double& size)
{
    const double own = static_cast<double>(e.GetModifiedFee()) * static_cast<double>(e.GetSizeWithDescendants());
    const double package = static_cast<double>(e.GetModFeesWithDescendants()) * static_cast<double>(e.GetTxSize());
    if (own < package) {
        fee = static_cast<double>(e.GetModFeesWithDescendants());
        size = static_cast<double>(e.GetSizeWithDescendants());
    } else {
        fee = static_cast<double>(e.GetModifiedFee());
        size = static_cast<double>(e.GetTxSize());
    }
}

} // namespace

bool CompareTxMemPoolEntryByDescendantScore::operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const
{
    double a_fee, a_size, b_fee, b_size;
    DescendantScore(a, a_fee, a_size);
    DescendantScore(b, b_fee, b_size);
    const double f1 = a_fee * b_size;
    const double f2 = a_size * b_fee;
    // Strictly later first: entries of equal score and time are equivalent, so the
    // order stays a strict weak ordering and a newcomer goes after them.
    if (f1 == f2) return a.GetTime() > b.GetTime();
    return f1 < f2;
}

CTxMemPool::CTxMemPool(CBlockPolicyEstimator* estimator, int32_t check_ratio, bool stem_pool)
    : nCheckRatio(check_ratio), feeEstimator(estimator), fStemPool(stem_pool)
{
    _clear();
}

void CTxMemPool::addUnchecked(const CTxMemPoolEntry& entry, const EntrySet& ancestors, bool valid_fee_estimate)
{
    AssertLockHeld(cs_pool);
    const auto [newit, inserted] = mapTx.insert(entry);
    assert(inserted);

    // A delta prioritised before the transaction arrived applies at once.
    if (const auto delta = mapFeeDeltas.find(entry.GetTx().GetHash()); delta != mapFeeDeltas.end()) {
        mapTx.modify(newit, update_fee_delta{delta->second});
    }

    cachedInnerUsage += entry.DynamicMemoryUsage();

    // The keys point into the pool's own copy of the transaction.
    const CTransaction& tx = newit->GetTx();
    std::set<uint256> parent_txids;
    for (const CTxIn& in : tx.vin) {
        mapNextTx.emplace(&in.prevout, &tx);
        parent_txids.insert(in.prevout.hash);
    }
    for (const EntryIter& parent : GetIterSet(parent_txids)) {
        UpdateParent(newit, parent, true);
    }
    UpdateAncestorsOf(true, newit, ancestors);
    UpdateEntryForAncestors(newit, ancestors);

    ++nUpdateCounter;
    totalTxSize += static_cast<uint64_t>(entry.GetTxSize());
    m_total_fee += entry.GetFee();

    if (feeEstimator) feeEstimator->processTransaction(entry, valid_fee_estimate);

    vWitnessHashes.emplace_back(tx.GetWitnessHash(), newit);
    newit->nWtxidSlot = vWitnessHashes.size() - 1;
}

void CTxMemPool::addUnchecked(const CTxMemPoolEntry& entry, bool valid_fee_estimate)
{
    AssertLockHeld(cs_pool);
    EntrySet ancestors;
    std::string unused_err;
    CalculateMemPoolAncestors(entry, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, unused_err);
    addUnchecked(entry, ancestors, valid_fee_estimate);
}

bool CTxMemPool::CalculateMemPoolAncestors(const CTxMemPoolEntry& entry, EntrySet& ancestors,
                                           uint64_t ancestor_count_limit, uint64_t ancestor_size_limit,
                                           uint64_t descendant_count_limit, uint64_t descendant_size_limit,
                                           std::string& err, bool search_parents) const
{
    AssertLockHeld(cs_pool);
    EntrySet staging;
    if (search_parents) {
        for (const CTxIn& in : entry.GetTx().vin) {
            const std::optional<EntryIter> parent = GetIter(in.prevout.hash);
            if (!parent) continue;
            staging.insert(*parent);
            if (staging.size() + 1 > ancestor_count_limit) {
                err = strprintf("too many unconfirmed parents [limit: %u]", ancestor_count_limit);
                return false;
            }
        }
    } else {
        for (const CTxMemPoolEntry& parent : entry.GetMemPoolParentsConst()) {
            staging.insert(mapTx.iterator_to(parent));
        }
    }

    const uint64_t entry_size = static_cast<uint64_t>(entry.GetTxSize());
    uint64_t total_size = entry_size;
    while (!staging.empty()) {
        const EntryIter stage = *staging.begin();
        ancestors.insert(stage);
        staging.erase(staging.begin());
        total_size += static_cast<uint64_t>(stage->GetTxSize());

        if (stage->GetSizeWithDescendants() + entry_size > descendant_size_limit) {
            err = strprintf("exceeds descendant size limit for tx %s [limit: %u]", stage->GetTx().GetHash().ToString(), descendant_size_limit);
            return false;
        } else if (stage->GetCountWithDescendants() + 1 > descendant_count_limit) {
            err = strprintf("too many descendants for tx %s [limit: %u]", stage->GetTx().GetHash().ToString(), descendant_count_limit);
            return false;
        } else if (total_size > ancestor_size_limit) {
            err = strprintf("exceeds ancestor size limit [limit: %u]", ancestor_size_limit);
            return false;
        }

        for (const CTxMemPoolEntry& parent : stage->GetMemPoolParentsConst()) {
            const EntryIter parent_it = mapTx.iterator_to(parent);
            if (ancestors.count(parent_it) == 0) staging.insert(parent_it);
            if (staging.size() + ancestors.size() + 1 > ancestor_count_limit) {
                err = strprintf("too many unconfirmed ancestors [limit: %u]", ancestor_count_limit);
                return false;
            }
        }
    }
    return true;
}

void CTxMemPool::CalculateDescendants(EntryIter it, EntrySet& descendants) const
{
    AssertLockHeld(cs_pool);
    if (descendants.count(it)) return;
    EntrySet work{it};
    while (!work.empty()) {
        const EntryIter next = *work.begin();
        work.erase(work.begin());
        descendants.insert(next);
        for (const CTxMemPoolEntry& child : next->GetMemPoolChildrenConst()) {
            const EntryIter child_it = mapTx.iterator_to(child);
            if (descendants.count(child_it) == 0) work.insert(child_it);
        }
    }
}

std::optional<CTxMemPool::EntryIter> CTxMemPool::GetIter(const uint256& txid) const
{
    AssertLockHeld(cs_pool);
    const auto it = mapTx.find(txid);
    if (it == mapTx.end()) return std::nullopt;
    return it;
}

CTxMemPool::EntrySet CTxMemPool::GetIterSet(const std::set<uint256>& txids) const
{
    AssertLockHeld(cs_pool);
    EntrySet found;
    for (const uint256& txid : txids) {
        if (const std::optional<EntryIter> it = GetIter(txid)) found.insert(*it);
    }
    return found;
}

void CTxMemPool::UpdateLink(CTxMemPoolEntry::EntryRefSet& links, EntryIter other, bool add)
{
    AssertLockHeld(cs_pool);
    if (add) {
        if (links.insert(*other).second) cachedInnerUsage += LINK_USAGE;
    } else {
        if (links.erase(*other)) cachedInnerUsage -= LINK_USAGE;
    }
}

uint64_t CTxMemPool::InnerUsageOf(const CTxMemPoolEntry& entry)
{
    return entry.DynamicMemoryUsage() +
           LINK_USAGE * (entry.GetMemPoolParentsConst().size() + entry.GetMemPoolChildrenConst().size());
}

void CTxMemPool::UpdateParent(EntryIter entry, EntryIter parent, bool add)
{
    UpdateLink(entry->mempoolParents, parent, add);
}

void CTxMemPool::UpdateChild(EntryIter entry, EntryIter child, bool add)
{
    UpdateLink(entry->mempoolChildren, child, add);
}

void CTxMemPool::UpdateAncestorsOf(bool add, EntryIter it, const EntrySet& ancestors)
{
    AssertLockHeld(cs_pool);
    // A copy: UpdateChild may be dropping links the loop would otherwise walk.
    const CTxMemPoolEntry::EntryRefSet parents = it->GetMemPoolParentsConst();
    for (const CTxMemPoolEntry& parent : parents) {
        UpdateChild(mapTx.iterator_to(parent), it, add);
    }
    const int64_t count = add ? 1 : -1;
    const int64_t size = count * it->GetTxSize();
    const CAmount fee = count * it->GetModifiedFee();
    for (const EntryIter& ancestor : ancestors) {
        mapTx.modify(ancestor, update_descendant_state{size, fee, count});
    }
}

void CTxMemPool::UpdateEntryForAncestors(EntryIter it, const EntrySet& ancestors)
{
    AssertLockHeld(cs_pool);
    int64_t size = 0;
    CAmount fee = 0;
    int64_t sigops = 0;
    for (const EntryIter& ancestor : ancestors) {
        size += ancestor->GetTxSize();
        fee += ancestor->GetModifiedFee();
        sigops += ancestor->GetSigOpCost();
    }
    mapTx.modify(it, update_ancestor_state{size, fee, static_cast<int64_t>(ancestors.size()), sigops});
}

uint64_t CTxMemPool::DynamicMemoryUsage() const
{
    LOCK(cs_pool);
    return ENTRY_USAGE * mapTx.size() + NEXT_TX_USAGE * mapNextTx.size() + FEE_DELTA_USAGE * mapFeeDeltas.size() +
           memusage::MallocUsage(vWitnessHashes.capacity() * WITNESS_HASH_PAIR_BYTES) + cachedInnerUsage;
}

void CTxMemPool::clear()
{
    LOCK(cs_pool);
    _clear();
}

void CTxMemPool::_clear()
{
    mapTx.clear();
    mapNextTx.clear();
    vWitnessHashes.clear();
    totalTxSize = 0;
    m_total_fee = 0;
    cachedInnerUsage = 0;
    nLastMinFeeUpdate = GetTime();
    fBlockSinceMinFeeBump = false;
    dRollingMinFee = 0;
    ++nUpdateCounter;
}
