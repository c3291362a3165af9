// "getblocks" (up to 500 block hashes after the peer's locator, queued for inv)
// and "getblocktxn" (transactions of a recent block by position).

#include <net_processing/impl.h>

#include <chain.h>
#include <logging.h>
#include <netmessagemaker.h>
#include <node/blockstorage.h>
#include <validation.h>

#include <cstdlib>

namespace {
/** Most block hashes one "getblocks" queues. */
constexpr int MAX_GETBLOCKS_RESULTS{500};
} // namespace

// Finds the last block shared with the peer and queues the hashes that follow it on the active
// chain. Nothing is sent from here: the hashes wait in m_block_invs_to_send, and a full batch
// leaves a marker that ProcessGetBlockData uses to prompt the next request.
void PeerManagerImpl::ProcessGetBlocksMsg(CNode& pfrom, Peer& peer, CDataStream& vRecv, std::chrono::microseconds,
                                          const std::atomic<bool>&)
{
    CBlockLocator locator;
    uint256 hash_stop;
    vRecv >> locator >> hash_stop;
    if (locator.vHave.size() > MAX_LOCATOR_SZ) {
        LogPrint(BCLog::NET, "getblocks locator size %lld > %d, disconnect peer=%d\n", locator.vHave.size(),
                 MAX_LOCATOR_SZ, pfrom.GetId());
        pfrom.m_disconnect = true;
        return;
    }

    // Answer from an up-to-date chain: the newest block may still be connecting.
    {
        // The pointer is copied so that cs_most_recent_block is released before activation, which
        // must also run without cs_main; that lock is therefore taken only further down.
        const std::shared_ptr<const CBlock> recent_block = WITH_LOCK(cs_most_recent_block, return most_recent_block);
        BlockValidationState state;
        if (!m_chainman.ActiveChainstate().ActivateBestChain(state, recent_block)) {
            LogPrint(BCLog::NET, "failed to activate chain (%s)\n", state.ToString());
        }
    }

    LOCK(cs_main);
    const CChain& chain = m_chainman.ActiveChainstate().m_chain;
    const CBlockIndex* pindex = m_chainman.m_blockman.FindForkInGlobalIndex(chain, locator);
    // The peer already has the fork block, so the answer starts one above it. At our tip this
    // gives null, and nothing is queued.
    if (pindex != nullptr) pindex = chain.Next(pindex);
    LogPrint(BCLog::NET, "getblocks %d to %s limit %d from peer=%d\n", pindex ? pindex->nHeight : -1,
             hash_stop.IsNull() ? "end" : hash_stop.ToString(), MAX_GETBLOCKS_RESULTS, pfrom.GetId());

    // A pruning node announces only what peers can still fetch from it.
    const int pruned_window =
        MIN_BLOCKS_TO_KEEP - 3600 / static_cast<int>(m_chainparams.GetConsensus().nTargetSpacing);
    int limit = MAX_GETBLOCKS_RESULTS;
    for (; pindex != nullptr; pindex = chain.Next(pindex)) {
        // The stop block itself is not queued, unlike in the "getheaders" answer, which includes
        // it.
        if (pindex->GetBlockHash() == hash_stop) {
            LogPrint(BCLog::NET, "  getblocks stopping at %d %s\n", pindex->nHeight, pindex->GetBlockHash().ToString());
            break;
        }
        // The window is narrowed by about an hour of blocks, 30 at a 120 second spacing, so that
        // announced blocks are not pruned before the peer asks. With a window of 258 and a tip at
        // 10000, heights up to 9742 are refused. The walk goes upwards and ends here, so a peer
        // that starts too low gets nothing rather than a list with a gap.
        if (node::fPruneMode &&
            (!(pindex->nStatus & BLOCK_HAVE_DATA) || pindex->nHeight <= chain.Tip()->nHeight - pruned_window)) {
            LogPrint(BCLog::NET, " getblocks stopping, pruned or too old block at %d %s\n", pindex->nHeight,
                     pindex->GetBlockHash().ToString());
            break;
        }
        WITH_LOCK(peer.m_block_inv_mutex, peer.m_block_invs_to_send.push_back(pindex->GetBlockHash()));
        // Counted after queueing: from a fork at height 1000, blocks 1001 to 1500 are queued and
        // the loop ends on 1500.
        if (--limit <= 0) {
            LogPrint(BCLog::NET, "  getblocks stopping at limit %d %s\n", pindex->nHeight,
                     pindex->GetBlockHash().ToString());
            // When the peer requests this last block, ProcessGetBlockData sends it an inv for our
            // tip, which leads it to ask for the next batch.
            WITH_LOCK(peer.m_block_inv_mutex, peer.m_getblocks_continuation = pindex->GetBlockHash());
            break;
        }
    }
}

void PeerManagerImpl::ProcessGetBlockTxnMsg(CNode& pfrom, Peer& peer, CDataStream& vRecv, std::chrono::microseconds,
                                            const std::atomic<bool>&)
{
    BlockTransactionsRequest req;
    vRecv >> req;

    std::shared_ptr<const CBlock> recent_block;
    {
        LOCK(cs_most_recent_block);
        // Sharing ownership keeps the block alive after the lock is released, even if the cache
        // moves on to a newer one.
        if (most_recent_block_hash == req.block_hash) recent_block = most_recent_block;
    }
    if (recent_block) {
        SendBlockTransactions(pfrom, *recent_block, req);
        return;
    }

    uint32_t block_type;
    {
        LOCK(cs_main);
        const CBlockIndex* pindex = m_chainman.m_blockman.LookupBlockIndex(req.block_hash);
        if (pindex == nullptr || !(pindex->nStatus & BLOCK_HAVE_DATA)) {
            LogPrint(BCLog::NET, "Peer %d sent us a getblocktxn for a block we don't have\n", pfrom.GetId());
            return;
        }
        // The limit is inclusive: with a depth of 10 and a tip at 1000, height 990 is still served
        // by position and 989 is not.
        if (pindex->nHeight >= m_chainman.ActiveChainstate().m_chain.Height() - MAX_BLOCKTXN_DEPTH) {
            CBlock block;
            if (!node::ReadBlockFromDisk(block, pindex, m_chainparams.GetConsensus())) {
                LogPrintf("cannot load block from disk\n");
                std::abort();
            }
            // Called with cs_main held and takes it again, so that mutex has to be recursive.
            SendBlockTransactions(pfrom, block, req);
            return;
        }
        const CNodeState* state = State(pfrom.GetId());
        block_type = state != nullptr && state->m_wants_witness_compact ? MSG_WITNESS_BLOCK : MSG_BLOCK;
    }
    // Too deep to be worth serving from disk by position: the peer gets the
    // whole block, from the getdata queue served before its next message.
    LogPrint(BCLog::NET, "Peer %d sent us a getblocktxn for a block > %i deep\n", pfrom.GetId(), MAX_BLOCKTXN_DEPTH);
    // Taken only after cs_main is released. ProcessGetDataMsg locks m_getdata_mutex first and
    // cs_main under it, so nesting them the other way round here could deadlock.
    LOCK(peer.m_getdata_mutex);
    peer.m_pending_getdata.push_back(CInv(block_type, req.block_hash));
}

void PeerManagerImpl::SendBlockTransactions(CNode& pfrom, const CBlock& block, const BlockTransactionsRequest& req)
{
    BlockTransactions resp(req);
    for (size_t i = 0; i < req.indexes.size(); ++i) {
        // A block with 5 transactions accepts positions 0 to 4. One bad position discards the
        // whole reply, since nothing is sent until the loop has finished.
        if (req.indexes[i] >= block.vTransactions.size()) {
            Misbehaving(pfrom.GetId(), 100, "getblocktxn with out-of-bounds tx indices");
            return;
        }
        resp.txs[i] = block.vTransactions[req.indexes[i]];
    }
    LOCK(cs_main);
    const CNodeState* state = State(pfrom.GetId());
    // Flags of 0 keep the witness data; a peer without a state gets the reply without it.
    const int flags = state != nullptr && state->m_wants_witness_compact ? 0 : SERIALIZE_TRANSACTION_NO_WITNESS;
    m_connman.PushMessage(&pfrom, CNetMsgMaker(pfrom.GetCommonVersion()).Make(flags, NetMsgType::BLOCKTXN, resp));
}
