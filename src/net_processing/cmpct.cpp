// Compact block relay: rebuilding announced compact blocks from the mempool and
// the ring of extra transactions, fetching what is missing, choosing the peers
// asked for high-bandwidth announcements, and the fast announcement of a block
// that extends the tip, before it is stored.

#include <net_processing/impl.h>

#include <chain.h>
#include <logging.h>
#include <netmessagemaker.h>
#include <node/blockstorage.h>
#include <util/args.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>

namespace {
/** Most peers asked to announce new blocks to us in high-bandwidth mode. */
constexpr size_t MAX_HIGH_BANDWIDTH_PEERS{3};
/** Lowest common version that gets fast cmpctblock announcements. */
constexpr int COMPACT_BLOCK_NO_BAN_VERSION{70015};
/** Compact blocks further above the tip are not rebuilt. */
constexpr int MAX_CMPCT_RECONSTRUCT_AHEAD{2};
// Ring size when -blockreconstructionextratxn is not given. A value of zero or less turns the ring
// off.
constexpr int64_t DEFAULT_EXTRA_TXN_POOL_SIZE{100};
} // namespace

// Works in two stages. Under the locks it classifies the block and sets at most one of
// process_blocktxn, revert_to_header_processing and block_reconstructed. The matching follow-up
// runs once those locks are released, because it may lead into validation through ProcessBlock.
// Every early return in the first stage means there is nothing left to follow up.
void PeerManagerImpl::ProcessCmpctBlockMsg(CNode& pfrom, Peer& peer, CDataStream& vRecv,
                                           std::chrono::microseconds time_received,
                                           const std::atomic<bool>& interruptMsgProc)
{
    // Dropped before parsing, since the node is still busy building its state from local block
    // files.
    if (node::fImporting || node::fReindex) {
        LogPrint(BCLog::NET, "Unexpected cmpctblock message received from peer %d\n", pfrom.GetId());
        return;
    }
    CBlockHeaderAndShortTxIDs cmpctblock;
    vRecv >> cmpctblock;
    const uint256 hash = cmpctblock.header.GetHash();

    bool received_new_header = false;
    {
        LOCK(cs_main);
        if (!m_chainman.m_blockman.LookupBlockIndex(cmpctblock.header.hashPrevBlock)) {
            // Cannot connect it yet: catch up on headers first.
            if (!m_chainman.ActiveChainstate().IsInitialBlockDownload()) {
                // The locator starts at pindexBestHeader rather than the active tip, so headers we
                // already hold beyond the tip need not be sent again.
                m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion())
                                                  .Make(NetMsgType::GETHEADERS,
                                                        m_chainman.ActiveChainstate().m_chain.GetLocator(pindexBestHeader),
                                                        uint256()));
            }
            return;
        }
        // Has to be read before ProcessNewBlockHeaders, which adds the entry; afterwards each
        // accepted header would look like an old one.
        received_new_header = m_chainman.m_blockman.LookupBlockIndex(hash) == nullptr;
    }

    {
        BlockValidationState state;
        // Only a header found invalid counts against the peer. Any other failure passes on to the
        // lookup below, which returns if no entry was made.
        if (!m_chainman.ProcessNewBlockHeaders({cmpctblock.header}, state, m_chainparams) && state.IsInvalid()) {
            MaybePunishNodeForBlock(pfrom.GetId(), state, /*via_compact_block=*/true, "invalid header via cmpctblock");
            return;
        }
    }

    auto pblock = std::make_shared<CBlock>();
    bool process_blocktxn = false;
    // Filled with a locally made, empty "blocktxn" when no transaction is missing, so that case
    // finishes through ProcessBlockTxnMsg just like a real reply.
    CDataStream blocktxn_msg(SER_NETWORK, PROTOCOL_VERSION);
    bool revert_to_header_processing = false;
    bool block_reconstructed = false;
    const CBlockIndex* pindex = nullptr;
    {
        LOCK2(cs_main, g_cs_orphans);
        pindex = m_chainman.m_blockman.LookupBlockIndex(hash);
        // A header refused for a reason other than invalidity left no entry.
        if (pindex == nullptr) return;
        UpdateBlockAvailability(pfrom.GetId(), hash);
        CNodeState* nodestate = State(pfrom.GetId());
        if (nodestate == nullptr) return;
        const CChain& chain = m_chainman.ActiveChainstate().m_chain;
        // Only the first sight of a header with more work than our tip refreshes the time;
        // repeating a known block does not.
        if (received_new_header && pindex->nChainWork > chain.Tip()->nChainWork) {
            nodestate->m_last_block_announcement_time = GetTime();
        }
        // in_flight may be dereferenced only when already_in_flight is true, so the uses below
        // test that first.
        const auto in_flight = mapBlocksInFlight.find(hash);
        const bool already_in_flight = in_flight != mapBlocksInFlight.end();
        const CNetMsgMaker msg_maker(pfrom.GetCommonVersion());
        // The way back to an ordinary download. It is used only when the block has an entry in
        // mapBlocksInFlight, so the full block is expected when it arrives.
        const auto request_full_block = [&] {
            const std::vector<CInv> inv{CInv(MSG_BLOCK | GetFetchFlags(pfrom), hash)};
            m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::GETDATA, inv));
        };

        if (pindex->nStatus & BLOCK_HAVE_DATA) return;
        // Not better than the tip, or pruned after we had it: only a requested block is fetched.
        if (pindex->nChainWork <= chain.Tip()->nChainWork || pindex->nTx != 0) {
            if (already_in_flight) request_full_block();
            return;
        }
        // A block nobody has requested must pass CanDirectFetch; one already requested goes on
        // regardless.
        if (!already_in_flight && !CanDirectFetch()) return;
        // From the segwit height on, a compact block from a peer without the desired version is of
        // no use for rebuilding a block with its witnesses.
        if (pindex->nHeight >= m_chainparams.GetConsensus().DeploymentHeight(Consensus::DEPLOYMENT_SEGWIT) &&
            !nodestate->m_supports_desired_compact_version) {
            return;
        }

        // With the tip at height 100, blocks up to 102 are rebuilt. Block 103 is requested in full
        // if already in flight, and otherwise handled as a plain header.
        if (pindex->nHeight <= chain.Height() + MAX_CMPCT_RECONSTRUCT_AHEAD) {
            const bool from_this_peer = already_in_flight && in_flight->second.first == pfrom.GetId();
            // A tracked download needs either a block nobody is sending yet and a peer below its
            // limit, or a block already expected from this very peer. The limit does not matter in
            // the second case, as the block is already counted.
            if ((!already_in_flight && nodestate->m_blocks_in_flight_count < MAX_BLOCKS_IN_FLIGHT_PER_PEER) ||
                from_this_peer) {
                PartiallyDownloadedBlock* partial = nullptr;
                if (from_this_peer) {
                    QueuedBlock& entry = *in_flight->second.second;
                    // Replacing the existing partial block would throw away the state that an
                    // outstanding "getblocktxn" reply is meant to complete.
                    if (entry.partialBlock) {
                        LogPrint(BCLog::NET, "Peer sent us compact block we were already syncing!\n");
                        return;
                    }
                    // The block was first requested in full. Giving its entry a partial block is
                    // what lets ProcessBlockTxnMsg accept this peer's reply later.
                    entry.partialBlock = std::make_unique<PartiallyDownloadedBlock>(&m_mempool);
                    partial = entry.partialBlock.get();
                } else {
                    std::list<QueuedBlock>::iterator* slot = nullptr;
                    BlockRequested(pfrom.GetId(), pindex, &slot);
                    // The entry must come with a partial block, as InitData below has nothing else
                    // to fill.
                    if (slot == nullptr || !(*slot)->partialBlock) return;
                    partial = (*slot)->partialBlock.get();
                }
                const ReconstructStatus status = partial->InitData(cmpctblock, m_extra_compact_txns);
                if (status == RECONSTRUCT_INVALID) {
                    // The request is dropped first, so the block can be fetched elsewhere even if
                    // the penalty does not end the connection.
                    RemoveBlockRequest(hash);
                    Misbehaving(pfrom.GetId(), 100, "invalid compact block");
                    return;
                }
                // Short ids can collide with an honest peer too, so there is no penalty: the entry
                // stays in flight and the full block is requested instead.
                if (status == RECONSTRUCT_FAILED) {
                    request_full_block();
                    return;
                }
                BlockTransactionsRequest req;
                // Collects the positions that neither the prefilled transactions, the mempool nor
                // the ring could supply. With 5 transactions, 0 prefilled and 1, 2 and 4 found,
                // only index 3 is requested.
                for (size_t i = 0; i < cmpctblock.BlockTxCount(); ++i) {
                    if (!partial->IsTxAvailable(i)) req.indexes.push_back(static_cast<uint16_t>(i));
                }
                if (req.indexes.empty()) {
                    BlockTransactions txn;
                    txn.block_hash = hash;
                    blocktxn_msg << txn;
                    process_blocktxn = true;
                } else {
                    req.block_hash = hash;
                    // Work on this block pauses here: the partial block waits in mapBlocksInFlight
                    // until the peer's "blocktxn" arrives.
                    m_connman.PushMessage(&pfrom, msg_maker.Make(NetMsgType::GETBLOCKTXN, req));
                }
            } else {
                // Another peer is sending it, or this one is busy: try the mempool on the side.
                PartiallyDownloadedBlock temp_block(&m_mempool);
                // The partial block is a local, so the download in flight is left untouched. Any
                // failure just ends the attempt, without a penalty or a request.
                if (temp_block.InitData(cmpctblock, m_extra_compact_txns) != RECONSTRUCT_OK) return;
                // No transactions are supplied, so this succeeds only if every one was found
                // locally.
                if (temp_block.FillBlock(*pblock, {}) == RECONSTRUCT_OK) block_reconstructed = true;
            }
        } else {
            if (already_in_flight) {
                request_full_block();
                return;
            }
            revert_to_header_processing = true;
        }
    }

    if (process_blocktxn) {
        return ProcessBlockTxnMsg(pfrom, peer, blocktxn_msg, time_received, interruptMsgProc);
    }
    if (revert_to_header_processing) {
        return ProcessHeadersMessage(pfrom, peer, {cmpctblock.header}, /*via_compact_block=*/true);
    }
    if (block_reconstructed) {
        // The false selects the compact-block rules for the verdict, where ProcessBlockMsg stores
        // true. emplace leaves an earlier source for the same hash in place.
        WITH_LOCK(cs_main, m_block_sources.emplace(hash, std::make_pair(pfrom.GetId(), false)));
        ProcessBlock(pfrom, pblock, /*force_processing=*/true);
        LOCK(cs_main);
        // Cleared only after validation has accepted the transactions; a bad rebuild must not
        // cancel the download still running from another peer.
        if (pindex->IsValid(BLOCK_VALID_TRANSACTIONS)) RemoveBlockRequest(hash);
    }
}

// Finishes a rebuild begun in ProcessCmpctBlockMsg, either with the peer's reply or with the empty
// message made there.
void PeerManagerImpl::ProcessBlockTxnMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                         const std::atomic<bool>&)
{
    if (node::fImporting || node::fReindex) {
        LogPrint(BCLog::NET, "Unexpected blocktxn message received from peer %d\n", pfrom.GetId());
        return;
    }
    BlockTransactions resp;
    vRecv >> resp;

    auto pblock = std::make_shared<CBlock>();
    {
        LOCK(cs_main);
        const auto it = mapBlocksInFlight.find(resp.block_hash);
        // The end test must come first, as it guards the other two. Transactions for a block
        // requested in full, or from another peer, are ignored without a penalty.
        if (it == mapBlocksInFlight.end() || !it->second.second->partialBlock || it->second.first != pfrom.GetId()) {
            LogPrint(BCLog::NET, "Peer %d sent us block transactions for block we weren't expecting\n", pfrom.GetId());
            return;
        }
        const ReconstructStatus status = it->second.second->partialBlock->FillBlock(*pblock, resp.txs);
        if (status == RECONSTRUCT_INVALID) {
            RemoveBlockRequest(resp.block_hash);
            Misbehaving(pfrom.GetId(), 100, "invalid compact block/non-matching block transactions");
            return;
        }
        if (status == RECONSTRUCT_FAILED) {
            const std::vector<CInv> inv{CInv(MSG_BLOCK | GetFetchFlags(pfrom), resp.block_hash)};
            // The entry is kept in flight on purpose: when the full block comes, ProcessBlockMsg
            // finds it there and forces processing.
            m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion()).Make(NetMsgType::GETDATA, inv));
            return;
        }
        // A block that failed only the block check is left to validation; the
        // source entry makes its verdict count under the compact-block rules.
        RemoveBlockRequest(resp.block_hash);
        // Recorded before ProcessBlock so that validation's verdict can be traced to this peer.
        // ProcessBlock erases it again if the block turns out not to be new.
        m_block_sources.emplace(resp.block_hash, std::make_pair(pfrom.GetId(), false));
    }
    ProcessBlock(pfrom, pblock, /*force_processing=*/true);
}

// Keeps m_high_bandwidth_peers in order of last selection, oldest in front. A peer chosen again
// moves to the back, and a new one pushes out the front once three are listed.
void PeerManagerImpl::MaybeSetPeerAsAnnouncingHeaderAndIDs(NodeId nodeid)
{
    AssertLockHeld(cs_main);
    const CNodeState* nodestate = State(nodeid);
    if (nodestate == nullptr || !nodestate->m_supports_desired_compact_version ||
        !nodestate->m_provides_compact_blocks) {
        return;
    }
    int num_outbound_hb_peers = 0;
    for (auto it = m_high_bandwidth_peers.begin(); it != m_high_bandwidth_peers.end(); ++it) {
        if (*it == nodeid) {
            // Erasing invalidates the iterator, so the loop must not go on. No message is needed,
            // as this peer was already asked.
            m_high_bandwidth_peers.erase(it);
            m_high_bandwidth_peers.push_back(nodeid);
            return;
        }
        const CNodeState* state = State(*it);
        if (state != nullptr && !state->m_inbound) ++num_outbound_hb_peers;
    }
    // Keep one outbound high-bandwidth peer: an inbound newcomer displaces an inbound one.
    if (nodestate->m_inbound && m_high_bandwidth_peers.size() >= MAX_HIGH_BANDWIDTH_PEERS &&
        num_outbound_hb_peers == 1) {
        const CNodeState* oldest = State(m_high_bandwidth_peers.front());
        if (oldest != nullptr && !oldest->m_inbound) {
            // With an outbound peer O in front of inbound A and B, the swap gives A, O, B. The
            // code below then drops A, and the list ends as O, B and the newcomer.
            std::iter_swap(m_high_bandwidth_peers.begin(), std::next(m_high_bandwidth_peers.begin()));
        }
    }
    // The list changes only inside the callback, so nobody is displaced if the newcomer is no
    // longer connected.
    m_connman.ForNode(nodeid, [this](CNode* pfrom) {
        const uint64_t version = (pfrom->GetLocalServices() & NODE_WITNESS) ? 2 : 1;
        if (m_high_bandwidth_peers.size() >= MAX_HIGH_BANDWIDTH_PEERS) {
            m_connman.ForNode(m_high_bandwidth_peers.front(), [this, version](CNode* stop) {
                m_connman.PushMessage(stop, CNetMsgMaker(stop->GetCommonVersion())
                                                .Make(NetMsgType::SENDCMPCT, /*announce=*/false, version));
                stop->m_zlp152_hb_to = false;
                return true;
            });
            // Done outside the inner callback, so a front entry whose peer has already gone still
            // makes room.
            m_high_bandwidth_peers.pop_front();
        }
        m_connman.PushMessage(pfrom, CNetMsgMaker(pfrom->GetCommonVersion())
                                         .Make(NetMsgType::SENDCMPCT, /*announce=*/true, version));
        pfrom->m_zlp152_hb_to = true;
        m_high_bandwidth_peers.push_back(pfrom->GetId());
        return true;
    });
}

// Caches the block for SendCompactAnnouncement, then pushes it at once to the peers that can use
// it. Peers passed over here are left to MaybeSendBlockAnnouncements.
void PeerManagerImpl::NewPoWValidBlock(const CBlockIndex* pindex, const std::shared_ptr<const CBlock>& pblock)
{
    auto compact = std::make_shared<const CBlockHeaderAndShortTxIDs>(*pblock, /*use_wtxid=*/true);
    // Built at our own version, so prefilled transactions carry their witnesses.
    const CNetMsgMaker msg_maker(PROTOCOL_VERSION);

    LOCK(cs_main);
    // Heights must strictly rise: a competing block at the same height, or a lower one, is neither
    // cached nor announced here.
    if (pindex->nHeight <= nHighestFastAnnounce) return;
    nHighestFastAnnounce = pindex->nHeight;
    const bool witness_enabled =
        pindex->nHeight >= m_chainparams.GetConsensus().DeploymentHeight(Consensus::DEPLOYMENT_SEGWIT);
    const uint256 hash = pblock->GetHash();
    {
        LOCK(cs_most_recent_block);
        most_recent_block_hash = hash;
        most_recent_block = pblock;
        most_recent_compact_block = compact;
        fWitnessesPresentInMostRecentCompactBlock = witness_enabled;
    }
    // Serialized once for all peers. Each send below needs its own copy, because PushMessage takes
    // the message over.
    const CSerializedNetMsg msg = msg_maker.Make(NetMsgType::CMPCTBLOCK, *compact);
    m_connman.ForEachNode([&](CNode* pnode) {
        if (pnode->GetCommonVersion() < COMPACT_BLOCK_NO_BAN_VERSION || pnode->m_disconnect) return;
        ProcessBlockAvailability(pnode->GetId());
        CNodeState* state = State(pnode->GetId());
        if (state == nullptr) return;
        // The peer must lack this header but have its parent, or the block would not connect for
        // it. From the segwit height on, peers that want no witnesses are skipped, because the one
        // shared message uses wtxid short ids.
        if (state->m_prefers_compact_announce && (!witness_enabled || state->m_wants_witness_compact) &&
            !PeerHasHeader(state, pindex) && PeerHasHeader(state, pindex->pprev)) {
            LogPrint(BCLog::NET, "%s sending header-and-ids %s to peer=%d\n", "PeerManager::NewPoWValidBlock",
                     hash.ToString(), pnode->GetId());
            CSerializedNetMsg copy;
            copy.m_type = msg.m_type;
            copy.m_payload = msg.m_payload;
            m_connman.PushMessage(pnode, std::move(copy));
            state->m_best_header_sent = pindex;
        }
    });
}

// Fills the ring that ProcessCmpctBlockMsg hands to InitData as a second source of transactions
// besides the mempool.
void PeerManagerImpl::AddToCompactExtraTransactions(const CTransactionRef& tx)
{
    const int64_t max_extra_txn = gArgs.GetArg("-blockreconstructionextratxn", DEFAULT_EXTRA_TXN_POOL_SIZE);
    if (max_extra_txn <= 0) return;
    // The ring's size is fixed by the option's value at its first use.
    if (m_extra_compact_txns.empty()) m_extra_compact_txns.resize(static_cast<size_t>(max_extra_txn));
    // Once the ring is full, this overwrites the oldest entry.
    m_extra_compact_txns[m_extra_compact_txns_next] = std::make_pair(tx->GetWitnessHash(), tx);
    // With 100 slots, index 99 is followed by 0. Dividing by the ring's real size, not the
    // option's current value, keeps the index in range, and the ring cannot be empty at this
    // point.
    m_extra_compact_txns_next = (m_extra_compact_txns_next + 1) % m_extra_compact_txns.size();
}
