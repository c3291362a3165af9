// Which wallet transactions conflict, how a conflict spreads to descendants, and
// the replacement mark of a fee-bumped transaction.

#include <wallet/wallet.h>

namespace wallet {

std::set<uint256> CWallet::GetConflicts(const uint256& txid) const
{
    AssertLockHeld(m_wallet_lock);
    std::set<uint256> result;
    const auto it = mapWallet.find(txid);
    if (it == mapWallet.end()) return result;
    for (const CTxIn& in : it->second.tx->vin) {
        if (m_tx_spends.count(in.prevout) <= 1) continue;
        const auto range = m_tx_spends.equal_range(in.prevout);
        for (auto spend = range.first; spend != range.second; ++spend) result.insert(spend->second);
    }
    return result;
}

bool CWallet::IsReplaced(const CWalletTx& wtx) const
{
    AssertLockHeld(m_wallet_lock);
    if (wtx.InMempool() || wtx.isAbandoned() || wtx.GetDepthInMainChain() != 0) return false;
    for (const uint256& other : GetConflicts(wtx.GetHash())) {
        if (other == wtx.GetHash()) continue;
        const auto it = mapWallet.find(other);
        if (it != mapWallet.end() && it->second.InMempool()) return true;
    }
    return false;
}

void CWallet::UpdateDescendants(const uint256& txid, const std::function<bool(CWalletTx&)>& try_update)
{
    AssertLockHeld(m_wallet_lock);
    std::set<uint256> todo{txid};
    std::set<uint256> done;
    while (!todo.empty()) {
        const uint256 now = *todo.begin();
        todo.erase(todo.begin());
        done.insert(now);
        const auto it = mapWallet.find(now);
        // The spend index holds wallet transactions only.
        if (it == mapWallet.end()) continue;
        CWalletTx& wtx = it->second;
        if (!try_update(wtx)) continue;
        for (auto spend = m_tx_spends.lower_bound(COutPoint(now, 0));
             spend != m_tx_spends.end() && spend->first.hash == now; ++spend) {
            if (!done.count(spend->second)) todo.insert(spend->second);
        }
        MarkInputsDirty(wtx.tx);
    }
}

void CWallet::MarkConflicted(const uint256& block_hash, int conflicting_height, const uint256& txid)
{
    LOCK(m_wallet_lock);
    const int conflict_depth = -(m_last_block_processed_height - conflicting_height + 1);
    // A block the wallet has not processed yet cannot make anything conflicted.
    if (conflict_depth >= 0) return;

    WalletBatch batch(GetDatabase(), false);
    UpdateDescendants(txid, [&](CWalletTx& wtx) {
        // An earlier conflict is the deeper one and stays.
        if (conflict_depth >= wtx.GetDepthInMainChain()) return false;
        wtx.m_confirm = CWalletTx::Confirmation{CWalletTx::CONFLICTED, conflicting_height, block_hash, 0};
        NoteTrustChange(wtx.GetHash());
        wtx.MarkDirty();
        batch.WriteTx(wtx);
        return true;
    });
}

void CWallet::MarkUnconflicted(const uint256& block_hash, const uint256& txid)
{
    AssertLockHeld(m_wallet_lock);
    WalletBatch batch(GetDatabase(), false);
    UpdateDescendants(txid, [&](CWalletTx& wtx) {
        // A record conflicted by another block (a deeper one, still in the chain)
        // keeps it, and what hangs below it is not this block's to release.
        if (!wtx.isConflicted() || wtx.m_confirm.hashBlock != block_hash) return false;
        wtx.m_confirm = CWalletTx::Confirmation{};
        wtx.MarkDirty();
        batch.WriteTx(wtx);
        NoteMayWait(wtx);
        NoteTrustChange(wtx.GetHash());
        NotifyTransactionChanged(wtx.GetHash(), CT_UPDATED);
        return true;
    });
}

bool CWallet::MarkReplaced(const uint256& original_txid, const uint256& new_txid)
{
    LOCK(m_wallet_lock);
    const auto it = mapWallet.find(original_txid);
    // Fee bumping checks both first; a broken call changes nothing.
    if (it == mapWallet.end() || it->second.mapValue.count("replaced_by_txid")) return false;
    CWalletTx& wtx = it->second;
    wtx.mapValue["replaced_by_txid"] = new_txid.ToString();
    // The node's removal notice comes later; fee bumping reads the flag now.
    wtx.m_in_mempool = chain().isInMempool(original_txid);
    NoteTrustChange(original_txid);
    NoteMayWait(wtx);

    WalletBatch batch(GetDatabase());
    bool success = true;
    if (!batch.WriteTx(wtx)) {
        WalletLogPrintf("%s: Updating batch tx %s failed\n", __func__, original_txid.ToString());
        success = false;
    }
    NotifyTransactionChanged(original_txid, CT_UPDATED);
    return success;
}

} // namespace wallet
