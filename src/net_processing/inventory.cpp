// The inventory step of the send cycle: queued block hashes go out at once;
// transactions trickle at random moments, at most a fixed number at a time,
// parents before children and better-paying first, filtered by what the peer
// knows and asked for. Every announced transaction is kept a while for getdata.

#include <net_processing/impl.h>

#include <netmessagemaker.h>
#include <policy/feerate.h>
#include <txmempool.h>
#include <util/time.h>

#include <algorithm>
#include <vector>

namespace {
constexpr unsigned int MAX_TX_INVS_PER_TRICKLE{35};
constexpr std::chrono::minutes RELAY_MAP_LIFETIME{15};

/** Heap order for the trickle: the top is what the mempool ranks first by
 *  depth (ancestors first) and score. */
class CompareInvMempoolOrder
{
public:
    CompareInvMempoolOrder(const CTxMemPool& mempool, bool use_wtxid) : m_mempool(mempool), m_use_wtxid(use_wtxid) {}
    bool operator()(std::set<uint256>::iterator a, std::set<uint256>::iterator b) const
    {
        return m_mempool.CompareDepthAndScore(*b, *a, m_use_wtxid);
    }

private:
    const CTxMemPool& m_mempool;
    const bool m_use_wtxid;
};

/** One cycle's "inv" list, sent whenever it fills up. */
class InvBatch
{
public:
    InvBatch(CConnman& connman, CNode& pto, size_t reserve)
        : m_connman(connman), m_pto(pto), m_maker(pto.GetCommonVersion())
    {
        m_items.reserve(reserve);
    }
    void Add(const CInv& inv)
    {
        m_items.push_back(inv);
        if (m_items.size() == MAX_INV_SZ) Flush();
    }
    void Flush()
    {
        if (m_items.empty()) return;
        m_connman.PushMessage(&m_pto, m_maker.Make(NetMsgType::INV, m_items));
        m_items.clear();
    }

private:
    CConnman& m_connman;
    CNode& m_pto;
    const CNetMsgMaker m_maker;
    std::vector<CInv> m_items;
};
} // namespace

void PeerManagerImpl::MaybeSendInventory(CNode& pto, Peer& peer, std::chrono::microseconds now)
{
    CNodeState* state = State(pto.GetId());
    if (state == nullptr) return;
    const bool relays_wtxid = state->m_relays_wtxid;

    std::optional<InvBatch> batch;
    {
        LOCK(peer.m_block_inv_mutex);
        batch.emplace(m_connman, pto, std::max<size_t>(MAX_TX_INVS_PER_TRICKLE, peer.m_block_invs_to_send.size()));
        for (const uint256& hash : peer.m_block_invs_to_send) batch->Add(CInv(MSG_BLOCK, hash));
        peer.m_block_invs_to_send.clear();
    }

    if (pto.m_tx_relay) {
        CNode::TxRelay& relay = *pto.m_tx_relay;
        LOCK(relay.m_inventory_mutex);
        // A noban peer trickles every cycle without moving its timer.
        bool trickle = pto.HasPermission(NetPermissionFlags::NoBan);
        if (now.count() > relay.m_next_inv_send) {
            trickle = true;
            const auto next = pto.IsInboundConn()
                                  ? m_connman.PoissonNextSendInbound(now, INBOUND_INVENTORY_BROADCAST_INTERVAL)
                                  : PoissonNextSend(now, OUTBOUND_INVENTORY_BROADCAST_INTERVAL);
            relay.m_next_inv_send = next.count();
        }
        if (trickle) {
            {
                LOCK(relay.m_filter_mutex);
                if (!relay.m_relay_txs) relay.m_tx_to_announce.clear();
            }

            if (relay.m_send_mempool) {
                const std::vector<TxMempoolInfo> all = m_mempool.infoAll();
                relay.m_send_mempool = false;
                const CFeeRate filterrate{relay.m_fee_filter.load()};
                LOCK(relay.m_filter_mutex);
                for (const TxMempoolInfo& txinfo : all) {
                    const uint256& hash = relays_wtxid ? txinfo.txRef->GetWitnessHash() : txinfo.txRef->GetHash();
                    const CInv inv(relays_wtxid ? MSG_WTX : MSG_TX, hash);
                    relay.m_tx_to_announce.erase(hash);
                    if (txinfo.baseFee < filterrate.GetFee(txinfo.virtualSize)) continue;
                    if (relay.m_bloom_filter && !relay.m_bloom_filter->IsRelevantAndUpdate(*txinfo.txRef)) continue;
                    relay.m_known_inventory.insert(hash);
                    batch->Add(inv);
                }
                relay.m_last_mempool_request = std::chrono::duration_cast<std::chrono::seconds>(now).count();
            }

            // Only as many heap pops as announcements (plus skips): a long queue is
            // never sorted completely.
            std::vector<std::set<uint256>::iterator> candidates;
            candidates.reserve(relay.m_tx_to_announce.size());
            for (auto it = relay.m_tx_to_announce.begin(); it != relay.m_tx_to_announce.end(); ++it) {
                candidates.push_back(it);
            }
            const CompareInvMempoolOrder compare(m_mempool, relays_wtxid);
            {
                // One pool lock for the whole heap instead of one per comparison.
                LOCK(m_mempool.cs_pool);
                std::make_heap(candidates.begin(), candidates.end(), compare);
            }
            const CFeeRate filterrate{relay.m_fee_filter.load()};

            LOCK(relay.m_filter_mutex);
            unsigned int relayed = 0;
            while (!candidates.empty() && relayed < MAX_TX_INVS_PER_TRICKLE) {
                std::pop_heap(candidates.begin(), candidates.end(), compare);
                const std::set<uint256>::iterator it = candidates.back();
                candidates.pop_back();
                const uint256 hash = *it;
                const CInv inv(relays_wtxid ? MSG_WTX : MSG_TX, hash);
                relay.m_tx_to_announce.erase(it);

                if (relay.m_known_inventory.contains(hash)) continue;
                const TxMempoolInfo txinfo = m_mempool.info(ToGenTxid(inv));
                if (!txinfo.txRef) continue;
                if (txinfo.baseFee < filterrate.GetFee(txinfo.virtualSize)) continue;
                if (relay.m_bloom_filter && !relay.m_bloom_filter->IsRelevantAndUpdate(*txinfo.txRef)) continue;

                state->m_announced_invs.insert(hash);
                batch->Add(inv);
                ++relayed;

                while (!m_relay_expiry.empty() && m_relay_expiry.front().first < now) {
                    m_relay_map.erase(m_relay_expiry.front().second);
                    m_relay_expiry.pop_front();
                }
                for (const uint256& key : {txinfo.txRef->GetHash(), txinfo.txRef->GetWitnessHash()}) {
                    const auto [entry, inserted] = m_relay_map.emplace(key, txinfo.txRef);
                    if (inserted) m_relay_expiry.emplace_back(now + RELAY_MAP_LIFETIME, entry);
                }

                relay.m_known_inventory.insert(hash);
                if (hash != txinfo.txRef->GetHash()) relay.m_known_inventory.insert(txinfo.txRef->GetHash());
            }

            // Stem inventory shares the trickle's budget but not its filters.
            while (!relay.m_dandelion_inventory.empty() && relayed < MAX_TX_INVS_PER_TRICKLE) {
                const auto last = std::prev(relay.m_dandelion_inventory.end());
                const CInv inv = *last;
                relay.m_dandelion_inventory.erase(last);
                if (relay.m_known_inventory.contains(inv.hash)) continue;
                ++relayed;
                batch->Add(inv);
                relay.m_known_inventory.insert(inv.hash);
                // What getdata serves stems to: known inventory also holds the
                // peer's own announcements.
                state->m_announced_invs.insert(inv.hash);
            }
        }
    }
    batch->Flush();
}
