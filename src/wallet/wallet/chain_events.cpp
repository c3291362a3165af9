// Keeping the wallet's transactions in step with the node: the add path that
// every record outside loading goes through, the decision whether a transaction
// concerns the wallet, the -walletnotify command, and the chain notifications
// (a new block also offers again what the wallet keeps outside the mempool).

#include <wallet/wallet.h>

#include <primitives/block.h>
#include <rpc/check.h>
#include <util/args.h>
#include <util/run_command.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <wallet/walletdb/txn.h>
#include <wallet/wallet/notify_queue.h>

#include <optional>

namespace wallet {

namespace {
/** Replaces every word in text by with, never looking into what it put in. */
void ReplaceEvery(std::string& text, const std::string& word, const std::string& with)
{
    for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + with.size())) {
        text.replace(pos, word.size(), with);
    }
}

/** Ends a connected or disconnected block's transaction. A block that changed
 *  nothing writes nothing; one that did moves the best block with its records,
 *  so a crash never leaves a best block past records that are missing. Wallet
 *  lock held. */
void CommitBlock(CWallet& wallet, WalletTxn& txn)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (txn.Wrote() && wallet.HaveChain()) {
        const CBlockLocator locator = wallet.chain().getBlockLocator(wallet.GetLastBlockHash());
        if (!locator.IsNull()) WalletBatch(wallet.GetDatabase()).WriteBestBlock(locator);
    }
    if (!txn.Commit()) wallet.WalletLogPrintf("Could not record the block's changes to the wallet file\n");
}
} // namespace

CWalletTx* CWallet::AddToWallet(CTransactionRef tx, const CWalletTx::Confirmation& confirm,
                                const UpdateWalletTxFn& update_wtx, bool flush_on_close, const CWalletTx* stored)
{
    LOCK(m_wallet_lock);
    // A stored record is in the file already: its writes go nowhere.
    std::optional<DummyDatabase> nowhere;
    if (stored) nowhere.emplace();
    // Made on first use: a known transaction seen again (a rescan) writes
    // nothing, and preparing a batch's statements is most of what it costs.
    std::optional<WalletBatch> batch_made;
    const auto batch = [&]() -> WalletBatch& {
        if (!batch_made) batch_made.emplace(nowhere ? *nowhere : GetDatabase(), flush_on_close);
        return *batch_made;
    };
    const uint256 txid = tx->GetHash();

    std::set<CTxDestination> used_now;
    if (IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE)) {
        // Known transactions too: a rescan must mark what an older run missed.
        for (const CTxIn& in : tx->vin) SetSpentKeyState(batch(), in.prevout.hash, in.prevout.n, true, used_now);
        MarkDestinationsDirty(used_now);
    }

    const auto [it, new_tx] = mapWallet.try_emplace(txid, this, tx);
    CWalletTx& wtx = it->second;
    CHECK_NONFATAL(new_tx || !stored);
    bool updated = false;
    if (stored) {
        wtx = *stored;
    } else if (update_wtx) {
        updated = update_wtx(wtx, new_tx);
    }

    if (new_tx && !stored) InitNewRecord(wtx, confirm, batch());
    if (new_tx) {
        wtx.m_order_entry = m_ordered_txs.insert(std::make_pair(wtx.order_pos, &wtx));
        // Smart time looks at the other entries, so this one must be in first.
        wtx.smart_time = ComputeTimeSmart(wtx);
        AddToSpends(txid);
        // Records that came before it (a deleted parent back) debit its outputs now.
        for (auto spend = m_tx_spends.lower_bound(COutPoint(txid, 0));
             spend != m_tx_spends.end() && spend->first.hash == txid; ++spend) {
            if (const auto spender = mapWallet.find(spend->second); spender != mapWallet.end()) spender->second.MarkDirty();
        }
    } else {
        if (confirm.status != wtx.m_confirm.status) {
            wtx.m_confirm = confirm;
            updated = true;
        }
        // A copy with witnesses is the one that can be relayed again.
        if (tx->HasWitness() && !wtx.tx->HasWitness()) {
            wtx.SetTx(tx);
            updated = true;
        }
    }

    WalletLogPrintf("AddToWallet %s  %s%s\n", txid.ToString(), new_tx ? "new" : "", updated ? "update" : "");
    if (new_tx) {
        AddUnspentRecord(txid);
    } else {
        UpdateUnspent(txid);
    }
    UpdateUnspentParents(*wtx.tx);
    NoteMayWait(wtx);
    NoteTrustChange(txid);

    if (new_tx || updated || !used_now.empty()) m_wallet_lock.NoteViewChange();
    if ((new_tx || updated) && !batch().WriteTx(wtx)) return nullptr;

    wtx.MarkDirty();
    NotifyTransactionChanged(txid, new_tx ? CT_NEW : CT_UPDATED);
    QueueWalletNotify(txid, confirm);
    return &wtx;
}

void CWallet::RestoreRecordOnRollback(const uint256& txid)
{
    AssertLockHeld(m_wallet_lock);
    std::optional<CWalletTx> before;
    if (const auto it = mapWallet.find(txid); it != mapWallet.end()) before.emplace(it->second);
    OnRollback(GetDatabase(), [this, txid, before] {
        AssertLockHeld(m_wallet_lock);
        if (!before) {
            ForgetTransaction(txid);
            return;
        }
        const auto it = mapWallet.find(txid);
        if (it == mapWallet.end()) return;
        // Its place in the order and its spends stay: a known record keeps both.
        it->second = *before;
        m_wallet_lock.NoteViewChange();
        UpdateUnspent(txid);
        UpdateUnspentParents(*it->second.tx);
        NoteMayWait(it->second);
        NoteTrustChange(txid);
        it->second.MarkDirty();
        NotifyTransactionChanged(txid, CT_UPDATED);
    });
}

void CWallet::InitNewRecord(CWalletTx& wtx, const CWalletTx::Confirmation& confirm, WalletBatch& batch)
{
    AssertLockHeld(m_wallet_lock);
    wtx.m_confirm = confirm;
    wtx.time_received = static_cast<uint32_t>(HaveChain() ? chain().getAdjustedTime() : GetTime());
    wtx.order_pos = IncOrderPosNext(&batch);
}

void CWallet::QueueWalletNotify(const uint256& txid, const CWalletTx::Confirmation& confirm)
{
    AssertLockHeld(m_wallet_lock);
    if (m_hold_walletnotify) return;
    std::string command = gArgs.GetArg("-walletnotify", "");
    if (command.empty()) return;
    ReplaceEvery(command, "%s", txid.GetHex());
    if (confirm.status == CWalletTx::CONFIRMED) {
        ReplaceEvery(command, "%b", confirm.hashBlock.GetHex());
        ReplaceEvery(command, "%h", ToString(confirm.block_height));
    } else {
        ReplaceEvery(command, "%b", "unconfirmed");
        ReplaceEvery(command, "%h", "-1");
    }
    // Last, so nothing in the name is taken for a placeholder; one shell word,
    // whatever the name holds.
    ReplaceEvery(command, "%w", ShellEscape(m_name));
    if (!m_notify_queue) m_notify_queue = std::make_shared<NotifyCommandQueue>();
    // Not before the record is in the file: the command may read it, or act on
    // a transaction a crash would take back.
    AfterCommit(GetDatabase(), [queue = m_notify_queue, command = std::move(command)]() mutable {
        queue->Push(std::move(command));
    });
}

size_t CWallet::PendingNotifyCommands() const
{
    AssertLockHeld(m_wallet_lock);
    return m_notify_queue ? m_notify_queue->Pending() : 0;
}

bool CWallet::AddToWalletIfInvolvingMe(const CTransactionRef& tx, const CWalletTx::Confirmation& confirm, bool update)
{
    AssertLockHeld(m_wallet_lock);
    const uint256& txid = tx->GetHash();
    if (!confirm.hashBlock.IsNull()) {
        for (const CTxIn& in : tx->vin) {
            const auto range = m_tx_spends.equal_range(in.prevout);
            // MarkConflicted never touches the spend index, so the range stays valid.
            for (auto spend = range.first; spend != range.second; ++spend) {
                if (spend->second == txid) continue;
                WalletLogPrintf("Transaction %s (in block %s) conflicts with wallet transaction %s (both spend %s:%i)\n",
                                txid.ToString(), confirm.hashBlock.ToString(), spend->second.ToString(),
                                in.prevout.hash.ToString(), in.prevout.n);
                MarkConflicted(confirm.hashBlock, confirm.block_height, spend->second);
            }
        }
    }

    const bool existed = mapWallet.count(txid) > 0;
    if (existed && !update) return false;
    bool involves = existed;
    for (size_t i = 0; !involves && i < tx->vout.size(); ++i) involves = IsMine(tx->vout[i]) != ISMINE_NO;
    if (!involves && GetDebit(*tx, ISMINE_ALL) <= 0) return false;

    for (const CTxOut& out : tx->vout) {
        for (const auto& [id, spk_man] : m_spk_managers) spk_man->MarkUnusedAddresses(out.scriptPubKey);
    }
    // A block's or a scan's commit the file refuses leaves the record as the file has it.
    RestoreRecordOnRollback(txid);
    return AddToWallet(MakeTransactionRef(*tx), confirm, nullptr, false) != nullptr;
}

void CWallet::SyncTransaction(const CTransactionRef& tx, const CWalletTx::Confirmation& confirm, bool update)
{
    AssertLockHeld(m_wallet_lock);
    if (AddToWalletIfInvolvingMe(tx, confirm, update)) MarkInputsDirty(tx);
}

void CWallet::transactionAddedToMempool(const CTransactionRef& tx, uint64_t /*mempool_sequence*/)
{
    LOCK(m_wallet_lock);
    // A payment of the wallet's own, recorded and marked in the mempool as it
    // was sent, changes nothing a view shows: what does, notes it.
    m_wallet_lock.HoldShowsNoChange();
    // The record, its order position and any top-up in one commit.
    WalletTxn txn(GetDatabase());
    SyncTransaction(tx, CWalletTx::Confirmation{});
    const auto it = mapWallet.find(tx->GetHash());
    if (it == mapWallet.end()) return;
    if (!it->second.m_in_mempool) m_wallet_lock.NoteViewChange();
    it->second.m_in_mempool = true;
    NoteTrustChange(it->first);
    NotePQLookAheadShort(GetLastBlockHeight());
    // The transactions it replaces are seen as replaced from now on.
    for (const uint256& other : GetConflicts(tx->GetHash())) {
        if (other != tx->GetHash()) NotifyTransactionChanged(other, CT_UPDATED);
    }
}

void CWallet::transactionRemovedFromMempool(const CTransactionRef& tx, MemPoolRemovalReason reason,
                                            uint64_t /*mempool_sequence*/)
{
    LOCK(m_wallet_lock);
    const auto it = mapWallet.find(tx->GetHash());
    // A conflict's removal is the first half of a block's connection, whose own
    // notice follows: until then the record stays as the wallet's last block
    // left it, or a read in between would find its coins spent and its outputs
    // gone while the block's transaction is not confirmed yet, a wallet of no
    // block.
    if (it != mapWallet.end() && reason == MemPoolRemovalReason::CONFLICT) {
        m_removed_for_block.insert(it->first);
    } else if (it != mapWallet.end()) {
        it->second.m_in_mempool = false;
        NoteTrustChange(it->first);
        NoteMayWait(it->second);
    }
    // Only a conflict says something new about the transaction: that it may
    // never confirm. The other reasons come with their own events.
    if (reason == MemPoolRemovalReason::CONFLICT) {
        WalletTxn txn(GetDatabase());
        SyncTransaction(tx, CWalletTx::Confirmation{});
    }
}

void CWallet::blockConnected(const CBlock& block, int height)
{
    const uint256 block_hash = block.GetHash();
    LOCK(m_wallet_lock);
    WalletTxn txn(GetDatabase());
    SetLastBlockProcessed(height, block_hash);
    for (size_t index = 0; index < block.vTransactions.size(); ++index) {
        SyncTransaction(block.vTransactions[index],
                        CWalletTx::Confirmation{CWalletTx::CONFIRMED, height, block_hash, static_cast<int>(index)});
        transactionRemovedFromMempool(block.vTransactions[index], MemPoolRemovalReason::BLOCK, 0);
    }
    // What the block's conflicts took out of the mempool leaves it with the block.
    for (const uint256& txid : m_removed_for_block) {
        const auto it = mapWallet.find(txid);
        if (it == mapWallet.end() || !it->second.m_in_mempool) continue;
        it->second.m_in_mempool = false;
        NoteTrustChange(txid);
        m_wallet_lock.NoteViewChange();
        NoteMayWait(it->second);
        it->second.MarkDirty();
        NotifyTransactionChanged(txid, CT_UPDATED);
    }
    m_removed_for_block.clear();
    NotePQLookAheadShort(height);
    CommitBlock(*this, txn);
    // A block delivered after the node went past it (blocks loaded at a start)
    // leaves the offer to the tip's: once per tip, not once per block behind it.
    const CBlockLocator tip = chain().getTipLocator();
    if (tip.vHave.empty() || tip.vHave.front() != block_hash) return;
    OfferAtTip();
}

bool CWallet::ReadyForOffers() const
{
    AssertLockHeld(m_wallet_lock);
    // A node catching up would refuse what the blocks still to come make valid,
    // and take an offer at each new tip; the records those blocks confirm, and
    // those the wallet's queued blocks do, are not to be offered at all.
    if (!chain().isCaughtUpWithHeaders()) return false;
    const CBlockLocator tip = chain().getTipLocator();
    return !tip.vHave.empty() && tip.vHave.front() == m_last_block_processed;
}

void CWallet::OfferAtTip()
{
    AssertLockHeld(m_wallet_lock);
    if (m_start_offer == StartOffer::TO_COME) return;
    const bool ready = ReadyForOffers();
    if (m_start_offer == StartOffer::PUT_OFF) {
        if (!ready) return;
        m_start_offer = StartOffer::MADE;
        m_block_offer_put_off = false;
        ReacceptWalletTransactions();
        return;
    }
    // A block may make room for what the mempool refused or dropped (a shorter
    // unconfirmed chain, a lower minimum fee, a lock time now passed): offered
    // again at once, or as soon as the node has caught up.
    if (!ready) {
        m_block_offer_put_off = true;
        return;
    }
    m_block_offer_put_off = false;
    ReacceptWalletTransactions(/*outside_mempool_only=*/true);
}

void CWallet::OfferWhatWasPutOff()
{
    // On the scheduler's thread, which also serves the node's notification
    // queue: it never waits for the lock.
    m_wallet_lock.RunOrHand(
        [this] {
            LOCK(m_wallet_lock);
            if (!m_chain || (m_start_offer != StartOffer::PUT_OFF && !m_block_offer_put_off)) return;
            OfferAtTip();
        },
        WalletLock::Handing::CHANGE);
}

void CWallet::blockDisconnected(const CBlock& block, int height)
{
    const uint256 block_hash = block.GetHash();
    LOCK(m_wallet_lock);
    WalletTxn txn(GetDatabase());
    SetLastBlockProcessed(height - 1, block.hashPrevBlock);
    for (const CTransactionRef& tx : block.vTransactions) {
        SyncTransaction(tx, CWalletTx::Confirmation{});
        // What it conflicted, as its connection found it: a conflict names a
        // block of the chain, in memory and in the file alike.
        for (const CTxIn& in : tx->vin) {
            const auto range = m_tx_spends.equal_range(in.prevout);
            for (auto spend = range.first; spend != range.second; ++spend) {
                if (spend->second != tx->GetHash()) MarkUnconflicted(block_hash, spend->second);
            }
        }
    }
    CommitBlock(*this, txn);
}

void CWallet::updatedBlockTip() { m_best_block_time = GetTime(); }

void CWallet::chainStateFlushed(const CBlockLocator& locator)
{
    // Arrives on the scheduler's thread: under the wallet lock, so it neither
    // falls into another operation's open transaction nor runs beside it on the
    // shared connection.
    LOCK(m_wallet_lock);
    WalletBatch batch(GetDatabase());
    batch.WriteBestBlock(locator);
}

void CWallet::WriteLastBlockProcessed()
{
    LOCK(m_wallet_lock);
    if (!m_chain || m_last_block_processed.IsNull() || m_database_closed) return;
    const CBlockLocator locator = m_chain->getBlockLocator(m_last_block_processed);
    if (locator.IsNull()) return;
    WalletBatch batch(GetDatabase());
    if (!batch.WriteBestBlock(locator)) WalletLogPrintf("Could not record the last block processed\n");
}

} // namespace wallet
