// Attaching wallets to a chain they missed, and the block walk of every rescan:
// where it starts, what it skips, how it ends.

#include <test/wallet/chain_wallet_setup.h>

#include <node/blockstorage.h>
#include <shutdown.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/fee_chain_stub.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace test {
namespace {

using namespace wallet;

// Mines blocks, gives wallets a stored best block or a key time, and compares what a rescan
// records with the coinbases of the expected heights. Attach covers the choice of the starting
// block, while Walk calls the scan directly from a given height. Each scan needs a
// WalletRescanReserver, and a wallet grants one at a time. Several tests change state beyond the
// wallet, such as the pruning flag, the mock time, the shutdown request or a stored block, and put
// it back before they end.
class WalletRescan : public ChainWalletTest
{
protected:
    /** The records of a wallet, by txid. */
    static std::set<uint256> Txids(const CWallet& wallet)
    {
        LOCK(wallet.m_wallet_lock);
        std::set<uint256> txids;
        for (const auto& [txid, wtx] : wallet.mapWallet) txids.insert(txid);
        return txids;
    }
    /** The coinbase txids of the active chain from height first to last. */
    std::set<uint256> Coinbases(int first, int last)
    {
        std::set<uint256> txids;
        for (int h = first; h <= last; ++h) {
            CBlock block;
            // The block comes from disk, so a height damaged by FlipStoredByte has to be left out
            // of the range, as UnreadableBlockFailsTheWalkWhichGoesOn does with 2 to 4 and 6 to
            // 10.
            EXPECT_TRUE(node::ReadBlockFromDisk(block, At(h), ConsensusParams()));
            txids.insert(block.vTransactions[0]->GetHash());
        }
        return txids;
    }
    void StoreBestBlock(CWallet& wallet, int height)
    {
        // A locator of one hash is enough to say how far the wallet had got. It must be stored
        // before Attach, which picks its starting block from it.
        ASSERT_TRUE(WalletBatch(wallet.GetDatabase()).WriteBestBlock(CBlockLocator({At(height)->GetBlockHash()})));
    }
    std::string Started(int height) const
    {
        return "Rescan started from block " + const_cast<WalletRescan*>(this)->At(height)->GetBlockHash().ToString();
    }
    /** A walk of wallet from height first (no maximum unless given). */
    CWallet::RescanResult Walk(CWallet& wallet, int first, std::optional<int> max_height = {})
    {
        // The reservation ends when this function returns, so a caller must not hold a reserver of
        // its own on the same wallet while calling Walk.
        WalletRescanReserver reserver(wallet);
        EXPECT_TRUE(reserver.reserve());
        return wallet.ScanForWalletTransactions(At(first)->GetBlockHash(), first, max_height, reserver, false);
    }
    /** Flips a byte of the stored header of the block at height, so reading it
     *  fails; a second call puts it back. */
    void FlipStoredByte(int height)
    {
        LOCK(cs_main);
        FILE* file = node::OpenBlockFile(At(height)->GetBlockPos(), false);
        ASSERT_TRUE(file);
        // A block header opens with a four-byte version, so this is the first byte of the previous
        // block's hash.
        const long pos = std::ftell(file) + 4;
        ASSERT_EQ(std::fseek(file, pos, SEEK_SET), 0);
        const int byte = std::fgetc(file);
        ASSERT_NE(byte, EOF);
        // The read moved the position on by one, and a stream open for update needs a
        // repositioning between a read and a write in any case.
        ASSERT_EQ(std::fseek(file, pos, SEEK_SET), 0);
        // XOR with 0xff is its own inverse, which is why a second call repairs the block: 0x3c
        // becomes 0xc3 and then 0x3c again.
        ASSERT_NE(std::fputc(byte ^ 0xff, file), EOF);
        std::fclose(file);
    }
};

TEST_F(WalletRescan, AttachFindsWhatTheWalletMissedAndStoresTheTip)
{
    Mine(3, SpendKind::P2WPKH);
    Mine(2);
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    Attach(wallet);
    // Only the first three blocks pay the wallet; the other two are walked but leave no record.
    EXPECT_EQ(Txids(*wallet), Coinbases(1, 3));
    // The count is the distance from start to tip, 5 - 0 = 5, although the genesis block is walked
    // as well.
    EXPECT_TRUE(m_log.Has("[w] Rescanning last 5 blocks (from block 0)...\n"));
    LOCK(wallet->m_wallet_lock);
    EXPECT_EQ(wallet->GetLastBlockHeight(), Tip()->nHeight);
    EXPECT_EQ(wallet->GetLastBlockHash(), Tip()->GetBlockHash());
    EXPECT_FALSE(wallet->m_scanning);
    CBlockLocator stored;
    ASSERT_TRUE(WalletBatch(wallet->GetDatabase()).ReadBestBlock(stored));
    EXPECT_EQ(stored.vHave.front(), Tip()->GetBlockHash());
}

TEST_F(WalletRescan, AttachAtTheStoredTipDoesNotRescan)
{
    Mine(3, SpendKind::P2WPKH);
    // The blocks' own events, still queued, would reach the wallets registered
    // below and record the coins the walk is meant to leave out.
    Sync();
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    StoreBestBlock(*wallet, Tip()->nHeight);
    Attach(wallet);
    EXPECT_TRUE(Txids(*wallet).empty());
    EXPECT_FALSE(m_log.Has("Rescan started"));
    EXPECT_EQ(wallet->m_scan_start_time, 0);
    // From a stored block below the tip, only the blocks above it.
    const std::shared_ptr<CWallet> behind = MakeWallet("behind");
    StoreBestBlock(*behind, 2);
    Attach(behind);
    EXPECT_TRUE(m_log.Has(Started(2)));
    // The stored block is itself walked again: with 2 stored and the tip at 3, the coinbases of
    // both 2 and 3 are recorded.
    EXPECT_EQ(Txids(*behind), Coinbases(2, 3));
}

TEST_F(WalletRescan, RescanOptionStartsAtTheWalletsBirthLessTheWindow)
{
    Mine(60, SpendKind::P2WPKH);
    struct Row {
        const char* what;
        int64_t first_key_time;
        int start; // -1: the block whose time reaches the key time less the window
    };
    const int64_t tip_time = Tip()->GetBlockTimeMax();
    // The walk starts at the first block whose time reaches the key time less the window. For the
    // first row the window cancels out and leaves the time of block 40. For the second the result
    // lies before the whole chain, so block 0 qualifies. For the third it is tip_time + 1, which
    // no block reaches, and the walk falls back to block 0 instead of being skipped.
    const Row rows[] = {
        {"a birth inside the chain", At(40)->GetBlockTimeMax() + TIMESTAMP_WINDOW, 40},
        {"a birth at the tip, the chain shorter than the window", tip_time, 0},
        {"a birth after every block", tip_time + TIMESTAMP_WINDOW + 1, 0},
    };
    const ScopedArg rescan("-rescan", "1");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The row's text doubles as the wallet's name, so the log prefix tells this row's start
        // line from those of earlier rows.
        const std::shared_ptr<CWallet> wallet = MakeWallet(r.what, false);
        {
            LOCK(wallet->m_wallet_lock);
            ASSERT_TRUE(wallet->GetOrCreateLegacyScriptPubKeyMan()->AddWatchOnly(Mine(), r.first_key_time));
        }
        // -rescan ignores the stored best block.
        StoreBestBlock(*wallet, Tip()->nHeight);
        Attach(wallet);
        EXPECT_TRUE(m_log.Has("[" + std::string(r.what) + "] " + Started(r.start)));
        // The genesis coinbase is not recorded even when the walk starts at block 0, hence the
        // lower bound of 1.
        EXPECT_EQ(Txids(*wallet), Coinbases(std::max(r.start, 1), Tip()->nHeight));
    }
}

TEST_F(WalletRescan, PrunedNodeAttachesOnlyWithTheBlocksItNeeds)
{
    Mine(8, SpendKind::P2WPKH);
    // The flag is global, so its old value is put back at the end for the tests that follow.
    const bool pruned_before = node::fHavePruned;
    node::fHavePruned = true;
    CBlockIndex* const missing = At(4);
    {
        const std::shared_ptr<CWallet> wallet = MakeWallet("all there");
        StoreBestBlock(*wallet, 3);
        Attach(wallet);
        EXPECT_EQ(Txids(*wallet), Coinbases(3, 8));
    }
    // Only the index entry changes; the block stays in its file, so setting the bit again further
    // down is enough to restore it.
    WITH_LOCK(cs_main, missing->nStatus &= ~BLOCK_HAVE_DATA);
    {
        const std::shared_ptr<CWallet> wallet = MakeWallet("one gone");
        StoreBestBlock(*wallet, 3);
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        // A start at 3 needs blocks 3 to 8, and 4 is among them. The attach has to fail before
        // recording anything, even from block 3, which is still there.
        EXPECT_FALSE(CWallet::AttachChain(wallet, *m_chain, error, warnings));
        EXPECT_EQ(error.original, "Prune: last wallet synchronisation goes beyond pruned data. You need to -reindex "
                                  "(download the whole blockchain again in case of pruned node)");
        EXPECT_TRUE(Txids(*wallet).empty());
        // The blocks above the missing one are enough for a wallet that has them.
        const std::shared_ptr<CWallet> later = MakeWallet("later");
        StoreBestBlock(*later, 5);
        Attach(later);
    }
    WITH_LOCK(cs_main, missing->nStatus |= BLOCK_HAVE_DATA);
    node::fHavePruned = pruned_before;
}

TEST_F(WalletRescan, EmptyChainLeavesNothingProcessed)
{
    // Declared before the wallet, which keeps using this chain, so that it is destroyed after the
    // wallet's local share.
    FeeChainStub empty;
    const std::shared_ptr<CWallet> wallet = MakeWallet("w", true, &empty);
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    ASSERT_TRUE(CWallet::AttachChain(wallet, empty, error, warnings));
    LOCK(wallet->m_wallet_lock);
    // Height 0 would mean that the genesis block had been processed; -1 with a null hash stands
    // for no block at all.
    EXPECT_EQ(wallet->m_last_block_processed_height, -1);
    EXPECT_TRUE(wallet->m_last_block_processed.IsNull());
    EXPECT_FALSE(m_log.Has("Rescan started"));
}

TEST_F(WalletRescan, WalkBoundsAndProgress)
{
    Mine(20, SpendKind::P2WPKH);
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    Attach(wallet);
    std::vector<int> reports;
    // Connected after Attach, so the first walk below starts with an empty list of reports.
    wallet->ShowProgress.connect([&](const std::string&, int percent) { reports.push_back(percent); });
    {
        SCOPED_TRACE("one block");
        const CWallet::RescanResult result = Walk(*wallet, Tip()->nHeight);
        EXPECT_EQ(result.status, CWallet::RescanResult::SUCCESS);
        EXPECT_EQ(result.last_scanned_block, Tip()->GetBlockHash());
        EXPECT_EQ(result.last_scanned_height, Tip()->nHeight);
        // Start and end are the same block, so there is no span to measure progress over, and the
        // value must stay 0.
        EXPECT_EQ(wallet->m_scan_progress, 0);
        EXPECT_EQ(reports, (std::vector<int>{0, 100}));
    }
    {
        SCOPED_TRACE("a maximum height below the tip");
        // The maximum is inclusive: block 7 is the last one scanned.
        const CWallet::RescanResult result = Walk(*wallet, 2, 7);
        EXPECT_EQ(result.status, CWallet::RescanResult::SUCCESS);
        EXPECT_EQ(result.last_scanned_block, At(7)->GetBlockHash());
        EXPECT_EQ(result.last_scanned_height, 7);
        EXPECT_TRUE(result.last_failed_block.IsNull());
    }
    {
        SCOPED_TRACE("a maximum height above the tip");
        // A maximum of 1000 is no error; the walk simply ends at the tip, block 20.
        const CWallet::RescanResult result = Walk(*wallet, 15, 1000);
        EXPECT_EQ(result.last_scanned_height, Tip()->nHeight);
    }
}

TEST_F(WalletRescan, LongWalkLogsEachTenthAndEachMinute)
{
    Mine(250);
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    // A minute passes as the walk starts: one line at its first block.
    boost::signals2::scoped_connection clock = wallet->ShowProgress.connect([&](const std::string&, int percent) {
        // 61 seconds is just over the minute. The clock then stands still for the rest of the
        // walk, so no second line falls due.
        if (percent == 0) SetMockTime(Now() + 61);
    });
    Attach(wallet);
    SetMockTime(Now());
    EXPECT_EQ(m_log.Count("[w] Still rescanning. At block "), 1u);
    EXPECT_TRUE(m_log.Has("[w] Still rescanning. At block 0. Progress="));
    // A tenth of 250 blocks is 25, so lines come at blocks 25, 50 and so on up to 250, ten in
    // total.
    EXPECT_EQ(m_log.Count("[w] Rescan progress: "), 10u);
    EXPECT_TRUE(m_log.Has("[w] Rescan progress: 10% (block 25 of 250)\n"));
    EXPECT_TRUE(m_log.Has("[w] Rescan progress: 100% (block 250 of 250)\n"));
    EXPECT_TRUE(m_log.Has("[w] Rescan completed in "));
}

TEST_F(WalletRescan, UnreadableBlockFailsTheWalkWhichGoesOn)
{
    Mine(10, SpendKind::P2WPKH);
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    // With the tip stored, attaching has nothing to scan, and the records checked below come from
    // the walk alone.
    StoreBestBlock(*wallet, Tip()->nHeight);
    Attach(wallet);
    FlipStoredByte(5);
    {
        const CWallet::RescanResult result = Walk(*wallet, 2);
        EXPECT_EQ(result.status, CWallet::RescanResult::FAILURE);
        EXPECT_EQ(result.last_failed_block, At(5)->GetBlockHash());
        // The failure does not end the walk: the tip is still reached, and last_failed_block tells
        // where the gap is.
        EXPECT_EQ(result.last_scanned_block, Tip()->GetBlockHash());
        std::set<uint256> expected = Coinbases(2, 4);
        for (const uint256& txid : Coinbases(6, 10)) expected.insert(txid);
        EXPECT_EQ(Txids(*wallet), expected);
    }
    // Reserved only after the scope above, since Walk takes and releases a reservation of its own.
    WalletRescanReserver reserver(*wallet);
    ASSERT_TRUE(reserver.reserve());
    // The window cancels out, so the scan starts at block 3. The returned time is one second past
    // block 5's time plus the window: a rescan from there would start after the failed block, so
    // it marks the point from which nothing is missing.
    EXPECT_EQ(wallet->RescanFromTime(At(3)->GetBlockTimeMax() + TIMESTAMP_WINDOW, reserver, false),
              At(5)->GetBlockTimeMax() + TIMESTAMP_WINDOW + 1);
    // This message counts both ends: blocks 3 to 10 are 8 blocks.
    EXPECT_TRUE(m_log.Has("[w] RescanFromTime: Rescanning last 8 blocks\n"));
    FlipStoredByte(5);
    // With the block readable again, the whole range succeeds and the requested time comes back
    // unchanged.
    EXPECT_EQ(wallet->RescanFromTime(At(3)->GetBlockTimeMax() + TIMESTAMP_WINDOW, reserver, false),
              At(3)->GetBlockTimeMax() + TIMESTAMP_WINDOW);
}

TEST_F(WalletRescan, AbortOrShutdownStopsAfterTheBlockInHand)
{
    Mine(2000, SpendKind::P2WPKH);
    const std::set<uint256> first_part = Coinbases(1, 700);
    // The coinbase of block 700 identifies the moment to stop: its change signal fires while that
    // block is being processed.
    const uint256 stop_at = *Coinbases(700, 700).begin();
    // The walk stands at the next block when it sees the request.
    struct Row {
        const char* what;
        bool shutdown;
        std::string line;
    };
    const Row rows[] = {
        {"abort", false, "[w] Rescan aborted at block 701. Progress="},
        {"shutdown", true, "[w] Rescan interrupted by shutdown request at block 701. Progress="},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::shared_ptr<CWallet> scanned = MakeWallet();
        StoreBestBlock(*scanned, Tip()->nHeight);
        Attach(scanned);
        // Raised while the block in hand is processed.
        boost::signals2::scoped_connection stop = scanned->NotifyTransactionChanged.connect(
            [&](const uint256& txid, ChangeType) {
                if (txid != stop_at) return;
                if (r.shutdown) {
                    StartShutdown();
                } else {
                    scanned->m_abort_rescan = true;
                }
            });
        const CWallet::RescanResult result = Walk(*scanned, 1);
        // The shutdown request is global; left standing, it would stop the scans that follow.
        AbortShutdown();
        EXPECT_EQ(result.status, CWallet::RescanResult::USER_ABORT);
        // Block 700 is completed and counted although the request arrived in the middle of it; the
        // log names 701, where the request is noticed.
        EXPECT_EQ(result.last_scanned_height, 700);
        EXPECT_EQ(Txids(*scanned), first_part);
        EXPECT_TRUE(m_log.Has(r.line));
    }
}

TEST_F(WalletRescan, StopRequestBeforeTheFirstBlockScansNothing)
{
    Mine(5, SpendKind::P2WPKH);
    // The blocks' own queued events must not record coins the walks leave out.
    Sync();
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    StoreBestBlock(*wallet, Tip()->nHeight);
    Attach(wallet);
    // Asked once the caller holds the reservation (as an import asks while it
    // still prepares its scan), or at the walk's first progress report; from the
    // genesis block or from a later one.
    struct Row {
        const char* what;
        bool shutdown;
        bool at_first_report;
        int start;
        std::string line;
    };
    const Row rows[] = {
        {"abort after the reservation, genesis", false, false, 0, "[w] Rescan aborted at block 0. Progress="},
        {"abort after the reservation, later start", false, false, 3, "[w] Rescan aborted at block 3. Progress="},
        {"abort at the first report, genesis", false, true, 0, "[w] Rescan aborted at block 0. Progress="},
        {"shutdown at the first report, genesis", true, true, 0,
         "[w] Rescan interrupted by shutdown request at block 0. Progress="},
        {"shutdown after the reservation, later start", true, false, 3,
         "[w] Rescan interrupted by shutdown request at block 3. Progress="},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto stop = [&] {
            if (r.shutdown) {
                StartShutdown();
            } else {
                wallet->m_abort_rescan = true;
            }
        };
        boost::signals2::scoped_connection at_report =
            wallet->ShowProgress.connect([&](const std::string&, int percent) {
                if (r.at_first_report && percent == 0) stop();
            });
        // The log keeps growing across the rows, and two rows expect the very same line, so each
        // row compares counts taken before and after its own scan.
        const size_t completed = m_log.Count("[w] Rescan completed in ");
        const size_t stopped = m_log.Count(r.line);
        WalletRescanReserver reserver(*wallet);
        ASSERT_TRUE(reserver.reserve());
        // The request comes between the reservation and the scan, so a scan that cleared the abort
        // flag on entry would lose it.
        if (!r.at_first_report) stop();
        const CWallet::RescanResult result =
            wallet->ScanForWalletTransactions(At(r.start)->GetBlockHash(), r.start, {}, reserver, false);
        AbortShutdown();
        EXPECT_EQ(result.status, CWallet::RescanResult::USER_ABORT);
        // The height is left empty rather than 0, since 0 would claim that the genesis block had
        // been scanned.
        EXPECT_FALSE(result.last_scanned_height);
        EXPECT_TRUE(result.last_scanned_block.IsNull());
        EXPECT_EQ(m_log.Count(r.line), stopped + 1);
        EXPECT_EQ(m_log.Count("[w] Rescan completed in "), completed);
        EXPECT_TRUE(Txids(*wallet).empty());
    }
}

TEST_F(WalletRescan, OneReserverAtATime)
{
    const std::shared_ptr<CWallet> wallet = MakeWallet();
    {
        WalletRescanReserver first(*wallet);
        // Constructing a reserver claims nothing; only a successful reserve does.
        EXPECT_FALSE(first.isReserved());
        ASSERT_TRUE(first.reserve());
        EXPECT_TRUE(first.isReserved());
        EXPECT_TRUE(wallet->m_scanning);
        // A marker value: if the refused reserve below reset the progress of the running scan, it
        // would no longer read 0.5.
        wallet->m_scan_progress = 0.5;
        const int64_t started = wallet->m_scan_start_time;
        WalletRescanReserver second(*wallet);
        EXPECT_FALSE(second.reserve());
        EXPECT_FALSE(second.isReserved());
        EXPECT_EQ(wallet->m_scan_start_time, started);
        EXPECT_EQ(wallet->m_scan_progress, 0.5);
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        // The new block gives AttachChain something to rescan, so it needs the reservation that
        // first still holds.
        Mine(1);
        // Nor can attaching rescan meanwhile.
        EXPECT_FALSE(CWallet::AttachChain(wallet, *m_chain, error, warnings));
        EXPECT_EQ(error.original, "Failed to rescan the wallet during initialization");
    }
    // Leaving the scope destroyed both reservers, and the one that held the reservation gave it
    // back, so a third can now succeed.
    EXPECT_FALSE(wallet->m_scanning);
    WalletRescanReserver third(*wallet);
    EXPECT_TRUE(third.reserve());
}

} // namespace
} // namespace test
