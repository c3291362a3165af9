// The wallet's offers to the mempool after a start and at new blocks, on a real
// node and SQLite files: the start offers each record once however many blocks
// the node loads meanwhile, and a record the mempool refused until a later
// block (a lock time not yet passed) is offered at that block.

#include <test/wallet/chain_wallet_setup.h>

#include <node/blockstorage.h>
#include <txmempool.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace test {
namespace {

using namespace wallet;

/** The node loading blocks (as at a start) for the life of the object. */
class ImportingBlocks
{
public:
    ImportingBlocks() { node::fImporting = true; }
    ~ImportingBlocks() { node::fImporting = false; }
    ImportingBlocks(const ImportingBlocks&) = delete;
    ImportingBlocks& operator=(const ImportingBlocks&) = delete;
};

class WalletReaccept : public ChainWalletTest
{
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        m_coins = Fund(4);
        // Out of initial download: the node is ready to broadcast.
        SetMockTime(Tip()->GetBlockTime() + 1000);
        m_wallet = MakeWallet();
        Attach(m_wallet);
        m_wallet->SetBroadcastTransactions(true);
    }
    void TearDown() override
    {
        ChainWalletTest::TearDown();
        SetMockTime(0);
    }

    /** A payment to the wallet recorded unconfirmed and never offered; with a
     *  lock time (a height) when lock_time is not 0. */
    CTransactionRef Record(const Spendable& coin, uint32_t lock_time = 0)
    {
        CMutableTransaction mtx = Pay(coin, Mine(), coin.txout.nValue / 2);
        if (lock_time != 0) {
            mtx.nLockTime = lock_time;
            for (CTxIn& in : mtx.vin) in.nSequence = CTxIn::SEQUENCE_FINAL - 1;
        }
        const CTransactionRef tx = MakeTransactionRef(std::move(mtx));
        EXPECT_TRUE(m_wallet->AddToWallet(tx, CWalletTx::Confirmation{}));
        return tx;
    }

    /** The wallet again from its file, as at a start: nothing known in the mempool. */
    void Restart()
    {
        Sync();
        const std::string file = m_wallet->GetDatabase().Filename();
        for (auto& w : m_wallets) {
            if (w == m_wallet) Drop(w);
        }
        m_wallet.reset();
        m_wallet = LoadFile(file);
        ASSERT_TRUE(m_wallet);
        Attach(m_wallet);
        m_wallet->SetBroadcastTransactions(true);
    }

    size_t Offers(const CTransactionRef& tx) const { return m_log.Count("[w] Submitting wtx " + tx->GetHash().ToString()); }

    std::vector<Spendable> m_coins;
    std::shared_ptr<CWallet> m_wallet;
};

// A start while the node loads blocks (its tip still behind the block a record
// was made on): the start's offer waits for the load to end, however many
// blocks it brings, and is then made once, by the periodic check when no block
// follows; then a new tip offers only what waits outside the mempool.
TEST_F(WalletReaccept, AStartOffersEachRecordOnceWhateverTheBlocksLoadedMeanwhile)
{
    const CTransactionRef valid = Record(m_coins[0]);
    // Final only from the block after next: the mempool refuses it until then.
    const CTransactionRef later = Record(m_coins[1], static_cast<uint32_t>(Tip()->nHeight + 2));
    Restart();
    {
        ImportingBlocks importing;
        m_wallet->postInitProcess();
        for (int i = 0; i < 5; ++i) ConnectOrFail(BuildBlock({}));
        Sync();
        m_wallet->OfferWhatWasPutOff();
        EXPECT_EQ(Offers(valid), 0u);
        EXPECT_EQ(Offers(later), 0u);
    }
    m_wallet->OfferWhatWasPutOff();
    EXPECT_EQ(Offers(valid), 1u);
    EXPECT_EQ(Offers(later), 1u);
    EXPECT_TRUE(m_mempool->exists(valid->GetHash()));
    // Final on this tip: in the mempool since the start's offer.
    EXPECT_TRUE(m_mempool->exists(later->GetHash()));

    // The resend check finds nothing left: no second offer.
    m_wallet->OfferWhatWasPutOff();
    ConnectOrFail(BuildBlock({}));
    Sync();
    EXPECT_EQ(Offers(valid), 1u);
    EXPECT_EQ(Offers(later), 1u);
}

// The node connects blocks a start loads while the wallet, attached to the
// chain, still waits for its start (its lock held by the block's notice, say):
// the block offers nothing, the start offers each record once.
TEST_F(WalletReaccept, BlocksBeforeTheStartLeaveTheOfferToTheStart)
{
    const CTransactionRef valid = Record(m_coins[0]);
    Restart();
    for (int i = 0; i < 2; ++i) ConnectOrFail(BuildBlock({}));
    Sync();
    EXPECT_EQ(Offers(valid), 0u);
    m_wallet->postInitProcess();
    Sync();
    EXPECT_EQ(Offers(valid), 1u);
    EXPECT_TRUE(m_mempool->exists(valid->GetHash()));
}

// The lock time passes at a later block: the record the mempool refused is
// offered at each new tip (and only then) and enters the mempool at the first
// block on which it is final; the record the mempool holds is not offered again.
TEST_F(WalletReaccept, ARecordRefusedAsNotFinalIsOfferedAtTheBlockThatMakesItFinal)
{
    const int tip = Tip()->nHeight;
    const CTransactionRef valid = Record(m_coins[0]);
    const CTransactionRef later = Record(m_coins[1], static_cast<uint32_t>(tip + 3));
    Restart();
    m_wallet->postInitProcess();
    EXPECT_EQ(Offers(valid), 1u);
    EXPECT_EQ(Offers(later), 1u);
    EXPECT_FALSE(m_mempool->exists(later->GetHash()));
    struct Row {
        int height;
        size_t offers;
        bool in_mempool;
    };
    // Final once the tip reaches its lock time (tip + 3).
    for (const Row& row : {Row{tip + 1, 2, false}, Row{tip + 2, 3, false}, Row{tip + 3, 4, true}, Row{tip + 4, 4, true}}) {
        SCOPED_TRACE(row.height);
        ConnectOrFail(BuildBlock({}));
        ASSERT_EQ(Tip()->nHeight, row.height);
        Sync();
        EXPECT_EQ(Offers(later), row.offers);
        EXPECT_EQ(m_mempool->exists(later->GetHash()), row.in_mempool);
        EXPECT_EQ(Offers(valid), 1u);
    }
}

// Blocks whose notices arrive after the node went past them (held here by the
// wallet's lock) make one offer, at the tip's notice, not one per block.
TEST_F(WalletReaccept, BlocksBehindTheTipLeaveTheOfferToTheTip)
{
    const CTransactionRef later = Record(m_coins[1], static_cast<uint32_t>(Tip()->nHeight + 10));
    m_wallet->postInitProcess();
    ASSERT_EQ(Offers(later), 1u);
    {
        // Few blocks: more queued notices would make the node wait for the queue.
        LOCK(m_wallet->m_wallet_lock);
        for (int i = 0; i < 3; ++i) ConnectOrFail(BuildBlock({}));
    }
    Sync();
    EXPECT_EQ(Offers(later), 2u);
    EXPECT_FALSE(m_mempool->exists(later->GetHash()));
}

// The start's offer and the blocks' offers against the node's state: caught up,
// loading blocks, knowing headers ahead of its tip, or ahead of the wallet's
// notices. Two records: one nobody confirms (open) and one the first block after
// the start confirms (mined). After each event the count of each one's offers
// since the start; an offer goes out only once the node has caught up with the
// best headers it knows and the wallet has its tip, and a record those blocks
// confirm is never offered.
enum class OfferEvent {
    START,        //!< postInitProcess
    START_BEHIND, //!< two blocks connected (the first with mined) while the wallet's
                  //!< lock is held, postInitProcess and the periodic check in that
                  //!< hold (neither may offer), then the notices delivered
    PERIODIC,     //!< the periodic check (OfferWhatWasPutOff)
    BLOCK,        //!< the next block: the next of the headers ahead, else one on
                  //!< the tip (with mined until it is in a block)
    HEADERS,      //!< two headers ahead of the tip, the first block's with mined
                  //!< until it is in a block, their blocks not yet given
    END_IMPORT,   //!< the node ends loading blocks
    EXPIRE,       //!< the mempool drops open: it waits outside
};

struct OfferRow {
    const char* name;
    bool importing; //!< the node loads blocks from the start
    std::vector<std::tuple<OfferEvent, size_t, size_t>> events; //!< event, offers of open, of mined
};

class WalletStartOffer : public WalletReaccept, public ::testing::WithParamInterface<OfferRow>
{
protected:
    CBlock NextBlock()
    {
        if (!m_ahead.empty()) {
            const CBlock block = m_ahead.front();
            m_ahead.erase(m_ahead.begin());
            return block;
        }
        return BuildBlock(TakeMined());
    }
    /** mined, the first time a block is built. */
    std::vector<CMutableTransaction> TakeMined()
    {
        if (std::exchange(m_mined_in_block, true)) return {};
        return {CMutableTransaction(*m_mined)};
    }

    CTransactionRef m_open;
    CTransactionRef m_mined;
    bool m_mined_in_block{false};
    std::vector<CBlock> m_ahead;
    std::optional<ImportingBlocks> m_importing;
};

TEST_P(WalletStartOffer, OffersGoOutOnceTheNodeHasCaughtUp)
{
    const OfferRow& row = GetParam();
    m_open = Record(m_coins[0]);
    m_mined = Record(m_coins[1]);
    Restart();
    if (row.importing) m_importing.emplace();
    for (size_t i = 0; i < row.events.size(); ++i) {
        const auto& [event, open_offers, mined_offers] = row.events[i];
        SCOPED_TRACE("event " + std::to_string(i + 1));
        switch (event) {
        case OfferEvent::START:
            m_wallet->postInitProcess();
            break;
        case OfferEvent::START_BEHIND: {
            LOCK(m_wallet->m_wallet_lock);
            ConnectOrFail(BuildBlock(TakeMined()));
            ConnectOrFail(BuildBlock({}));
            m_wallet->postInitProcess();
            m_wallet->OfferWhatWasPutOff();
            EXPECT_EQ(Offers(m_open), 0u);
            EXPECT_EQ(Offers(m_mined), 0u);
            break;
        }
        case OfferEvent::PERIODIC:
            m_wallet->OfferWhatWasPutOff();
            break;
        case OfferEvent::BLOCK:
            ConnectOrFail(NextBlock());
            break;
        case OfferEvent::HEADERS: {
            m_ahead.push_back(BuildBlock(TakeMined()));
            LOCK(cs_main);
            const CBlockIndex* first = m_chainman->m_blockman.AddToBlockIndex(m_ahead[0], ConsensusParams());
            m_ahead.push_back(BlockOn(first));
            m_chainman->m_blockman.AddToBlockIndex(m_ahead[1], ConsensusParams());
            break;
        }
        case OfferEvent::END_IMPORT:
            m_importing.reset();
            break;
        case OfferEvent::EXPIRE: {
            LOCK(m_mempool->cs_pool);
            m_mempool->removeRecursive(*m_open, MemPoolRemovalReason::EXPIRY);
            break;
        }
        }
        Sync();
        EXPECT_EQ(Offers(m_open), open_offers);
        EXPECT_EQ(Offers(m_mined), mined_offers);
    }
    m_importing.reset();
}

using E = OfferEvent;
const OfferRow OFFER_ROWS[] = {
    {"CaughtUpOffersAtTheStart", false,
     {{E::START, 1, 1}, {E::PERIODIC, 1, 1}, {E::BLOCK, 1, 1}, {E::BLOCK, 1, 1}}},
    {"LoadingBlocksWaitsForTheLoadsEnd", true,
     {{E::START, 0, 0}, {E::BLOCK, 0, 0}, {E::PERIODIC, 0, 0}, {E::END_IMPORT, 0, 0}, {E::PERIODIC, 1, 0},
      {E::BLOCK, 1, 0}}},
    {"HeadersAheadWaitForTheLastOfTheirBlocks", false,
     {{E::HEADERS, 0, 0}, {E::START, 0, 0}, {E::PERIODIC, 0, 0}, {E::BLOCK, 0, 0}, {E::PERIODIC, 0, 0},
      {E::BLOCK, 1, 0}, {E::PERIODIC, 1, 0}, {E::BLOCK, 1, 0}}},
    {"AWalletBehindTheNodesTipWaitsForItsNotices", false, {{E::START_BEHIND, 1, 0}, {E::PERIODIC, 1, 0}}},
    {"ABlocksOfferWaitsWhileTheNodeCatchesUp", false,
     {{E::START, 1, 1}, {E::EXPIRE, 1, 1}, {E::HEADERS, 1, 1}, {E::BLOCK, 1, 1}, {E::PERIODIC, 1, 1},
      {E::BLOCK, 2, 1}, {E::PERIODIC, 2, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, WalletStartOffer, ::testing::ValuesIn(OFFER_ROWS),
                         [](const ::testing::TestParamInfo<OfferRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace test
