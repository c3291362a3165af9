// The waiting index: the records a new block offers to the mempool again,
// noted as records change and rebuilt from all of them when the last processed
// block moves in a way a single note cannot follow (see waiting_index.h).

#include <wallet/wallet.h>

#include <algorithm>

namespace wallet {

bool CWallet::WaitsForMempool(const CWalletTx& wtx) const
{
    AssertLockHeld(m_wallet_lock);
    // Without a processed block a record's block says nothing of its depth.
    if ((wtx.isConfirmed() || wtx.isConflicted()) && m_last_block_processed_height < 0) return false;
    // A held-back record is never submitted while loaded.
    return !wtx.IsCoinBase() && !wtx.isAbandoned() && !wtx.InMempool() && !wtx.m_held_back &&
           wtx.GetDepthInMainChain() == 0;
}

void CWallet::NoteMayWait(const CWalletTx& wtx) const
{
    AssertLockHeld(m_wallet_lock);
    if (m_waiting.stale) return;
    if (wtx.isConfirmed() || wtx.isConflicted()) {
        m_waiting.max_height = std::max(m_waiting.max_height, wtx.m_confirm.block_height);
    }
    if (WaitsForMempool(wtx)) m_waiting.txs.insert(wtx.GetHash());
}

void CWallet::NoteLastBlockMoving(int height) const
{
    AssertLockHeld(m_wallet_lock);
    // Lower, or past a record's block: depths change without a record changing.
    if (height < m_last_block_processed_height || m_waiting.max_height > m_last_block_processed_height + 1) {
        m_waiting.stale = true;
    }
}

const std::set<uint256>& CWallet::WaitingForMempool() const
{
    AssertLockHeld(m_wallet_lock);
    if (m_waiting.stale) {
        m_waiting.txs.clear();
        m_waiting.max_height = -1;
        m_waiting.stale = false;
        for (const auto& [txid, wtx] : mapWallet) NoteMayWait(wtx);
        return m_waiting.txs;
    }
    for (auto it = m_waiting.txs.begin(); it != m_waiting.txs.end();) {
        const auto record = mapWallet.find(*it);
        if (record == mapWallet.end() || !WaitsForMempool(record->second)) {
            it = m_waiting.txs.erase(it);
        } else {
            ++it;
        }
    }
    return m_waiting.txs;
}

void CWallet::MarkWaitingStale() const
{
    AssertLockHeld(m_wallet_lock);
    m_waiting.stale = true;
}

} // namespace wallet
