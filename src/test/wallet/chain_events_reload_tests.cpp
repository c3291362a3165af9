// A record conflicted by a confirmed transaction, through reorganisations and
// starts of the wallet from its file: a record's state after a load is its state
// before. After every step of a row the record and its descendant are where an
// independent walk of the active chain puts them (conflicted at the depth of the
// block holding the conflicting spend, else unconfirmed), and a start offers
// neither to the node while they are conflicted.

#include <test/wallet/chain_wallet_setup.h>

#include <node/blockstorage.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test {
namespace {

using namespace wallet;

enum class Step {
    CONFLICT,   //!< a block with the conflicting spend on the tip: X, the first time
    REORG,      //!< the tip's block invalidated: its transactions leave the chain
    AGAIN,      //!< the conflicting spend in another block on the tip: Y
    EMPTY,      //!< an empty block on the tip
    RELOAD,     //!< the wallet started again from its file
    CLOSE,      //!< the wallet unloaded (the chain goes on without it)
    OPEN,       //!< the wallet started from its file after CLOSE
    STALE_FILE, //!< the file made to name X for both records, as an earlier version left it
};

/** Whose spend conflicts: the wallet's own of its coin (a fee bump), or the
 *  sender's of a payment to the wallet (a double spend it does not record). */
enum class Spender { WALLET, SENDER };

struct Row {
    const char* name;
    Spender spender;
    std::vector<Step> steps;
};

class ConflictAcrossStarts : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_coins = Fund(2);
        // Out of initial download: the node takes the wallet's offers.
        SetMockTime(Tip()->GetBlockTime() + 1000);
        m_wallet = MakeWallet();
        Attach(m_wallet);
        m_wallet->SetBroadcastTransactions(true);
        m_wallet->postInitProcess();
    }
    void TearDown() override
    {
        ChainWalletTest::TearDown();
        SetMockTime(0);
    }

    /** The wallet from its file, attached and started, as at a node's start. */
    void Open()
    {
        m_wallet = LoadFile(m_file);
        ASSERT_TRUE(m_wallet);
        m_offers_from = m_log.Text().size();
        Attach(m_wallet);
        m_wallet->SetBroadcastTransactions(true);
        m_wallet->postInitProcess();
        Sync();
    }
    /** As an unload does: the last block processed written, then the wallet gone. */
    void Close()
    {
        Sync();
        m_wallet->WriteLastBlockProcessed();
        m_file = m_wallet->GetDatabase().Filename();
        for (auto& w : m_wallets) {
            if (w == m_wallet) Drop(w);
        }
        m_wallet.reset();
    }

    /** The independent answer: the active chain walked from the tip, block by
     *  block from disk, for a spend of the record's input other than its own. */
    CWalletTx::Confirmation Expected()
    {
        for (const CBlockIndex* index = Tip(); index && index->nHeight > m_funded_height; index = index->pprev) {
            CBlock block;
            EXPECT_TRUE(node::ReadBlockFromDisk(block, index, ConsensusParams()));
            for (const CTransactionRef& tx : block.vTransactions) {
                if (tx->GetHash() == m_a->GetHash()) ADD_FAILURE() << "the record itself was mined";
                for (const CTxIn& in : tx->vin) {
                    if (in.prevout == m_a->vin[0].prevout && tx->GetHash() != m_a->GetHash()) {
                        return CWalletTx::Confirmation{CWalletTx::CONFLICTED, index->nHeight, index->GetBlockHash(), 0};
                    }
                }
            }
        }
        return CWalletTx::Confirmation{};
    }
    /** The record and its descendant in memory, with their depths, against the
     *  walk; and the conflicting spend when it is the wallet's (confirmed where
     *  it conflicts them, at its place in that block). */
    void ExpectAsTheChainHasIt(const std::string& when)
    {
        const CWalletTx::Confirmation conflict = Expected();
        const bool conflicted = conflict.status == CWalletTx::CONFLICTED;
        const int depth = conflicted ? Tip()->nHeight - conflict.block_height + 1 : 0;
        const auto expect = [&](const CTransactionRef& tx, const CWalletTx::Confirmation& expected, int expected_depth,
                                const char* what) {
            SCOPED_TRACE(when + ", " + what);
            LOCK(m_wallet->m_wallet_lock);
            const CWalletTx* wtx = m_wallet->GetWalletTx(tx->GetHash());
            ASSERT_TRUE(wtx);
            EXPECT_EQ(wtx->m_confirm.status, expected.status);
            EXPECT_EQ(wtx->m_confirm.hashBlock, expected.hashBlock);
            EXPECT_EQ(wtx->m_confirm.block_height, expected.block_height);
            EXPECT_EQ(wtx->m_confirm.nIndex, expected.nIndex);
            EXPECT_EQ(wtx->GetDepthInMainChain(), expected_depth);
        };
        expect(m_a, conflict, -depth, "the record");
        expect(m_c, conflict, -depth, "its descendant");
        if (m_spender != Spender::WALLET) return;
        // The spend's only transaction after the coinbase.
        const CWalletTx::Confirmation confirmed = conflicted ? CWalletTx::Confirmation{CWalletTx::CONFIRMED, conflict.block_height, conflict.hashBlock, 1}
                                                             : CWalletTx::Confirmation{};
        expect(m_b, confirmed, depth, "the conflicting spend");
    }
    size_t OffersSinceStart(const CTransactionRef& tx) const
    {
        const std::string text = m_log.Text().substr(m_offers_from);
        const std::string line = "[w] Submitting wtx " + tx->GetHash().ToString();
        size_t count = 0;
        for (size_t pos = text.find(line); pos != std::string::npos; pos = text.find(line, pos + 1)) ++count;
        return count;
    }

    /** The record, its descendant and the conflicting spend made for spender,
     *  the first two in the mempool; then steps, each followed by the check
     *  against the chain while the wallet is open. */
    void Run(Spender spender, const std::vector<Step>& steps)
    {
        m_spender = spender;
        if (spender == Spender::WALLET) {
            // A payment of the wallet's coin to itself, and its bump paying elsewhere.
            const CTransactionRef coin = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
            ConnectOrFail(BuildBlock({CMutableTransaction(*coin)}));
            m_a = MakeTransactionRef(SpendMine(*coin, 0, Mine()));
            m_b = MakeTransactionRef(SpendMine(*coin, 0, m_elsewhere, 300000));
        } else {
            m_a = MakeTransactionRef(Pay(m_coins[0], Mine(), m_coins[0].txout.nValue / 2));
            m_b = MakeTransactionRef(Pay(m_coins[0], m_elsewhere, m_coins[0].txout.nValue / 3));
        }
        m_funded_height = Tip()->nHeight;
        m_c = MakeTransactionRef(SpendMine(*m_a, 0, m_elsewhere));
        Submit(m_a);
        Submit(m_c);
        Sync();

        int agains = 0;
        bool open = true;
        for (size_t i = 0; i < steps.size(); ++i) {
            const std::string when = "after step " + std::to_string(i + 1);
            switch (steps[i]) {
            case Step::CONFLICT: {
                const CBlockIndex* x = ConnectOrFail(BuildBlock({CMutableTransaction(*m_b)}));
                m_first_block = x->GetBlockHash();
                m_first_height = x->nHeight;
                break;
            }
            case Step::REORG: {
                BlockValidationState state;
                ASSERT_TRUE(Chainstate().InvalidateBlock(state, Tip())) << state.ToString();
                break;
            }
            case Step::AGAIN:
                // Claiming a little less: never a copy of a block taken back.
                ConnectOrFail(BuildBlock({CMutableTransaction(*m_b)}, ALGO_SHA256D, -1 - agains++));
                break;
            case Step::EMPTY:
                ConnectOrFail(BuildBlock({}));
                break;
            case Step::RELOAD:
                Close();
                Open();
                break;
            case Step::CLOSE:
                Close();
                open = false;
                break;
            case Step::OPEN:
                Open();
                open = true;
                break;
            case Step::STALE_FILE: {
                LOCK(m_wallet->m_wallet_lock);
                WalletBatch batch(m_wallet->GetDatabase());
                for (const CTransactionRef& tx : {m_a, m_c}) {
                    CWalletTx& wtx = m_wallet->mapWallet.at(tx->GetHash());
                    const CWalletTx::Confirmation kept = wtx.m_confirm;
                    wtx.m_confirm = CWalletTx::Confirmation{CWalletTx::CONFLICTED, m_first_height, m_first_block, 0};
                    ASSERT_TRUE(batch.WriteTx(wtx));
                    wtx.m_confirm = kept;
                }
                break;
            }
            }
            Sync();
            if (open) ExpectAsTheChainHasIt(when);
        }
        ASSERT_TRUE(open);
    }
    /** Whether the last start looked conflicts up again. */
    bool LookedUpSinceStart() const
    {
        return m_log.Text().substr(m_offers_from).find("name blocks that left the chain") != std::string::npos;
    }

    std::vector<Spendable> m_coins;
    std::shared_ptr<CWallet> m_wallet;
    std::string m_file;
    int m_funded_height{0};
    Spender m_spender{Spender::WALLET};
    CTransactionRef m_a; //!< the record that gets conflicted
    CTransactionRef m_b; //!< the conflicting spend
    CTransactionRef m_c; //!< the record's descendant
    uint256 m_first_block; //!< X: the conflicting spend's first block
    int m_first_height{0};
    size_t m_offers_from{0}; //!< where the last start's log begins
};

class ChainEventsConflict : public ConflictAcrossStarts, public ::testing::WithParamInterface<Row>
{
};

TEST_P(ChainEventsConflict, TheRecordIsWhereTheChainPutsItAndAStartKeepsIt)
{
    Run(GetParam().spender, GetParam().steps);
    // A block after the last start: offered nowhere while conflicted, offered
    // (the start's offer) when unconfirmed.
    ConnectOrFail(BuildBlock({}));
    Sync();
    ExpectAsTheChainHasIt("after a block since the last start");
    const bool conflicted = Expected().status == CWalletTx::CONFLICTED;
    for (const CTransactionRef& tx : {m_a, m_c}) {
        if (conflicted) {
            EXPECT_EQ(OffersSinceStart(tx), 0u);
        } else {
            EXPECT_GE(OffersSinceStart(tx), 1u);
        }
    }
    // The file agrees with memory now: another start has nothing to look up.
    Close();
    Open();
    ExpectAsTheChainHasIt("after one more start");
    EXPECT_FALSE(LookedUpSinceStart());
}

using S = Step;
const Row ROWS[] = {
    {"ConflictReload", Spender::WALLET, {S::CONFLICT, S::RELOAD}},
    {"ConflictDeeperReload", Spender::WALLET, {S::CONFLICT, S::EMPTY, S::RELOAD, S::EMPTY}},
    {"ConflictReorganisedOutReload", Spender::WALLET, {S::CONFLICT, S::REORG, S::RELOAD}},
    {"ConfirmedAgainAtTheSameHeightReload", Spender::WALLET, {S::CONFLICT, S::REORG, S::AGAIN, S::EMPTY, S::RELOAD}},
    {"ConfirmedAgainOneHigherReload", Spender::WALLET, {S::CONFLICT, S::REORG, S::EMPTY, S::AGAIN, S::RELOAD}},
    {"ConfirmedAgainReloadReorganisedOutReload", Spender::WALLET,
     {S::CONFLICT, S::REORG, S::AGAIN, S::RELOAD, S::REORG, S::RELOAD}},
    {"ReorganisedWhileClosedConfirmedAgain", Spender::WALLET, {S::CONFLICT, S::CLOSE, S::REORG, S::AGAIN, S::EMPTY, S::OPEN}},
    {"ReorganisedWhileClosedNotAgain", Spender::WALLET, {S::CONFLICT, S::CLOSE, S::REORG, S::EMPTY, S::OPEN}},
    {"AFileNamingTheFirstBlockIsLookedUpAgain", Spender::WALLET,
     {S::CONFLICT, S::REORG, S::AGAIN, S::EMPTY, S::STALE_FILE, S::RELOAD, S::RELOAD}},
    {"AFileNamingABlockNoLongerConfirmingIsLookedUpAgain", Spender::WALLET,
     {S::CONFLICT, S::REORG, S::EMPTY, S::STALE_FILE, S::RELOAD, S::RELOAD}},
    {"SenderConflictReload", Spender::SENDER, {S::CONFLICT, S::RELOAD}},
    {"SenderConflictReorganisedOutReload", Spender::SENDER, {S::CONFLICT, S::REORG, S::RELOAD}},
    {"SenderConfirmedAgainAtTheSameHeightReload", Spender::SENDER, {S::CONFLICT, S::REORG, S::AGAIN, S::EMPTY, S::RELOAD}},
    {"SenderConfirmedAgainOneHigherReload", Spender::SENDER, {S::CONFLICT, S::REORG, S::EMPTY, S::AGAIN, S::RELOAD}},
    {"SenderReorganisedWhileClosedConfirmedAgain", Spender::SENDER,
     {S::CONFLICT, S::CLOSE, S::REORG, S::AGAIN, S::EMPTY, S::OPEN}},
    {"SenderAFileNamingTheFirstBlockIsLookedUpAgain", Spender::SENDER,
     {S::CONFLICT, S::REORG, S::AGAIN, S::EMPTY, S::STALE_FILE, S::RELOAD, S::RELOAD}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ChainEventsConflict, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

/** The node's flag that block files were pruned, and the block data of the
 *  active chain up to a height marked gone, for the life of the object. */
class PrunedUpTo
{
public:
    PrunedUpTo(CChain& chain, int height)
    {
        LOCK(cs_main);
        for (int h = 0; h <= height; ++h) {
            CBlockIndex* index = chain[h];
            if (index->nStatus & BLOCK_HAVE_DATA) m_marked.push_back(index);
            index->nStatus &= ~BLOCK_HAVE_DATA;
        }
        node::fHavePruned = true;
    }
    ~PrunedUpTo()
    {
        LOCK(cs_main);
        for (CBlockIndex* index : m_marked) index->nStatus |= BLOCK_HAVE_DATA;
        node::fHavePruned = false;
    }
    PrunedUpTo(const PrunedUpTo&) = delete;
    PrunedUpTo& operator=(const PrunedUpTo&) = delete;

private:
    std::vector<CBlockIndex*> m_marked;
};

using ChainEventsConflictPruned = ConflictAcrossStarts;

// On a pruned node whose blocks since the conflict's branch left the chain are
// gone, the start still loads the wallet: the record is unconfirmed, the file
// keeps the block it named, and a start that can read those blocks looks it up.
TEST_F(ChainEventsConflictPruned, ALookUpBeyondThePrunedBlocksLeavesTheFileAsItIs)
{
    Run(Spender::WALLET, {S::CONFLICT, S::REORG, S::AGAIN, S::EMPTY, S::STALE_FILE});
    {
        PrunedUpTo pruned(Chainstate().m_chain, m_first_height);
        Close();
        Open();
        EXPECT_TRUE(LookedUpSinceStart());
        EXPECT_TRUE(m_log.Text().substr(m_offers_from).find("0 found, 0 not in the chain, 2 not looked up (blocks pruned)") !=
                    std::string::npos);
        EXPECT_TRUE(Record(*m_wallet, m_a->GetHash()).status == CWalletTx::UNCONFIRMED);
        EXPECT_TRUE(Record(*m_wallet, m_c->GetHash()).status == CWalletTx::UNCONFIRMED);
        Close();
    }
    Open();
    EXPECT_TRUE(LookedUpSinceStart());
    ExpectAsTheChainHasIt("after a start with the blocks on disk");
}

using ChainEventsConflictRescan = ConflictAcrossStarts;

// A rescan reads a block and asks whether it is still in the chain without the
// wallet lock; the block leaves the chain before the rescan gets the lock to
// record it, and the disconnection's notice (handed to the holder, taken in
// before callers waiting for the lock) has unconfirmed the record already. The rescan must not conflict
// it again by a block off the chain: it stops there.
TEST_F(ChainEventsConflictRescan, ARescanNeverRecordsABlockThatLeftTheChainBeforeItsTurn)
{
    // The rescan's progress is reported (without the lock, before the block is
    // read) at heights that are multiples of 100: the conflicting block at 200.
    while (Tip()->nHeight < 198) ConnectOrFail(BuildBlock({})); // the wallet's coin comes in the next
    Run(Spender::WALLET, {S::CONFLICT});
    ASSERT_EQ(m_first_height, 200);

    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    bool held = false;
    const auto progress = m_wallet->ShowProgress.connect([&](const std::string&, int percent) {
        if (percent == 0 || percent == 100) return;
        std::unique_lock<std::mutex> lock(mutex);
        hold = true;
        changed.notify_all();
        changed.wait(lock, [&] { return held; });
    });
    WalletRescanReserver reserver(*m_wallet);
    ASSERT_TRUE(reserver.reserve());
    CWallet::RescanResult result;
    std::thread rescan([&] { result = m_wallet->ScanForWalletTransactions(m_first_block, m_first_height, {}, reserver, true); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return hold; });
    }
    {
        WAIT_LOCK(m_wallet->m_wallet_lock, wallet_lock);
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = true;
            changed.notify_all();
        }
        // The rescan has read the block and asks for the lock.
        while (m_wallet->m_wallet_lock.Waiting() < 1) std::this_thread::yield();
        BlockValidationState state;
        const bool invalidated = Chainstate().InvalidateBlock(state, Tip());
        EXPECT_TRUE(invalidated) << state.ToString();
        // Its disconnection's notice is handed to this hold, taken in as it ends.
        while (invalidated && m_wallet->m_wallet_lock.Handed() < 1) std::this_thread::yield();
    }
    rescan.join();
    progress.disconnect();
    Sync();
    EXPECT_EQ(result.status, CWallet::RescanResult::FAILURE);
    EXPECT_EQ(result.last_failed_block, m_first_block);
    ExpectAsTheChainHasIt("after the rescan");
}

} // namespace
} // namespace test
