/*
 * Tests what the block index takes in, at two depths. AcceptBlockHeader and AcceptBlock are called
 * directly with cs_main held, to see the refusal reason, the entry and its status flags without
 * moving the tip. ProcessNewBlockHeaders and ProcessNewBlock are called without the lock, and
 * there the interface signal or the new tip is checked as well. Several tests edit index entries
 * or globals by hand to reach a state, so the order of edit, call and undo matters within a test.
 */
#include <validation.h>

#include <chain.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <node/ui_interface.h>
#include <primitives/block.h>

#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test::SpendKind;

class AcceptTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        // The base SetUp has to come first, since mining needs the chain it creates. Five blocks
        // give a tip other than genesis and leave room for the fork that starts two blocks below
        // it.
        Mine(5);
    }

    /** n blocks in a row on prev, each header accepted into the index as it is
     *  made (so the next can be built on its entry); nothing stored. */
    std::vector<CBlock> HeadersOn(const CBlockIndex* prev, int n, CAmount extra_at_third = 0,
                                  uint32_t time_offset = 60)
    {
        std::vector<CBlock> blocks;
        for (int i = 0; i < n; ++i) {
            // The extra amount goes to index 2, the third block, so a run shorter than three
            // ignores it.
            blocks.push_back(BlockOn(prev, i == 2 ? extra_at_third : 0, time_offset));
            BlockValidationState state;
            const CBlockIndex* pindex = nullptr;
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in
            // a function that returns the blocks.
            EXPECT_TRUE(m_chainman->ProcessNewBlockHeaders({blocks.back().GetBlockHeader()}, state, Params(), &pindex))
                << state.ToString();
            prev = pindex;
        }
        return blocks;
    }

    CBlockIndex* Entry(const CBlock& block)
    {
        // cs_main is recursive, so tests that already hold it can call this too. The result is
        // null for a hash the index does not know.
        LOCK(cs_main);
        return m_chainman->m_blockman.LookupBlockIndex(block.GetHash());
    }

    // Runs the whole path, storing and then activating, so the tip may move. The block is copied
    // into the shared pointer and the caller's own stays usable.
    bool Process(const CBlock& block, bool force, bool* new_block = nullptr)
    {
        return m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(block), force, new_block);
    }
};

TEST_F(AcceptTest, HeaderRules)
{
    LOCK(cs_main);
    BlockManager& blockman = m_chainman->m_blockman;
    // Counted before any call, so that the last check shows that none of the refused headers left
    // an entry behind.
    const size_t entries = blockman.m_block_index.size();

    // The genesis header returns its entry without any rule.
    CBlockIndex* out = nullptr;
    BlockValidationState genesis_state;
    EXPECT_TRUE(blockman.AcceptBlockHeader(Params().GenesisBlock(), genesis_state, Params(), &out));
    EXPECT_EQ(out, Chainstate().m_chain.Genesis());

    // A known header comes back as it is; a failed one as "duplicate", entry given.
    CBlockHeader known = Tip()->GetBlockHeader();
    out = nullptr;
    BlockValidationState known_state;
    EXPECT_TRUE(blockman.AcceptBlockHeader(known, known_state, Params(), &out));
    EXPECT_EQ(out, Tip());
    Tip()->nStatus |= BLOCK_FAILED_VALID;
    // Cleared because it already points at the tip from the call before; otherwise the check below
    // would pass even if the refusal gave no entry.
    out = nullptr;
    BlockValidationState dup;
    EXPECT_FALSE(blockman.AcceptBlockHeader(known, dup, Params(), &out));
    EXPECT_EQ(out, Tip());
    EXPECT_EQ(dup.GetResult(), BlockValidationResult::BLOCK_CACHED_INVALID);
    EXPECT_EQ(dup.GetRejectReason(), "duplicate");

    // On the failed tip: "bad-prevblk". On nothing known: "prev-blk-not-found".
    CBlock child = BlockOn(Tip());
    BlockValidationState prev_invalid;
    EXPECT_FALSE(blockman.AcceptBlockHeader(child, prev_invalid, Params(), nullptr));
    EXPECT_EQ(prev_invalid.GetResult(), BlockValidationResult::BLOCK_INVALID_PREV);
    EXPECT_EQ(prev_invalid.GetRejectReason(), "bad-prevblk");
    // The mark is taken off again so that the weak header further down has a valid parent and only
    // its proof of work can be at fault.
    Tip()->nStatus &= ~BLOCK_FAILED_VALID;

    CBlock orphan = child;
    orphan.hashPrevBlock = uint256::ONE;
    // The parent hash is part of the header, so changing it changes the block's hash and the work
    // has to be done again. The unknown parent is then the one thing wrong.
    test::SolveBlock(orphan, Tip(), ConsensusParams());
    BlockValidationState missing;
    EXPECT_FALSE(blockman.AcceptBlockHeader(orphan, missing, Params(), nullptr));
    EXPECT_EQ(missing.GetResult(), BlockValidationResult::BLOCK_MISSING_PREV);
    EXPECT_EQ(missing.GetRejectReason(), "prev-blk-not-found");

    // A header failing its own proof of work is not kept.
    CBlock weak = child;
    test::SolveBlock(weak, Tip(), ConsensusParams(), /*meets=*/false);
    BlockValidationState weak_state;
    EXPECT_FALSE(blockman.AcceptBlockHeader(weak, weak_state, Params(), nullptr));
    EXPECT_EQ(weak_state.GetRejectReason(), "high-hash");
    EXPECT_EQ(blockman.m_block_index.size(), entries);
}

TEST_F(AcceptTest, HeaderOnAnInvalidBlocksDescendantMarksTheWayDown)
{
    // Tip <- A (in m_invalid_blocks) <- B (header only) <- C (header).
    const std::vector<CBlock> blocks = HeadersOn(Tip(), 2);
    CBlockIndex* a = Entry(blocks[0]);
    CBlockIndex* b = Entry(blocks[1]);
    {
        // The lock covers only the edits and is released before ProcessNewBlockHeaders. Only A is
        // marked: B, the direct parent of C, still looks valid, so the refusal must come from
        // finding A in m_invalid_blocks among B's ancestors.
        LOCK(cs_main);
        a->nStatus |= BLOCK_FAILED_VALID;
        m_chainman->m_blockman.m_invalid_blocks.insert(a);
        // Emptied so that the check at the end sees only the entries dirtied by refusing C.
        node::setDirtyBlockIndex.clear();
    }
    const CBlock c = BlockOn(b);
    BlockValidationState state;
    const CBlockIndex* out = nullptr;
    EXPECT_FALSE(m_chainman->ProcessNewBlockHeaders({c.GetBlockHeader()}, state, Params(), &out));
    EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_INVALID_PREV);
    EXPECT_EQ(state.GetRejectReason(), "bad-prevblk");
    LOCK(cs_main);
    EXPECT_EQ(b->nStatus & BLOCK_FAILED_MASK, BLOCK_FAILED_CHILD);
    EXPECT_EQ(a->nStatus & BLOCK_FAILED_MASK, BLOCK_FAILED_VALID);
    EXPECT_EQ(node::setDirtyBlockIndex, (std::set<CBlockIndex*>{b}));
    EXPECT_EQ(m_chainman->m_blockman.LookupBlockIndex(c.GetHash()), nullptr);
}

TEST_F(AcceptTest, HeaderBatchStopsAtTheFirstRefusedWithoutNotifying)
{
    const CBlock a = BlockOn(Tip());
    CBlock bad = BlockOn(Tip(), 0, 61);
    bad.hashPrevBlock = uint256::ONE;
    int notified = 0;
    // Declared after the counter, so it is destroyed first and the callback can never use a dead
    // reference. It stays connected for the second batch too.
    boost::signals2::scoped_connection conn =
        uiInterface.NotifyHeaderTip_connect([&](SynchronizationState, const CBlockIndex*) { ++notified; });

    BlockValidationState state;
    const CBlockIndex* out = nullptr;
    EXPECT_FALSE(m_chainman->ProcessNewBlockHeaders({a.GetBlockHeader(), bad.GetBlockHeader()}, state, Params(), &out));
    EXPECT_EQ(state.GetRejectReason(), "prev-blk-not-found");
    // The headers before the refused one are kept: A is in the index and is the last one reported,
    // although the batch as a whole failed.
    EXPECT_EQ(out, Entry(a));
    EXPECT_EQ(notified, 0);

    // A good batch tells the interface once, with the new best header.
    const CBlock b = BlockOn(Entry(a));
    BlockValidationState ok;
    const CBlockIndex* last = nullptr;
    // Starts at a value other than the expected one, so the check below also proves that the
    // callback ran.
    SynchronizationState sync{SynchronizationState::POST_INIT};
    boost::signals2::scoped_connection conn2 =
        uiInterface.NotifyHeaderTip_connect([&](SynchronizationState s, const CBlockIndex*) { sync = s; });
    EXPECT_TRUE(m_chainman->ProcessNewBlockHeaders({b.GetBlockHeader()}, ok, Params(), &last));
    EXPECT_EQ(last, Entry(b));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(sync, SynchronizationState::INIT_DOWNLOAD); // the fixture's tip is old
    LOCK(cs_main);
    EXPECT_EQ(pindexBestHeader, Entry(b));
}

TEST_F(AcceptTest, BlocksBeforeTheirParentsWaitAndLinkParentFirst)
{
    const std::vector<CBlock> blocks = HeadersOn(Tip(), 3);
    bool new_block = false;
    // The parent's header is known but its data is not, so the block is stored without being
    // linked.
    EXPECT_TRUE(Process(blocks[2], /*force=*/true, &new_block));
    EXPECT_TRUE(new_block);
    EXPECT_TRUE(Process(blocks[1], /*force=*/true, &new_block));
    CBlockIndex* e0 = Entry(blocks[0]);
    CBlockIndex* e1 = Entry(blocks[1]);
    CBlockIndex* e2 = Entry(blocks[2]);
    {
        LOCK(cs_main);
        for (CBlockIndex* e : {e1, e2}) {
            EXPECT_TRUE(e->nStatus & BLOCK_HAVE_DATA);
            EXPECT_EQ(e->nSequenceId, 0);
            EXPECT_EQ(e->nChainTx, 0u);
            EXPECT_EQ(Chainstate().setBlockIndexCandidates.count(e), 0u);
        }
        // The map is keyed by the parent being waited for: under e0 waits e1, under e1 waits e2.
        EXPECT_EQ(m_chainman->m_blockman.m_unlinked_blocks.count(e0), 1u);
        EXPECT_EQ(m_chainman->m_blockman.m_unlinked_blocks.count(e1), 1u);
    }
    // Taken before the next call, which moves the tip up by three blocks at once.
    const CBlockIndex* old_tip = Tip();
    EXPECT_TRUE(Process(blocks[0], /*force=*/true));
    LOCK(cs_main);
    EXPECT_EQ(Tip(), e2);
    EXPECT_GT(e0->nSequenceId, 0);
    EXPECT_EQ(e1->nSequenceId, e0->nSequenceId + 1);
    EXPECT_EQ(e2->nSequenceId, e1->nSequenceId + 1);
    // Each block holds one transaction, its coinbase. From a count of N at the old tip, e0 gets
    // N+1, e1 N+2 and e2 N+3, which works only if parents are linked first.
    EXPECT_EQ(e2->nChainTx, old_tip->nChainTx + 3);
    EXPECT_TRUE(m_chainman->m_blockman.m_unlinked_blocks.empty());
}

TEST_F(AcceptTest, UnrequestedBlocksAreStoredOnlyWhenTheyCanHelp)
{
    // The pruned case is made by setting a transaction count by hand.
    fCheckBlockIndex = false;
    const int tip_height = Tip()->nHeight;
    // Headers reaching 289 blocks past the tip, a fork one block short of the
    // tip, and a block on the tip.
    const std::vector<CBlock> ahead = HeadersOn(Tip(), 289);
    const CBlockIndex* fork_base = WITH_LOCK(cs_main, return Chainstate().m_chain[tip_height - 2]);
    // (a second later than the chain's own block there, so not the same block)
    const std::vector<CBlock> fork = HeadersOn(fork_base, 1, 0, 61);
    LOCK(cs_main);
    const CBlock next = ahead[0];

    struct Case {
        std::string name;
        const CBlock* block;
        bool requested;
        bool stored;
    };
    // ahead[i] lies i + 1 blocks past the tip, so index 288 is 289 ahead and just too far, while
    // 287 is 288 ahead and still taken.
    const std::vector<Case> cases{
        {"289 ahead", &ahead[288], false, false},
        {"288 ahead", &ahead[287], false, true},
        {"less work than the tip", &fork[0], false, false},
        {"less work, but asked for", &fork[0], true, true},
    };
    for (const Case& c : cases) {
        BlockValidationState state;
        bool new_block = true;
        CBlockIndex* pindex = nullptr;
        // Declining to store a block is not an error: the call returns true in all four cases, and
        // only new_block and the data flag tell them apart.
        EXPECT_TRUE(Chainstate().AcceptBlock(std::make_shared<const CBlock>(*c.block), state, &pindex, c.requested,
                                             nullptr, &new_block))
            << c.name << ": " << state.ToString();
        EXPECT_EQ(new_block, c.stored) << c.name;
        EXPECT_EQ(static_cast<bool>(pindex->nStatus & BLOCK_HAVE_DATA), c.stored) << c.name;
    }

    // On the tip, refused while the minimum chain work is above it, and when it
    // was stored before and pruned since.
    CBlockIndex* next_entry = Entry(next);
    nMinimumChainWork = next_entry->nChainWork + 1;
    BlockValidationState low_work;
    bool new_block = true;
    EXPECT_TRUE(Chainstate().AcceptBlock(std::make_shared<const CBlock>(next), low_work, nullptr, false, nullptr, &new_block));
    EXPECT_FALSE(new_block);
    // Back to zero, so that the next refusal can come only from the transaction count and not from
    // too little work.
    nMinimumChainWork = arith_uint256();
    // A transaction count without stored data is how an entry looks after pruning.
    next_entry->nTx = 1;
    EXPECT_TRUE(Chainstate().AcceptBlock(std::make_shared<const CBlock>(next), low_work, nullptr, false, nullptr, &new_block));
    EXPECT_FALSE(new_block);
    next_entry->nTx = 0;
    // With both obstacles gone the same block is stored. This call comes last because the earlier
    // cases need a block whose data is not there yet.
    EXPECT_TRUE(Chainstate().AcceptBlock(std::make_shared<const CBlock>(next), low_work, nullptr, false, nullptr, &new_block));
    EXPECT_TRUE(new_block);
    EXPECT_EQ(tip_height, Chainstate().m_chain.Height()); // nothing was activated
}

TEST_F(AcceptTest, MutatedBlockLeavesTheEntryUnmarkedWhileABrokenOneIsMarked)
{
    const CBlock good = BlockOn(Tip());
    // The last transaction repeated: same merkle root, same hash, mutated data.
    CBlock mutated = good;
    // The hash covers only the header, which this does not touch, so both blocks share one index
    // entry.
    mutated.vTransactions.push_back(mutated.vTransactions[0]);
    ASSERT_EQ(mutated.GetHash(), good.GetHash());
    {
        LOCK(cs_main);
        BlockValidationState state;
        CBlockIndex* entry = nullptr;
        EXPECT_FALSE(Chainstate().AcceptBlock(std::make_shared<const CBlock>(mutated), state, &entry, true, nullptr, nullptr));
        EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_MUTATED);
        ASSERT_NE(entry, nullptr);
        // A failure mark here would also condemn the good block, which has the same hash.
        // Processing it next shows that it can still become the tip.
        EXPECT_EQ(entry->nStatus & (BLOCK_FAILED_MASK | BLOCK_HAVE_DATA), 0u);
    }
    EXPECT_TRUE(Process(good, /*force=*/true));
    EXPECT_EQ(Tip(), Entry(good));

    // A coinbase paying a negative amount breaks a rule of the block itself.
    CBlock broken = BlockOn(Tip());
    CMutableTransaction coinbase(*broken.vTransactions[0]);
    coinbase.vout[0].nValue = -1;
    broken.vTransactions[0] = MakeTransactionRef(std::move(coinbase));
    // The new coinbase has another hash, so the block is finished again. A header that did not
    // match its transactions would count as mutated, and the entry would not be marked.
    test::FinishBlock(broken, Tip(), ConsensusParams());
    LOCK(cs_main);
    BlockValidationState state;
    CBlockIndex* entry = nullptr;
    EXPECT_FALSE(Chainstate().AcceptBlock(std::make_shared<const CBlock>(broken), state, &entry, true, nullptr, nullptr));
    EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS);
    // The header itself is valid and gets its entry; the failure found in the body is then
    // recorded there, and the data is not stored.
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->nStatus & BLOCK_FAILED_VALID);
    EXPECT_FALSE(entry->nStatus & BLOCK_HAVE_DATA);
}

} // namespace
