// The block-announcement step of the send cycle: the hashes queued by tip
// updates go out as "headers", one "cmpctblock", or an inv of the newest one,
// whichever the peer asked for and whatever connects to what it has.

#include <net_processing/impl.h>

#include <chain.h>
#include <logging.h>
#include <netmessagemaker.h>
#include <node/blockstorage.h>
#include <validation.h>

#include <cstdlib>

namespace {
/** More queued hashes than this are announced by inv. */
constexpr size_t MAX_BLOCKS_TO_ANNOUNCE{8};

/** The queued hashes come from our own tip updates: their entries exist. */
const CBlockIndex* QueuedEntry(const BlockManager& blockman, const uint256& hash)
{
    const CBlockIndex* pindex = blockman.LookupBlockIndex(hash);
    // Block index entries are never expected to be missing for a queued hash, so a null here means
    // broken internal state and the process stops. Callers can therefore use the result without a
    // null check.
    if (pindex == nullptr) {
        LogPrintf("Internal error: announced block %s has no index entry\n", hash.ToString());
        std::abort();
    }
    return pindex;
}
} // namespace

// Takes the compact form from the cached most recent block when its hash matches, and otherwise
// builds it from the block on disk. It leaves the peer's state alone: the caller records
// m_best_header_sent after the call.
void PeerManagerImpl::SendCompactAnnouncement(CNode& pto, const CNodeState& state, const CBlockIndex* pindex)
{
    LogPrint(BCLog::NET, "%s sending header-and-ids %s to peer=%d\n", "SendMessages",
             pindex->GetBlockHash().ToString(), pto.GetId());
    // Serialization and short ids both follow m_wants_witness_compact: a peer that did not ask for
    // witnesses gets transactions stripped of them and ids made without wtxids.
    const int flags = state.m_wants_witness_compact ? 0 : SERIALIZE_TRANSACTION_NO_WITNESS;
    const CNetMsgMaker msg_maker(pto.GetCommonVersion());
    {
        // NewPoWValidBlock replaces hash, block, compact form and witness flag under this lock, so
        // holding it through the push keeps the four values from one and the same block.
        LOCK(cs_most_recent_block);
        if (most_recent_block_hash == pindex->GetBlockHash()) {
            // The cached form has wtxid short ids: only for peers that want witnesses.
            if (state.m_wants_witness_compact || !fWitnessesPresentInMostRecentCompactBlock) {
                m_connman.PushMessage(&pto, msg_maker.Make(flags, NetMsgType::CMPCTBLOCK, *most_recent_compact_block));
            } else {
                // This peer could not match the cached wtxid ids, so the compact form is rebuilt
                // from the cached full block, which still spares a disk read.
                const CBlockHeaderAndShortTxIDs cmpctblock{*most_recent_block, state.m_wants_witness_compact};
                m_connman.PushMessage(&pto, msg_maker.Make(flags, NetMsgType::CMPCTBLOCK, cmpctblock));
            }
            return;
        }
    }
    CBlock block;
    // The cache lock is already released here, so the slow read does not hold up other users of
    // the cache.
    if (!node::ReadBlockFromDisk(block, pindex, m_chainparams.GetConsensus())) {
        LogPrintf("Internal error: cannot read active-chain block %s to announce it\n",
                  pindex->GetBlockHash().ToString());
        std::abort();
    }
    const CBlockHeaderAndShortTxIDs cmpctblock{block, state.m_wants_witness_compact};
    m_connman.PushMessage(&pto, msg_maker.Make(flags, NetMsgType::CMPCTBLOCK, cmpctblock));
}

// Picks one form of announcement for the whole queue, then empties the queue whether or not
// anything was sent.
void PeerManagerImpl::MaybeSendBlockAnnouncements(CNode& pto, Peer& peer, CNodeState& state)
{
    AssertLockHeld(cs_main);
    const CChain& chain = m_chainman.ActiveChainstate().m_chain;
    LOCK(peer.m_block_inv_mutex);
    std::vector<uint256>& queued = peer.m_block_headers_to_send;
    const size_t n = queued.size();

    // A peer that did not ask for headers can still get a compact block, but only for a single
    // queued hash: with 2 queued it falls back to inv. A headers peer takes up to 8 and falls back
    // at 9.
    bool revert_to_inv = (!state.m_wants_headers && (!state.m_prefers_compact_announce || n > 1)) ||
                         n > MAX_BLOCKS_TO_ANNOUNCE;
    // Comes before the loop because the PeerHasHeader checks there depend on up-to-date knowledge
    // of the peer's blocks.
    ProcessBlockAvailability(pto.GetId());

    std::vector<CBlock> headers;
    const CBlockIndex* best = nullptr;
    if (!revert_to_inv) {
        bool found_start = false;
        for (const uint256& hash : queued) {
            const CBlockIndex* pindex = QueuedEntry(m_chainman.m_blockman, hash);
            if (chain[pindex->nHeight] != pindex) {
                revert_to_inv = true; // reorganised away from it
                break;
            }
            // best moves on for entries the peer already has as well, so a break in the chain is
            // noticed even among entries that would be skipped.
            if (best != nullptr && pindex->pprev != best) {
                revert_to_inv = true; // the queue is not one chain
                break;
            }
            best = pindex;
            // Once one header connects, the rest need no check of their own, as each builds on the
            // one before. With A, B, C queued and a peer that has A, A is skipped, B starts the
            // list because its parent is known, and C follows.
            if (found_start) {
                headers.push_back(pindex->GetBlockHeader());
            } else if (PeerHasHeader(&state, pindex)) {
                continue;
            } else if (pindex->pprev == nullptr || PeerHasHeader(&state, pindex->pprev)) {
                found_start = true;
                headers.push_back(pindex->GetBlockHeader());
            } else {
                revert_to_inv = true; // nothing would connect for the peer
                break;
            }
        }
    }

    // An empty list without a fallback means the peer already has every queued block, so nothing
    // goes out.
    if (!revert_to_inv && !headers.empty()) {
        // The size counts the headers new to the peer, not the queue: a headers peer with three
        // hashes queued that already has two of them still gets a compact block.
        if (headers.size() == 1 && state.m_prefers_compact_announce) {
            SendCompactAnnouncement(pto, state, best);
            state.m_best_header_sent = best;
        } else if (state.m_wants_headers) {
            if (headers.size() > 1) {
                LogPrint(BCLog::NET, "%s: %u headers, range (%s, %s), to peer=%d\n", "SendMessages", headers.size(),
                         headers.front().GetHash().ToString(), headers.back().GetHash().ToString(), pto.GetId());
            } else {
                LogPrint(BCLog::NET, "%s: sending header %s to peer=%d\n", "SendMessages",
                         headers.front().GetHash().ToString(), pto.GetId());
            }
            m_connman.PushMessage(&pto, CNetMsgMaker(pto.GetCommonVersion()).Make(NetMsgType::HEADERS, headers));
            state.m_best_header_sent = best;
        } else {
            revert_to_inv = true;
        }
    }

    // Also reached when the loop stopped halfway; headers gathered up to that point are dropped.
    if (revert_to_inv && !queued.empty()) {
        const uint256& newest = queued.back();
        const CBlockIndex* pindex = QueuedEntry(m_chainman.m_blockman, newest);
        // Being off the active chain is only logged. The inv still goes out if the peer lacks the
        // block.
        if (chain[pindex->nHeight] != pindex) {
            LogPrint(BCLog::NET, "Announcing block %s not on main chain (tip=%s)\n", newest.ToString(),
                     chain.Tip()->GetBlockHash().ToString());
        }
        if (!PeerHasHeader(&state, pindex)) {
            peer.m_block_invs_to_send.push_back(newest);
            LogPrint(BCLog::NET, "%s: sending inv peer=%d hash=%s\n", "SendMessages", pto.GetId(), newest.ToString());
        }
    }
    // newest refers into this vector, so it must not be used after this point.
    queued.clear();
}
