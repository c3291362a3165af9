// Block download bookkeeping: what each peer is known to have, the blocks in
// flight (per peer and by hash), and the choice of the next blocks to ask a peer
// for inside the download window, with the peer that holds the window up.

#include <net_processing/impl.h>

#include <chain.h>
#include <logging.h>
#include <timedata.h>
#include <util/time.h>
#include <validation.h>

#include <algorithm>
#include <cstdlib>

namespace {
// Each peer's best known block is kept current from its announcements, and SelectBlocksToDownload
// walks from the last block shared with us towards it, picking blocks nobody has been asked for.
// BlockRequested records a request in two places that must agree: the peer's ordered list, and
// mapBlocksInFlight, which maps a hash to the peer and its list position. RemoveBlockRequest
// undoes both together with the counters. A block is in flight from one peer at a time, and the
// per-peer state is reached through State(), so callers hold cs_main.
constexpr int DOWNLOAD_WINDOW_BLOCKS{1024};
constexpr int FETCH_BATCH_BLOCKS{128};
constexpr int64_t DIRECT_FETCH_SPACINGS{20};

/** Callers hand only ids of connected peers under cs_main; anything else is a bug here. */
CNodeState& RequireState(CNodeState* state)
{
    if (state == nullptr) {
        LogPrintf("Internal error: block download asked about a peer without a node state\n");
        std::abort();
    }
    return *state;
}
} // namespace

// Retries the one announced hash that had no usable index entry when it arrived. While it still
// has none, the hash is kept for the next call.
void PeerManagerImpl::ProcessBlockAvailability(NodeId nodeid)
{
    CNodeState& state = RequireState(State(nodeid));
    if (state.m_last_unknown_block_hash.IsNull()) return;
    const CBlockIndex* pindex = m_chainman.m_blockman.LookupBlockIndex(state.m_last_unknown_block_hash);
    if (pindex == nullptr || pindex->nChainWork <= 0) return;
    // With equal work the later announcement wins. With less work the best block stays, but the
    // hash is still cleared below because it is now resolved.
    if (state.m_best_known_block == nullptr || pindex->nChainWork >= state.m_best_known_block->nChainWork) {
        state.m_best_known_block = pindex;
    }
    state.m_last_unknown_block_hash.SetNull();
}

void PeerManagerImpl::UpdateBlockAvailability(NodeId nodeid, const uint256& hash)
{
    CNodeState& state = RequireState(State(nodeid));
    // The older unknown hash gets its last chance here, since the code below may overwrite it and
    // only one is remembered.
    ProcessBlockAvailability(nodeid);
    const CBlockIndex* pindex = m_chainman.m_blockman.LookupBlockIndex(hash);
    if (pindex != nullptr && pindex->nChainWork > 0) {
        if (state.m_best_known_block == nullptr || pindex->nChainWork >= state.m_best_known_block->nChainWork) {
            state.m_best_known_block = pindex;
        }
    } else {
        // The latest unknown announcement is taken to be the best one.
        state.m_last_unknown_block_hash = hash;
    }
}

// A peer has a header if it lies on the branch of its best known block or of the best header we
// sent it. For a block at height 480 and a best block at 500, the ancestor at 480 must be this
// very entry; a block above 500 has no ancestor there and does not match.
bool PeerManagerImpl::PeerHasHeader(const CNodeState* state, const CBlockIndex* pindex) const
{
    if (state->m_best_known_block && pindex == state->m_best_known_block->GetAncestor(pindex->nHeight)) return true;
    if (state->m_best_header_sent && pindex == state->m_best_header_sent->GetAncestor(pindex->nHeight)) return true;
    return false;
}

// True while the tip is less than 20 block spacings old: with 600-second spacing, 12000 seconds.
// The active chain must already have a tip.
bool PeerManagerImpl::CanDirectFetch()
{
    const CBlockIndex* tip = m_chainman.ActiveChainstate().m_chain.Tip();
    return tip->GetBlockTime() > GetAdjustedTime() - m_chainparams.GetConsensus().nTargetSpacing * DIRECT_FETCH_SPACINGS;
}

// The result is meant to be ORed into a request type. Both sides must support witness data; an
// unknown peer gives 0, a plain request.
uint32_t PeerManagerImpl::GetFetchFlags(const CNode& pfrom) const
{
    const CNodeState* state = State(pfrom.GetId());
    if ((pfrom.GetLocalServices() & NODE_WITNESS) && state != nullptr && state->m_has_witness) return MSG_WITNESS_FLAG;
    return 0;
}

// Returns true if a new request was recorded, false if this peer already had it. A non-null slot
// also asks for a PartiallyDownloadedBlock and receives a pointer into the map entry, which must
// not be used after RemoveBlockRequest erases that entry.
bool PeerManagerImpl::BlockRequested(NodeId nodeid, const CBlockIndex* pindex, std::list<QueuedBlock>::iterator** slot)
{
    const uint256& hash = pindex->GetBlockHash();
    CNodeState& state = RequireState(State(nodeid));

    const auto existing = mapBlocksInFlight.find(hash);
    if (existing != mapBlocksInFlight.end() && existing->second.first == nodeid) {
        // The existing entry is returned as it is, so its partial block may be null if the first
        // request came without a slot.
        if (slot) *slot = &existing->second.second;
        return false;
    }
    // Another peer's request of the same block is forgotten.
    RemoveBlockRequest(hash);

    // Appending keeps the oldest request at the front, which RemoveBlockRequest relies on. List
    // iterators survive other inserts and erases, so the map can store this one.
    const auto it = state.m_blocks_in_flight.insert(
        state.m_blocks_in_flight.end(),
        QueuedBlock{pindex, slot ? std::make_unique<PartiallyDownloadedBlock>(&m_mempool) : nullptr});
    if (++state.m_blocks_in_flight_count == 1) {
        state.m_download_start = GetTime<std::chrono::microseconds>();
        ++m_peers_downloading_from;
    }
    const auto inserted = mapBlocksInFlight.emplace(hash, std::make_pair(nodeid, it)).first;
    if (slot) *slot = &inserted->second.second;
    return true;
}

// An unknown hash is ignored, which lets BlockRequested call this unconditionally.
void PeerManagerImpl::RemoveBlockRequest(const uint256& hash)
{
    const auto found = mapBlocksInFlight.find(hash);
    if (found == mapBlocksInFlight.end()) return;
    const auto [nodeid, position] = found->second;
    CNodeState& state = RequireState(State(nodeid));

    // The oldest request was answered: the download clock restarts.
    if (position == state.m_blocks_in_flight.begin()) {
        // The front test has to come before the erase below. The max keeps the start time from
        // moving backwards if the clock does.
        state.m_download_start = std::max(state.m_download_start, GetTime<std::chrono::microseconds>());
    }
    state.m_blocks_in_flight.erase(position);
    if (--state.m_blocks_in_flight_count == 0) --m_peers_downloading_from;
    // Any removed request ends the stall measured against this peer, whichever block it was.
    state.m_stall_start = std::chrono::microseconds{0};
    mapBlocksInFlight.erase(found);
}

// Appends at most count blocks in ascending height. staller is written only when the window is
// found full, so the caller must initialise it.
void PeerManagerImpl::SelectBlocksToDownload(NodeId nodeid, unsigned int count,
                                             std::vector<const CBlockIndex*>& blocks, NodeId& staller)
{
    if (count == 0) return;
    blocks.reserve(blocks.size() + count);
    CNodeState& state = RequireState(State(nodeid));
    ProcessBlockAvailability(nodeid);

    const CChain& active = m_chainman.ActiveChainstate().m_chain;
    if (state.m_best_known_block == nullptr || state.m_best_known_block->nChainWork < active.Tip()->nChainWork ||
        state.m_best_known_block->nChainWork < nMinimumChainWork) {
        return;
    }
    if (state.m_last_common_block == nullptr) {
        // A first guess at the fork point: with the peer at 900 and our tip at 1000, our block
        // 900. The ancestor search below corrects it if the peer is on another branch.
        state.m_last_common_block = active[std::min(state.m_best_known_block->nHeight, active.Height())];
    }
    // The peer may have reorganised since the last walk.
    state.m_last_common_block = LastCommonAncestor(state.m_last_common_block, state.m_best_known_block);
    if (state.m_last_common_block == state.m_best_known_block) return;

    const Consensus::Params& consensus = m_chainparams.GetConsensus();
    std::vector<const CBlockIndex*> batch;
    const CBlockIndex* walk = state.m_last_common_block;
    const int window_end = walk->nHeight + DOWNLOAD_WINDOW_BLOCKS;
    // One block past the window is examined only to detect that it is full. From a common block at
    // 1000, window_end is 2024 and the walk may reach 2025, which is never requested.
    const int max_height = std::min(state.m_best_known_block->nHeight, window_end + 1);
    NodeId waiting_for = -1;
    const size_t wanted = blocks.size() + count;

    while (walk->nHeight < max_height) {
        const int still_wanted = static_cast<int>(wanted - blocks.size());
        // With 16 blocks wanted and 1025 heights left, n is 128. One ancestor lookup finds the
        // batch's last block, and pprev links fill in the rest backwards.
        const int n = std::min(max_height - walk->nHeight, std::max(still_wanted, FETCH_BATCH_BLOCKS));
        batch.resize(n);
        walk = state.m_best_known_block->GetAncestor(walk->nHeight + n);
        batch[n - 1] = walk;
        for (int i = n - 1; i > 0; --i) batch[i - 1] = batch[i]->pprev;

        for (const CBlockIndex* p : batch) {
            // Returning rather than skipping is right here, as every later block on this branch
            // descends from the bad one.
            if ((p->nStatus & BLOCK_FAILED_MASK) || !p->IsValid(BLOCK_VALID_TREE)) return;
            if (!state.m_has_witness && p->nHeight >= consensus.nSegwitHeight) return;
            if ((p->nStatus & BLOCK_HAVE_DATA) || active.Contains(p)) {
                // The starting point for later calls moves up only over blocks that pass this
                // test; other blocks we hold are just skipped.
                if (p->HaveTxsDownloaded()) state.m_last_common_block = p;
                continue;
            }
            const auto in_flight = mapBlocksInFlight.find(p->GetBlockHash());
            if (in_flight == mapBlocksInFlight.end()) {
                if (p->nHeight > window_end) {
                    // The window is full: whoever holds its first block stalls us.
                    if (blocks.empty() && waiting_for != nodeid) staller = waiting_for;
                    return;
                }
                blocks.push_back(p);
                if (blocks.size() == wanted) return;
            } else if (waiting_for == -1) {
                // The walk ascends, so the first in-flight block met is the lowest, and its holder
                // is the one kept.
                waiting_for = in_flight->second.first;
            }
        }
    }
}
