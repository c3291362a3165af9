#include <index/txindex.h>

#include <chain.h>
#include <index/disktxpos.h>
#include <index/startup.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <shutdown.h>
#include <streams.h>
#include <txdb.h>
#include <validation.h>

#include <test/lib_node/validation_fixture.h>
#include <test/node/index_setup.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::BlockFilesPy;
using test::SpendKind;
using test::Spendable;
using test::Words;

constexpr size_t CACHE = 1 << 20;

class TxIndexTest : public test::ValidationTest
{
protected:
    void TearDown() override
    {
        node::SetStorageHooks(&m_hooks); // a test's own hooks are gone
        StopIndexes();
        ValidationTest::TearDown();
    }

    /** Starts g_txindex on the chain (wiped) and waits for it. */
    void StartTxIndex(bool wipe = true)
    {
        g_txindex = std::make_unique<TxIndex>(CACHE, /*f_memory=*/false, wipe);
        ASSERT_TRUE(g_txindex->Start(Chainstate()));
        test::WaitForSynced(*g_txindex);
    }

    /** 200 blocks: witness and bare spends, and one block of 254 transactions. */
    void BuildChain()
    {
        std::vector<Spendable> wpkh = Mine(5, SpendKind::P2WPKH);
        std::vector<Spendable> bare = Mine(105);
        // A fan-out to 253 outputs, each spent in the next block.
        CMutableTransaction fan = test::MakeSpend({bare[0]}, {});
        for (int i = 0; i < 253; ++i) fan.vout.emplace_back(bare[0].txout.nValue / 300, m_keys.ScriptFor(SpendKind::ANYONE_CAN_SPEND));
        ConnectOrFail(BuildBlock({fan}));
        std::vector<CMutableTransaction> many;
        const CTransaction fan_tx(fan);
        for (uint32_t i = 0; i < 253; ++i) many.push_back(Spend({test::OutputOf(fan_tx, i, SpendKind::ANYONE_CAN_SPEND)}, 100));
        ConnectOrFail(BuildBlock(many));
        for (size_t i = 0; Tip()->nHeight < 200; ++i) {
            std::vector<CMutableTransaction> txs;
            // A witness spend first, so the next transaction's start counts its witness.
            if (i < wpkh.size()) txs.push_back(Spend({wpkh[i]}, 1000, SpendKind::P2WPKH));
            if (i + 1 < bare.size()) txs.push_back(Spend({bare[i + 1]}, 1000));
            ConnectOrFail(BuildBlock(txs));
        }
        Chainstate().ForceFlushStateToDisk();
    }
};

// Every transaction the block files hold (by an independent reader) is found at the
// place the reader gives, and the database's records say the same (python3-plyvel).
TEST_F(TxIndexTest, FindsEveryTransactionWhereTheBlockFilesHoldIt)
{
    BuildChain();
    StartTxIndex();
    EXPECT_EQ(g_txindex->GetSummary().best_block_height, 200);

    const std::vector<std::string> txs = BlockFilesPy("txs " + test::BlockFilesArgs());
    ASSERT_GT(txs.size(), 200u + 253u);
    std::map<std::string, std::vector<std::string>> expected;
    const std::string genesis = Params().GenesisBlock().GetHash().GetHex();
    bool saw_three_byte_count = false;
    for (const std::string& line : txs) {
        const std::vector<std::string> w = Words(line);
        ASSERT_EQ(w.size(), 5u) << line;
        uint256 block_hash;
        CTransactionRef tx;
        const uint256 txid = uint256S(w[0]);
        if (w[1] == genesis) {
            EXPECT_FALSE(g_txindex->FindTx(txid, block_hash, tx));
            continue;
        }
        ASSERT_TRUE(g_txindex->FindTx(txid, block_hash, tx)) << line;
        EXPECT_EQ(tx->GetHash(), txid);
        EXPECT_EQ(block_hash.GetHex(), w[1]);
        expected[w[0]] = {w[2], w[3], w[4]};
        if (w[4] == "3") saw_three_byte_count = true;
    }
    EXPECT_TRUE(saw_three_byte_count);

    // The node's transaction lookup answers through the index without a mempool.
    {
        const std::vector<std::string> w = Words(txs.back());
        uint256 hash_block;
        const CTransactionRef found = GetTransaction(nullptr, nullptr, uint256S(w[0]), ConsensusParams(), hash_block);
        ASSERT_TRUE(found);
        EXPECT_EQ(hash_block.GetHex(), w[1]);
    }

    StopIndexes();
    const std::vector<std::string> records =
        BlockFilesPy("txindex '" + (gArgs.GetDataDir() / "indexes" / "txindex").string() + "'");
    ASSERT_EQ(records.size(), expected.size());
    for (const std::string& line : records) {
        const std::vector<std::string> w = Words(line);
        ASSERT_EQ(w.size(), 4u);
        EXPECT_EQ(expected[w[0]], (std::vector<std::string>{w[1], w[2], w[3]})) << line;
    }
}

// A record pointing at another transaction is refused; a txid never indexed is not
// found; after a restart the index resumes from its committed locator.
TEST_F(TxIndexTest, RefusesAMismatchedRecordAndResumesAfterRestart)
{
    std::vector<Spendable> coins = Mine(102);
    ConnectOrFail(BuildBlock({Spend({coins[0]}), Spend({coins[1]})}));
    StartTxIndex();
    const CBlock block = [&] {
        CBlock b;
        EXPECT_TRUE(node::ReadBlockFromDisk(b, Tip(), ConsensusParams()));
        return b;
    }();
    Chainstate().ForceFlushStateToDisk();
    SyncWithValidationInterfaceQueue();
    StopIndexes();

    {
        TxIndex::DB db(CACHE);
        CDiskTxPos pos;
        ASSERT_TRUE(db.ReadTxPos(block.vTransactions[1]->GetHash(), pos));
        EXPECT_EQ(pos.nTxStart, 1 + SerializedSize(*block.vTransactions[0], CLIENT_VERSION));
        // The first spend's txid now points at the second spend.
        ASSERT_TRUE(db.ReadTxPos(block.vTransactions[2]->GetHash(), pos));
        ASSERT_TRUE(db.WriteTxs({{block.vTransactions[1]->GetHash(), pos}}));
    }

    Mine(2);
    g_txindex = std::make_unique<TxIndex>(CACHE);
    uint256 block_hash;
    CTransactionRef tx;
    EXPECT_FALSE(g_txindex->FindTx(block.vTransactions[1]->GetHash(), block_hash, tx)); // "txid mismatch"
    EXPECT_FALSE(g_txindex->FindTx(uint256::ONE, block_hash, tx));
    ASSERT_TRUE(g_txindex->Start(Chainstate()));
    test::WaitForSynced(*g_txindex);
    EXPECT_EQ(g_txindex->GetSummary().best_block_height, Tip()->nHeight);
    CBlock last;
    ASSERT_TRUE(node::ReadBlockFromDisk(last, Tip(), ConsensusParams()));
    ASSERT_TRUE(g_txindex->FindTx(last.vTransactions[0]->GetHash(), block_hash, tx));
    EXPECT_EQ(block_hash, Tip()->GetBlockHash());
}

/** Hooks that request shutdown when the migration first reports progress above 0. */
class InterruptingHooks : public test::RecordingStorageHooks
{
public:
    bool interrupt{false};
    void ShowProgress(const std::string& title, int percent, bool resume_possible) override
    {
        RecordingStorageHooks::ShowProgress(title, percent, resume_possible);
        if (interrupt && percent > 0 && percent < 100) StartShutdown();
    }
};

// 400 records of the older layout in the block-tree database move into the index
// database; the 256th record's txid begins 0x80 0x00, which reports 50 percent.
// Interrupted there, the move stops with what was flushed and resumes on the next
// start.
TEST_F(TxIndexTest, MigratesTheOlderLayoutResumablyAfterAnInterruption)
{
    Mine(3);
    std::vector<std::pair<uint256, CDiskTxPos>> records;
    for (uint32_t i = 0; i < 400; ++i) {
        uint256 txid;
        const uint32_t lead = (i + 1) * 128; // record 256 (i = 255) begins 0x80 0x00
        *(txid.begin() + 0) = static_cast<unsigned char>(lead >> 8);
        *(txid.begin() + 1) = static_cast<unsigned char>(lead & 0xff);
        *(txid.begin() + 31) = 0x5a;
        records.emplace_back(txid, CDiskTxPos(FlatFilePos(0, 8 + i), i));
    }
    for (const auto& [txid, pos] : records) ASSERT_TRUE(pblocktree->Write(std::make_pair(uint8_t{'t'}, txid), pos));
    ASSERT_TRUE(pblocktree->WriteFlag("txindex", true));

    InterruptingHooks hooks;
    hooks.interrupt = true;
    g_txindex = std::make_unique<TxIndex>(CACHE, false, true);
    EXPECT_FALSE(g_txindex->Start(Chainstate()));
    EXPECT_EQ(hooks.progress, (std::vector<std::string>{"Upgrading txindex database 0 resumable",
                                                        "Upgrading txindex database 50 resumable"}));
    bool flag = true;
    EXPECT_TRUE(pblocktree->ReadFlag("txindex", flag));
    EXPECT_FALSE(flag); // cleared before anything moved
    CBlockLocator pending;
    EXPECT_TRUE(pblocktree->Read(uint8_t{'T'}, pending));
    StopIndexes();
    {
        TxIndex::DB db(CACHE);
        CDiskTxPos pos;
        size_t moved = 0;
        for (const auto& [txid, want] : records) {
            const bool in_new = db.ReadTxPos(txid, pos);
            const bool in_old = pblocktree->Exists(std::make_pair(uint8_t{'t'}, txid));
            EXPECT_NE(in_new, in_old);
            if (in_new) {
                EXPECT_EQ(pos, want);
                ++moved;
            }
        }
        EXPECT_EQ(moved, 256u);
    }

    AbortShutdown();
    hooks.interrupt = false;
    hooks.progress.clear();
    g_txindex = std::make_unique<TxIndex>(CACHE);
    ASSERT_TRUE(g_txindex->Start(Chainstate()));
    // Fewer than 256 records were left: only the ends are reported.
    EXPECT_EQ(hooks.progress, (std::vector<std::string>{"Upgrading txindex database 0 resumable", " 100"}));
    test::WaitForSynced(*g_txindex);
    EXPECT_FALSE(pblocktree->Exists(uint8_t{'T'}));
    StopIndexes();
    {
        TxIndex::DB db(CACHE);
        CDiskTxPos pos;
        for (const auto& [txid, want] : records) {
            ASSERT_TRUE(db.ReadTxPos(txid, pos));
            EXPECT_EQ(pos, want);
            EXPECT_FALSE(pblocktree->Exists(std::make_pair(uint8_t{'t'}, txid)));
        }
    }

    // Nothing to move: true, silently.
    hooks.progress.clear();
    g_txindex = std::make_unique<TxIndex>(CACHE);
    ASSERT_TRUE(g_txindex->Start(Chainstate()));
    EXPECT_TRUE(hooks.progress.empty());
    StopIndexes();
}

} // namespace
