// Overruling validation by hand: invalidation with the chain above it,
// reconsideration, precious blocks, the large-work fork warning and the alert
// command. The block-tree consistency check runs after every step.
#include <validation.h>

#include <chain.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <node/ui_interface.h>
#include <pow.h>
#include <util/args.h>
#include <util/time.h>
#include <warnings.h>

#include <test/lib/paths.h>
#include <test/lib_node/chain_builder.h>
#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

/** Ten blocks with the consistency check on. */
class InvalidateTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        Mine(10);
    }
    /** n stored empty blocks on prev (a side branch), the last returned; tag keeps
     *  branches apart. */
    CBlockIndex* Branch(CBlockIndex* prev, int n, uint32_t tag)
    {
        for (int i = 0; i < n; ++i) {
            const CBlock block = test::MakeBlock(prev, {}, CScript() << OP_2, 0, ALGO_SHA256D, prev->nTime + 30 + tag,
                                                 ConsensusParams());
            prev = Store(block);
        }
        return prev;
    }

    bool Activate()
    {
        BlockValidationState state;
        return Chainstate().ActivateBestChain(state);
    }

    bool Invalidate(CBlockIndex* pindex)
    {
        BlockValidationState state;
        const bool ok = Chainstate().InvalidateBlock(state, pindex);
        EXPECT_TRUE(state.IsValid()) << state.ToString();
        return ok;
    }

    void Reconsider(CBlockIndex* pindex)
    {
        LOCK(cs_main);
        Chainstate().ResetBlockFailureFlags(pindex);
    }

    uint32_t Failure(const CBlockIndex* pindex) { return WITH_LOCK(cs_main, return pindex->nStatus & BLOCK_FAILED_MASK); }
};

TEST_F(InvalidateTest, InvalidatingInTheChainDisconnectsAndMarksTheBlocksAbove)
{
    std::vector<const CBlockIndex*> tips;
    const boost::signals2::scoped_connection connection =
        uiInterface.NotifyBlockTip_connect([&](SynchronizationState, const CBlockIndex* tip) { tips.push_back(tip); });
    CBlockIndex* target = At(7);
    node::setDirtyBlockIndex.clear();
    ASSERT_TRUE(Invalidate(target));

    EXPECT_EQ(Tip(), At(6));
    EXPECT_EQ(Tip()->nHeight, 6);
    LOCK(cs_main);
    const BlockMap& index = m_chainman->m_blockman.m_block_index;
    const auto entry = [&](int height) {
        for (const auto& [hash, pindex] : index) {
            if (pindex->nHeight == height) return pindex;
        }
        return static_cast<CBlockIndex*>(nullptr);
    };
    EXPECT_EQ(Failure(target), uint32_t{BLOCK_FAILED_VALID});
    for (int h = 8; h <= 10; ++h) {
        EXPECT_EQ(Failure(entry(h)), uint32_t{BLOCK_FAILED_CHILD}) << h;
        EXPECT_EQ(node::setDirtyBlockIndex.count(entry(h)), 1u) << h;
    }
    EXPECT_EQ(node::setDirtyBlockIndex.count(target), 1u);
    EXPECT_EQ(m_chainman->m_blockman.m_invalid_blocks.count(target), 1u);
    EXPECT_EQ(Chainstate().setBlockIndexCandidates.count(entry(10)), 0u);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0], At(6));
    EXPECT_EQ(pindexBestInvalid, target);
}

TEST_F(InvalidateTest, ReconsiderClearsBlockDescendantsAndAncestors)
{
    CBlockIndex* tip = Tip();
    CBlockIndex* middle = At(7);
    ASSERT_TRUE(Invalidate(At(9)));
    ASSERT_TRUE(Invalidate(At(5)));
    EXPECT_EQ(Tip()->nHeight, 4);
    // A block between the two: its ancestor 5 and its descendant 9 (the best
    // invalid block) are cleared with it.
    Reconsider(middle);
    EXPECT_EQ(WITH_LOCK(cs_main, return pindexBestInvalid), nullptr);
    EXPECT_TRUE(WITH_LOCK(cs_main, return m_chainman->m_blockman.m_invalid_blocks.empty()));
    ASSERT_TRUE(Activate());
    EXPECT_EQ(Tip(), tip);
    for (int h = 1; h <= 10; ++h) EXPECT_EQ(Failure(At(h)), 0u) << h;
}

TEST_F(InvalidateTest, InvalidatingOffTheChainMarksOnlyThatBlock)
{
    CBlockIndex* side_tip = Branch(At(5), 2, 1);
    CBlockIndex* tip = Tip();
    std::vector<const CBlockIndex*> tips;
    const boost::signals2::scoped_connection connection =
        uiInterface.NotifyBlockTip_connect([&](SynchronizationState, const CBlockIndex* t) { tips.push_back(t); });
    ASSERT_TRUE(Invalidate(side_tip->pprev));
    EXPECT_EQ(Tip(), tip);
    EXPECT_TRUE(tips.empty());
    EXPECT_EQ(Failure(side_tip->pprev), uint32_t{BLOCK_FAILED_VALID});
    EXPECT_EQ(Failure(side_tip), 0u); // left for activation to find
}

TEST_F(InvalidateTest, InvalidatingTheTipLetsAHeavierSideChainWin)
{
    // A side branch of 4 on block 6: as much work as the tip, so it waits; more
    // than the chain has once the tip is gone.
    CBlockIndex* side_tip = Branch(At(6), 4, 2);
    ASSERT_TRUE(Activate());
    ASSERT_EQ(Tip()->nHeight, 10); // equal work: the first received stays
    ASSERT_TRUE(Invalidate(Tip()));
    EXPECT_TRUE(WITH_LOCK(cs_main, return Chainstate().setBlockIndexCandidates.count(side_tip)) == 1u);
    ASSERT_TRUE(Activate());
    EXPECT_EQ(Tip(), side_tip);
}

TEST_F(InvalidateTest, GenesisCannotBeInvalidated)
{
    BlockValidationState state;
    EXPECT_FALSE(Chainstate().InvalidateBlock(state, At(0)));
    EXPECT_TRUE(state.IsValid());
    EXPECT_EQ(Tip()->nHeight, 10);
    EXPECT_EQ(Failure(At(0)), 0u);
}

TEST_F(InvalidateTest, PreciousBlockWinsTiesLatestFirst)
{
    CBlockIndex* a = Tip();
    CBlockIndex* b = Branch(At(9), 1, 3); // same work as the tip
    ASSERT_TRUE(Activate());
    ASSERT_EQ(Tip(), a);
    BlockValidationState state;

    ASSERT_TRUE(Chainstate().PreciousBlock(state, b));
    EXPECT_EQ(Tip(), b);
    EXPECT_EQ(b->nSequenceId, -1);
    ASSERT_TRUE(Chainstate().PreciousBlock(state, a));
    EXPECT_EQ(Tip(), a);
    EXPECT_EQ(a->nSequenceId, -2);

    // Less work than the tip: nothing happens.
    const int32_t id = At(5)->nSequenceId;
    ASSERT_TRUE(Chainstate().PreciousBlock(state, At(5)));
    EXPECT_EQ(At(5)->nSequenceId, id);
    EXPECT_EQ(Tip(), a);

    // Once the tip has grown, the count starts again.
    Mine(1);
    CBlockIndex* c = Branch(At(10), 1, 4);
    ASSERT_TRUE(Chainstate().PreciousBlock(state, c));
    EXPECT_EQ(Tip(), c);
    EXPECT_EQ(c->nSequenceId, -1);
}

TEST_F(InvalidateTest, ForkWarningNeedsMoreThanSixBlocksOfWork)
{
    // Out of initial download, so the warning is judged.
    nMaxTipAge = std::numeric_limits<int64_t>::max() / 2;
    ASSERT_FALSE(Chainstate().IsInitialBlockDownload());
    CBlockIndex* header = Tip();
    std::vector<CBlockIndex*> above;
    for (int i = 0; i < 7; ++i) {
        LOCK(cs_main);
        const CBlock block = test::MakeBlock(header, {}, CScript() << OP_3, 0, ALGO_SHA256D, header->nTime + 60, ConsensusParams());
        above.push_back(header = m_chainman->m_blockman.AddToBlockIndex(block, ConsensusParams()));
    }
    const std::string text = "Warning: We do not appear to fully agree with our peers!";
    for (const auto& [blocks_above, warned] : {std::pair{6, false}, std::pair{7, true}}) {
        LOCK(cs_main);
        pindexBestInvalid = above[blocks_above - 1];
        Chainstate().CheckForkWarningConditions();
        EXPECT_EQ(GetWarnings(false).original.find(text) != std::string::npos, warned) << blocks_above;
    }
    LOCK(cs_main);
    pindexBestInvalid = nullptr;
    Chainstate().CheckForkWarningConditions();
    EXPECT_EQ(GetWarnings(false).original.find(text), std::string::npos);
    nMaxTipAge = DEFAULT_MAX_TIP_AGE;
    g_ibd_complete = false;
}

/** Polls for path to hold a full line, for up to ten seconds. */
std::string WaitForLine(const std::filesystem::path& path)
{
    for (int i = 0; i < 1000; ++i) {
        std::ifstream file(path);
        std::stringstream content;
        content << file.rdbuf();
        if (!content.str().empty() && content.str().back() == '\n') return content.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

TEST(AlertNotify, HostileMessageStaysOneQuotedWord)
{
    test::TempDir dir;
    const std::filesystem::path out = dir.path() / "alert.txt";
    const std::filesystem::path pwned = dir.path() / "pwned";
    gArgs.ForceSetArg("-alertnotify", "echo %s %s > " + out.string());
    const std::string hostile = "x' ; touch " + pwned.string() + " ; echo '$(touch " + pwned.string() + ") `touch " +
                                pwned.string() + "` (ok)";
    AlertNotify(hostile);
    // Dropped: the quotes, the dollar sign and the backquotes; kept: the parentheses.
    const std::string expected = "x ; touch " + pwned.string() + " ; echo (touch " + pwned.string() + ") touch " +
                                 pwned.string() + " (ok)";
    EXPECT_EQ(WaitForLine(out), expected + " " + expected + "\n");
    EXPECT_FALSE(std::filesystem::exists(pwned));

    // Without a placeholder the command runs as given.
    gArgs.ForceSetArg("-alertnotify", "echo fixed > " + out.string());
    std::filesystem::remove(out);
    AlertNotify(hostile);
    EXPECT_EQ(WaitForLine(out), "fixed\n");
    gArgs.ForceSetArg("-alertnotify", "");
}

} // namespace
