#include <validation.h>

#include <chain.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <node/ui_interface.h>
#include <primitives/block.h>
#include <shutdown.h>
#include <util/args.h>
#include <util/time.h>
#include <util/translation.h>
#include <validationinterface.h>
#include <warnings.h>

#include <test/lib/paths.h>
#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using test::SpendKind;

/** The chain events in the order the background queue delivered them. */
class ChainEvents final : public CValidationInterface
{
public:
    struct Event {
        char kind; // '+' connected, '-' disconnected, 't' new tip
        const CBlockIndex* index;
        const CBlockIndex* fork; // of 't'
        bool operator==(const Event&) const = default;
    };

    void BlockConnected(const std::shared_ptr<const CBlock>&, const CBlockIndex* index) override { Add({'+', index, nullptr}); }
    void BlockDisconnected(const std::shared_ptr<const CBlock>&, const CBlockIndex* index) override
    {
        Add({'-', index, nullptr});
    }
    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork, bool) override { Add({'t', new_tip, fork}); }

    /** What arrived since the last call. */
    std::vector<Event> Take()
    {
        SyncWithValidationInterfaceQueue();
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    void Add(const Event& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

class ActivateTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        Mine(10);
        RegisterSharedValidationInterface(m_events);
        m_ui_tip = uiInterface.NotifyBlockTip_connect([this](SynchronizationState, const CBlockIndex* tip) {
            m_ui_tips.push_back(tip);
        });
        m_alerts = uiInterface.NotifyAlertChanged_connect([this] { ++m_alert_count; });
        SetMiscWarning(Untranslated(""));
    }
    void TearDown() override
    {
        m_ui_tip.disconnect();
        m_alerts.disconnect();
        nMaxTipAge = DEFAULT_MAX_TIP_AGE;
        gArgs.ForceSetArg("-stopatheight", "0");
        gArgs.ForceSetArg("-alertnotify", "");
        SetMiscWarning(Untranslated(""));
        ValidationTest::TearDown();
    }

    CBlockIndex* Entry(const CBlock& block)
    {
        LOCK(cs_main);
        return m_chainman->m_blockman.LookupBlockIndex(block.GetHash());
    }

    /** n blocks on prev, each sent as a peer's answer to a request (forced) as
     *  soon as it is made; block number bad_at (1-based) pays one zelnit too
     *  much. The entries, lowest first. */
    std::vector<CBlockIndex*> SendBranch(const CBlockIndex* prev, int n, uint32_t time_offset, int bad_at = 0)
    {
        std::vector<CBlockIndex*> entries;
        for (int i = 1; i <= n; ++i) {
            const CBlock block = BlockOn(prev, i == bad_at ? 1 : 0, time_offset);
            EXPECT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(block), true, nullptr));
            entries.push_back(Entry(block));
            prev = entries.back();
        }
        return entries;
    }

    /** An empty block on the tip whose version also carries bit (0 by default),
     *  which no rule of this network uses. */
    void MineUnknownVersion(int bit = 0)
    {
        CBlock block = BuildBlock({});
        block.nVersion |= 1 << bit;
        test::FinishBlock(block, Tip(), ConsensusParams());
        ConnectOrFail(block);
    }

    bool Warned() { return GetWarnings(false).original.find("Unknown block versions being mined") != std::string::npos; }

    std::shared_ptr<ChainEvents> m_events{std::make_shared<ChainEvents>()};
    std::vector<const CBlockIndex*> m_ui_tips;
    int m_alert_count{0};
    boost::signals2::connection m_ui_tip;
    boost::signals2::connection m_alerts;
};

TEST_F(ActivateTest, FollowsTheMostWorkForkThroughAFortyBlockReorganisation)
{
    CBlockIndex* const fork_point = Tip();
    // (paying elsewhere, so the fork's coinbase at its height differs)
    const CBlock first_old = BuildBlock({}, ALGO_SHA256D, 0, SpendKind::P2WPKH);
    ConnectOrFail(first_old);
    Mine(39);
    CBlockIndex* const old_tip = Tip();
    std::vector<const CBlockIndex*> old_branch;
    for (const CBlockIndex* p = old_tip; p != fork_point; p = p->pprev) old_branch.push_back(p); // highest first
    m_events->Take();
    m_ui_tips.clear();

    // Forty blocks of a fork a second later each: at most equal work, so the
    // first seen stays the tip.
    std::vector<CBlockIndex*> fork = SendBranch(fork_point, 40, 61);
    EXPECT_EQ(Tip(), old_tip);
    EXPECT_TRUE(m_events->Take().empty());
    EXPECT_TRUE(m_ui_tips.empty());

    // One more and the fork has more work: one step disconnects forty blocks and
    // connects forty-one, and only the final tip is ever shown.
    const std::vector<CBlockIndex*> last = SendBranch(fork.back(), 1, 61);
    fork.push_back(last[0]);
    EXPECT_EQ(Tip(), fork.back());
    std::vector<ChainEvents::Event> expected;
    for (const CBlockIndex* p : old_branch) expected.push_back({'-', p, nullptr});
    for (const CBlockIndex* p : fork) expected.push_back({'+', p, nullptr});
    expected.push_back({'t', fork.back(), fork_point});
    EXPECT_EQ(m_events->Take(), expected);
    EXPECT_EQ(m_ui_tips, (std::vector<const CBlockIndex*>{fork.back()}));

    // The coins follow: the old branch's coinbases are gone, the new one's there.
    const std::map<COutPoint, Coin> coins = AllCoins();
    EXPECT_EQ(coins.count(COutPoint(first_old.vTransactions[0]->GetHash(), 0)), 0u);
    CBlock first_new;
    ASSERT_TRUE(node::ReadBlockFromDisk(first_new, fork[0], ConsensusParams()));
    EXPECT_EQ(coins.count(COutPoint(first_new.vTransactions[0]->GetHash(), 0)), 1u);
    EXPECT_EQ(Chainstate().m_coins_views->m_dbview.GetBestBlock(), fork.back()->GetBlockHash());
    LOCK(cs_main);
    EXPECT_EQ(Chainstate().setBlockIndexCandidates.count(old_tip), 0u);
}

TEST_F(ActivateTest, InvalidThirdBlockOfABranchFallsBackToTheOldChainBeforeLettingGo)
{
    CBlockIndex* const fork_point = Tip();
    Mine(3);
    CBlockIndex* const old_tip = Tip();
    std::vector<const CBlockIndex*> old_branch{old_tip->pprev->pprev, old_tip->pprev, old_tip};
    m_events->Take();
    m_ui_tips.clear();

    const std::vector<CBlockIndex*> fork = SendBranch(fork_point, 4, 61, /*bad_at=*/3);
    EXPECT_EQ(Tip(), old_tip);
    // Off to the fork, which fails at its third block; the tip then has less work
    // than before, so the old chain comes back within the same hold of the locks:
    // nobody is told of any other tip.
    std::vector<ChainEvents::Event> expected;
    for (auto it = old_branch.rbegin(); it != old_branch.rend(); ++it) expected.push_back({'-', *it, nullptr});
    expected.push_back({'+', fork[0], nullptr});
    expected.push_back({'+', fork[1], nullptr});
    expected.push_back({'-', fork[1], nullptr});
    expected.push_back({'-', fork[0], nullptr});
    for (const CBlockIndex* p : old_branch) expected.push_back({'+', p, nullptr});
    EXPECT_EQ(m_events->Take(), expected);
    EXPECT_TRUE(m_ui_tips.empty());

    const std::optional<BlockValidationState> checked = m_checked->Get(fork[2]->GetBlockHash());
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->GetRejectReason(), "bad-cb-amount");
    {
        LOCK(cs_main);
        EXPECT_EQ(fork[2]->nStatus & BLOCK_FAILED_MASK, BLOCK_FAILED_VALID);
        EXPECT_EQ(fork[3]->nStatus & BLOCK_FAILED_MASK, BLOCK_FAILED_CHILD);
        EXPECT_EQ(fork[1]->nStatus & BLOCK_FAILED_MASK, 0u);
        EXPECT_EQ(pindexBestInvalid, fork[3]);
        EXPECT_EQ(Chainstate().setBlockIndexCandidates.count(fork[3]), 0u);
    }

    // Building on the failed branch is refused at the header.
    const CBlock on_failed = BlockOn(fork[3]);
    EXPECT_FALSE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(on_failed), true, nullptr));
    EXPECT_EQ(m_checked->Get(on_failed.GetHash())->GetRejectReason(), "bad-prevblk");
}

TEST_F(ActivateTest, BranchMissingABlocksDataWaitsAndTheNextBestIsTaken)
{
    // The missing data is taken away by hand, without the pruning bookkeeping.
    fCheckBlockIndex = false;
    // Three blocks on the tip, stored but not activated; then the middle one's
    // data goes (as pruning would take it).
    std::vector<CBlockIndex*> entries;
    {
        LOCK(cs_main);
        const CBlockIndex* prev = Tip();
        for (int i = 0; i < 3; ++i) {
            const CBlock block = BlockOn(prev);
            BlockValidationState state;
            CBlockIndex* entry = nullptr;
            ASSERT_TRUE(Chainstate().AcceptBlock(std::make_shared<const CBlock>(block), state, &entry, true, nullptr,
                                                 nullptr));
            entries.push_back(entry);
            prev = entry;
        }
        entries[1]->nStatus &= ~BLOCK_HAVE_DATA;
    }
    BlockValidationState state;
    EXPECT_TRUE(Chainstate().ActivateBestChain(state));
    EXPECT_EQ(Tip(), entries[0]);
    LOCK(cs_main);
    // The top waits under the missing block for its data to come back.
    const auto waiting = m_chainman->m_blockman.m_unlinked_blocks.equal_range(entries[1]);
    ASSERT_NE(waiting.first, waiting.second);
    EXPECT_EQ(waiting.first->second, entries[2]);
    EXPECT_EQ(Chainstate().setBlockIndexCandidates.count(entries[1]), 0u);
    EXPECT_EQ(Chainstate().setBlockIndexCandidates.count(entries[2]), 0u);
    EXPECT_EQ(entries[2]->nStatus & BLOCK_FAILED_MASK, 0u);
}

TEST_F(ActivateTest, StopsAtTheStopHeight)
{
    // Six blocks stored at once, then one activation: it stops at the height.
    std::vector<CBlock> blocks;
    {
        LOCK(cs_main);
        const CBlockIndex* prev = Tip();
        for (int i = 0; i < 6; ++i) {
            blocks.push_back(BlockOn(prev));
            BlockValidationState state;
            CBlockIndex* entry = nullptr;
            ASSERT_TRUE(Chainstate().AcceptBlock(std::make_shared<const CBlock>(blocks.back()), state, &entry, true,
                                                 nullptr, nullptr))
                << state.ToString();
            prev = entry;
        }
    }
    const int stop = Tip()->nHeight + 3;
    gArgs.ForceSetArg("-stopatheight", std::to_string(stop));
    BlockValidationState state;
    EXPECT_TRUE(Chainstate().ActivateBestChain(state));
    EXPECT_EQ(Tip()->nHeight, stop);
    EXPECT_TRUE(ShutdownRequested());
}

TEST_F(ActivateTest, UnknownVersionsWarnOnceMoreThanHalfOfTheLastHundredCarryThem)
{
    const std::string alert_file = (gArgs.GetDataDir() / "alert.txt").string();
    gArgs.ForceSetArg("-alertnotify", "echo %s >> " + alert_file);

    // While catching up nothing is looked at, even with 51 in the last hundred.
    for (int i = 0; i < 51; ++i) MineUnknownVersion(); // heights 11 to 61
    Mine(48);                                            // to 109
    EXPECT_FALSE(Warned());
    EXPECT_EQ(m_alert_count, 0);

    // Caught up: at 110 the last hundred (11 to 110) hold 51 of them.
    nMaxTipAge = std::numeric_limits<int32_t>::max();
    Mine(1);
    EXPECT_TRUE(Warned());
    EXPECT_EQ(m_alert_count, 1);
    // One more at 111 (one dropped at 11, one added): warned again, but the
    // alert command runs once only.
    SetMiscWarning(Untranslated(""));
    MineUnknownVersion();
    EXPECT_TRUE(Warned());
    EXPECT_EQ(m_alert_count, 1);
    // At 112 only 50: nothing.
    SetMiscWarning(Untranslated(""));
    Mine(1);
    EXPECT_FALSE(Warned());

    std::string line;
    for (int i = 0; i < 100 && line.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(alert_file);
        std::getline(in, line);
    }
    EXPECT_EQ(line, "Warning: Unknown block versions being mined Its possible unknown rules are in effect");
}

TEST_F(ActivateTest, UnknownRulesWarnOnlyOnceActiveNotWhileLockedIn)
{
    nMaxTipAge = std::numeric_limits<int32_t>::max();
    const int period = static_cast<int>(ConsensusParams().nVersionBitsPeriod);
    const int threshold = static_cast<int>(ConsensusParams().nVersionBitsThreshold);
    const auto rules_warned = [] {
        return GetWarnings(false).original.find("Unknown new rules activated (versionbit 5)") != std::string::npos;
    };
    // One period with just enough blocks carrying bit 5, all early in it, so
    // that the version survey is quiet again by its end.
    Mine(period - 1 - Tip()->nHeight);
    for (int i = 0; i < threshold; ++i) MineUnknownVersion(5);
    Mine(period - threshold);
    SetMiscWarning(Untranslated(""));

    // Locked in for the whole next period: logged only, no warning.
    Mine(period - 1);
    EXPECT_FALSE(rules_warned());
    EXPECT_FALSE(Warned());
    // Active from the block after the period's last.
    Mine(1);
    EXPECT_TRUE(rules_warned());
}

TEST_F(ActivateTest, InitialDownloadEndsOnceAndForAll)
{
    // The fixture's clock is far ahead of its blocks: a tip too old.
    EXPECT_TRUE(Chainstate().IsInitialBlockDownload());
    nMaxTipAge = std::numeric_limits<int32_t>::max();

    struct Row {
        const char* name;
        bool reindex, importing, low_work;
    };
    const std::vector<Row> rows{{"reindexing", true, false, false},
                                {"importing", false, true, false},
                                {"below the minimum chain work", false, false, true},
                                {"none", false, false, false}};
    const auto apply = [this](const Row& row) {
        LOCK(cs_main);
        node::fReindex = row.reindex;
        node::fImporting = row.importing;
        nMinimumChainWork = row.low_work ? Tip()->nChainWork + 1 : arith_uint256();
    };
    for (const Row& row : rows) {
        apply(row);
        EXPECT_EQ(Chainstate().IsInitialBlockDownload(), row.reindex || row.importing || row.low_work) << row.name;
    }
    EXPECT_TRUE(g_ibd_complete);

    // Latched: none of the reasons counts any more, not even an old tip.
    nMaxTipAge = DEFAULT_MAX_TIP_AGE;
    for (const Row& row : rows) {
        apply(row);
        EXPECT_FALSE(Chainstate().IsInitialBlockDownload()) << row.name;
    }
}

TEST(GuessVerificationProgress, ShareOfTheTransactionsExpectedByNow)
{
    EXPECT_EQ(GuessVerificationProgress(ChainTxData{}, nullptr), 0.0);
    // The system clock, not the mocked one; a second of drift is within 1e-4.
    SetMockTime(1);
    const int64_t now = GetTimeSeconds();
    const ChainTxData data{now - 1000, 10'000, 1.0}; // 11,000 by now
    struct Row {
        unsigned int chain_tx;
        int64_t age;
        double expected;
    };
    const std::vector<Row> rows{
        {5'500, 0, 0.5},            // behind the recorded count: against its projection
        {10'000, 5'000, 10.0 / 11}, // at it
        {20'000, 0, 1.0},           // past it and recent
        {20'000, 10'000, 2.0 / 3},  // past it, its own time projected: 30,000
    };
    for (const Row& row : rows) {
        CBlockIndex entry;
        entry.nChainTx = row.chain_tx;
        entry.nTime = static_cast<uint32_t>(now - row.age);
        EXPECT_NEAR(GuessVerificationProgress(data, &entry), row.expected, 1e-4) << row.chain_tx << " " << row.age;
    }
    SetMockTime(0);
}

} // namespace
