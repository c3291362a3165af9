// Transaction announcements and transactions received from peers: the "inv",
// "tx" and "notfound" handlers, the test of whether an announced transaction is
// worth fetching, its hand-over to the request tracker, and relay to all peers.

#include <net_processing/impl.h>

#include <chain.h>
#include <core_memusage.h>
#include <logging.h>
#include <netmessagemaker.h>
#include <node/blockstorage.h>
#include <scheduler.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <validation.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace {
constexpr size_t MAX_NOTFOUND_ENTRIES{MAX_TX_ANNOUNCEMENTS_PER_PEER + 32};
constexpr size_t MAX_TX_REQUESTS_IN_FLIGHT{100};
// The delays add up: a txid announced by a non-preferred peer with 100 requests in flight waits 2
// + 2 + 2 = 6 s, provided some peer relays by wtxid. The wait leaves better sources time to
// announce the same transaction.
constexpr std::chrono::seconds NON_PREFERRED_PEER_TX_DELAY{2};
constexpr std::chrono::seconds TXID_ANNOUNCEMENT_DELAY{2};
constexpr std::chrono::seconds OVERLOADED_PEER_TX_DELAY{2};
/** Refused transactions at least this large are not kept for compact blocks. */
constexpr size_t MAX_EXTRA_TX_USAGE{100'000};
constexpr int64_t UNBROADCAST_RETRY_MS{600'000};
constexpr uint64_t UNBROADCAST_RETRY_SPREAD_MS{300'000};
} // namespace

// Empties both sets of recent refusals when the active tip differs from the one they were filled
// under. AlreadyHaveTx calls this on each lookup, so it does not consult refusals from an older
// tip.
void PeerManagerImpl::ForgetRejectsOnNewTip()
{
    const uint256 tip = m_chainman.ActiveChainstate().m_chain.Tip()->GetBlockHash();
    if (tip == m_recent_rejects_tip) return;
    // A refusal may have depended on the old tip (a missing coin, a lock time).
    m_recent_rejects_tip = tip;
    recentRejects->reset();
    m_recent_stem_rejects->reset();
}

// Tells whether a transaction needs no fetching: held as an orphan, recently confirmed, recently
// refused, or in the mempool. Refusals are looked up by bare hash, so one recorded under its wtxid
// alone does not stop an announcement by a different txid.
bool PeerManagerImpl::AlreadyHaveTx(const GenTxid& gtxid)
{
    ForgetRejectsOnNewTip();
    const uint256& hash = gtxid.GetHash();
    if (m_orphanage.HaveTx(gtxid)) return true;
    {
        LOCK(m_recent_confirmed_mutex);
        if (m_recent_confirmed_txs->contains(hash)) return true;
    }
    if (recentRejects->contains(hash)) return true;
    return m_mempool.exists(gtxid);
}

// Hands an announcement to the tracker with the earliest time at which it may be requested. The
// relay permission lifts the cap on announcements and the overload delay, but not the other two
// delays.
void PeerManagerImpl::AddTxAnnouncement(const CNode& node, const GenTxid& gtxid, std::chrono::microseconds current_time)
{
    const NodeId nodeid = node.GetId();
    const bool relay_permission = node.HasPermission(NetPermissionFlags::Relay);
    if (!relay_permission && m_txrequest.Count(nodeid) >= MAX_TX_ANNOUNCEMENTS_PER_PEER) return;
    const CNodeState* state = State(nodeid);
    const bool preferred = state != nullptr && state->m_preferred_download;

    std::chrono::microseconds delay{0};
    if (!preferred) delay += NON_PREFERRED_PEER_TX_DELAY;
    // Waiting is worthwhile only if some peer could announce the same transaction by wtxid.
    if (!gtxid.IsWtxid() && m_wtxid_relay_peers > 0) delay += TXID_ANNOUNCEMENT_DELAY;
    if (!relay_permission && m_txrequest.CountInFlight(nodeid) >= MAX_TX_REQUESTS_IN_FLIGHT) {
        delay += OVERLOADED_PEER_TX_DELAY;
    }
    m_txrequest.ReceivedInv(nodeid, gtxid, preferred, current_time + delay);
}

// Queues the transaction for each peer with transaction relay, under the kind of hash that peer
// uses; nothing is sent here. Callers already hold cs_main, under which the peer state is read;
// RelayTransaction is the entry for those that do not.
void PeerManagerImpl::_RelayTransaction(const uint256& txid, const uint256& wtxid)
{
    m_connman.ForEachNode([&](CNode* pnode) {
        const CNodeState* state = State(pnode->GetId());
        if (state == nullptr || !pnode->m_tx_relay) return;
        const uint256& hash = state->m_relays_wtxid ? wtxid : txid;
        LOCK(pnode->m_tx_relay->m_inventory_mutex);
        if (!pnode->m_tx_relay->m_known_inventory.contains(hash)) pnode->m_tx_relay->m_tx_to_announce.insert(hash);
    });
}

void PeerManagerImpl::RelayTransaction(const uint256& txid, const uint256& wtxid)
{
    LOCK(cs_main);
    _RelayTransaction(txid, wtxid);
}

// Queues again the transactions the mempool still lists as unbroadcast, then schedules itself
// anew. The scheduler is captured by reference and has to outlive the pending task.
void PeerManagerImpl::ReattemptInitialBroadcast(CScheduler& scheduler)
{
    const std::set<uint256> unbroadcast = m_mempool.GetUnbroadcastTxs();
    for (const uint256& txid : unbroadcast) {
        const CTransactionRef tx = m_mempool.get(txid);
        if (tx) {
            // Taken per transaction, so a long list does not hold cs_main throughout.
            LOCK(cs_main);
            _RelayTransaction(txid, tx->GetWitnessHash());
        } else {
            // No longer in the mempool: if it stayed listed, it would be looked up in vain at
            // every attempt.
            m_mempool.RemoveUnbroadcastTx(txid, /*unchecked=*/true);
        }
    }
    // 600,000 ms plus a random 0 to 299,999 ms: the next attempt comes 10 to 15 minutes from now,
    // at no fixed rhythm.
    const auto delta = std::chrono::milliseconds{UNBROADCAST_RETRY_MS + static_cast<int64_t>(GetRand(UNBROADCAST_RETRY_SPREAD_MS))};
    scheduler.scheduleFromNow([this, &scheduler] { ReattemptInitialBroadcast(scheduler); }, delta);
}

void PeerManagerImpl::CheckPoolsConsistency()
{
    CChainState& chainstate = m_chainman.ActiveChainstate();
    // The height of the next block, the first that could hold a pool transaction: with the tip at
    // 100 the checks are made for 101.
    const int64_t spend_height = chainstate.m_chain.Height() + 1;
    m_mempool.check(chainstate.CoinsTip(), spend_height);
    // Stem transactions may spend mempool outputs.
    LOCK(m_mempool.cs_pool);
    // Lookups go from stem_base to the mempool and then to the chain's coins; the lock keeps the
    // mempool unchanged while the stem pool is checked against it.
    CCoinsViewMemPool mempool_view(&chainstate.CoinsTip(), m_mempool);
    CCoinsViewCache stem_base(&mempool_view);
    m_stempool.check(stem_base, spend_height);
}

// Handles announcements one by one: stem items go to ProcessDandelionInv, wanted transactions to
// the request tracker, and new blocks lead to at most one getheaders after the loop.
void PeerManagerImpl::ProcessInvMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                    const std::atomic<bool>& interruptMsgProc)
{
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INV_SZ) {
        Misbehaving(pfrom.GetId(), 20, strprintf("inv message size = %u", vInv.size()));
        return;
    }
    // A peer with the relay permission may announce transactions even to a
    // blocks-only node; it is trusted not to waste our bandwidth.
    const bool blocks_only = (m_blocks_only || !pfrom.m_tx_relay) && !pfrom.HasPermission(NetPermissionFlags::Relay);

    LOCK(cs_main);
    const CNodeState* state = State(pfrom.GetId());
    if (state == nullptr) return;
    const bool relays_wtxid = state->m_relays_wtxid;
    const auto current_time = GetTime<std::chrono::microseconds>();
    std::optional<uint256> best_block;

    for (const CInv& inv : vInv) {
        if (interruptMsgProc) return;
        // A peer is held to the kind of hash it negotiated; the other kind is skipped without
        // penalty.
        if (relays_wtxid ? inv.type == MSG_TX : inv.type == MSG_WTX) continue;

        if (inv.type == MSG_DANDELION_TX || inv.type == (MSG_DANDELION_TX | MSG_WITNESS_FLAG)) {
            ProcessDandelionInv(pfrom, inv);
        } else if (inv.type == MSG_BLOCK) {
            const bool have = m_chainman.m_blockman.LookupBlockIndex(inv.hash) != nullptr;
            LogPrint(BCLog::NET, "got inv: %s  %s peer=%d\n", inv.ToString(), have ? "have" : "new", pfrom.GetId());
            UpdateBlockAvailability(pfrom.GetId(), inv.hash);
            // Later entries overwrite earlier ones, so only the last new block in the message
            // becomes the getheaders target.
            if (!have && !node::fImporting && !node::fReindex && !mapBlocksInFlight.count(inv.hash)) {
                // Headers first: the announcement only tells header sync where to go.
                best_block = inv.hash;
            }
        } else if (inv.IsGenTxMsg()) {
            const GenTxid gtxid = ToGenTxid(inv);
            const bool have = AlreadyHaveTx(gtxid);
            LogPrint(BCLog::NET, "got inv: %s  %s peer=%d\n", inv.ToString(), have ? "have" : "new", pfrom.GetId());
            // Marked whether or not we want it, so that it is not announced back to the peer that
            // told us.
            pfrom.AddKnownTx(inv.hash);
            if (blocks_only) {
                LogPrint(BCLog::NET, "transaction (%s) inv sent in violation of protocol, disconnecting peer=%d\n",
                         inv.hash.ToString(), pfrom.GetId());
                pfrom.m_disconnect = true;
                return;
            }
            if (!have && !m_chainman.ActiveChainstate().IsInitialBlockDownload()) {
                AddTxAnnouncement(pfrom, gtxid, current_time);
            }
        } else {
            LogPrint(BCLog::NET, "Unknown inv type \"%s\" received from peer=%d\n", inv.ToString(), pfrom.GetId());
        }
    }

    if (best_block) {
        m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion())
                                          .Make(NetMsgType::GETHEADERS,
                                                m_chainman.ActiveChainstate().m_chain.GetLocator(pindexBestHeader),
                                                *best_block));
        LogPrint(BCLog::NET, "getheaders (%d) %s to peer=%d\n", pindexBestHeader->nHeight, best_block->ToString(),
                 pfrom.GetId());
    }
}

// Validates a received transaction and brings it to one of four ends: accepted and relayed, kept
// as an orphan, remembered as refused, or dropped unrecorded when its witness was stripped. The
// request tracker hears of the arrival before validation, so the request is settled whatever the
// outcome.
void PeerManagerImpl::ProcessTxMsg(CNode& pfrom, Peer& peer, CDataStream& vRecv, std::chrono::microseconds,
                                   const std::atomic<bool>&)
{
    if ((m_blocks_only && !pfrom.HasPermission(NetPermissionFlags::Relay)) || !pfrom.m_tx_relay) {
        LogPrint(BCLog::NET, "transaction sent in violation of protocol peer=%d\n", pfrom.GetId());
        pfrom.m_disconnect = true;
        return;
    }
    CTransactionRef ptx;
    vRecv >> ptx;
    const CTransaction& tx = *ptx;
    const uint256& txid = ptx->GetHash();
    const uint256& wtxid = ptx->GetWitnessHash();

    LOCK2(cs_main, g_cs_orphans);
    const CNodeState* state = State(pfrom.GetId());
    if (state == nullptr) return;
    const bool relays_wtxid = state->m_relays_wtxid;
    pfrom.AddKnownTx(relays_wtxid ? wtxid : txid);
    if (relays_wtxid && txid != wtxid) pfrom.AddKnownTx(txid);

    // The request may have been made by either hash, so both are settled; without a witness the
    // two are equal.
    m_txrequest.ReceivedResponse(pfrom.GetId(), txid);
    if (tx.HasWitness()) m_txrequest.ReceivedResponse(pfrom.GetId(), wtxid);

    // Asked by wtxid, because a refused copy with a bad witness must not block a good copy, which
    // has the same txid.
    if (AlreadyHaveTx(GenTxid::Wtxid(wtxid))) {
        if (pfrom.HasPermission(NetPermissionFlags::ForceRelay)) {
            if (m_mempool.exists(GenTxid::Txid(txid))) {
                LogPrintf("Force relaying tx %s from peer=%d\n", txid.ToString(), pfrom.GetId());
                _RelayTransaction(txid, wtxid);
            } else {
                LogPrintf("Not relaying non-mempool transaction %s from forcerelay peer=%d\n", txid.ToString(),
                          pfrom.GetId());
            }
        }
        return;
    }

    CChainState& chainstate = m_chainman.ActiveChainstate();
    const MempoolAcceptResult result = AcceptToMemoryPool(chainstate, m_mempool, ptx, /*bypass_limits=*/false);
    const TxValidationState& state_result = result.m_state;

    if (result.m_outcome == MempoolAcceptResult::ResultType::ACCEPTED) {
        // The stem pool refuses what the mempool holds; the copy is kept for
        // stem routes that may still be passing it on.
        AcceptToMemoryPool(chainstate, m_stempool, ptx, /*bypass_limits=*/false);
        if (m_connman.isTxDandelionEmbargoed(txid)) {
            LogPrint(BCLog::DANDELION, "Embargoed dandeliontx %s found in mempool; removing from embargo map\n",
                     txid.ToString());
            m_connman.removeDandelionEmbargo(txid);
        }
        CheckPoolsConsistency();
        m_txrequest.ForgetTxHash(txid);
        m_txrequest.ForgetTxHash(wtxid);
        _RelayTransaction(txid, wtxid);
        // Queued before ProcessOrphanTx runs below; that call settles at most one child and leaves
        // the others in the peer's set.
        m_orphanage.AddChildrenToWorkSet(tx, peer.m_orphans_to_reconsider);
        pfrom.m_last_tx_time = GetTime();
        LogPrint(BCLog::MEMPOOL, "AcceptToMemoryPool: peer=%d: accepted %s (poolsz %u txn, %u kB)\n", pfrom.GetId(),
                 txid.ToString(), m_mempool.size(), m_mempool.DynamicMemoryUsage() / 1000);
        for (const CTransactionRef& removed : *result.m_replaced_txs) AddToCompactExtraTransactions(removed);
        ProcessOrphanTx(peer.m_orphans_to_reconsider);
    } else if (state_result.GetResult() == TxValidationResult::TX_MISSING_INPUTS) {
        std::vector<uint256> parents;
        parents.reserve(tx.vin.size());
        for (const CTxIn& txin : tx.vin) parents.push_back(txin.prevout.hash);
        // Sorting lets unique drop repeats: inputs spending A:0, B:1 and A:3 leave the two parents
        // A and B.
        std::sort(parents.begin(), parents.end());
        parents.erase(std::unique(parents.begin(), parents.end()), parents.end());

        // Inputs name parents by txid, so this finds only parents whose txid was recorded as
        // refused, for example those without a witness, where txid and wtxid are equal.
        const bool rejected_parent = std::any_of(parents.begin(), parents.end(),
                                                 [&](const uint256& parent) { return recentRejects->contains(parent); });
        if (rejected_parent) {
            LogPrint(BCLog::MEMPOOL, "not keeping orphan with rejected parents %s\n", txid.ToString());
            // The txid is recorded too, so that its own descendants are turned away by the same
            // test.
            recentRejects->insert(txid);
            recentRejects->insert(wtxid);
            m_txrequest.ForgetTxHash(txid);
            m_txrequest.ForgetTxHash(wtxid);
        } else {
            const auto current_time = GetTime<std::chrono::microseconds>();
            for (const uint256& parent : parents) {
                // Parents are asked for by txid: their wtxids are unknown to us.
                pfrom.AddKnownTx(parent);
                // Treated as if this peer had announced the parent: whoever sent the child is
                // likely to have it.
                if (!AlreadyHaveTx(GenTxid::Txid(parent))) AddTxAnnouncement(pfrom, GenTxid::Txid(parent), current_time);
            }
            if (m_orphanage.AddTx(ptx, pfrom.GetId())) AddToCompactExtraTransactions(ptx);
            m_txrequest.ForgetTxHash(txid);
            m_txrequest.ForgetTxHash(wtxid);
            // Clamped before narrowing: a setting of -1 becomes 0 instead of wrapping to
            // 4,294,967,295.
            const int64_t max_orphans = gArgs.GetArg("-maxorphantx", DEFAULT_MAX_ORPHAN_TRANSACTIONS);
            const unsigned int limit =
                static_cast<unsigned int>(std::clamp<int64_t>(max_orphans, 0, std::numeric_limits<unsigned int>::max()));
            const unsigned int evicted = m_orphanage.LimitOrphans(limit);
            if (evicted > 0) LogPrint(BCLog::MEMPOOL, "orphanage overflow, removed %u tx\n", evicted);
        }
    } else if (state_result.GetResult() != TxValidationResult::TX_WITNESS_STRIPPED) {
        // A witness-stripped copy says nothing about the real transaction, so
        // only other refusals are remembered.
        recentRejects->insert(wtxid);
        m_txrequest.ForgetTxHash(wtxid);
        // Whether inputs are standard depends on the outputs being spent, which the txid already
        // fixes, so a copy with another witness would fare no better.
        if (state_result.GetResult() == TxValidationResult::TX_INPUTS_NOT_STANDARD && wtxid != txid) {
            recentRejects->insert(txid);
            m_txrequest.ForgetTxHash(txid);
        }
        if (RecursiveDynamicUsage(*ptx) < MAX_EXTRA_TX_USAGE) AddToCompactExtraTransactions(ptx);
    }

    if (state_result.IsInvalid()) {
        LogPrint(BCLog::MEMPOOLREJ, "%s from peer=%d was not accepted: %s\n", txid.ToString(), pfrom.GetId(),
                 state_result.ToString());
        MaybePunishNodeForTx(pfrom.GetId(), state_result, "");
    }
}

void PeerManagerImpl::ProcessNotFoundMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                         const std::atomic<bool>&)
{
    std::vector<CInv> vInv;
    vRecv >> vInv;
    // An oversized message is ignored whole, without penalty; requests it meant to answer stay
    // open in the tracker.
    if (vInv.size() > MAX_NOTFOUND_ENTRIES) return;
    LOCK(cs_main);
    for (const CInv& inv : vInv) {
        // Another announcer may now be asked; blocks and stem items are not tracked.
        if (inv.IsGenTxMsg()) m_txrequest.ReceivedResponse(pfrom.GetId(), inv.hash);
    }
}
