// The import thread driving the real chain-state manager through its adapter, on
// a node with its databases on disk: a reindex rebuilds the chain from the
// node's own block files and then loads the saved mempool, and a -loadblock file
// brings in a chain the node did not have.
#include <node/chainstate_import.h>

#include <chain.h>
#include <node/blockstorage.h>
#include <node/mempool_persist.h>
#include <txdb.h>
#include <util/args.h>
#include <validation.h>

#include <test/node/pool_accept_setup.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace test {
namespace {

constexpr CAmount FEE = 20'000;

/** A chain on disk whose last block and mempool hold transactions, the
 *  block-tree check on. */
class ChainstateImportTest : public PoolAcceptTest
{
protected:
    ChainstateImportTest()
    {
        m_on_disk = true;
        m_coins_wanted = 4;
    }
    void SetUp() override
    {
        PoolAcceptTest::SetUp();
        ConnectOrFail(BuildBlock({PayFee({NextCoin()}, FEE), PayFee({NextCoin()}, FEE)}, ALGO_SHA256D));
        const CTransactionRef parent = AcceptOrFail(PayFee({NextCoin()}, FEE));
        AcceptOrFail(PayFee({OutputOf(*parent, 0, SpendKind::P2WPKH)}, FEE));
        m_tip = Tip()->GetBlockHash();
        m_tip_pos = WITH_LOCK(cs_main, return Tip()->GetBlockPos());
        m_coins = AllCoins();
        m_pool = PoolTxids(*m_mempool);
    }
    /** Shuts down and starts again with fresh pools, reindexing when asked (the
     *  databases are then wiped and the chain stays empty until the import). */
    void Restart(bool reindex)
    {
        Shutdown();
        m_stempool = std::make_unique<CTxMemPool>(nullptr, /*check_ratio=*/1, /*stem_pool=*/true);
        m_mempool = std::make_unique<CTxMemPool>(nullptr, /*check_ratio=*/1);
        node::fReindex = reindex;
        ASSERT_EQ(Startup(), "");
    }

    /** ThreadImport on a thread of its own, as the node runs it. */
    void RunImport(std::vector<fs::path> files = {})
    {
        node::ImportChainstateManagerAdapter adapter(*m_chainman);
        std::thread loadblk([&] { node::ThreadImport(adapter, files, gArgs); });
        loadblk.join();
        ASSERT_FALSE(node::fImporting);
    }

    uint256 m_tip;
    FlatFilePos m_tip_pos;
    std::map<COutPoint, Coin> m_coins;
    std::set<uint256> m_pool;
};

TEST_F(ChainstateImportTest, ReindexRebuildsTheChainAndLoadsTheSavedMempool)
{
    ASSERT_EQ(m_pool.size(), 2u);
    ASSERT_TRUE(DumpMempool(*m_mempool));
    Restart(/*reindex=*/true);
    ASSERT_EQ(Tip(), nullptr);
    ASSERT_EQ(m_mempool->size(), 0u);

    RunImport();

    ASSERT_NE(Tip(), nullptr);
    EXPECT_EQ(Tip()->GetBlockHash(), m_tip);
    // Indexed where it lay, not stored again.
    EXPECT_EQ(WITH_LOCK(cs_main, return Tip()->GetBlockPos()), m_tip_pos);
    EXPECT_EQ(AllCoins(), m_coins);
    EXPECT_FALSE(node::fReindex);
    bool reindexing = true;
    pblocktree->ReadReindexing(reindexing);
    EXPECT_FALSE(reindexing);
    EXPECT_TRUE(m_mempool->IsLoaded());
    EXPECT_EQ(PoolTxids(*m_mempool), m_pool);
    CheckPools();
}

TEST_F(ChainstateImportTest, LoadblockFileBringsInAChainTheNodeDidNotHave)
{
    // The node's block file holds every block of the chain in order: framed
    // records, as a -loadblock file must be.
    const TempDir files;
    const fs::path bootstrap = fs::path((files.path() / "bootstrap.dat").string());
    std::filesystem::copy_file(node::GetBlockPosFilename(FlatFilePos(0, 0)).string(), bootstrap.string());
    RestartChainstateManager();
    ASSERT_EQ(Tip()->nHeight, 0);
    LogInstanceCapture log;

    RunImport({fs::path((files.path() / "missing.dat").string()), bootstrap});

    ASSERT_EQ(Tip()->GetBlockHash(), m_tip);
    EXPECT_EQ(AllCoins(), m_coins);
    EXPECT_TRUE(WITH_LOCK(cs_main, return Tip()->nStatus & BLOCK_HAVE_DATA)); // stored in the node's files
    const std::string written = log.Written();
    EXPECT_NE(written.find("Warning: Could not open blocks file " + (files.path() / "missing.dat").string()),
              std::string::npos);
    EXPECT_NE(written.find("Importing blocks file " + bootstrap.string()), std::string::npos);
    // No saved mempool: an empty one, loaded.
    EXPECT_TRUE(m_mempool->IsLoaded());
    EXPECT_EQ(m_mempool->size(), 0u);
}

} // namespace
} // namespace test
