// Header synchronisation: answering "getheaders" from the active chain, and
// taking in headers a peer sends, which keeps asking for more while the peer
// sends full batches, fetches announced blocks directly near the tip, and
// drops or protects outbound peers by the work of the chain they offer.

#include <net_processing/impl.h>

#include <chain.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <checkqueue.h>
#include <net_processing/headers_randomx_check.h>
#include <logging.h>
#include <netmessagemaker.h>
#include <pow.h>
#include <node/blockstorage.h>
#include <serialize.h>
#include <util/args.h>
#include <util/log_ratelimit.h>
#include <util/system.h>
#include <util/time.h>
#include <validation.h>

#include <vector>

namespace {
/** Every this many unconnecting announcements in a row cost points. */
constexpr int MAX_NON_CONNECTING_HEADERS{10};
constexpr int MAX_PROTECTED_OUTBOUND_PEERS{4};

/** Threads that hash a batch's RandomX work: as many as verify scripts, the
 *  receiving thread included. */
int HeaderWorkThreads()
{
    static const int threads =
        ScriptCheckWorkerCount(gArgs.GetArg("-par", DEFAULT_SCRIPTCHECK_THREADS), GetNumCores()) + 1;
    return threads;
}

/** Says why a peer's headers were refused, at which height and by which rule,
 *  before the peer is dropped for them: otherwise the node stays behind in silence.
 *  On regtest the usual cause is a chain made with other activation heights. At
 *  most one line per ten seconds. */
void LogRefusedHeaders(ChainstateManager& chainman, const CChainParams& params, NodeId id,
                       const std::vector<CBlockHeader>& headers, const BlockValidationState& state)
{
    // Not every refusal drops the peer, and a peer may repeat one at will.
    static LogRateLimiter refusal_log{std::chrono::seconds{10}};
    const auto held_back = refusal_log.Allow();
    if (!held_back) return;
    int height = -1;
    {
        LOCK(cs_main);
        for (const CBlockHeader& header : headers) {
            const CBlockIndex* known = chainman.m_blockman.LookupBlockIndex(header.GetHash());
            if (known && !(known->nStatus & BLOCK_FAILED_MASK)) continue;
            if (known) {
                height = known->nHeight;
            } else if (const CBlockIndex* prev = chainman.m_blockman.LookupBlockIndex(header.hashPrevBlock)) {
                height = prev->nHeight + 1;
            }
            break;
        }
    }
    LogPrintf("Refused the headers of peer=%d at height %d: %s%s%s\n", id, height, state.ToString(),
              OtherRulesHint(params, "the peer's"), *held_back ? strprintf(" (%u more not logged)", *held_back) : "");
}
} // namespace

void PeerManagerImpl::ProcessGetHeadersMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                           const std::atomic<bool>&)
{
    CBlockLocator locator;
    uint256 hashStop;
    vRecv >> locator >> hashStop;

    if (locator.vHave.size() > MAX_LOCATOR_SZ) {
        LogPrint(BCLog::NET, "getheaders locator size %lld > %d, disconnect peer=%d\n", locator.vHave.size(),
                 MAX_LOCATOR_SZ, pfrom.GetId());
        pfrom.m_disconnect = true;
        return;
    }

    LOCK(cs_main);
    CChainState& chainstate = m_chainman.ActiveChainstate();
    if (chainstate.IsInitialBlockDownload() && !pfrom.HasPermission(NetPermissionFlags::Download)) {
        LogPrint(BCLog::NET, "Ignoring getheaders from peer=%d because node is in initial block download\n",
                 pfrom.GetId());
        return;
    }

    const CChain& active = chainstate.m_chain;
    const CBlockIndex* pindex = nullptr;
    if (locator.IsNull()) {
        pindex = m_chainman.m_blockman.LookupBlockIndex(hashStop);
        if (pindex == nullptr) return;
        if (!BlockRequestAllowed(pindex)) {
            LogPrint(BCLog::NET, "%s: ignoring request from peer=%i for old block header that isn't in the main chain\n",
                     "ProcessMessage", pfrom.GetId());
            return;
        }
    } else {
        pindex = m_chainman.m_blockman.FindForkInGlobalIndex(active, locator);
        if (pindex) pindex = active.Next(pindex);
    }

    LogPrint(BCLog::NET, "getheaders %d to %s from peer=%d\n", pindex ? pindex->nHeight : -1,
             hashStop.IsNull() ? "end" : hashStop.ToString(), pfrom.GetId());

    // Entries go out as blocks without transactions: a header and a zero count.
    std::vector<CBlock> headers;
    for (int limit = MAX_HEADERS_PER_MESSAGE; pindex; pindex = active.Next(pindex)) {
        headers.emplace_back(pindex->GetBlockHeader());
        if (--limit <= 0 || pindex->GetBlockHash() == hashStop) break;
    }
    if (CNodeState* state = State(pfrom.GetId())) state->m_best_header_sent = pindex ? pindex : active.Tip();
    m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion()).Make(NetMsgType::HEADERS, headers));
}

void PeerManagerImpl::ProcessHeadersMsg(CNode& pfrom, Peer& peer, CDataStream& vRecv, std::chrono::microseconds,
                                        const std::atomic<bool>&)
{
    if (node::fImporting || node::fReindex) {
        LogPrint(BCLog::NET, "Unexpected headers message received from peer %d\n", pfrom.GetId());
        return;
    }
    const uint64_t count = ReadCompactSize(vRecv);
    if (count > MAX_HEADERS_PER_MESSAGE) {
        Misbehaving(pfrom.GetId(), 20, strprintf("headers message size = %u", count));
        return;
    }
    std::vector<CBlockHeader> headers(count);
    for (CBlockHeader& header : headers) {
        vRecv >> header;
        ReadCompactSize(vRecv); // the transaction count, always 0
    }
    ProcessHeadersMessage(pfrom, peer, headers, /*via_compact_block=*/false);
}

void PeerManagerImpl::UpdateLastBlockAnnounceTime(NodeId node, int64_t time_in_seconds)
{
    LOCK(cs_main);
    if (CNodeState* state = State(node)) state->m_last_block_announcement_time = time_in_seconds;
}

void PeerManagerImpl::ProcessHeadersMessage(CNode& pfrom, const Peer& peer, const std::vector<CBlockHeader>& headers,
                                            bool via_compact_block)
{
    if (headers.empty()) return;
    const NodeId id = pfrom.GetId();
    const CNetMsgMaker msg_maker(pfrom.GetCommonVersion());
    bool received_new_header = false;

    {
        LOCK(cs_main);
        CNodeState* state = State(id);
        if (state == nullptr) return;

        if (m_chainman.m_blockman.LookupBlockIndex(headers[0].hashPrevBlock) == nullptr &&
            headers.size() < MAX_ANNOUNCED_BLOCKS) {
            // Probably an announcement of a block on a chain we lack the middle of.
            ++state->nUnconnectingHeaders;
            const CChain& active = m_chainman.ActiveChainstate().m_chain;
            const CBlockIndex* best = pindexBestHeader ? pindexBestHeader : active.Tip();
            m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::GETHEADERS, active.GetLocator(best), uint256()));
            LogPrint(BCLog::NET,
                     "received header %s: missing prev block %s, sending getheaders (%d) to end (peer=%d, nUnconnectingHeaders=%d)\n",
                     headers[0].GetHash().ToString(), headers[0].hashPrevBlock.ToString(), best->nHeight, id,
                     state->nUnconnectingHeaders);
            UpdateBlockAvailability(id, headers.back().GetHash());
            if (state->nUnconnectingHeaders % MAX_NON_CONNECTING_HEADERS == 0) {
                Misbehaving(id, 20, strprintf("%d non-connecting headers", state->nUnconnectingHeaders));
            }
            return;
        }

        uint256 hashLastBlock;
        for (const CBlockHeader& header : headers) {
            if (!hashLastBlock.IsNull() && header.hashPrevBlock != hashLastBlock) {
                Misbehaving(id, 20, "non-continuous headers sequence");
                return;
            }
            hashLastBlock = header.GetHash();
        }
        received_new_header = m_chainman.m_blockman.LookupBlockIndex(hashLastBlock) == nullptr;
    }

    // Accepted in parts while the RandomX work of the whole message is hashed
    // ahead on every core, across seed changes; a seed cache named by a header of
    // this message is built only once that header is accepted.
    BlockValidationState state;
    const CBlockIndex* pindexLast = nullptr;
    const Consensus::Params& consensus = m_chainparams.GetConsensus();
    std::vector<RandomXHeaderWork> randomx_work;
    {
        LOCK(cs_main);
        if (const CBlockIndex* prev = m_chainman.m_blockman.LookupBlockIndex(headers[0].hashPrevBlock)) {
            randomx_work = RandomXWorkOfAll(headers, *prev, consensus);
        }
    }
    std::vector<CBlockHeader> part;
    const bool accepted = AcceptHeadersWithRandomXWork(headers, randomx_work, consensus, HeaderWorkThreads(),
                                                       [&](size_t begin, size_t end) {
        if (begin == 0 && end == headers.size()) {
            return m_chainman.ProcessNewBlockHeaders(headers, state, m_chainparams, &pindexLast);
        }
        part.assign(headers.begin() + begin, headers.begin() + end);
        return m_chainman.ProcessNewBlockHeaders(part, state, m_chainparams, &pindexLast);
    });
    if (!accepted && state.IsInvalid()) {
        LogRefusedHeaders(m_chainman, m_chainparams, id, headers, state);
        MaybePunishNodeForBlock(id, state, via_compact_block, "invalid header received");
        return;
    }

    LOCK(cs_main);
    CNodeState* nodestate = State(id);
    if (nodestate == nullptr) return;
    if (nodestate->nUnconnectingHeaders > 0) {
        LogPrint(BCLog::NET, "peer=%d: resetting nUnconnectingHeaders (%d -> 0)\n", id, nodestate->nUnconnectingHeaders);
    }
    nodestate->nUnconnectingHeaders = 0;
    if (pindexLast == nullptr) {
        // Refused without a verdict on the very first header (a hasher that could
        // not be built, say): nothing to build on.
        LogPrint(BCLog::NET, "headers from peer=%d not accepted: %s\n", id, state.ToString());
        return;
    }

    UpdateBlockAvailability(id, pindexLast->GetBlockHash());
    // The next message's headers find their seed caches filled, or filling.
    if (pindexLast == pindexBestHeader) PrefetchRandomXSeeds(pindexLast, consensus);

    const CChain& active = m_chainman.ActiveChainstate().m_chain;
    if (received_new_header && pindexLast->nChainWork > active.Tip()->nChainWork) {
        nodestate->m_last_block_announcement_time = GetTime();
    }

    if (headers.size() == MAX_HEADERS_PER_MESSAGE) {
        // A full batch: the peer has more.
        LogPrint(BCLog::NET, "more getheaders (%d) to end to peer=%d (startheight:%d)\n", pindexLast->nHeight, id,
                 peer.m_reported_start_height.load());
        m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::GETHEADERS, active.GetLocator(pindexLast), uint256()));
    }

    if (CanDirectFetch() && pindexLast->IsValid(BLOCK_VALID_TREE) &&
        active.Tip()->nChainWork <= pindexLast->nChainWork) {
        DirectFetchBlocks(pfrom, *nodestate, pindexLast);
    }

    if (m_chainman.ActiveChainstate().IsInitialBlockDownload() && headers.size() != MAX_HEADERS_PER_MESSAGE) {
        if (nodestate->m_best_known_block && nodestate->m_best_known_block->nChainWork < nMinimumChainWork) {
            // Outbound slots are scarce; this peer cannot help us sync.
            if (pfrom.IsOutboundOrBlockRelayConn()) {
                LogPrintf("Disconnecting outbound peer %d -- headers chain has insufficient work\n", id);
                pfrom.m_disconnect = true;
            }
        }
    }

    if (!pfrom.m_disconnect && pfrom.GetConnectionType() == ConnectionType::OUTBOUND_FULL_RELAY &&
        nodestate->m_best_known_block != nullptr &&
        m_outbound_peers_with_protect_from_disconnect < MAX_PROTECTED_OUTBOUND_PEERS &&
        nodestate->m_best_known_block->nChainWork >= active.Tip()->nChainWork && !nodestate->m_chain_sync.m_protected) {
        LogPrint(BCLog::NET, "Protecting outbound peer=%d from eviction\n", id);
        nodestate->m_chain_sync.m_protected = true;
        ++m_outbound_peers_with_protect_from_disconnect;
    }
}

void PeerManagerImpl::DirectFetchBlocks(CNode& pfrom, CNodeState& nodestate, const CBlockIndex* pindexLast)
{
    const CChain& active = m_chainman.ActiveChainstate().m_chain;
    const int segwit_height = m_chainparams.GetConsensus().nSegwitHeight;
    std::vector<const CBlockIndex*> to_fetch;
    const CBlockIndex* walk = pindexLast;
    while (walk && !active.Contains(walk) && to_fetch.size() <= static_cast<size_t>(MAX_BLOCKS_IN_FLIGHT_PER_PEER)) {
        if (!(walk->nStatus & BLOCK_HAVE_DATA) && !mapBlocksInFlight.count(walk->GetBlockHash()) &&
            (walk->nHeight < segwit_height || nodestate.m_has_witness)) {
            to_fetch.push_back(walk);
        }
        walk = walk->pprev;
    }
    if (walk == nullptr || !active.Contains(walk)) {
        LogPrint(BCLog::NET, "Large reorg, won't direct fetch to %s (%d)\n", pindexLast->GetBlockHash().ToString(),
                 pindexLast->nHeight);
        return;
    }

    const NodeId id = pfrom.GetId();
    std::vector<CInv> getdata;
    for (auto it = to_fetch.rbegin(); it != to_fetch.rend(); ++it) {
        if (nodestate.m_blocks_in_flight_count >= MAX_BLOCKS_IN_FLIGHT_PER_PEER) break;
        const CBlockIndex* pindex = *it;
        getdata.emplace_back(MSG_BLOCK | GetFetchFlags(pfrom), pindex->GetBlockHash());
        BlockRequested(id, pindex);
        LogPrint(BCLog::NET, "Requesting block %s from  peer=%d\n", pindex->GetBlockHash().ToString(), id);
    }
    if (getdata.size() > 1) {
        LogPrint(BCLog::NET, "Downloading blocks toward %s (%d) via headers direct fetch\n",
                 pindexLast->GetBlockHash().ToString(), pindexLast->nHeight);
    }
    if (getdata.size() == 1 && nodestate.m_supports_desired_compact_version && mapBlocksInFlight.size() == 1 &&
        pindexLast->pprev->IsValid(BLOCK_VALID_CHAIN)) {
        // The parent is connectable, so the block can be rebuilt from our mempool.
        getdata[0] = CInv(MSG_CMPCT_BLOCK, getdata[0].hash);
    }
    if (!getdata.empty()) m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion()).Make(NetMsgType::GETDATA, getdata));
}
