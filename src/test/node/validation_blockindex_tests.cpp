// The block index and the chain-state objects: linking headers into the tree,
// ordering candidate tips, locator forks, the chain-state slots of the manager and
// unloading.
#include <validation.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <consensus/params.h>
#include <node/blockstorage.h>
#include <primitives/block.h>
#include <txmempool.h>
#include <util/args.h>
#include <versionbits.h>

#include <test/lib/mempool_entry.h>
#include <test/lib/network_params.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Grows small header trees through BlockManager::AddToBlockIndex and compares the links, work,
// times and algorithm pointers of the entries with expected values. The first fixture owns a bare
// block manager, while the second gives a ChainstateManager a temporary data directory for its
// databases. Entries are also reached by raw pointer from process-wide state such as
// pindexBestHeader and the dirty set, so the index fixture empties both before and after a test.
// Extend takes cs_main itself, and the tests hold the lock while they read entries.
constexpr uint32_t EASY_BITS = 0x207fffff;

/** A header on parent (a genesis header when parent is the zero hash). */
CBlockHeader Header(const uint256& parent, uint32_t time, int32_t version = 0x20000200, uint32_t nonce = 0)
{
    // The merkle root keeps its default, so two headers with the same parent, time, version and
    // nonce have the same hash and count as one block. A sibling must differ in one of those four.
    CBlockHeader header;
    header.nVersion = version;
    header.hashPrevBlock = parent;
    header.nTime = time;
    header.nBits = EASY_BITS;
    header.nNonce = nonce;
    return header;
}

/** A block manager over regtest's rules with RandomX from height 5; clears the
 *  globals AddToBlockIndex touches around each test. */
class BlockIndexTest : public ::testing::Test
{
protected:
    // Held by value, so SetUp can change the RandomX height for this fixture alone.
    Consensus::Params m_params = test::NetworkConsensus("regtest");
    BlockManager m_blockman;

    void SetUp() override
    {
        m_params.nRandomXHeight = 5;
        LOCK(cs_main);
        // Tests share one process, so a pointer left by an earlier one would compete as best
        // header with this test's entries.
        pindexBestHeader = nullptr;
        node::setDirtyBlockIndex.clear();
    }
    void TearDown() override
    {
        LOCK(cs_main);
        // Both globals point at entries of m_blockman. They are emptied before Unload, so neither
        // is left pointing at an entry the manager has dropped.
        pindexBestHeader = nullptr;
        node::setDirtyBlockIndex.clear();
        m_blockman.Unload();
    }

    /** count headers of the given version on parent, times one second apart. */
    std::vector<CBlockIndex*> Extend(CBlockIndex* parent, int count, int32_t version = 0x20000200, uint32_t nonce = 0)
    {
        LOCK(cs_main);
        std::vector<CBlockIndex*> out;
        for (int i = 0; i < count; ++i) {
            // Without a parent the first header gets the zero hash and becomes a genesis entry.
            // Extend(nullptr, 3) gives heights 0 to 2 with times 1,600,000,000 to 1,600,000,002.
            const uint256 prev = parent ? parent->GetBlockHash() : uint256();
            const uint32_t time = parent ? parent->nTime + 1 : 1'600'000'000;
            // The returned entry is the parent of the next round. Because times derive from the
            // parent, a branch beside an existing chain needs another nonce or version, or this
            // call just returns the entries already there.
            parent = m_blockman.AddToBlockIndex(Header(prev, time, version, nonce), m_params);
            out.push_back(parent);
        }
        return out;
    }
};

TEST_F(BlockIndexTest, HeadersAreLinkedIntoTheTree)
{
    const std::vector<CBlockIndex*> chain = Extend(nullptr, 16);
    LOCK(cs_main);
    // The work of one block at the regtest limit, floor(2^256 / (target + 1)).
    const std::vector<std::string> work = test::RunPython(
        "t = 0x7fffff << (8 * (0x20 - 3))\nprint((1 << 256) // (t + 1))\n");
    // Stops the test before work[0] is read from an empty result, as when the script printed
    // nothing.
    ASSERT_EQ(work.size(), 1u);
    // The target is 0x7fffff shifted left by 232 bits, just under 2^255, so the quotient is
    // slightly above 2 and per_block is 2.
    const uint64_t per_block = std::stoull(work[0]);

    for (int h = 0; h < 16; ++h) {
        const CBlockIndex* pindex = chain[h];
        EXPECT_EQ(pindex->nHeight, h);
        EXPECT_EQ(pindex->pprev, h == 0 ? nullptr : chain[h - 1]);
        EXPECT_EQ(m_blockman.LookupBlockIndex(pindex->GetBlockHash()), pindex);
        // The header is put together again from the entry's fields and its parent link, so an
        // equal hash shows that none of them was lost.
        EXPECT_EQ(pindex->GetBlockHeader().GetHash(), pindex->GetBlockHash());
        // Work is cumulative and includes the block itself: 2 at height 0, 4 at height 1 and 32 at
        // height 15.
        EXPECT_EQ(pindex->nChainWork, arith_uint256(per_block * (h + 1))) << h;
        // A header alone proves only its place in the tree; higher validity levels need the
        // transactions.
        EXPECT_EQ(pindex->nStatus & BLOCK_VALID_MASK, BLOCK_VALID_TREE);
        // No block data has arrived, so no arrival number was handed out.
        EXPECT_EQ(pindex->nSequenceId, 0);
        EXPECT_EQ(pindex->nTimeMax, pindex->nTime);
        // The set holds non-const pointers, hence the cast for the lookup.
        EXPECT_EQ(node::setDirtyBlockIndex.count(const_cast<CBlockIndex*>(pindex)), 1u);
    }
    // Skip pointers by the rule: odd heights from the block after the lowest set
    // bit was cleared twice, even ones with the lowest set bit cleared.
    EXPECT_EQ(chain[1]->pskip, chain[0]);
    // 6 is 110 in binary and loses its lowest set bit to give 4. In the same way 12, or 1100,
    // gives 8.
    EXPECT_EQ(chain[6]->pskip, chain[4]);
    EXPECT_EQ(chain[12]->pskip, chain[8]);
    // For the odd height 15 the rule starts from 14, or 1110: clearing the lowest set bit twice
    // leaves 8, and the block after it is 9.
    EXPECT_EQ(chain[15]->pskip, chain[9]);
    EXPECT_EQ(chain[0]->pskip, nullptr);
    EXPECT_EQ(pindexBestHeader, chain[15]);
}

TEST_F(BlockIndexTest, KnownHeaderIsReturnedUnchanged)
{
    const std::vector<CBlockIndex*> chain = Extend(nullptr, 3);
    LOCK(cs_main);
    // Building the chain marked its entries dirty. Emptying the set here means that whatever it
    // holds at the end came from the repeated call.
    node::setDirtyBlockIndex.clear();
    const arith_uint256 work = chain[2]->nChainWork;
    const size_t size = m_blockman.m_block_index.size();

    // The rebuilt header hashes to the key of chain[2], so the lookup finds that entry and nothing
    // is created, recomputed or queued for writing.
    CBlockIndex* again = m_blockman.AddToBlockIndex(chain[2]->GetBlockHeader(), m_params);
    EXPECT_EQ(again, chain[2]);
    EXPECT_EQ(again->nChainWork, work);
    EXPECT_EQ(m_blockman.m_block_index.size(), size);
    EXPECT_TRUE(node::setDirtyBlockIndex.empty());
}

TEST_F(BlockIndexTest, AlgorithmLinksFollowTheActivationHeight)
{
    // Heights 0-4 lie below the RandomX height: every block counts as algorithm 0.
    const std::vector<CBlockIndex*> early = Extend(nullptr, 5, 0x20000400);
    LOCK(cs_main);
    for (const CBlockIndex* pindex : early) {
        // The version 0x20000400 would select RandomX from height 5 on, yet here each block is its
        // own latest double SHA-256 block.
        EXPECT_EQ(pindex->lastAlgo[ALGO_SHA256D], pindex);
        EXPECT_EQ(pindex->lastAlgo[ALGO_RANDOMX], nullptr);
    }
    // The same version now counts as RandomX because the parent is at height 4. The time is far
    // above the parent's 1,600,000,004.
    CBlockIndex* randomx = m_blockman.AddToBlockIndex(Header(early[4]->GetBlockHash(), 2'000'000'000, 0x20000400), m_params);
    EXPECT_EQ(randomx->nHeight, 5);
    EXPECT_EQ(randomx->lastAlgo[ALGO_RANDOMX], randomx);
    // The link for the algorithm not used is inherited from the parent, so it still leads to
    // height 4.
    EXPECT_EQ(randomx->lastAlgo[ALGO_SHA256D], early[4]);
    // A later time than the parent's raises the maximum; an earlier one keeps it.
    EXPECT_EQ(randomx->nTimeMax, 2'000'000'000u);

    // This time lies below the parent's. Linking a header does not apply the block time rules, so
    // the entry is made all the same.
    CBlockIndex* sha = m_blockman.AddToBlockIndex(Header(randomx->GetBlockHash(), early[4]->nTime, 0x20000200), m_params);
    EXPECT_EQ(sha->lastAlgo[ALGO_SHA256D], sha);
    EXPECT_EQ(sha->lastAlgo[ALGO_RANDOMX], randomx);
    EXPECT_EQ(sha->nTimeMax, 2'000'000'000u);

    // From the activation height on, a version selecting neither algorithm leaves
    // both links as the parent had them.
    CBlockIndex* unknown = m_blockman.AddToBlockIndex(Header(sha->GetBlockHash(), early[4]->nTime + 1, 0x20000600), m_params);
    // The entry does not appear in its own links, so a walk along either algorithm passes over it.
    EXPECT_EQ(unknown->lastAlgo[ALGO_SHA256D], sha);
    EXPECT_EQ(unknown->lastAlgo[ALGO_RANDOMX], randomx);
}

TEST_F(BlockIndexTest, HeaderWithUnknownParentStandsAlone)
{
    LOCK(cs_main);
    // No entry has the hash ONE. Linking does not fail on that: the entry starts at height 0, as a
    // genesis block would, so callers must look for the parent beforehand.
    CBlockIndex* orphan = m_blockman.AddToBlockIndex(Header(uint256::ONE, 1'600'000'000), m_params);
    EXPECT_EQ(orphan->nHeight, 0);
    EXPECT_EQ(orphan->pprev, nullptr);
    EXPECT_EQ(orphan->pskip, nullptr);
}

TEST_F(BlockIndexTest, BestHeaderIsTheMostWork)
{
    const std::vector<CBlockIndex*> main_chain = Extend(nullptr, 6);
    // A branch that only equals the best header's work does not take over.
    const std::vector<CBlockIndex*> side = Extend(main_chain[2], 3, 0x20000200, 7);
    {
        LOCK(cs_main);
        // Both tips stand on six blocks of work 2 each, so both have 12.
        EXPECT_EQ(side[2]->nChainWork, main_chain[5]->nChainWork);
        EXPECT_EQ(pindexBestHeader, main_chain[5]);
    }
    // A seventh block brings the branch to 14 against 12, and only this strict gain moves the best
    // header.
    const std::vector<CBlockIndex*> longer = Extend(side[2], 1, 0x20000200, 7);
    LOCK(cs_main);
    EXPECT_EQ(pindexBestHeader, longer[0]);
}

TEST_F(BlockIndexTest, InsertBlockIndexMakesBareEntries)
{
    LOCK(cs_main);
    // The zero hash stands for "no block", so it yields null and must not leave an entry behind.
    EXPECT_EQ(m_blockman.InsertBlockIndex(uint256()), nullptr);
    EXPECT_TRUE(m_blockman.m_block_index.empty());

    const uint256 hash = uint256S("0x1234");
    CBlockIndex* pindex = m_blockman.InsertBlockIndex(hash);
    ASSERT_NE(pindex, nullptr);
    EXPECT_EQ(pindex->GetBlockHash(), hash);
    EXPECT_EQ(pindex->pprev, nullptr);
    EXPECT_EQ(pindex->nHeight, 0);
    // Unlike AddToBlockIndex, this sets no validity level, height or parent; the caller has to
    // fill those in.
    EXPECT_EQ(pindex->nStatus, 0u);
    // A second request for the hash gives the same object, so pointers taken earlier stay the one
    // entry for that block.
    EXPECT_EQ(m_blockman.InsertBlockIndex(hash), pindex);
    EXPECT_EQ(m_blockman.m_block_index.size(), 1u);
}

TEST_F(BlockIndexTest, LocatorForks)
{
    const std::vector<CBlockIndex*> main_chain = Extend(nullptr, 11);
    // The main chain covers heights 0 to 10, and the branch covers 6 to 8 on top of block 5.
    const std::vector<CBlockIndex*> side = Extend(main_chain[5], 3, 0x20000200, 9);
    LOCK(cs_main);
    CChain chain;
    chain.SetTip(main_chain[10]);

    const auto fork = [&](std::vector<uint256> hashes) {
        return m_blockman.FindForkInGlobalIndex(chain, CBlockLocator(std::move(hashes)));
    };
    // With no known hash in the locator the search falls back to the genesis block of the chain.
    EXPECT_EQ(fork({uint256::ONE, uint256S("0x42")}), main_chain[0]);
    EXPECT_EQ(fork({}), main_chain[0]);
    // The first known hash on the chain decides.
    EXPECT_EQ(fork({uint256::ONE, main_chain[7]->GetBlockHash(), main_chain[3]->GetBlockHash()}), main_chain[7]);
    // A side branch entry is skipped unless its ancestor at the chain's height is the tip.
    EXPECT_EQ(fork({side[2]->GetBlockHash(), main_chain[4]->GetBlockHash()}), main_chain[4]);
    chain.SetTip(main_chain[5]);
    // With the tip at height 5, the ancestor of side[2] at that height is the tip itself. The
    // branch extends the active chain, so the tip is the fork point and the second hash is not
    // needed.
    EXPECT_EQ(fork({side[2]->GetBlockHash(), main_chain[1]->GetBlockHash()}), main_chain[5]);

    CChain empty;
    // An empty chain has no genesis block to fall back to, so the result is null and callers have
    // to allow for it.
    EXPECT_EQ(m_blockman.FindForkInGlobalIndex(empty, CBlockLocator({uint256::ONE})), nullptr);
}

TEST_F(BlockIndexTest, SpendHeightIsOneAboveTheViewsBlock)
{
    const std::vector<CBlockIndex*> chain = Extend(nullptr, 4);
    LOCK(cs_main);
    CCoinsView empty;
    CCoinsViewCache view(&empty);
    // Only the best block hash is set, with no coins. It must name an entry of the index: chain[3]
    // has height 3, so a spend would be mined at height 4.
    view.SetBestBlock(chain[3]->GetBlockHash());
    EXPECT_EQ(m_blockman.GetSpendHeight(view), 4);
}

TEST(BlockIndexWorkComparator, MostWorkThenEarliestThenLowestAddress)
{
    // Entries of one array have rising addresses, which makes the address tie-break predictable
    // here.
    CBlockIndex entries[4];
    entries[0].nChainWork = 10;
    entries[1].nChainWork = 10;
    entries[2].nChainWork = 10;
    entries[3].nChainWork = 9;
    entries[0].nSequenceId = 5;
    entries[1].nSequenceId = 3;
    entries[2].nSequenceId = 3;
    entries[3].nSequenceId = 1;

    CBlockIndexWorkComparator less;
    // Less work sorts first whatever the sequence.
    EXPECT_TRUE(less(&entries[3], &entries[0]));
    EXPECT_FALSE(less(&entries[0], &entries[3]));
    // Equal work: the later arrival sorts first.
    EXPECT_TRUE(less(&entries[0], &entries[1]));
    EXPECT_FALSE(less(&entries[1], &entries[0]));
    // Equal sequence ids: the higher address sorts first.
    EXPECT_TRUE(less(&entries[2], &entries[1]));
    EXPECT_FALSE(less(&entries[1], &entries[2]));
    // An entry does not sort before itself, as std::set requires of its ordering.
    EXPECT_FALSE(less(&entries[1], &entries[1]));

    // From lowest to highest the set holds entries 3, 0, 2, 1. Code looking for the best candidate
    // therefore reads from the back.
    std::set<CBlockIndex*, CBlockIndexWorkComparator> candidates{&entries[0], &entries[1], &entries[2], &entries[3]};
    EXPECT_EQ(*candidates.rbegin(), &entries[1]);
    EXPECT_EQ(*candidates.begin(), &entries[3]);
}

/** The manager's chain-state slots, in a regtest data directory. */
class ChainstateManagerTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;

    void SetUp() override
    {
        SelectParams("regtest");
        gArgs.ForceSetArg("-datadir", m_dir.path().string());
        // The data directory path is remembered after its first use, so the new -datadir takes
        // effect only once the cache is cleared. TearDown clears it again so the next test does
        // not get this directory.
        gArgs.ClearPathCache();
    }
    void TearDown() override { gArgs.ClearPathCache(); }
};

TEST_F(ChainstateManagerTest, SlotsAndActivation)
{
    ChainstateManager chainman;
    LOCK(cs_main);
    // Without a block hash the call fills the IBD slot, and as the first chain state it becomes
    // the active one.
    CChainState& ibd = chainman.InitializeChainstate(nullptr, nullptr);
    EXPECT_EQ(&chainman.ActiveChainstate(), &ibd);
    EXPECT_EQ(&chainman.ValidatedChainstate(), &ibd);
    EXPECT_FALSE(chainman.IsSnapshotActive());
    EXPECT_FALSE(chainman.SnapshotBlockhash());
    // An IBD chain state runs in the background only while a snapshot is active in front of it.
    EXPECT_FALSE(chainman.IsBackgroundIBD(&ibd));
    // With an empty chain there is no tip to describe, so the height shows as -1 and the hash as
    // null.
    EXPECT_EQ(ibd.ToString(), "Chainstate [ibd] @ height -1 (null)");
    EXPECT_FALSE(ibd.CanFlushToDisk());

    // A plain try block lets the message be compared; ADD_FAILURE covers the case in which nothing
    // is thrown.
    try {
        chainman.InitializeChainstate(nullptr, nullptr);
        ADD_FAILURE() << "a second IBD chain state was made";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "should not be overwriting a chainstate");
    }

    const uint256 base = uint256S("0xabcdef");
    // The hash selects the snapshot slot, and this chain state takes over as active from the IBD
    // one.
    CChainState& snapshot = chainman.InitializeChainstate(nullptr, nullptr, base);
    EXPECT_EQ(&chainman.ActiveChainstate(), &snapshot);
    EXPECT_TRUE(chainman.IsSnapshotActive());
    EXPECT_EQ(chainman.SnapshotBlockhash(), base);
    EXPECT_TRUE(chainman.IsBackgroundIBD(&ibd));
    EXPECT_FALSE(chainman.IsBackgroundIBD(&snapshot));
    // The snapshot is not verified, so the IBD chain state still counts.
    EXPECT_EQ(&chainman.ValidatedChainstate(), &ibd);
    EXPECT_EQ(chainman.GetAll(), (std::vector<CChainState*>{&ibd, &snapshot}));
    // Only the label, 21 characters long, is compared; what follows it is left open.
    EXPECT_EQ(snapshot.ToString().substr(0, 21), "Chainstate [snapshot]");

    chainman.Reset();
    EXPECT_TRUE(chainman.GetAll().empty());
}

TEST_F(ChainstateManagerTest, IbdChainStateBehindAnActiveSnapshotIsRefused)
{
    ChainstateManager chainman;
    LOCK(cs_main);
    CChainState& snapshot = chainman.InitializeChainstate(nullptr, nullptr, uint256::ONE);
    EXPECT_THROW(
        {
            try {
                chainman.InitializeChainstate(nullptr, nullptr);
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "unexpected chainstate activation");
                // The inner handler only checks the message. Without the rethrow EXPECT_THROW
                // would see no exception and fail.
                throw;
            }
        },
        std::logic_error);
    // The new chain state stays in its slot but does not become active.
    EXPECT_EQ(&chainman.ActiveChainstate(), &snapshot);
    // The exception comes after the slot was filled, so a caller that catches it still finds two
    // chain states.
    EXPECT_EQ(chainman.GetAll().size(), 2u);
}

TEST_F(ChainstateManagerTest, CoinsDatabasesLiveInTheirDirectories)
{
    ChainstateManager chainman;
    LOCK(cs_main);
    CChainState& ibd = chainman.InitializeChainstate(nullptr, nullptr);
    const uint256 base = uint256S("0x00000000000000000000000000000000000000000000000000000000000000ff");
    CChainState& snapshot = chainman.InitializeChainstate(nullptr, nullptr, base);
    // In-memory databases would leave nothing on disk, so both are opened as files, with a cache
    // of 1 MiB each.
    ibd.InitCoinsDB(1 << 20, /*in_memory=*/false, /*should_wipe=*/false);
    snapshot.InitCoinsDB(1 << 20, /*in_memory=*/false, /*should_wipe=*/false);

    const fs::path net_dir = gArgs.GetDataDir(true);
    EXPECT_TRUE(fs::is_directory(net_dir / "chainstate"));
    // The snapshot's directory carries the full hash of its base block, which keeps it apart from
    // the IBD database.
    EXPECT_TRUE(fs::is_directory(net_dir / ("chainstate_" + base.GetHex())));

    ibd.InitCoinsCache(4 << 20);
    // Flushing needs the coins cache as well as the database. The snapshot has only its database,
    // so it still answers false below.
    EXPECT_TRUE(ibd.CanFlushToDisk());
    EXPECT_EQ(ibd.m_coinstip_cache_bytes, uint64_t{4 << 20});
    EXPECT_FALSE(snapshot.CanFlushToDisk());
}

TEST_F(ChainstateManagerTest, UnloadForgetsTheIndexAndEmptiesOnlyTheMempool)
{
    // The pools are declared before the manager and so are destroyed after it, as its chain state
    // is given pointers to them.
    CTxMemPool mempool(nullptr, 0);
    CTxMemPool stempool(nullptr, 0, /*stem_pool=*/true);
    const auto fill = [](CTxMemPool& pool, uint32_t tag) {
        LOCK(pool.cs_pool);
        // The tag is the output index being spent, so the two pools hold different transactions.
        // addUnchecked skips the acceptance rules, so the spent coin need not exist.
        pool.addUnchecked(test::MempoolEntryBuilder().Fee(1000).FromTx(test::SpendingTx({COutPoint(uint256S("0x77"), tag)})));
    };
    fill(mempool, 1);
    fill(stempool, 2);

    ChainstateManager chainman;
    {
        LOCK(cs_main);
        CChainState& chainstate = chainman.InitializeChainstate(&mempool, &stempool);
        CBlockIndex* genesis = chainman.m_blockman.AddToBlockIndex(Params().GenesisBlock(), Params().GetConsensus());
        // From here on each piece of state gets a value unlike its empty one, or the checks at the
        // end would pass without any unloading.
        chainstate.m_chain.SetTip(genesis);
        chainstate.setBlockIndexCandidates.insert(genesis);
        chainstate.m_next_sequence_id = 7;
        node::fHavePruned = true;
        warningcache[3][genesis] = ThresholdState::ACTIVE;
        ASSERT_EQ(pindexBestHeader, genesis);
    }

    // A null pool means the index is unloaded while both pools keep their transactions.
    UnloadBlockIndex(nullptr, chainman);
    EXPECT_GT(mempool.GetTotalTxSize(), 0u);
    EXPECT_GT(stempool.GetTotalTxSize(), 0u);

    // The index is already empty at this second call, so unloading has to work twice in a row.
    UnloadBlockIndex(&mempool, chainman);
    EXPECT_EQ(mempool.GetTotalTxSize(), 0u);
    EXPECT_GT(stempool.GetTotalTxSize(), 0u);

    LOCK(cs_main);
    // The chain state object itself survives unloading; only its contents go back to the start,
    // with sequence ids counting from 1 again.
    CChainState& chainstate = chainman.ActiveChainstate();
    EXPECT_TRUE(chainman.m_blockman.m_block_index.empty());
    EXPECT_EQ(chainstate.m_chain.Tip(), nullptr);
    EXPECT_TRUE(chainstate.setBlockIndexCandidates.empty());
    EXPECT_EQ(chainstate.m_next_sequence_id, 1);
    EXPECT_EQ(pindexBestHeader, nullptr);
    EXPECT_TRUE(node::setDirtyBlockIndex.empty());
    EXPECT_TRUE(node::vinfoBlockFile.empty());
    EXPECT_FALSE(node::fHavePruned);
    EXPECT_TRUE(warningcache[3].empty());
}

} // namespace
