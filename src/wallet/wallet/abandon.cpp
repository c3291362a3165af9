// Abandoning unconfirmed transactions that are not in the mempool, and deleting
// chosen records from the wallet.

#include <wallet/wallet.h>
#include <wallet/walletdb/txn.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace wallet {

bool CWallet::TransactionCanBeAbandoned(const uint256& txid) const
{
    LOCK(m_wallet_lock);
    const CWalletTx* wtx = GetWalletTx(txid);
    return wtx && !wtx->isAbandoned() && wtx->GetDepthInMainChain() == 0 && !wtx->InMempool();
}

AbandonResult CWallet::AbandonTransaction(const uint256& txid)
{
    LOCK(m_wallet_lock);
    const auto it = mapWallet.find(txid);
    // Callers check that the record exists; an unknown txid changes nothing.
    if (it == mapWallet.end()) return AbandonResult::NOT_ELIGIBLE;
    const CWalletTx& origin = it->second;
    if (origin.GetDepthInMainChain() != 0 || origin.InMempool()) return AbandonResult::NOT_ELIGIBLE;

    // All records in one commit: a load must not find some of them abandoned
    // and the others live, nor live what the caller was told is abandoned.
    WalletTxn txn(GetDatabase());
    std::vector<std::pair<CWalletTx*, CWalletTx::Confirmation>> changed;
    bool written = true;
    {
        WalletBatch batch(GetDatabase());
        UpdateDescendants(txid, [&](CWalletTx& wtx) {
            // Conflicted and already abandoned records, and what hangs below them, stay.
            if (!written || wtx.GetDepthInMainChain() != 0 || wtx.isAbandoned()) return false;
            changed.emplace_back(&wtx, wtx.m_confirm);
            wtx.setAbandoned();
            NoteTrustChange(wtx.GetHash());
            wtx.MarkDirty();
            written = batch.WriteTx(wtx);
            return written;
        });
    }
    if (!written) txn.Abort();
    if (written && txn.Commit()) {
        // Told once the file holds it (inside a caller's transaction: once that
        // commits), also when a failed last sync left it there, made durable.
        for (const auto& [wtx, confirm] : changed) {
            AfterCommit(GetDatabase(), [this, hash = wtx->GetHash()] { NotifyTransactionChanged(hash, CT_UPDATED); });
        }
        return AbandonResult::ABANDONED;
    }
    // The file holds none of it (or may hold it, and takes no more writes):
    // neither does memory, or the coins would be offered for spending while a
    // load finds them spent by a live record.
    const bool may_hold = written && GetDatabase().FailureMayBeStored();
    for (const auto& [wtx, confirm] : changed) {
        wtx->m_confirm = confirm;
        NoteTrustChange(wtx->GetHash());
        wtx->MarkDirty();
        MarkInputsDirty(wtx->tx);
        NoteMayWait(*wtx);
    }
    if (may_hold) {
        WalletLogPrintf("AbandonTransaction(): the wallet file reported a failure storing %s abandoned, and may "
                        "hold it\n", txid.ToString());
        return AbandonResult::MAY_BE_STORED;
    }
    WalletLogPrintf("AbandonTransaction(): %s not abandoned, the wallet file could not be written\n", txid.ToString());
    return AbandonResult::NOT_STORED;
}

DBLoadResult CWallet::ZapSelectTx(std::vector<uint256>& txids_in, std::vector<uint256>& txids_out)
{
    AssertLockHeld(m_wallet_lock);
    // The erases are one commit, and memory forgets only what the file no longer holds.
    WalletTxn txn(GetDatabase());
    const DBLoadResult result = WalletBatch(GetDatabase()).ZapSelectTx(txids_in, txids_out);
    if (result != DBLoadResult::LOADED) {
        txn.Abort();
        return result;
    }
    if (!txn.Commit()) return DBLoadResult::CORRUPT;
    for (const uint256& txid : txids_out) ForgetTransaction(txid);
    MarkDirty();
    return DBLoadResult::LOADED;
}

void CWallet::ForgetTransaction(const uint256& txid)
{
    AssertLockHeld(m_wallet_lock);
    const auto it = mapWallet.find(txid);
    if (it == mapWallet.end()) return;
    m_wallet_lock.NoteViewChange();
    CWalletTx& wtx = it->second;
    const CTransactionRef tx = wtx.tx;
    NoteTrustChange(txid);
    ForgetUnspent(wtx);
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
    UpdateUnspentParents(*tx);
    NotifyTransactionChanged(txid, CT_DELETED);
}

} // namespace wallet
