// Full blocks from peers, and the one path by which any block the peer manager
// obtained goes to validation, remembering its source until it is judged.

#include <net_processing/impl.h>

#include <logging.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <util/time.h>
#include <validation.h>

#include <memory>
#include <vector>

void PeerManagerImpl::ProcessBlockMsg(CNode& pfrom, Peer&, CDataStream& vRecv, std::chrono::microseconds,
                                      const std::atomic<bool>&)
{
    if (node::fImporting || node::fReindex) {
        LogPrint(BCLog::NET, "Unexpected block message received from peer %d\n", pfrom.GetId());
        return;
    }
    auto pblock = std::make_shared<CBlock>();
    vRecv >> *pblock;
    const uint256 hash = pblock->GetHash();
    LogPrint(BCLog::NET, "received block %s peer=%d\n", hash.ToString(), pfrom.GetId());

    bool force_processing = false;
    {
        LOCK(cs_main);
        // Asked for from anyone: store it whatever the anti-DoS rules say.
        force_processing = mapBlocksInFlight.count(hash) != 0;
        RemoveBlockRequest(hash);
        m_block_sources.emplace(hash, std::make_pair(pfrom.GetId(), true));
    }
    ProcessBlock(pfrom, pblock, force_processing);
}

void PeerManagerImpl::ProcessBlock(CNode& pfrom, const std::shared_ptr<const CBlock>& block, bool force_processing)
{
    bool new_block = false;
    m_chainman.ProcessNewBlock(m_chainparams, block, force_processing, &new_block);
    if (new_block) {
        pfrom.m_last_block_time = GetTime();
    } else {
        LOCK(cs_main);
        m_block_sources.erase(block->GetHash());
    }
    // The peers BlockChecked found quick, now that no pool lock is held.
    LOCK(cs_main);
    std::vector<NodeId> quick;
    quick.swap(m_quick_block_sources);
    for (const NodeId id : quick) MaybeSetPeerAsAnnouncingHeaderAndIDs(id);
}
