// Serving "getdata": a peer's queued requests, answered from the pools, the
// relay map, the newest-block cache or the block files, as far as the peer's
// send buffer allows; and which blocks off the active chain may be served.

#include <net_processing/impl.h>

#include <chain.h>
#include <logging.h>
#include <merkleblock.h>
#include <netmessagemaker.h>
#include <node/blockstorage.h>
#include <pow.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>

#include <cstdlib>

namespace {
/** A transaction this long in the mempool may be served without being announced. */
constexpr std::chrono::seconds UNCONDITIONAL_RELAY_DELAY{120};
/** With the upload target reached, blocks this much older than the best header are historical. */
constexpr int64_t HISTORICAL_BLOCK_AGE{7 * 24 * 60 * 60};
/** A node offering only limited block service serves this far below its tip. */
constexpr int NODE_NETWORK_LIMITED_MIN_BLOCKS{288 + 2};
/** Compact blocks are built only this close to the tip. */
constexpr int MAX_CMPCTBLOCK_DEPTH{5};
/** Blocks off the active chain are served only within this age. */
constexpr int64_t STALE_RELAY_AGE_LIMIT{30 * 24 * 60 * 60};

bool IsTxKind(uint32_t type)
{
    return type == MSG_TX || type == MSG_WITNESS_TX || type == MSG_WTX || type == MSG_DANDELION_TX ||
           type == (MSG_DANDELION_TX | MSG_WITNESS_FLAG);
}

bool IsBlockKind(uint32_t type)
{
    return type == MSG_BLOCK || type == MSG_WITNESS_BLOCK || type == MSG_FILTERED_BLOCK || type == MSG_CMPCT_BLOCK;
}

/** A stored block that cannot be read means the block files are broken. */
[[noreturn]] void BlockFilesBroken()
{
    LogPrintf("cannot load block from disk\n");
    std::abort();
}
} // namespace

void PeerManagerImpl::ProcessGetDataMsg(CNode& pfrom, Peer& peer, CDataStream& vRecv, std::chrono::microseconds,
                                        const std::atomic<bool>& interruptMsgProc)
{
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INV_SZ) {
        Misbehaving(pfrom.GetId(), 20, strprintf("getdata message size = %u", vInv.size()));
        return;
    }
    LogPrint(BCLog::NET, "received getdata (%u invsz) peer=%d\n", vInv.size(), pfrom.GetId());
    if (!vInv.empty()) {
        LogPrint(BCLog::NET, "received getdata for: %s peer=%d\n", vInv[0].ToString(), pfrom.GetId());
    }
    LOCK(peer.m_getdata_mutex);
    peer.m_pending_getdata.insert(peer.m_pending_getdata.end(), vInv.begin(), vInv.end());
    ProcessGetData(pfrom, peer, interruptMsgProc);
}

CTransactionRef PeerManagerImpl::FindTxForGetData(const CNode& peer, const GenTxid& gtxid,
                                                  std::chrono::seconds mempool_req, std::chrono::seconds now)
{
    const TxMempoolInfo txinfo = m_mempool.info(gtxid);
    if (txinfo.txRef) {
        // Old enough, or covered by the peer's own "mempool" request.
        const std::chrono::seconds entry{txinfo.entryTime};
        if ((mempool_req.count() != 0 && entry <= mempool_req) || entry <= now - UNCONDITIONAL_RELAY_DELAY) {
            return txinfo.txRef;
        }
    }
    LOCK(cs_main);
    const CNodeState* state = State(peer.GetId());
    if (state == nullptr || !state->m_announced_invs.contains(gtxid.GetHash())) return {};
    if (txinfo.txRef) return txinfo.txRef;
    const auto it = m_relay_map.find(gtxid.GetHash());
    return it != m_relay_map.end() ? it->second : nullptr;
}

bool PeerManagerImpl::AnnouncedTo(const CNode& peer, const uint256& hash)
{
    LOCK(cs_main);
    const CNodeState* state = State(peer.GetId());
    return state != nullptr && state->m_announced_invs.contains(hash);
}

bool PeerManagerImpl::ServeDandelionGetData(CNode& pfrom, const CInv& inv)
{
    // Only the destination we announced the stem to, while the embargo holds:
    // nobody else can probe the stem pool by txid, not even by announcing the
    // txid first (that only fills the peer's known inventory).
    if (!AnnouncedTo(pfrom, inv.hash)) return false;
    if (!m_connman.isDandelionDestination(&pfrom) || !m_connman.isTxDandelionEmbargoed(inv.hash)) return false;
    const CTransactionRef tx = m_stempool.info(inv.hash).txRef;
    if (!tx) return false;
    const int flags = inv.type == MSG_DANDELION_TX ? SERIALIZE_TRANSACTION_NO_WITNESS : 0;
    m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion()).Make(flags, NetMsgType::DANDELIONTX, *tx));
    return true;
}

void PeerManagerImpl::AnnounceYoungParents(CNode& pfrom, const CTransaction& tx, std::chrono::seconds now)
{
    std::vector<uint256> parent_ids;
    {
        LOCK(m_mempool.cs_pool);
        const auto entry = m_mempool.GetIter(tx.GetHash());
        if (entry) {
            for (const CTxMemPoolEntry& parent : (*entry)->GetMemPoolParentsConst()) {
                if (std::chrono::seconds{parent.GetTime()} > now - UNCONDITIONAL_RELAY_DELAY) {
                    parent_ids.push_back(parent.GetTx().GetHash());
                }
            }
        }
    }
    for (const uint256& parent_txid : parent_ids) {
        const bool known = WITH_LOCK(pfrom.m_tx_relay->m_inventory_mutex,
                                     return pfrom.m_tx_relay->m_known_inventory.contains(parent_txid));
        if (known) continue;
        LOCK(cs_main);
        if (CNodeState* state = State(pfrom.GetId())) state->m_announced_invs.insert(parent_txid);
    }
}

void PeerManagerImpl::ProcessGetData(CNode& pfrom, Peer& peer, const std::atomic<bool>& interruptMsgProc)
{
    const auto now = GetTime<std::chrono::seconds>();
    const std::chrono::seconds mempool_req{pfrom.m_tx_relay ? pfrom.m_tx_relay->m_last_mempool_request.load() : 0};
    const CNetMsgMaker msgMaker(pfrom.GetCommonVersion());
    std::vector<CInv> not_found;

    auto it = peer.m_pending_getdata.begin();
    while (it != peer.m_pending_getdata.end() && IsTxKind(it->type)) {
        if (interruptMsgProc) return;
        if (pfrom.m_pause_send) break;
        const CInv& inv = *it++;
        // A block-relay-only connection asked for what it never gets: no answer.
        if (!pfrom.m_tx_relay) continue;

        if ((inv.type & MSG_TYPE_MASK) == MSG_DANDELION_TX) {
            if (!ServeDandelionGetData(pfrom, inv)) not_found.push_back(inv);
            continue;
        }

        const CTransactionRef tx = FindTxForGetData(pfrom, ToGenTxid(inv), mempool_req, now);
        if (!tx) {
            not_found.push_back(inv);
            continue;
        }
        const int flags = inv.type == MSG_TX ? SERIALIZE_TRANSACTION_NO_WITNESS : 0;
        // Asked before the inventory lock: the connection manager's lock comes first.
        const bool dandelion_inbound = m_connman.isDandelionInbound(&pfrom);
        // Stems are known by txid, whichever id the item names. While its embargo
        // holds a stem goes to its destination only, whatever the asker announced.
        const uint256& txid = tx->GetHash();
        const bool stem_withheld = m_connman.isTxDandelionEmbargoed(txid) && !AnnouncedTo(pfrom, txid);
        bool sent = false;
        {
            LOCK(pfrom.m_tx_relay->m_inventory_mutex);
            CTransactionRef to_send = tx;
            // A peer that announced the transaction as a stem must not learn
            // that it has fluffed here: it gets the stem copy or nothing.
            if (!dandelion_inbound && pfrom.m_tx_relay->m_dandelion_announced.count(txid)) {
                to_send = stem_withheld ? nullptr : m_stempool.info(txid).txRef;
            }
            if (to_send) {
                m_connman.PushMessage(&pfrom, msgMaker.Make(flags, NetMsgType::TX, *to_send));
                m_mempool.RemoveUnbroadcastTx(to_send->GetHash(), false);
                sent = true;
            }
        }
        AnnounceYoungParents(pfrom, *tx, now);
        if (!sent) not_found.push_back(inv);
    }

    // One block per call: blocks are large and may need a disk read.
    if (it != peer.m_pending_getdata.end() && !pfrom.m_pause_send) {
        const CInv& inv = *it++;
        if (IsBlockKind(inv.type)) ProcessGetBlockData(pfrom, peer, inv);
    }
    peer.m_pending_getdata.erase(peer.m_pending_getdata.begin(), it);

    if (!not_found.empty()) m_connman.PushMessage(&pfrom, msgMaker.Make(NetMsgType::NOTFOUND, not_found));
}

void PeerManagerImpl::ProcessGetBlockData(CNode& pfrom, Peer& peer, const CInv& inv)
{
    std::shared_ptr<const CBlock> recent_block;
    std::shared_ptr<const CBlockHeaderAndShortTxIDs> recent_compact_block;
    bool witnesses_in_recent_compact_block;
    {
        LOCK(cs_most_recent_block);
        recent_block = most_recent_block;
        recent_compact_block = most_recent_compact_block;
        witnesses_in_recent_compact_block = fWitnessesPresentInMostRecentCompactBlock;
    }

    bool need_activate_chain = false;
    {
        LOCK(cs_main);
        const CBlockIndex* pindex = m_chainman.m_blockman.LookupBlockIndex(inv.hash);
        // Complete but not yet connected: it may be being connected right now.
        need_activate_chain = pindex && pindex->HaveTxsDownloaded() && !pindex->IsValid(BLOCK_VALID_SCRIPTS) &&
                              pindex->IsValid(BLOCK_VALID_TREE);
    }
    if (need_activate_chain) {
        BlockValidationState state;
        if (!m_chainman.ActiveChainstate().ActivateBestChain(state, recent_block)) {
            LogPrint(BCLog::NET, "failed to activate chain (%s)\n", state.ToString());
        }
    }

    LOCK(cs_main);
    const CChain& chain = m_chainman.ActiveChainstate().m_chain;
    const CBlockIndex* pindex = m_chainman.m_blockman.LookupBlockIndex(inv.hash);
    if (pindex == nullptr) return;
    if (!BlockRequestAllowed(pindex)) {
        LogPrint(BCLog::NET, "%s: ignoring request from peer=%i for old block that isn't in the main chain\n",
                 "ProcessGetBlockData", pfrom.GetId());
        return;
    }
    if (m_connman.OutboundTargetReached(true) &&
        ((pindexBestHeader != nullptr && pindexBestHeader->GetBlockTime() - pindex->GetBlockTime() > HISTORICAL_BLOCK_AGE) ||
         inv.type == MSG_FILTERED_BLOCK) &&
        !pfrom.HasPermission(NetPermissionFlags::Download)) {
        LogPrint(BCLog::NET, "historical block serving limit reached, disconnect peer=%d\n", pfrom.GetId());
        pfrom.m_disconnect = true;
        return;
    }
    const ServiceFlags local = pfrom.GetLocalServices();
    if (!pfrom.HasPermission(NetPermissionFlags::NoBan) && (local & NODE_NETWORK_LIMITED) && !(local & NODE_NETWORK) &&
        chain.Height() - pindex->nHeight > NODE_NETWORK_LIMITED_MIN_BLOCKS) {
        LogPrint(BCLog::NET, "Ignore block request below NODE_NETWORK_LIMITED threshold, disconnect peer=%d\n",
                 pfrom.GetId());
        pfrom.m_disconnect = true;
        return;
    }
    if (!(pindex->nStatus & BLOCK_HAVE_DATA)) return;

    const CNetMsgMaker msgMaker(pfrom.GetCommonVersion());
    std::shared_ptr<const CBlock> pblock;
    if (recent_block && recent_block->GetHash() == pindex->GetBlockHash()) {
        pblock = recent_block;
    } else if (inv.type == MSG_WITNESS_BLOCK) {
        // The file record already holds the witness serialization: send it as is.
        CSerializedNetMsg msg;
        msg.m_type = NetMsgType::BLOCK;
        if (!node::ReadRawBlockFromDisk(msg.m_payload, pindex, m_chainparams.MessageStart())) BlockFilesBroken();
        m_connman.PushMessage(&pfrom, std::move(msg));
    } else {
        auto block = std::make_shared<CBlock>();
        if (!node::ReadBlockFromDisk(*block, pindex, m_chainparams.GetConsensus())) BlockFilesBroken();
        pblock = block;
    }

    if (pblock) {
        if (inv.type == MSG_BLOCK) {
            m_connman.PushMessage(&pfrom, msgMaker.Make(SERIALIZE_TRANSACTION_NO_WITNESS, NetMsgType::BLOCK, *pblock));
        } else if (inv.type == MSG_WITNESS_BLOCK) {
            m_connman.PushMessage(&pfrom, msgMaker.Make(NetMsgType::BLOCK, *pblock));
        } else if (inv.type == MSG_FILTERED_BLOCK) {
            std::optional<CMerkleBlock> merkle_block;
            if (pfrom.m_tx_relay) {
                LOCK(pfrom.m_tx_relay->m_filter_mutex);
                if (pfrom.m_tx_relay->m_bloom_filter) merkle_block.emplace(*pblock, *pfrom.m_tx_relay->m_bloom_filter);
            }
            if (merkle_block) {
                m_connman.PushMessage(&pfrom, msgMaker.Make(NetMsgType::MERKLEBLOCK, *merkle_block));
                // Sent whether or not the peer has them: it cannot ask for them otherwise.
                for (const auto& [index, hash] : merkle_block->vMatchedTxn) {
                    m_connman.PushMessage(&pfrom, msgMaker.Make(SERIALIZE_TRANSACTION_NO_WITNESS, NetMsgType::TX,
                                                                *pblock->vTransactions[index]));
                }
            }
        } else if (inv.type == MSG_CMPCT_BLOCK) {
            const CNodeState* state = State(pfrom.GetId());
            const bool wants_witness = state != nullptr && state->m_wants_witness_compact;
            const int flags = wants_witness ? 0 : SERIALIZE_TRANSACTION_NO_WITNESS;
            // Deeper blocks go whole: a peer that far behind has few of their transactions.
            if (CanDirectFetch() && pindex->nHeight >= chain.Height() - MAX_CMPCTBLOCK_DEPTH) {
                if ((wants_witness || !witnesses_in_recent_compact_block) && recent_compact_block &&
                    recent_compact_block->header.GetHash() == pindex->GetBlockHash()) {
                    m_connman.PushMessage(&pfrom, msgMaker.Make(flags, NetMsgType::CMPCTBLOCK, *recent_compact_block));
                } else {
                    const CBlockHeaderAndShortTxIDs cmpctblock{*pblock, wants_witness};
                    m_connman.PushMessage(&pfrom, msgMaker.Make(flags, NetMsgType::CMPCTBLOCK, cmpctblock));
                }
            } else {
                m_connman.PushMessage(&pfrom, msgMaker.Make(flags, NetMsgType::BLOCK, *pblock));
            }
        }
    }

    // The peer reached the end of a "getblocks" answer: point it at our tip.
    LOCK(peer.m_block_inv_mutex);
    if (inv.hash == peer.m_getblocks_continuation) {
        const std::vector<CInv> tip_inv{CInv(MSG_BLOCK, chain.Tip()->GetBlockHash())};
        m_connman.PushMessage(&pfrom, msgMaker.Make(NetMsgType::INV, tip_inv));
        peer.m_getblocks_continuation.SetNull();
    }
}

bool PeerManagerImpl::BlockRequestAllowed(const CBlockIndex* pindex)
{
    if (m_chainman.ActiveChainstate().m_chain.Contains(pindex)) return true;
    // A recent fork block that was fully validated: peers may still need it.
    return pindex->IsValid(BLOCK_VALID_SCRIPTS) && pindexBestHeader != nullptr &&
           pindexBestHeader->GetBlockTime() - pindex->GetBlockTime() < STALE_RELAY_AGE_LIMIT &&
           GetBlockProofEquivalentTime(*pindexBestHeader, *pindex, *pindexBestHeader, m_chainparams.GetConsensus()) <
               STALE_RELAY_AGE_LIMIT;
}
