// Dandelion stem relay on the peer manager's side: stem items announced to us,
// stem transactions sent to us (into the stem pool, then forwarded along the
// route or fluffed), and the release of embargoes that ran out.
//
// Locks: cs_main, then cs_vNodes (the routes and the embargo map), then a
// peer's m_inventory_mutex. The embargo map is only copied under cs_vNodes; the
// fluff, which takes cs_main, runs after it is released.

#include <net_processing/impl.h>

#include <logging.h>
#include <netmessagemaker.h>
#include <node/transaction.h>
#include <random.h>
#include <streams.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>

#include <vector>

namespace {

/** Percent of accepted stem transactions fluffed at once. */
constexpr int DANDELION_FLUFF_CHANCE{10};

/** The current time in whole milliseconds, as microseconds. */
std::chrono::microseconds DandelionNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(GetTime<std::chrono::milliseconds>());
}

/** Uniform in [0, 100) from 7 random bits at a time. */
int DrawPercent()
{
    FastRandomContext rng;
    uint64_t r;
    do {
        r = rng.randbits(7);
    } while (r > 99);
    return static_cast<int>(r);
}

} // namespace

void PeerManagerImpl::ProcessDandelionInv(CNode& pfrom, const CInv& inv)
{
    // A block-relay-only connection has no record to remember stem items in.
    if (!pfrom.m_tx_relay) return;
    CNode::TxRelay& relay = *pfrom.m_tx_relay;
    const uint64_t message = m_messages_handled;
    bool is_new = false;
    bool over_budget = false;
    {
        LOCK(relay.m_inventory_mutex);
        if (relay.m_dandelion_requests_message != message) {
            relay.m_dandelion_requests_message = message;
            relay.m_dandelion_requests = 0;
        }
        if (relay.m_dandelion_announced.count(inv.hash) == 0) {
            if (relay.m_dandelion_requests >= MAX_TX_ANNOUNCEMENTS_PER_PEER) {
                over_budget = true;
            } else {
                is_new = true;
                ++relay.m_dandelion_requests;
                relay.m_dandelion_announced.insert(inv.hash);
                relay.m_dandelion_announced_order.push_back(inv.hash);
                if (relay.m_dandelion_announced_order.size() > MAX_TX_ANNOUNCEMENTS_PER_PEER) {
                    relay.m_dandelion_announced.erase(relay.m_dandelion_announced_order.front());
                    relay.m_dandelion_announced_order.pop_front();
                }
            }
        }
    }
    // Past the budget the rest of the inv is dropped unseen, without a line each.
    if (over_budget) return;
    LogPrint(BCLog::NET, "got inv: %s  %s peer=%d\n", inv.ToString(), is_new ? "new" : "have", pfrom.GetId());
    if (!is_new) return;

    CInv request = inv;
    if (inv.hash == DANDELION_DISCOVERYHASH) {
        if (m_chainman.ActiveChainstate().IsInitialBlockDownload()) return;
        if (!WITH_LOCK(m_connman.cs_vNodes, return m_connman.isDandelionInbound(&pfrom))) return;
    } else {
        // A plain type-5 request is served without witness data, which strips a
        // segwit spend into one no pool accepts: ask a witness peer for it.
        request.type |= GetFetchFlags(pfrom);
    }
    m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion()).Make(NetMsgType::GETDATA, std::vector<CInv>{request}));
}

void PeerManagerImpl::ProcessDandelionTxMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                            const std::atomic<bool>&)
{
    CTransactionRef ptx;
    vRecv >> ptx;
    const uint256& txid = ptx->GetHash();
    const uint256& wtxid = ptx->GetWitnessHash();

    LOCK(cs_main);
    if (!WITH_LOCK(m_connman.cs_vNodes, return m_connman.isDandelionInbound(&pfrom))) return;

    ForgetRejectsOnNewTip();
    // A refused stem sent again is dropped unchecked, as a refused ordinary
    // transaction is, and as silently.
    if (!m_stempool.exists(txid) && !m_recent_stem_rejects->contains(wtxid)) {
        const MempoolAcceptResult result = AcceptToMemoryPool(m_chainman.ActiveChainstate(), m_stempool, ptx,
                                                              /*bypass_limits=*/false, /*test_accept=*/false);
        if (result.m_outcome == MempoolAcceptResult::ResultType::ACCEPTED) {
            LogPrint(BCLog::MEMPOOL, "AcceptToStemPool: peer=%d: accepted %s (poolsz %u txn, %u kB)\n", pfrom.GetId(),
                     txid.ToString(), m_stempool.size(), m_stempool.DynamicMemoryUsage() / 1000);
            const std::chrono::microseconds now = DandelionNow();
            const std::chrono::microseconds embargo =
                PoissonNextSend(now, DANDELION_EMBARGO_AVG_ADD) + node::DANDELION_EMBARGO_MIN;
            m_connman.insertDandelionEmbargo(txid, embargo);
            LogPrint(BCLog::DANDELION, "dandeliontx %s embargoed for %d seconds\n", txid.ToString(),
                     std::chrono::duration_cast<std::chrono::seconds>(embargo - now).count());
        } else if (result.m_state.IsInvalid()) {
            LogPrint(BCLog::MEMPOOLREJ, "%s from peer=%d was not accepted: %s\n", txid.ToString(), pfrom.GetId(),
                     result.m_state.ToString());
            // Policy refusals are free; a transaction no block could hold is not.
            MaybePunishNodeForTx(pfrom.GetId(), result.m_state);
            // As for ordinary transactions: missing parents may come, and a
            // stripped witness says nothing of the real transaction.
            const TxValidationResult why = result.m_state.GetResult();
            if (why != TxValidationResult::TX_MISSING_INPUTS && why != TxValidationResult::TX_WITNESS_STRIPPED) {
                m_recent_stem_rejects->insert(wtxid);
            }
        }
    }
    if (!m_stempool.exists(txid)) return;

    const int forced = m_forced_dandelion_draw;
    const int draw = forced >= 0 ? forced : DrawPercent();
    if (draw >= DANDELION_FLUFF_CHANCE) {
        // cs_vNodes until the item is queued, so the destination cannot go meanwhile.
        LOCK(m_connman.cs_vNodes);
        CNode* dest = m_connman.getDandelionDestination(&pfrom);
        if (dest == nullptr || !dest->m_tx_relay) return;
        LOCK(dest->m_tx_relay->m_inventory_mutex);
        if (!dest->m_tx_relay->m_known_inventory.contains(txid)) {
            dest->m_tx_relay->m_dandelion_inventory.insert(CInv(MSG_DANDELION_TX, txid));
        }
        return;
    }
    LogPrint(BCLog::DANDELION, "Dandelion fluff: %s\n", txid.ToString());
    RelayDandelionTransaction(txid, wtxid);
}

void PeerManagerImpl::RelayDandelionTransaction(const uint256& txid, const uint256&)
{
    const CTransactionRef tx = m_stempool.get(txid);
    if (tx) FluffDandelionTransaction(tx);
}

void PeerManagerImpl::FluffDandelionTransaction(const CTransactionRef& tx)
{
    const uint256& txid = tx->GetHash();
    LOCK(cs_main);
    const MempoolAcceptResult result = AcceptToMemoryPool(m_chainman.ActiveChainstate(), m_mempool, tx,
                                                          /*bypass_limits=*/false, /*test_accept=*/false);
    if (result.m_outcome == MempoolAcceptResult::ResultType::ACCEPTED) {
        LogPrint(BCLog::MEMPOOL, "AcceptToMemoryPool: accepted %s (poolsz %u txn, %u kB)\n", txid.ToString(),
                 m_mempool.size(), m_mempool.DynamicMemoryUsage() / 1000);
    } else {
        LogPrint(BCLog::MEMPOOLREJ, "Dandelion fluff of %s was not accepted: %s\n", txid.ToString(),
                 result.m_state.ToString());
    }
    // Also when it was there before: the fluff is what announces it.
    if (m_mempool.exists(txid)) _RelayTransaction(txid, tx->GetWitnessHash());
}

void PeerManagerImpl::CheckDandelionEmbargoes()
{
    ++m_messages_handled;
    const std::chrono::microseconds now = DandelionNow();
    std::vector<uint256> in_mempool;
    std::vector<uint256> expired;
    // An embargoed transaction can only turn up in the mempool when the mempool
    // changes; until it does, only expiry needs looking for.
    const unsigned int mempool_updates = m_mempool.GetTransactionsUpdated();
    if (m_embargo_scan_mempool_updates == mempool_updates) {
        expired = m_connman.GetExpiredDandelionEmbargoes(now);
    } else {
        const std::vector<std::pair<uint256, std::chrono::microseconds>> embargoes = m_connman.GetDandelionEmbargoes();
        LOCK(m_mempool.cs_pool);
        for (const auto& [txid, time] : embargoes) {
            if (m_mempool.exists(txid)) {
                in_mempool.push_back(txid);
            } else if (time < now) {
                expired.push_back(txid);
            }
        }
        m_embargo_scan_mempool_updates = mempool_updates;
    }
    for (const uint256& txid : in_mempool) {
        LogPrint(BCLog::DANDELION, "Embargoed dandeliontx %s found in mempool; removing from embargo map\n",
                 txid.ToString());
        m_connman.removeDandelionEmbargo(txid);
    }
    for (const uint256& txid : expired) {
        LogPrint(BCLog::DANDELION, "dandeliontx %s embargo expired\n", txid.ToString());
        if (const CTransactionRef tx = m_stempool.get(txid)) FluffDandelionTransaction(tx);
        m_connman.removeDandelionEmbargo(txid);
    }
}
