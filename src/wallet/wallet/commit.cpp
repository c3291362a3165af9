// Handing the wallet's transactions to the node: the commit of a new one
// (recorded, then submitted, and taken back when the node refused it, or kept
// and held back when the file did not take the erase or may hold a record whose
// commit reported a failure; or submitted and recorded only once the node took it), the submission of one record, the resubmission
// after loading and at each new block, the rebroadcast every 12 to 36 hours, and
// the coins locked against coin selection.

#include <wallet/wallet.h>
#include <wallet/wallet/held_spends.h>

#include <random.h>
#include <rpc/check.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <wallet/walletdb/txn.h>

#include <map>
#include <optional>
#include <set>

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
    if (isAbandoned() || IsCoinBase() || m_held_back) return false;
    // Confirmed and conflicted records are not the node's business any more.
    if (GetDepthInMainChain() != 0) return false;
    pwallet->WalletLogPrintf("Submitting wtx %s to mempool for relay\n", GetHash().ToString());
    // Noted first: the node's notice of it may come before the call returns.
    pwallet->m_own_submissions.Note(GetHash());
    const bool accepted = pwallet->chain().broadcastTransaction(tx, pwallet->m_default_max_tx_fee, relay, error);
    // Set at once: the node's own notification comes later, on another thread.
    if (accepted) m_in_mempool = true;
    if (accepted) pwallet->NoteTrustChange(GetHash());
    if (!accepted) pwallet->m_own_submissions.Forget(GetHash());
    return accepted;
}

namespace {
/** What recording a sent transaction changes beside its own record: coins of
 *  its inputs that were locked, and (avoiding reuse) the destinations of its
 *  inputs that become used, with whether they had an address-book entry. */
struct SentSideEffects {
    std::vector<COutPoint> locked;
    std::vector<std::pair<CTxDestination, bool>> newly_used;
};

SentSideEffects SideEffectsOf(const CWallet& wallet, const CTransaction& tx)
{
    AssertLockHeld(wallet.m_wallet_lock);
    SentSideEffects effects;
    const bool avoid_reuse = wallet.IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE);
    for (const CTxIn& in : tx.vin) {
        if (wallet.IsLockedCoin(in.prevout.hash, in.prevout.n)) effects.locked.push_back(in.prevout);
        const CWalletTx* spent = avoid_reuse ? wallet.GetWalletTx(in.prevout.hash) : nullptr;
        CTxDestination dest;
        if (!spent || in.prevout.n >= spent->tx->vout.size() ||
            !ExtractDestination(spent->tx->vout[in.prevout.n].scriptPubKey, dest)) {
            continue;
        }
        if (wallet.IsMine(dest) == ISMINE_NO || wallet.IsAddressUsed(dest)) continue;
        effects.newly_used.emplace_back(dest, wallet.m_address_book.count(dest) > 0);
    }
    return effects;
}

/** Tells the records whose outputs tx spends that they changed. A record may
 *  have gone (removeprunedfunds) while a commit let the wallet lock go: there is
 *  nothing left to tell it. */
void TouchInputs(CWallet& wallet, const CTransaction& tx)
{
    AssertLockHeld(wallet.m_wallet_lock);
    for (const CTxIn& txin : tx.vin) {
        const auto spent = wallet.mapWallet.find(txin.prevout.hash);
        if (spent == wallet.mapWallet.end()) continue;
        spent->second.MarkDirty();
        wallet.NotifyTransactionChanged(spent->first, CT_UPDATED);
    }
}

/** Gives a record the caller's metadata of a transaction the wallet sent. */
void MarkSent(CWalletTx& wtx, mapValue_t value_map, std::vector<std::pair<std::string, std::string>> order_form)
{
    CHECK_NONFATAL(wtx.mapValue.empty());
    CHECK_NONFATAL(wtx.vOrderForm.empty());
    wtx.mapValue = std::move(value_map);
    wtx.vOrderForm = std::move(order_form);
    wtx.time_received_is_tx_time = 1;
    wtx.from_me = true;
}

/** Records tx with the caller's metadata as sent by the wallet and tells its
 *  inputs' records that they changed. Wallet lock held. */
CWalletTx& RecordSent(CWallet& wallet, const CTransactionRef& tx, mapValue_t value_map,
                      std::vector<std::pair<std::string, std::string>> order_form)
{
    AssertLockHeld(wallet.m_wallet_lock);
    wallet.AddToWallet(tx, CWalletTx::Confirmation{}, [&](CWalletTx& wtx, bool new_tx) {
        MarkSent(wtx, std::move(value_map), std::move(order_form));
        return true;
    });
    TouchInputs(wallet, *tx);
    return wallet.mapWallet.at(tx->GetHash());
}

/** The record RecordSent would add for tx, which the wallet does not hold, into
 *  staged, and written through batch with its order position and the used marks
 *  of its inputs' destinations; memory keeps only the order position taken.
 *  Wallet lock held. */
void StageSent(CWallet& wallet, const SentSideEffects& effects, mapValue_t value_map,
               std::vector<std::pair<std::string, std::string>> order_form, CWalletTx& staged, WalletBatch& batch)
{
    AssertLockHeld(wallet.m_wallet_lock);
    MarkSent(staged, std::move(value_map), std::move(order_form));
    wallet.InitNewRecord(staged, CWalletTx::Confirmation{}, batch);
    staged.smart_time = wallet.ComputeTimeSmart(staged);
    // A failed write marks the transaction, whose commit then fails.
    for (const auto& used : effects.newly_used) CWallet::WriteAddressUsed(batch, used.first, true);
    batch.WriteTx(staged);
}

/** Memory takes the staged record the file holds, as RecordSent would have made
 *  it. Wallet lock held. */
void AdoptSent(CWallet& wallet, const CWalletTx& staged)
{
    AssertLockHeld(wallet.m_wallet_lock);
    wallet.AddToWallet(staged.tx, CWalletTx::Confirmation{}, nullptr, true, &staged);
    TouchInputs(wallet, *staged.tx);
}

/** Sets a flag for its lifetime, thrown through or not. */
class HoldFlag
{
public:
    explicit HoldFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~HoldFlag() { m_flag = false; }
    HoldFlag(const HoldFlag&) = delete;
    HoldFlag& operator=(const HoldFlag&) = delete;

private:
    bool& m_flag;
};

/** Erases from the file what RecordSent wrote there (through batch): the record
 *  and the used marks of its inputs' destinations. Memory is left as it is. */
void EraseSentRecords(const CTransactionRef& tx, const SentSideEffects& effects, WalletBatch& batch)
{
    batch.EraseTx(tx->GetHash());
    for (const auto& used : effects.newly_used) CWallet::WriteAddressUsed(batch, used.first, false);
}

/** Takes back in memory what RecordSent did: the record leaves memory, its
 *  inputs' coins are as before and their records are told. */
void ForgetSent(CWallet& wallet, const CTransactionRef& tx, const SentSideEffects& effects)
{
    AssertLockHeld(wallet.m_wallet_lock);
    wallet.ForgetTransaction(tx->GetHash());
    std::set<CTxDestination> dests;
    for (const auto& [dest, had_entry] : effects.newly_used) {
        wallet.MarkAddressUsed(dest, false);
        const auto entry = wallet.m_address_book.find(dest);
        if (!had_entry && entry != wallet.m_address_book.end() && entry->second.destdata.empty()) {
            wallet.m_address_book.erase(entry);
            ++wallet.m_address_book_changes;
        }
        dests.insert(dest);
    }
    wallet.MarkDestinationsDirty(dests);
    for (const COutPoint& coin : effects.locked) wallet.LockCoin(coin);
    TouchInputs(wallet, *tx);
}
} // namespace

CommitResult CWallet::CommitTransaction(CTransactionRef tx, mapValue_t value_map,
                                        std::vector<std::pair<std::string, std::string>> order_form,
                                        std::string* error, UniqueLock<WalletLock>* held)
{
    std::optional<UniqueLock<WalletLock>> own;
    if (!held) own.emplace(m_wallet_lock);
    UniqueLock<WalletLock>& lock = held ? *held : *own;
    AssertLockHeld(m_wallet_lock);
    WalletLogPrintf("CommitTransaction:\n%s", tx->ToString());
    const SentSideEffects effects = SideEffectsOf(*this, *tx);
    const uint256& txid = tx->GetHash();

    // The record, its order position and its inputs' records in one commit,
    // made before the node sees the transaction: a payment answered as sent is
    // in the file whenever the process ends. A new record reaches memory only
    // once the file holds it, so that the lock may be let go while the commit
    // syncs; a record the wallet holds already is changed in place, under it.
    {
        WalletTxn txn(GetDatabase());
        const bool known = mapWallet.count(txid) > 0;
        CWalletTx staged(this, tx);
        bool stored;
        if (known) {
            {
                const HoldFlag hold(m_hold_walletnotify);
                RecordSent(*this, tx, std::move(value_map), std::move(order_form));
            }
            stored = txn.Commit();
        } else {
            {
                WalletBatch batch(GetDatabase());
                StageSent(*this, effects, std::move(value_map), std::move(order_form), staged, batch);
            }
            stored = CommitHoldingSpends(lock, txn, *tx);
        }
        const auto adopt = [&] {
            if (known) return;
            const HoldFlag hold(m_hold_walletnotify);
            AdoptSent(*this, staged);
        };
        if (!stored && GetDatabase().FailureMayBeStored()) {
            // One that cannot be read back may be in the file: a load would find
            // it, so it is told and held back, never sent unasked.
            adopt();
            WalletLogPrintf("CommitTransaction(): Transaction not sent: the wallet file reported a failure "
                            "storing it, yet may hold it\n");
            return KeepUnsent(tx, effects.locked,
                              "The wallet file reported a failure while storing the transaction, so it was not "
                              "sent, but the file may hold it: ",
                              error);
        }
        if (!stored) {
            // The file is as before; memory must be too, or the coins would stay
            // spent and the resubmission paths would send what the caller was
            // told was not made.
            if (known) ForgetSent(*this, tx, effects);
            WalletLogPrintf("CommitTransaction(): Transaction not stored, not broadcast\n");
            if (error) *error = TX_NOT_STORED_ERROR;
            return CommitResult::NOT_STORED;
        }
        adopt();
    }
    // Told to the outside only once it is sure to stay: not before its record is
    // in the file, nor when the node refuses it.
    if (!m_broadcast_transactions) {
        QueueWalletNotify(tx->GetHash(), {});
        return CommitResult::SENT;
    }
    std::string refusal;
    if (mapWallet.at(txid).SubmitMemoryPoolAndRelay(refusal, true)) {
        QueueWalletNotify(tx->GetHash(), {});
        return CommitResult::SENT;
    }

    // Refused: answered as not made, so nothing of it may stay to be offered
    // again. Memory follows the file only once the erase is in it.
    {
        WalletTxn txn(GetDatabase());
        {
            WalletBatch batch(GetDatabase());
            EraseSentRecords(tx, effects, batch);
        }
        if (txn.Commit()) {
            // Also when its last sync failed yet the erase is in the file, made durable.
            WalletLogPrintf("CommitTransaction(): Transaction refused by the mempool, erased, %s\n", refusal);
            ForgetSent(*this, tx, effects);
            if (error) *error = refusal;
            return CommitResult::REFUSED;
        }
    }
    const bool may_be_erased = GetDatabase().FailureMayBeStored();
    WalletLogPrintf("CommitTransaction(): Transaction refused by the mempool, %s; it could not be erased from "
                    "the file\n", refusal);
    return KeepUnsent(tx, effects.locked,
                      strprintf("The node refused the transaction (%s), and %s: ", refusal,
                                may_be_erased ? "the wallet file reported a failure while removing it, so it may "
                                                "hold it or not"
                                              : "it could not be removed from the wallet file"),
                      error);
}

bool CWallet::CommitHoldingSpends(UniqueLock<WalletLock>& lock, WalletTxn& txn, const CTransaction& tx)
{
    AssertLockHeld(m_wallet_lock);
    // Let go with the lock taken back, which the caller keeps until memory has the record.
    HeldSpends holding(*this);
    holding.Hold(tx.vin);
    CAmount change = 0;
    for (const CTxOut& out : tx.vout) {
        if (IsMine(out) != ISMINE_NO) change += out.nValue;
    }
    holding.SetChangeToCome(change);
    return txn.CommitReleasing(lock);
}

CommitResult CWallet::KeepUnsent(const CTransactionRef& tx, const std::vector<COutPoint>& locked,
                                 const std::string& why, std::string* error)
{
    AssertLockHeld(m_wallet_lock);
    const uint256& txid = tx->GetHash();
    CWalletTx& wtx = mapWallet.at(txid);
    // The caller is told it was not sent: nothing may hand it to the node unasked.
    wtx.m_held_back = true;
    for (const COutPoint& coin : locked) LockCoin(coin);
    // A load would offer it to the node again unless it is abandoned in the
    // file. The failed commit changed nothing in memory, so the file is still
    // memory's and may take that write.
    GetDatabase().AllowWrites();
    bool abandoned = false;
    {
        WalletTxn txn(GetDatabase());
        if (AbandonTransaction(txid) != AbandonResult::ABANDONED) {
            txn.Abort();
        } else if (txn.Commit()) {
            abandoned = true;
        }
    }
    if (!abandoned && wtx.isAbandoned()) {
        wtx.m_confirm = CWalletTx::Confirmation{};
        wtx.MarkDirty();
        MarkInputsDirty(wtx.tx);
        NoteTrustChange(txid);
        NotifyTransactionChanged(txid, CT_UPDATED);
    }
    if (abandoned) {
        WalletLogPrintf("CommitTransaction(): The unsent transaction is kept abandoned\n");
        if (error) *error = why + "it stays there marked abandoned, so it will not be sent, and its coins can "
                                  "be spent again";
    } else {
        if (error) {
            *error = why + strprintf("it stays there unsent and holds its coins. A start or load of the wallet "
                                     "with broadcasting on offers it to the node again: start with "
                                     "-walletbroadcast=0 and call abandontransaction %s to release its coins",
                                     txid.GetHex());
        }
    }
    return CommitResult::REFUSED_KEPT;
}

CommitResult CWallet::CommitIfAccepted(CTransactionRef tx, mapValue_t value_map,
                                       std::vector<std::pair<std::string, std::string>> order_form,
                                       std::string& error)
{
    LOCK(m_wallet_lock);
    WalletLogPrintf("CommitTransaction:\n%s", tx->ToString());
    if (m_broadcast_transactions) {
        // Asked before anything is recorded: a refused transaction leaves no record
        // behind for the resubmission paths to offer again.
        WalletLogPrintf("Submitting wtx %s to mempool for relay\n", tx->GetHash().ToString());
        if (!chain().broadcastTransaction(tx, m_default_max_tx_fee, /*relay=*/true, error)) {
            WalletLogPrintf("CommitTransaction(): Transaction refused, not recorded, %s\n", error);
            return CommitResult::REFUSED;
        }
    }
    WalletTxn txn(GetDatabase());
    CWalletTx& wtx = RecordSent(*this, tx, std::move(value_map), std::move(order_form));
    // As on a submission: the node's own notification comes later, on another thread.
    if (m_broadcast_transactions) wtx.m_in_mempool = true;
    NoteTrustChange(wtx.GetHash());
    if (!txn.Commit()) {
        // It went out: the record stays in memory, as the node's notification
        // would make it anyway.
        WalletLogPrintf("CommitTransaction(): Transaction sent, not stored\n");
        error = TX_NOT_STORED_ERROR;
        return CommitResult::NOT_STORED;
    }
    return CommitResult::SENT;
}

void CWallet::ReacceptWalletTransactions(bool outside_mempool_only)
{
    AssertLockHeld(m_wallet_lock);
    if (!m_broadcast_transactions) return;
    // By order position, so that parents go before their children; of two records
    // at one position the first in txid order stays.
    std::map<int64_t, CWalletTx*> by_position;
    if (outside_mempool_only) {
        // Only what waits outside the mempool: a block costs what those records cost.
        for (const uint256& txid : WaitingForMempool()) {
            CWalletTx& wtx = mapWallet.at(txid);
            by_position.emplace(wtx.order_pos, &wtx);
        }
    } else {
        for (auto& [txid, wtx] : mapWallet) {
            CHECK_NONFATAL(wtx.GetHash() == txid);
            if (!wtx.IsCoinBase() && wtx.GetDepthInMainChain() == 0 && !wtx.isAbandoned()) {
                by_position.emplace(wtx.order_pos, &wtx);
            }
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

    // On the scheduler's thread, which also serves the node's notification
    // queue: it never waits for the lock.
    m_wallet_lock.RunOrHand(
        [this] {
            LOCK(m_wallet_lock);
            unsigned int submitted = 0;
            const int64_t newest = m_best_block_time - (RESEND_MIN_AGE - 1);
            for (auto& [txid, wtx] : mapWallet) {
                if (int64_t{wtx.time_received} >= newest) continue;
                std::string unused;
                if (wtx.SubmitMemoryPoolAndRelay(unused, true)) ++submitted;
            }
            if (submitted > 0) WalletLogPrintf("ResendWalletTransactions: resubmit %u unconfirmed transactions\n", submitted);
        },
        WalletLock::Handing::CHANGE);
}

void MaybeResendWalletTxs()
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets()) {
        wallet->OfferWhatWasPutOff();
        wallet->ResendWalletTransactions();
    }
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
