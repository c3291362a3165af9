/*
 * Keeps each orphan once, in a map keyed by txid, plus three side structures of iterators into it:
 * by spent outpoint, by wtxid, and a flat list for random picks. AddTx fills all four and EraseTx,
 * through which every removal goes, clears all four, so they agree between calls. New parents and
 * blocks find the orphans they affect through the outpoint index, while LimitOrphans bounds age
 * and number.
 */
#include <txorphanage.h>

#include <consensus/validation.h>
#include <logging.h>
#include <policy/policy.h>
#include <random.h>
#include <util/time.h>

#include <algorithm>
#include <cstdlib>

RecursiveMutex g_cs_orphans;

namespace {
/** The pool's bookkeeping; no input can break it, so a violation is a bug here. */
void CheckOrphanInvariant(bool ok, const char* what)
{
    if (!ok) {
        LogPrintf("Internal error: orphan pool invariant broken: %s\n", what);
        std::abort();
    }
}
} // namespace

bool TxOrphanage::AddTx(const CTransactionRef& tx, NodeId peer)
{
    const uint256& txid = tx->GetHash();
    if (m_orphan_map.count(txid)) return false;

    const int64_t weight = GetTransactionWeight(*tx);
    if (weight > MAX_STANDARD_TX_WEIGHT) {
        LogPrint(BCLog::MEMPOOL, "ignoring large orphan tx (size: %u, hash: %s)\n", weight, txid.ToString());
        return false;
    }

    // The list size is read before the push_back below, so it is the slot this record will take:
    // with three orphans held, the fourth gets list_index 3. The side structures may store the
    // iterator because std::map iterators survive other inserts and erases.
    const auto [it, inserted] =
        m_orphan_map.emplace(txid, OrphanTx{tx, peer, GetTime() + ORPHAN_TX_LIFETIME, m_orphan_list.size()});
    CheckOrphanInvariant(inserted, "a new orphan is inserted");
    m_orphan_list.push_back(it);
    m_wtxid_index.emplace(tx->GetWitnessHash(), it);
    for (const CTxIn& txin : tx->vin) m_prevout_index[txin.prevout].insert(it);

    LogPrint(BCLog::MEMPOOL, "stored orphan tx %s (mapsz %u outsz %u)\n", txid.ToString(), m_orphan_map.size(),
             m_prevout_index.size());
    return true;
}

bool TxOrphanage::HaveTx(const GenTxid& gtxid) const
{
    LOCK(g_cs_orphans);
    if (gtxid.IsWtxid()) return m_wtxid_index.count(gtxid.GetHash()) != 0;
    return m_orphan_map.count(gtxid.GetHash()) != 0;
}

std::pair<CTransactionRef, NodeId> TxOrphanage::GetTx(const uint256& txid) const
{
    const auto it = m_orphan_map.find(txid);
    if (it == m_orphan_map.end()) return {nullptr, -1};
    return {it->second.tx, it->second.from_peer};
}

// Callers pass keys that live inside the record being erased, so txid must not be read after the
// map erase. That erase comes last because the earlier steps still use the iterator.
int TxOrphanage::EraseTx(const uint256& txid)
{
    const auto it = m_orphan_map.find(txid);
    if (it == m_orphan_map.end()) return 0;
    for (const CTxIn& txin : it->second.tx->vin) {
        const auto spenders = m_prevout_index.find(txin.prevout);
        if (spenders == m_prevout_index.end()) continue;
        spenders->second.erase(it);
        if (spenders->second.empty()) m_prevout_index.erase(spenders);
    }

    const size_t slot = it->second.list_index;
    CheckOrphanInvariant(slot < m_orphan_list.size() && m_orphan_list[slot] == it, "the list slot holds the orphan");
    // With A, B and C in slots 0 to 2, erasing A moves C to slot 0 and sets its list_index to 0;
    // erasing C only pops.
    if (slot + 1 != m_orphan_list.size()) {
        // Swap with the last entry so that removal stays constant time.
        m_orphan_list[slot] = m_orphan_list.back();
        m_orphan_list[slot]->second.list_index = slot;
    }
    m_orphan_list.pop_back();

    m_wtxid_index.erase(it->second.tx->GetWitnessHash());
    m_orphan_map.erase(it);
    return 1;
}

void TxOrphanage::EraseForPeer(NodeId peer)
{
    int erased = 0;
    for (auto it = m_orphan_map.begin(); it != m_orphan_map.end();) {
        const auto current = it++;
        if (current->second.from_peer == peer) erased += EraseTx(current->first);
    }
    if (erased > 0) LogPrint(BCLog::MEMPOOL, "Erased %d orphan tx from peer=%d\n", erased, peer);
}

void TxOrphanage::EraseForBlock(const CBlock& block)
{
    LOCK(g_cs_orphans);
    // Txids are gathered first because EraseTx changes the sets walked here. An orphan hit through
    // two outpoints is listed twice, but its second EraseTx returns 0, so it counts once.
    std::vector<uint256> to_erase;
    for (const CTransactionRef& tx : block.vTransactions) {
        for (const CTxIn& txin : tx->vin) {
            const auto spenders = m_prevout_index.find(txin.prevout);
            if (spenders == m_prevout_index.end()) continue;
            for (const auto& orphan : spenders->second) to_erase.push_back(orphan->first);
        }
    }
    if (to_erase.empty()) return;
    int erased = 0;
    for (const uint256& txid : to_erase) erased += EraseTx(txid);
    LogPrint(BCLog::MEMPOOL, "Erased %d orphan tx included or conflicted by block\n", erased);
}

unsigned int TxOrphanage::LimitOrphans(unsigned int limit)
{
    const int64_t now = GetTime();
    if (now >= m_next_sweep_time) {
        int expired = 0;
        // With nothing left, the next sweep falls 900 + 300 = 1200 seconds from now; a record
        // expiring in 60 seconds brings it forward to 360. An expired orphan can stay until that
        // sweep.
        int64_t earliest = now + ORPHAN_TX_LIFETIME - ORPHAN_SWEEP_SLACK;
        for (auto it = m_orphan_map.begin(); it != m_orphan_map.end();) {
            const auto current = it++;
            if (current->second.expire_time <= now) {
                expired += EraseTx(current->first);
            } else {
                earliest = std::min(earliest, current->second.expire_time);
            }
        }
        m_next_sweep_time = earliest + ORPHAN_SWEEP_SLACK;
        if (expired > 0) LogPrint(BCLog::MEMPOOL, "Erased %d orphan tx due to expiration\n", expired);
    }

    FastRandomContext rng;
    unsigned int evicted = 0;
    while (m_orphan_map.size() > limit) {
        // The list is as long as the map, so it is not empty here, even for limit 0.
        const size_t victim = rng.randrange(m_orphan_list.size());
        evicted += EraseTx(m_orphan_list[victim]->first);
    }
    return evicted;
}

void TxOrphanage::AddChildrenToWorkSet(const CTransaction& tx, std::set<uint256>& work_set) const
{
    for (uint32_t i = 0; i < tx.vout.size(); ++i) {
        const auto spenders = m_prevout_index.find(COutPoint(tx.GetHash(), i));
        if (spenders == m_prevout_index.end()) continue;
        // Txids outlast the records, so one erased before its turn is just a failed lookup.
        for (const auto& orphan : spenders->second) work_set.insert(orphan->first);
    }
}

size_t TxOrphanage::Size() const { return m_orphan_map.size(); }
