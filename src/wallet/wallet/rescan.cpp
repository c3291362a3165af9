// Attaching a wallet to the chain, the block walk every rescan uses, the rescan
// from a point in time, the one-rescan-at-a-time guard, and the wait for the
// notification queue.

#include <wallet/wallet.h>

#include <primitives/block.h>
#include <rpc/check.h>
#include <util/strprintf.h>
#include <util/args.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/wallet/notice_gate.h>
#include <wallet/walletdb/txn.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

namespace wallet {

using interfaces::FoundBlock;

WalletRescanReserver::~WalletRescanReserver()
{
    if (m_reserved) m_wallet.m_scanning = false;
}

bool WalletRescanReserver::reserve()
{
    assert(!m_reserved);
    if (m_wallet.m_scanning.exchange(true)) return false;
    // An abort left from an earlier scan is not this caller's: it must not turn
    // the coming scan, or the import that reads the flag after it, into an abort.
    m_wallet.m_abort_rescan = false;
    m_wallet.m_scan_start_time = GetTimeMillis();
    m_wallet.m_scan_progress = 0;
    m_reserved = true;
    return true;
}

bool WalletRescanReserver::isReserved() const { return m_reserved && m_wallet.m_scanning; }

namespace {
/** The chain's tip and its height, read at once ({-1, null}: no tip). Two
 *  questions could straddle a disconnection and ask a height no longer there. */
std::pair<int, uint256> TipOf(interfaces::Chain& chain)
{
    const CBlockLocator locator = chain.getTipLocator();
    if (locator.IsNull()) return {-1, uint256()};
    int height = -1;
    if (!chain.findBlock(locator.vHave.front(), FoundBlock().height(height))) return {-1, uint256()};
    return {height, locator.vHave.front()};
}

/** A conflicted record the load found naming a block off its tip's chain, and
 *  the height at which that block's branch leaves the chain. */
struct ConflictToLookUp {
    uint256 txid;
    int fork_height;
};

/** Takes the load's conflicts whose blocks are off the chain at tip; those whose
 *  block is ahead of tip are left to that block's connection, those whose block
 *  the node does not know give nowhere to look from. Wallet lock held. */
std::vector<ConflictToLookUp> ConflictsToLookUp(CWallet& wallet, interfaces::Chain& chain, const uint256& tip)
{
    AssertLockHeld(wallet.m_wallet_lock);
    std::vector<ConflictToLookUp> result;
    for (const auto& [txid, block] : std::exchange(wallet.m_conflicts_off_chain, {})) {
        uint256 fork;
        int fork_height = -1;
        if (!chain.findCommonAncestor(block, tip, FoundBlock().hash(fork).height(fork_height), {}, {})) continue;
        if (fork == tip && block != tip) continue;
        result.push_back({txid, fork_height});
    }
    return result;
}

/** After a scan from start: a looked-up record it found no conflict for is
 *  unconfirmed in the file too, so the next load does not look again. One whose
 *  block left the chain below start (its blocks pruned) stays as the file has
 *  it. Wallet lock held. */
void StoreLookedUp(CWallet& wallet, const std::vector<ConflictToLookUp>& looked_up, int start)
{
    AssertLockHeld(wallet.m_wallet_lock);
    if (looked_up.empty()) return;
    WalletTxn txn(wallet.GetDatabase());
    WalletBatch batch(wallet.GetDatabase());
    unsigned int not_found = 0;
    unsigned int pruned = 0;
    for (const ConflictToLookUp& conflict : looked_up) {
        const CWalletTx* wtx = wallet.GetWalletTx(conflict.txid);
        if (!wtx || !wtx->isUnconfirmed()) continue;
        if (conflict.fork_height < start) {
            ++pruned;
            continue;
        }
        ++not_found;
        if (!batch.WriteTx(*wtx)) wallet.WalletLogPrintf("Could not record %s unconfirmed\n", conflict.txid.ToString());
    }
    if (!txn.Commit()) wallet.WalletLogPrintf("Could not record the conflicts looked up again\n");
    wallet.WalletLogPrintf("Conflicts looked up again: %u found, %u not in the chain, %u not looked up (blocks pruned)\n",
                           static_cast<unsigned int>(looked_up.size()) - not_found - pruned, not_found, pruned);
}
} // namespace

bool CWallet::AttachChain(const std::shared_ptr<CWallet>& wallet, interfaces::Chain& chain, bilingual_str& error,
                          std::vector<bilingual_str>& /*warnings*/)
{
    LOCK(wallet->m_wallet_lock);
    // A wallet is never moved to another chain.
    assert(!wallet->m_chain || wallet->m_chain == &chain);
    wallet->m_chain = &chain;

    // Registered before the rescan, so that nothing raised meanwhile is missed;
    // what was raised before the point the rescan reaches is dropped there, and
    // the rest waits for the lock and is applied afterwards.
    const auto gate = std::make_shared<NoticeGate>(wallet, wallet->m_wallet_lock, wallet->m_own_submissions);
    wallet->m_chain_notifications_handler = chain.handleNotifications(gate);
    if (wallet->m_attach_hook_for_test) wallet->m_attach_hook_for_test();

    const auto [tip_height, tip_hash] = TipOf(chain);
    // The records stand where the load judged them, at the tip it started at:
    // what the chain did since then, before the wallet heard it, is taken in
    // here. Blocks of that tip that left the chain are undone...
    const uint256 loaded = wallet->m_loaded_at.IsNull() ? tip_hash : std::exchange(wallet->m_loaded_at, uint256());
    int rescan_height = 0;
    if (!wallet->UndoBlocksOffChain(loaded, tip_hash, rescan_height, error)) return false;
    // ...and the scan starts no later than where the file stopped on that tip's
    // chain: a file ahead of it (the chain state reconnecting blocks after an
    // unclean stop) holds nothing the load kept above it.
    int stopped = 0;
    if (!gArgs.GetBoolArg("-rescan", false)) {
        WalletBatch batch(wallet->GetDatabase());
        CBlockLocator locator;
        if (batch.ReadBestBlock(locator)) {
            for (const uint256& hash : locator.vHave) {
                int height = 0;
                if (chain.findCommonAncestor(hash, loaded, FoundBlock().height(height), {}, {})) {
                    stopped = height;
                    break;
                }
            }
        }
    }
    rescan_height = std::max(0, std::min(rescan_height, stopped));
    // A conflict whose block left the chain is looked up again, not dropped: the
    // scan also starts no later than where that block's branch left the chain.
    const int needed_height = rescan_height;
    const std::vector<ConflictToLookUp> looked_up = ConflictsToLookUp(*wallet, chain, tip_hash);
    for (const ConflictToLookUp& conflict : looked_up) rescan_height = std::min(rescan_height, conflict.fork_height);
    if (!looked_up.empty()) {
        wallet->WalletLogPrintf("%u conflicted transactions name blocks that left the chain: looked up again from "
                                "block %i\n", static_cast<unsigned int>(looked_up.size()), rescan_height);
    }

    wallet->SetLastBlockProcessed(tip_height, tip_hash);
    WalletRescanReserver reserver(*wallet);
    if (tip_height < 0 || tip_height == rescan_height) return wallet->CatchUpAndOpen(gate, tip_hash, reserver, error);

    if (chain.havePruned()) {
        int block_height = tip_height;
        while (block_height > 0 && chain.haveBlockOnDisk(block_height - 1) && rescan_height != block_height) {
            --block_height;
        }
        if (needed_height < block_height) {
            error = _("Prune: last wallet synchronisation goes beyond pruned data. You need to -reindex (download the "
                      "whole blockchain again in case of pruned node)");
            return false;
        }
        // A look-up goes no further back than the blocks on disk.
        rescan_height = block_height;
    }
    const int looked_up_from = rescan_height;

    chain.initMessage(_("Rescanning…").translated);
    wallet->WalletLogPrintf("Rescanning last %i blocks (from block %i)...\n", tip_height - rescan_height,
                            rescan_height);

    // Blocks made before the wallet's first key cannot pay it.
    std::optional<int64_t> time_first_key;
    for (const auto& [id, spk_man] : wallet->m_spk_managers) {
        const int64_t time = spk_man->GetTimeFirstKey();
        if (!time_first_key || time < *time_first_key) time_first_key = time;
    }
    if (time_first_key) {
        chain.findFirstBlockWithTimeAndHeight(*time_first_key - TIMESTAMP_WINDOW, rescan_height,
                                              FoundBlock().height(rescan_height));
    }

    if (!reserver.reserve()) {
        error = _("Failed to rescan the wallet during initialization");
        return false;
    }
    uint256 start;
    chain.findAncestorByHeight(tip_hash, rescan_height, FoundBlock().hash(start));
    const RescanResult result = wallet->ScanForWalletTransactions(start, rescan_height, {}, reserver, true);
    if (result.status != RescanResult::SUCCESS) {
        error = _("Failed to rescan the wallet during initialization");
        return false;
    }
    StoreLookedUp(*wallet, looked_up, looked_up_from);
    if (!wallet->CatchUpAndOpen(gate, result.last_scanned_block, reserver, error)) {
        error = _("Failed to rescan the wallet during initialization");
        return false;
    }
    wallet->chainStateFlushed(chain.getTipLocator());
    wallet->GetDatabase().IncrementUpdateCounter();
    return true;
}

bool CWallet::CatchUpAndOpen(const std::shared_ptr<NoticeGate>& gate, uint256 reached, WalletRescanReserver& reserver,
                             bilingual_str& error)
{
    AssertLockHeld(m_wallet_lock);
    while (true) {
        // No event is raised while the check runs: what was raised before it is
        // what the wallet has taken in.
        const bool opened = chain().queueMarkIf(
            [&] {
                // The tip as the loop below reads it, so that the two never disagree
                // on whether there is one (a loop that kept finding no tip would spin).
                const auto [height, tip] = TipOf(chain());
                if (tip != reached) return false;
                SetLastBlockProcessed(height, reached);
                return true;
            },
            [gate] { gate->Open(); });
        if (opened) return true;

        // Blocks came meanwhile (or went): the wallet's blocks that left the
        // chain are undone, and the new ones scanned.
        const auto [height, tip] = TipOf(chain());
        if (height < 0) continue;
        int fork_height = -1;
        if (!UndoBlocksOffChain(reached, tip, fork_height, error)) return false;
        uint256 next;
        if (!chain().findAncestorByHeight(tip, fork_height + 1, FoundBlock().hash(next))) continue;
        if (!reserver.isReserved() && !reserver.reserve()) {
            error = _("Failed to rescan the wallet during initialization");
            return false;
        }
        const RescanResult result = ScanForWalletTransactions(next, fork_height + 1, {}, reserver, true);
        if (result.status != RescanResult::SUCCESS) {
            error = _("Failed to rescan the wallet during initialization");
            return false;
        }
        reached = result.last_scanned_block;
    }
}

bool CWallet::UndoBlocksOffChain(const uint256& from, const uint256& tip, int& fork_height, bilingual_str& error)
{
    AssertLockHeld(m_wallet_lock);
    fork_height = -1;
    uint256 fork;
    if (!from.IsNull()) chain().findCommonAncestor(from, tip, FoundBlock().hash(fork).height(fork_height), {}, {});
    for (uint256 hash = from; hash != fork && !hash.IsNull();) {
        CBlock block;
        int block_height = 0;
        if (!chain().findBlock(hash, FoundBlock().data(block).height(block_height)) || block.IsNull()) {
            error = _("Failed to rescan the wallet during initialization");
            return false;
        }
        blockDisconnected(block, block_height);
        hash = block.hashPrevBlock;
    }
    return true;
}

CWallet::RescanResult CWallet::ScanForWalletTransactions(const uint256& start_block, int start_height,
                                                         std::optional<int> max_height,
                                                         const WalletRescanReserver& reserver, bool update)
{
    int64_t last_log_time = GetTime();
    const int64_t start_time_ms = GetTimeMillis();
    assert(reserver.isReserved());

    uint256 block_hash = start_block;
    int block_height = start_height;
    RescanResult result;

    // The abort flag is not cleared here: reserve() did, and an abort asked since
    // then (while the caller prepared the scan) is meant for this walk.
    WalletLogPrintf("Rescan started from block %s...\n", start_block.ToString());
    const std::string title = strprintf("%s %s", GetDisplayName(), _("Rescanning…").translated);
    ShowProgress(title, 0);

    uint256 tip_hash = WITH_LOCK(m_wallet_lock, return GetLastBlockHash());
    uint256 end_hash = tip_hash;
    if (max_height) chain().findAncestorByHeight(tip_hash, *max_height, FoundBlock().hash(end_hash));
    // The range for the log's tenths; the tip's height when it is unknown.
    int end_height = block_height;
    chain().findBlock(end_hash, FoundBlock().height(end_height));
    auto log_tenth = [&, last_tenth = 0](int height) mutable {
        const int64_t blocks = std::max(end_height - start_height + 1, 1);
        const int tenth = static_cast<int>(std::clamp<int64_t>((height - start_height + 1) * 10 / blocks, 0, 10));
        if (tenth <= last_tenth) return;
        last_tenth = tenth;
        WalletLogPrintf("Rescan progress: %d%% (block %d of %d)\n", tenth * 10, height, end_height);
    };

    const double progress_begin = chain().guessVerificationProgress(block_hash);
    double progress_end = chain().guessVerificationProgress(end_hash);
    double progress_current = progress_begin;

    // Why the walk stopped early, at any height, the first block's included.
    bool aborted = false;
    bool interrupted = false;
    while (true) {
        if (m_abort_rescan) {
            aborted = true;
            break;
        }
        if (chain().shutdownRequested()) {
            interrupted = true;
            break;
        }
        if (progress_end - progress_begin > 0.0) {
            m_scan_progress = (progress_current - progress_begin) / (progress_end - progress_begin);
        } else {
            // The chain's estimate does not move (a chain without transaction
            // statistics): the share of the range's heights done stands in.
            m_scan_progress = std::clamp((block_height - start_height) /
                                             static_cast<double>(std::max(end_height - start_height + 1, 1)),
                                         0.0, 1.0);
        }
        if (block_height % 100 == 0) {
            ShowProgress(title, std::clamp(static_cast<int>(m_scan_progress * 100), 1, 99));
        }
        if (GetTime() >= last_log_time + 60) {
            last_log_time = GetTime();
            WalletLogPrintf("Still rescanning. At block %d. Progress=%f\n", block_height, progress_current);
        }

        // Read without the wallet lock; then asked whether it is still active
        // with the lock held, so a block that left the chain before its records
        // are in (its disconnection's notice, applied already, undid nothing of
        // it) is never recorded, and one that leaves later is undone after.
        CBlock block;
        chain().findBlock(block_hash, FoundBlock().data(block));
        bool block_still_active = false;
        bool next_block = false;
        uint256 next_block_hash;
        const auto ask_active = [&] {
            chain().findBlock(block_hash, FoundBlock().inActiveChain(block_still_active)
                                              .nextBlock(FoundBlock().inActiveChain(next_block).hash(next_block_hash)));
        };

        if (!block.IsNull()) {
            LOCK(m_wallet_lock);
            ask_active();
            if (!block_still_active) {
                result.last_failed_block = block_hash;
                result.status = RescanResult::FAILURE;
                break;
            }
            // One commit for what the block adds: its records, order positions
            // and top-ups. The best block stays where it was: the walk may be
            // behind the wallet's tip.
            WalletTxn txn(GetDatabase());
            for (size_t index = 0; index < block.vTransactions.size(); ++index) {
                const CTransactionRef& tx = block.vTransactions[index];
                const CWalletTx::Confirmation confirm{CWalletTx::CONFIRMED, block_height, block_hash,
                                                      static_cast<int>(index)};
                if (AddToWalletIfInvolvingMe(tx, confirm, update)) MarkInputsDirty(tx);
            }
            NotePQLookAheadShort(block_height);
            if (!txn.Commit()) {
                // The file takes no more writes: walking on would find what it cannot keep.
                WalletLogPrintf("Could not record the transactions of block %s\n", block_hash.ToString());
                result.last_failed_block = block_hash;
                result.status = RescanResult::FAILURE;
                result.not_stored = true;
                break;
            }
            result.last_scanned_block = block_hash;
            result.last_scanned_height = block_height;
        } else {
            // Pruned or unreadable: go on, the caller learns from when to look again.
            ask_active();
            result.last_failed_block = block_hash;
            result.status = RescanResult::FAILURE;
        }
        log_tenth(block_height);

        if (max_height && block_height >= *max_height) break;
        if (!next_block) break;

        block_hash = next_block_hash;
        ++block_height;
        progress_current = chain().guessVerificationProgress(block_hash);

        const uint256 prev_tip_hash = tip_hash;
        tip_hash = WITH_LOCK(m_wallet_lock, return GetLastBlockHash());
        if (!max_height && prev_tip_hash != tip_hash) {
            // The walk follows the chain as it grows.
            progress_end = chain().guessVerificationProgress(tip_hash);
            chain().findBlock(tip_hash, FoundBlock().height(end_height));
        }
    }
    ShowProgress(title, 100);

    if (aborted) {
        WalletLogPrintf("Rescan aborted at block %d. Progress=%f\n", block_height, progress_current);
        result.status = RescanResult::USER_ABORT;
    } else if (interrupted) {
        WalletLogPrintf("Rescan interrupted by shutdown request at block %d. Progress=%f\n", block_height,
                        progress_current);
        result.status = RescanResult::USER_ABORT;
    } else {
        WalletLogPrintf("Rescan completed in %15dms\n", GetTimeMillis() - start_time_ms);
    }
    return result;
}

int64_t CWallet::RescanFromTime(int64_t start_time, const WalletRescanReserver& reserver, bool update)
{
    int start_height = 0;
    uint256 start_block;
    const bool found = chain().findFirstBlockWithTimeAndHeight(start_time - TIMESTAMP_WINDOW, 0,
                                                               FoundBlock().hash(start_block).height(start_height));
    WalletLogPrintf("%s: Rescanning last %i blocks\n", __func__,
                    found ? WITH_LOCK(m_wallet_lock, return GetLastBlockHeight()) - start_height + 1 : 0);
    if (found) {
        const RescanResult result = ScanForWalletTransactions(start_block, start_height, {}, reserver, update);
        if (result.status == RescanResult::FAILURE) {
            int64_t time_max;
            CHECK_NONFATAL(chain().findBlock(result.last_failed_block, FoundBlock().maxTime(time_max)));
            return time_max + TIMESTAMP_WINDOW + 1;
        }
    }
    return start_time;
}

void CWallet::BlockUntilSyncedToCurrentChain() const
{
    // The notifications waited for take the wallet lock.
    AssertLockNotHeld(m_wallet_lock);
    // Without the wallet lock, which a payment may hold: the block is set with
    // the wallet's own, under it, as the block's notification is taken in, and a
    // caller takes the lock after this to read what that notification changed.
    chain().waitForNotificationsIfTipChanged(LastBlockSeen());
}

} // namespace wallet
