// What the peer manager does on validation events: queue new tips for
// announcement, clean transaction bookkeeping as blocks come and go, and judge
// the peer that supplied a checked block.

#include <net_processing/impl.h>

#include <chain.h>
#include <validation.h>
#include <util/time.h>

void PeerManagerImpl::UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork, bool initial_download)
{
    m_chain_height.exchange(new_tip->nHeight);
    SetServiceFlagsIBDCache(!initial_download);
    if (initial_download) return;

    // Only the newest blocks of a long reorganisation are worth announcing.
    std::vector<uint256> hashes;
    for (const CBlockIndex* pindex = new_tip; pindex != fork && pindex != nullptr; pindex = pindex->pprev) {
        hashes.push_back(pindex->GetBlockHash());
        if (hashes.size() == MAX_ANNOUNCED_BLOCKS) break;
    }
    {
        LOCK(m_peer_mutex);
        for (auto& [id, peer] : m_peer_map) {
            LOCK(peer->m_block_inv_mutex);
            peer->m_block_headers_to_send.insert(peer->m_block_headers_to_send.end(), hashes.rbegin(), hashes.rend());
        }
    }
    m_connman.WakeMessageHandler();
}

void PeerManagerImpl::BlockConnected(const std::shared_ptr<const CBlock>& pblock, const CBlockIndex*)
{
    WITH_LOCK(g_cs_orphans, m_orphanage.EraseForBlock(*pblock));
    m_last_tip_update_time = GetTime();
    {
        LOCK(m_recent_confirmed_mutex);
        for (const CTransactionRef& tx : pblock->vTransactions) {
            m_recent_confirmed_txs->insert(tx->GetHash());
            if (tx->GetHash() != tx->GetWitnessHash()) m_recent_confirmed_txs->insert(tx->GetWitnessHash());
        }
    }
    LOCK(cs_main);
    for (const CTransactionRef& tx : pblock->vTransactions) {
        m_txrequest.ForgetTxHash(tx->GetHash());
        m_txrequest.ForgetTxHash(tx->GetWitnessHash());
    }
}

void PeerManagerImpl::BlockDisconnected(const std::shared_ptr<const CBlock>&, const CBlockIndex*)
{
    // Transactions of a disconnected block may be unconfirmed again.
    LOCK(m_recent_confirmed_mutex);
    m_recent_confirmed_txs->reset();
}

void PeerManagerImpl::BlockChecked(const CBlock& block, const BlockValidationState& state)
{
    LOCK(cs_main);
    const uint256 hash = block.GetHash();
    const auto source = m_block_sources.find(hash);
    const bool known = source != m_block_sources.end();
    if (state.IsInvalid()) {
        if (known && State(source->second.first) != nullptr) {
            MaybePunishNodeForBlock(source->second.first, state, /*via_compact_block=*/!source->second.second);
        }
    } else if (state.IsValid() && !m_chainman.ActiveChainstate().IsInitialBlockDownload() &&
               mapBlocksInFlight.count(hash) == mapBlocksInFlight.size()) {
        // Nothing else was on its way, so this peer delivered quickly: prefer it.
        // Validation calls this with the pools locked, and choosing the peer
        // takes cs_vNodes, which comes before them: ProcessBlock does it once
        // validation has returned.
        if (known) m_quick_block_sources.push_back(source->second.first);
    }
    if (known) m_block_sources.erase(source);
}
