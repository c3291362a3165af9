// Start-up over real LevelDB files: the block tree and tip come back as they
// were, an interrupted coins flush is replayed from its head-blocks record, and
// start-up verification finds damaged block, undo and coins data.
#include <validation.h>

#include <chain.h>
#include <consensus/validation.h>
#include <consensus/block_check.h>
#include <dbwrapper.h>
#include <txdb.h>
#include <node/blockstorage.h>
#include <util/args.h>
#include <util/strprintf.h>

#include <test/lib/paths.h>
#include <test/lib_node/chain_builder.h>
#include <test/lib_node/validation_fixture.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

/** On-disk databases, the consistency check on, and a chain of 20 blocks whose
 *  last ten each spend an early coinbase (so undo data has coins in it). */
class StartupTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        m_on_disk = true;
        ValidationTest::SetUp();
        std::vector<test::Spendable> coinbases = Mine(10);
        for (int i = 0; i < 10; ++i) ConnectOrFail(BuildBlock({Spend({coinbases[i]})}));
    }
    /** An empty block on prev, not checked or connected, only stored (and so a
     *  candidate). */
    CBlockIndex* StoreOn(const CBlockIndex* prev, uint32_t tag)
    {
        const CBlock block = test::MakeBlock(prev, {}, CScript() << OP_1, GetBlockSubsidy(prev->nHeight + 1, ConsensusParams()),
                                             ALGO_SHA256D, prev->nTime + 60 + tag, ConsensusParams());
        return Store(block);
    }

    static fs::path ChainstateDir() { return gArgs.GetDataDir(/*fNetSpecific=*/true) / "chainstate"; }

    /** Writes the record an interrupted coins flush leaves behind. */
    void WriteHeadBlocks(const uint256& new_tip, const uint256& old_tip)
    {
        CDBWrapper db(ChainstateDir(), 1 << 20, false, false, /*obfuscate=*/true);
        ASSERT_TRUE(db.Write(uint8_t{'H'}, std::vector<uint256>{new_tip, old_tip}, true));
    }

    bool Verify(int level, int depth, CCoinsView* view = nullptr)
    {
        LOCK(cs_main);
        CVerifyDB verify;
        return verify.VerifyDB(Chainstate(), Params(), view ? *view : Chainstate().CoinsTip(), level, depth);
    }
};

TEST_F(StartupTest, RestartRestoresTreeTipCoinsAndFailures)
{
    // A failed block with a stored child, and a shorter side branch.
    const CBlock bad_block = BuildBlock({}, ALGO_SHA256D, /*extra=*/1); // pays too much
    BlockValidationState state;
    ASSERT_FALSE(Connect(bad_block, state));
    CBlockIndex* bad = WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(bad_block.GetHash()));
    ASSERT_TRUE(bad->nStatus & BLOCK_FAILED_VALID);
    CBlockIndex* bad_child = StoreOn(bad, 0);
    CBlockIndex* side = StoreOn(At(15), 7);
    const uint256 tip = Tip()->GetBlockHash();
    const arith_uint256 work = Tip()->nChainWork;
    const std::map<COutPoint, Coin> coins = AllCoins();
    const uint256 bad_hash = bad->GetBlockHash(), child_hash = bad_child->GetBlockHash(), side_hash = side->GetBlockHash();

    Shutdown();
    m_hooks.init_messages.clear();
    test::LogInstanceCapture log;
    ASSERT_EQ(Startup(), "");
    Chainstate().CheckBlockIndex();

    {
        LOCK(cs_main);
        EXPECT_EQ(Tip()->GetBlockHash(), tip);
        EXPECT_EQ(Tip()->nHeight, 20);
        EXPECT_EQ(Tip()->nChainWork, work);
        EXPECT_EQ(pindexBestHeader, Tip());
        const CBlockIndex* bad_again = m_chainman->m_blockman.LookupBlockIndex(bad_hash);
        const CBlockIndex* child_again = m_chainman->m_blockman.LookupBlockIndex(child_hash);
        ASSERT_NE(bad_again, nullptr);
        ASSERT_NE(child_again, nullptr);
        EXPECT_TRUE(bad_again->nStatus & BLOCK_FAILED_VALID);
        EXPECT_TRUE(child_again->nStatus & BLOCK_FAILED_CHILD); // derived on load
        EXPECT_EQ(pindexBestInvalid, child_again);
        EXPECT_EQ(Chainstate().setBlockIndexCandidates.count(const_cast<CBlockIndex*>(child_again)), 0u);
        // Less work than the tip: pruned from the candidates.
        EXPECT_NE(m_chainman->m_blockman.LookupBlockIndex(side_hash), nullptr);
        EXPECT_EQ(Chainstate().setBlockIndexCandidates.size(), 1u);
        EXPECT_NE(std::find(m_hooks.init_messages.begin(), m_hooks.init_messages.end(), "Indexing blocks... 0%"),
                  m_hooks.init_messages.end());
        EXPECT_NE(log.Written().find("Loaded best chain: hashBestChain=" + tip.ToString() + " height=20"),
                  std::string::npos);
        EXPECT_EQ(log.Written().find("Initializing databases..."), std::string::npos);
        EXPECT_EQ(AllCoins(), coins);
    }
    // And the node goes on from there, activating without cs_main held.
    ConnectOrFail(BuildBlock({}));
}

TEST_F(StartupTest, FreshDataDirectoryGetsTheGenesisBlock)
{
    Shutdown();
    test::TempDir fresh;
    gArgs.ForceSetArg("-datadir", fresh.path().string());
    gArgs.ClearPathCache();
    test::LogInstanceCapture log;
    ASSERT_EQ(Startup(), "");
    EXPECT_NE(log.Written().find("Initializing databases..."), std::string::npos);
    {
        LOCK(cs_main);
        ASSERT_EQ(m_chainman->m_blockman.m_block_index.size(), 1u);
        const CBlockIndex* genesis = m_chainman->m_blockman.LookupBlockIndex(ConsensusParams().hashGenesisBlock);
        ASSERT_NE(genesis, nullptr);
        EXPECT_TRUE(genesis->nStatus & BLOCK_HAVE_DATA);
        EXPECT_EQ(Chainstate().m_chain.Tip(), nullptr); // the coins are empty: no tip yet
        EXPECT_TRUE(Chainstate().LoadGenesisBlock()); // known now: nothing written again
        EXPECT_EQ(m_chainman->m_blockman.m_block_index.size(), 1u);
    }
    BlockValidationState state;
    ASSERT_TRUE(Chainstate().ActivateBestChain(state));
    EXPECT_EQ(Tip()->GetBlockHash(), ConsensusParams().hashGenesisBlock);
    Shutdown();
    gArgs.ForceSetArg("-datadir", m_datadir.string());
    gArgs.ClearPathCache();
    ASSERT_EQ(Startup(), "");
}

TEST_F(StartupTest, LoadNotesPruningAndAnUnfinishedReindex)
{
    ASSERT_TRUE(pblocktree->WriteFlag("prunedblockfiles", true));
    ASSERT_TRUE(pblocktree->WriteReindexing(true));
    Shutdown();
    EXPECT_EQ(Startup(), "");
    EXPECT_TRUE(node::fHavePruned);
    EXPECT_TRUE(node::fReindex); // the reindex goes on
}

TEST_F(StartupTest, MissingBlockFileStopsTheLoad)
{
    Shutdown();
    ASSERT_EQ(std::remove(node::GetBlockPosFilename(FlatFilePos(0, 0)).string().c_str()), 0);
    EXPECT_EQ(Startup(), "LoadBlockIndex");
}

/** A block-tree database changed after its last flush, and the step of start-up
 *  that must then fail (empty: none). */
struct DamageCase {
    const char* name;
    std::function<void(const CBlockIndex* tip)> damage;
    std::string failed_step;
};

class DamagedTreeTest : public StartupTest, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(DamagedTreeTest, HeightsAndTheLastFileMustFitTheRecords)
{
    const DamageCase& c = GetParam();
    Chainstate().ForceFlushStateToDisk();
    {
        LOCK(cs_main);
        c.damage(Tip());
    }
    Shutdown(/*flush=*/false);
    EXPECT_EQ(Startup(), c.failed_step);
}

/** A record of tip's header with the parent replaced by none, at height. */
void WriteRoot(const CBlockIndex* tip, int height)
{
    CBlockHeader header = tip->GetBlockHeader();
    header.hashPrevBlock.SetNull();
    CBlockIndex entry(header);
    CDiskBlockIndex record(&entry);
    record.nHeight = height;
    record.nStatus = BLOCK_VALID_TREE;
    ASSERT_TRUE(pblocktree->Write(std::make_pair(uint8_t{'b'}, record.ComputeBlockHash()), record));
}

INSTANTIATE_TEST_SUITE_P(
    Records, DamagedTreeTest,
    ::testing::Values(
        DamageCase{"intact", [](const CBlockIndex*) {}, ""},
        DamageCase{"tip_above_its_parent",
                   [](const CBlockIndex* tip) {
                       CDiskBlockIndex record(tip);
                       record.nHeight += 5;
                       ASSERT_TRUE(pblocktree->Write(std::make_pair(uint8_t{'b'}, tip->GetBlockHash()), record));
                   },
                   "LoadBlockIndex"},
        DamageCase{"root_above_height_zero", [](const CBlockIndex* tip) { WriteRoot(tip, 3); }, "LoadBlockIndex"},
        // A new file is the last before its first block counts in its record.
        DamageCase{"last_file_one_past_the_records", [](const CBlockIndex*) { ASSERT_TRUE(pblocktree->Write(uint8_t{'l'}, 1)); }, ""},
        DamageCase{"last_file_two_past_the_records", [](const CBlockIndex*) { ASSERT_TRUE(pblocktree->Write(uint8_t{'l'}, 2)); },
                   "LoadBlockIndex"},
        DamageCase{"last_file_far_out", [](const CBlockIndex*) { ASSERT_TRUE(pblocktree->Write(uint8_t{'l'}, 1 << 30)); },
                   "LoadBlockIndex"}),
    [](const auto& info) { return std::string(info.param.name); });

/** Blocks 21-25 stored and indexed on disk; the coins stay at what the case
 *  says, with the head-blocks record of a flush towards block 25. */
struct ReplayCase {
    const char* name;
    int side_blocks; // connected on block 20 before the main blocks arrive
    bool wipe_coins; // the very first flush: no old tip, no coins yet
};

class ReplayTest : public StartupTest, public ::testing::WithParamInterface<ReplayCase>
{
};

TEST_P(ReplayTest, InterruptedFlushIsReplayed)
{
    const ReplayCase& c = GetParam();
    CBlockIndex* fork = Tip();
    std::vector<COutPoint> side_coinbases, main_coinbases;
    // Paid elsewhere than the main blocks, whose coinbases would be the same.
    for (const test::Spendable& coinbase : Mine(c.side_blocks, test::SpendKind::P2WPKH)) side_coinbases.push_back(coinbase.outpoint);
    const uint256 old_tip = c.wipe_coins ? uint256() : Tip()->GetBlockHash();
    Chainstate().ForceFlushStateToDisk(); // coins at the old tip
    CBlockIndex* prev = fork;
    for (int i = 0; i < 5; ++i) {
        prev = StoreOn(prev, 100 + i);
        CBlock block;
        ASSERT_TRUE(node::ReadBlockFromDisk(block, prev, ConsensusParams()));
        main_coinbases.emplace_back(block.vTransactions[0]->GetHash(), 0);
    }
    const uint256 new_tip = prev->GetBlockHash();
    Chainstate().ForceFlushStateToDisk();
    const uint256 coins_tip = WITH_LOCK(cs_main, return Chainstate().m_coins_views->m_dbview.GetBestBlock());
    BlockValidationState state;
    ASSERT_TRUE(Chainstate().ActivateBestChain(state));
    ASSERT_EQ(Tip()->GetBlockHash(), new_tip);

    // The crash: the next flush writes the block files and the index, not the coins.
    g_flush_step_hook = [](FlushStep step) {
        if (step == FlushStep::COINS) throw std::runtime_error("power cut");
    };
    Chainstate().ForceFlushStateToDisk();
    g_flush_step_hook = nullptr;
    AbortShutdown();
    ASSERT_EQ(WITH_LOCK(cs_main, return Chainstate().m_coins_views->m_dbview.GetBestBlock()), coins_tip);
    Shutdown(/*flush=*/false);
    if (c.wipe_coins) CDBWrapper(ChainstateDir(), 1 << 20, false, /*wipe=*/true, /*obfuscate=*/true);
    test::LogInstanceCapture log;
    ASSERT_EQ(Startup([&] { WriteHeadBlocks(new_tip, old_tip); }), "");
    EXPECT_EQ(Tip()->GetBlockHash(), new_tip);
    EXPECT_TRUE(WITH_LOCK(cs_main, return Chainstate().m_coins_views->m_dbview.GetHeadBlocks().empty()));
    const std::string written = log.Written();
    EXPECT_EQ(written.find("Rolling back") != std::string::npos, c.side_blocks > 0);
    EXPECT_NE(written.find(strprintf("Rolling forward %s (25)", new_tip.ToString())), std::string::npos);
    EXPECT_EQ(written.find("Rolling back " + Params().GenesisBlock().GetHash().ToString()), std::string::npos);
    // The main chain's coinbases and spends' outputs, nothing of the side branch.
    const std::map<COutPoint, Coin> coins = AllCoins();
    EXPECT_EQ(coins.size(), 25u);
    for (const COutPoint& outpoint : main_coinbases) EXPECT_EQ(coins.count(outpoint), 1u);
    for (const COutPoint& outpoint : side_coinbases) EXPECT_EQ(coins.count(outpoint), 0u);
    EXPECT_TRUE(Verify(4, 0));
    Chainstate().CheckBlockIndex();
    ConnectOrFail(BuildBlock({}));
}

INSTANTIATE_TEST_SUITE_P(Heads, ReplayTest,
                         ::testing::Values(ReplayCase{"forward", 0, false}, ReplayCase{"reorganisation", 2, false},
                                           ReplayCase{"first_flush", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, ReplayRefusesUnknownHeadsAndKeepsTheRecord)
{
    const uint256 tip = Tip()->GetBlockHash();
    const uint256 unknown = uint256::ONE;
    for (const auto& [new_tip, old_tip, text] :
         {std::tuple{unknown, tip, "reorganization to unknown block requested"},
          std::tuple{tip, unknown, "reorganization from unknown block requested"}}) {
        SCOPED_TRACE(text);
        Shutdown();
        test::LogInstanceCapture log;
        ASSERT_EQ(Startup([&, n = new_tip, o = old_tip] { WriteHeadBlocks(n, o); }), "ReplayBlocks");
        EXPECT_NE(log.Written().find(text), std::string::npos);
        Shutdown(/*flush=*/false);
        {
            // Nothing was written: a later start tries again.
            CDBWrapper db(ChainstateDir(), 1 << 20, false, false, /*obfuscate=*/true);
            std::vector<uint256> heads;
            EXPECT_TRUE(db.Read(uint8_t{'H'}, heads));
            EXPECT_EQ(heads, (std::vector<uint256>{new_tip, old_tip}));
            EXPECT_EQ(db.Read(uint8_t{'B'}, heads[0]) ? heads[0] : uint256(), tip);
            ASSERT_TRUE(db.Erase(uint8_t{'H'}, true));
        }
        ASSERT_EQ(Startup(), "");
        EXPECT_EQ(Tip()->GetBlockHash(), tip);
    }
}

TEST_F(StartupTest, VerifyEveryLevelOnSoundData)
{
    for (int level : {-1, 0, 1, 2, 3, 4, 5}) {
        for (int depth : {-1, 0, 1, 6, 1000}) {
            EXPECT_TRUE(Verify(level, depth)) << "level " << level << " depth " << depth;
        }
    }
    // Nothing was written to the coins.
    EXPECT_EQ(Chainstate().CoinsTip().GetBestBlock(), Tip()->GetBlockHash());
}

TEST_F(StartupTest, VerifyFindsDamagedUndoData)
{
    Chainstate().ForceFlushStateToDisk();
    // One byte of the tip's undo record flipped: its checksum fails.
    {
        FILE* file = node::OpenUndoFile(Tip()->GetUndoPos());
        ASSERT_NE(file, nullptr);
        const int c = std::fgetc(file);
        std::fseek(file, -1, SEEK_CUR);
        std::fputc(c ^ 0x5a, file);
        std::fclose(file);
    }
    for (int level = 0; level <= 4; ++level) EXPECT_EQ(Verify(level, 6), level < 2) << "level " << level;
}

TEST_F(StartupTest, VerifyFindsCoinsThatDoNotMatch)
{
    // The tip's coinbase output is missing, so undoing the tip is unclean.
    CCoinsViewCache damaged(&Chainstate().CoinsTip());
    CBlock block;
    ASSERT_TRUE(node::ReadBlockFromDisk(block, Tip(), ConsensusParams()));
    damaged.SpendCoin(COutPoint(block.vTransactions[0]->GetHash(), 0));
    test::LogInstanceCapture log;
    for (int level = 0; level <= 4; ++level) EXPECT_EQ(Verify(level, 6, &damaged), level < 3) << "level " << level;
    EXPECT_NE(log.Written().find("coin database inconsistencies found (last 1 blocks, 10 good transactions before that)"),
              std::string::npos);
}

TEST_F(StartupTest, VerifyFindsAMissingBlockFile)
{
    Chainstate().ForceFlushStateToDisk();
    ASSERT_EQ(std::remove(node::GetBlockPosFilename(FlatFilePos(0, 0)).string().c_str()), 0);
    for (int level = 0; level <= 4; ++level) EXPECT_FALSE(Verify(level, 6)) << "level " << level;
}

TEST_F(StartupTest, BlockWithoutDataEndsTheCheckOnlyWhenPrunedOrFromASnapshot)
{
    // Block 18 lost its data flag: damage on an ordinary node, expected on a
    // pruning node (and on a snapshot chain state, whose early blocks never came).
    CBlockIndex* pindex = At(18);
    {
        LOCK(cs_main);
        pindex->nStatus &= ~BLOCK_HAVE_DATA;
    }
    test::LogInstanceCapture log;
    {
        // The data is still in the file: without the flag check the walk would
        // read it and pass.
        EXPECT_FALSE(Verify(3, 6));
    }
    node::fPruneMode = true;
    EXPECT_TRUE(Verify(3, 6));
    node::fPruneMode = false;
    EXPECT_NE(log.Written().find("VerifyDB(): block verification stopping at height 18 (pruning, no data)"),
              std::string::npos);

    CChainState snapshot(m_mempool.get(), nullptr, m_chainman->m_blockman, Tip()->GetBlockHash());
    snapshot.InitCoinsDB(1 << 20, /*in_memory=*/true, /*should_wipe=*/false);
    snapshot.InitCoinsCache(1 << 20);
    LOCK(cs_main);
    snapshot.m_chain.SetTip(Tip());
    CVerifyDB verify;
    EXPECT_TRUE(verify.VerifyDB(snapshot, Params(), Chainstate().CoinsTip(), 3, 6));
    pindex->nStatus |= BLOCK_HAVE_DATA;
}

} // namespace
