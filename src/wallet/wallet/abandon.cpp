// Abandoning unconfirmed transactions that are not in the mempool, and deleting
// chosen records from the wallet.

#include <wallet/wallet.h>

namespace wallet {

bool CWallet::TransactionCanBeAbandoned(const uint256& txid) const
{
    LOCK(m_wallet_lock);
    const CWalletTx* wtx = GetWalletTx(txid);
    return wtx && !wtx->isAbandoned() && wtx->GetDepthInMainChain() == 0 && !wtx->InMempool();
}

bool CWallet::AbandonTransaction(const uint256& txid)
{
    LOCK(m_wallet_lock);
    WalletBatch batch(GetDatabase());
    const auto it = mapWallet.find(txid);
    // Callers check that the record exists; an unknown txid changes nothing.
    if (it == mapWallet.end()) return false;
    const CWalletTx& origin = it->second;
    if (origin.GetDepthInMainChain() != 0 || origin.InMempool()) return false;

    UpdateDescendants(txid, [&](CWalletTx& wtx) {
        // Conflicted and already abandoned records, and what hangs below them, stay.
        if (wtx.GetDepthInMainChain() != 0 || wtx.isAbandoned()) return false;
        wtx.setAbandoned();
        wtx.MarkDirty();
        batch.WriteTx(wtx);
        NotifyTransactionChanged(wtx.GetHash(), CT_UPDATED);
        return true;
    });
    return true;
}

DBLoadResult CWallet::ZapSelectTx(std::vector<uint256>& txids_in, std::vector<uint256>& txids_out)
{
    AssertLockHeld(m_wallet_lock);
    const DBLoadResult result = WalletBatch(GetDatabase()).ZapSelectTx(txids_in, txids_out);
    for (const uint256& txid : txids_out) ForgetTransaction(txid);
    if (result != DBLoadResult::LOADED) return result;
    MarkDirty();
    return DBLoadResult::LOADED;
}

void CWallet::ForgetTransaction(const uint256& txid)
{
    AssertLockHeld(m_wallet_lock);
    const auto it = mapWallet.find(txid);
    if (it == mapWallet.end()) return;
    CWalletTx& wtx = it->second;
    if (wtx.m_order_entry) m_ordered_txs.erase(*wtx.m_order_entry);
    // Only this transaction's own spends go: another wallet transaction
    // spending the same coin keeps it spent.
    for (const CTxIn& in : wtx.tx->vin) {
        const auto range = m_tx_spends.equal_range(in.prevout);
        for (auto spend = range.first; spend != range.second; ++spend) {
            if (spend->second == txid) {
                m_tx_spends.erase(spend);
                break;
            }
        }
    }
    mapWallet.erase(it);
    NotifyTransactionChanged(txid, CT_DELETED);
}

} // namespace wallet
