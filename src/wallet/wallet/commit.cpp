// Handing the wallet's transactions to the node: the commit of a new one
// (recorded, then submitted; or submitted and recorded only once the node took
// it), the submission of one record, the resubmission after loading, the rebroadcast every 12 to 36 hours, and the
// coins locked against coin selection.

#include <wallet/wallet.h>

#include <random.h>
#include <rpc/check.h>
#include <util/time.h>
#include <wallet/walletdb/txn.h>

#include <map>

namespace wallet {

namespace {
/** The rebroadcast delay: 12 hours plus up to 24 more. */
constexpr int64_t RESEND_DELAY_MIN = 12 * 60 * 60;
constexpr uint64_t RESEND_DELAY_SPREAD = 24 * 60 * 60;
/** A record is resubmitted only once it has waited this long before the last tip. */
constexpr int64_t RESEND_MIN_AGE = 300;
} // namespace

bool CWalletTx::SubmitMemoryPoolAndRelay(std::string& error, bool relay)
{
    assert(pwallet != nullptr);
    AssertLockHeld(pwallet->m_wallet_lock);
    if (!pwallet->GetBroadcastTransactions()) return false;
    if (isAbandoned() || IsCoinBase()) return false;
    // Confirmed and conflicted records are not the node's business any more.
    if (GetDepthInMainChain() != 0) return false;
    pwallet->WalletLogPrintf("Submitting wtx %s to mempool for relay\n", GetHash().ToString());
    const bool accepted = pwallet->chain().broadcastTransaction(tx, pwallet->m_default_max_tx_fee, relay, error);
    // Set at once: the node's own notification comes later, on another thread.
    if (accepted) m_in_mempool = true;
    return accepted;
}

namespace {
/** Records tx with the caller's metadata as sent by the wallet and tells its
 *  inputs' records that they changed. Wallet lock held. */
CWalletTx& RecordSent(CWallet& wallet, const CTransactionRef& tx, mapValue_t value_map,
                      std::vector<std::pair<std::string, std::string>> order_form)
{
    AssertLockHeld(wallet.m_wallet_lock);
    wallet.AddToWallet(tx, CWalletTx::Confirmation{}, [&](CWalletTx& wtx, bool new_tx) {
        CHECK_NONFATAL(wtx.mapValue.empty());
        CHECK_NONFATAL(wtx.vOrderForm.empty());
        wtx.mapValue = std::move(value_map);
        wtx.vOrderForm = std::move(order_form);
        wtx.time_received_is_tx_time = 1;
        wtx.from_me = true;
        return true;
    });

    for (const CTxIn& txin : tx->vin) {
        CWalletTx& spent = wallet.mapWallet.at(txin.prevout.hash);
        spent.MarkDirty();
        wallet.NotifyTransactionChanged(spent.GetHash(), CT_UPDATED);
    }
    return wallet.mapWallet.at(tx->GetHash());
}
} // namespace

bool CWallet::CommitTransaction(CTransactionRef tx, mapValue_t value_map,
                               std::vector<std::pair<std::string, std::string>> order_form,
                               std::string* broadcast_error, bool* stored)
{
    LOCK(m_wallet_lock);
    WalletLogPrintf("CommitTransaction:\n%s", tx->ToString());
    if (stored) *stored = false;

    // The record, its order position and its inputs' records in one commit,
    // made before the node sees the transaction.
    WalletTxn txn(GetDatabase());
    CWalletTx& wtx = RecordSent(*this, tx, std::move(value_map), std::move(order_form));
    if (!txn.Commit()) {
        WalletLogPrintf("CommitTransaction(): Transaction not stored, not broadcast\n");
        if (broadcast_error) *broadcast_error = TX_NOT_STORED_ERROR;
        return false;
    }
    if (stored) *stored = true;
    if (!m_broadcast_transactions) return true;
    std::string error;
    if (!wtx.SubmitMemoryPoolAndRelay(error, true)) {
        WalletLogPrintf("CommitTransaction(): Transaction cannot be broadcast immediately, %s\n", error);
        if (broadcast_error) *broadcast_error = error;
        return false;
    }
    return true;
}

bool CWallet::CommitIfAccepted(CTransactionRef tx, mapValue_t value_map,
                               std::vector<std::pair<std::string, std::string>> order_form,
                               std::string& broadcast_error)
{
    LOCK(m_wallet_lock);
    WalletLogPrintf("CommitTransaction:\n%s", tx->ToString());
    if (m_broadcast_transactions) {
        // Asked before anything is recorded: a refused transaction leaves no record
        // behind for the resubmission paths to offer again.
        WalletLogPrintf("Submitting wtx %s to mempool for relay\n", tx->GetHash().ToString());
        if (!chain().broadcastTransaction(tx, m_default_max_tx_fee, /*relay=*/true, broadcast_error)) {
            WalletLogPrintf("CommitTransaction(): Transaction refused, not recorded, %s\n", broadcast_error);
            return false;
        }
    }
    WalletTxn txn(GetDatabase());
    CWalletTx& wtx = RecordSent(*this, tx, std::move(value_map), std::move(order_form));
    if (!txn.Commit()) {
        broadcast_error = TX_NOT_STORED_ERROR;
        return false;
    }
    // As on a submission: the node's own notification comes later, on another thread.
    if (m_broadcast_transactions) wtx.m_in_mempool = true;
    return true;
}

void CWallet::ReacceptWalletTransactions()
{
    AssertLockHeld(m_wallet_lock);
    if (!m_broadcast_transactions) return;
    // By order position, so that parents go before their children; of two records
    // at one position the first in txid order stays.
    std::map<int64_t, CWalletTx*> by_position;
    for (auto& [txid, wtx] : mapWallet) {
        CHECK_NONFATAL(wtx.GetHash() == txid);
        if (!wtx.IsCoinBase() && wtx.GetDepthInMainChain() == 0 && !wtx.isAbandoned()) {
            by_position.emplace(wtx.order_pos, &wtx);
        }
    }
    for (const auto& [position, wtx] : by_position) {
        std::string unused;
        wtx->SubmitMemoryPoolAndRelay(unused, true);
    }
}

void CWallet::ResendWalletTransactions()
{
    if (!m_chain || !m_chain->isReadyToBroadcast()) return;
    const int64_t now = GetTime();
    if (now < m_next_resend_time || !m_broadcast_transactions) return;
    const bool first = m_next_resend_time == 0;
    m_next_resend_time = now + RESEND_DELAY_MIN + static_cast<int64_t>(GetRand(RESEND_DELAY_SPREAD));
    // The first check after loading only schedules: the start resubmitted already.
    if (first) return;

    unsigned int submitted = 0;
    {
        LOCK(m_wallet_lock);
        const int64_t newest = m_best_block_time - (RESEND_MIN_AGE - 1);
        for (auto& [txid, wtx] : mapWallet) {
            if (int64_t{wtx.time_received} >= newest) continue;
            std::string unused;
            if (wtx.SubmitMemoryPoolAndRelay(unused, true)) ++submitted;
        }
    }
    if (submitted > 0) WalletLogPrintf("%s: resubmit %u unconfirmed transactions\n", __func__, submitted);
}

void MaybeResendWalletTxs()
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets()) wallet->ResendWalletTransactions();
}

void CWallet::LockCoin(const COutPoint& output)
{
    AssertLockHeld(m_wallet_lock);
    m_locked_coins.insert(output);
}

void CWallet::UnlockCoin(const COutPoint& output)
{
    AssertLockHeld(m_wallet_lock);
    m_locked_coins.erase(output);
}

void CWallet::UnlockAllCoins()
{
    AssertLockHeld(m_wallet_lock);
    m_locked_coins.clear();
}

bool CWallet::IsLockedCoin(const uint256& hash, unsigned int n) const
{
    AssertLockHeld(m_wallet_lock);
    return m_locked_coins.count(COutPoint(hash, n)) > 0;
}

void CWallet::ListLockedCoins(std::vector<COutPoint>& outputs) const
{
    AssertLockHeld(m_wallet_lock);
    outputs.insert(outputs.end(), m_locked_coins.begin(), m_locked_coins.end());
}

} // namespace wallet
