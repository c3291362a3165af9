#ifndef ZELNO_TEST_NODE_STORAGE_SETUP_H
#define ZELNO_TEST_NODE_STORAGE_SETUP_H

#include <chainparams.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <node/storage_hooks.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <shutdown.h>
#include <util/args.h>
#include <version.h>

#include <test/lib/paths.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace test {

/** The node around the storage, as the tests see it: fatal errors (which request
 *  shutdown, as the node's do) and progress texts are recorded. */
class RecordingStorageHooks : public node::StorageHooks
{
public:
    std::vector<std::pair<std::string, bilingual_str>> aborts;
    std::vector<std::string> init_messages;
    std::vector<std::string> progress;
    /** What the chain-state checks answer, and the parents the RandomX check saw. */
    bool randomx_ok{true};
    bool signet_ok{true};
    std::vector<const CBlockIndex*> randomx_checked;

    RecordingStorageHooks() { node::SetStorageHooks(this); }
    ~RecordingStorageHooks() override { node::SetStorageHooks(nullptr); }

    void AbortNode(const std::string& message, const bilingual_str& user_message) override
    {
        aborts.emplace_back(message, user_message);
        StartShutdown();
    }
    void InitMessage(const std::string& message) override { init_messages.push_back(message); }
    void ShowProgress(const std::string& title, int percent, bool resume_possible) override
    {
        progress.push_back(title + " " + std::to_string(percent) + (resume_possible ? " resumable" : ""));
    }
    bool CheckContextualRandomXProofOfWork(const CBlockHeader&, BlockValidationState& state, const Consensus::Params&,
                                           const CBlockIndex* pindexPrev) override
    {
        randomx_checked.push_back(pindexPrev);
        if (!randomx_ok) return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "high-hash", "RandomX proof of work failed");
        return true;
    }
    bool CheckSignetBlockSolution(const CBlock&, const Consensus::Params&) override { return signet_ok; }
};

/** A regtest node in a fresh data directory with empty storage state, recording its
 *  hooks; the storage state and the options it sets are reset afterwards. */
class StorageTest : public ::testing::Test
{
protected:
    TempDir m_dir;
    RecordingStorageHooks m_hooks;

    void SetUp() override
    {
        SelectParams("regtest");
        gArgs.ForceSetArg("-datadir", m_dir.path().string());
        gArgs.ClearPathCache();
        ResetStorage();
        AbortShutdown();
    }
    void TearDown() override
    {
        AbortShutdown();
        ResetStorage();
        gArgs.ForceSetArg("-fastprune", "0");
        gArgs.ClearPathCache();
    }

    static void ResetStorage()
    {
        LOCK(node::cs_LastBlockFile);
        node::vinfoBlockFile.clear();
        node::vinfoBlockFile.resize(1); // as the block index load leaves a new node
        node::nLastBlockFile = 0;
        node::setDirtyFileInfo.clear();
        node::setDirtyBlockIndex.clear();
        node::fCheckForPruning = false;
        node::fPruneMode = false;
        node::fHavePruned = false;
        node::fReindex = false;
        node::fImporting = false;
    }

    fs::path BlocksDir() const { return gArgs.GetBlocksDirPath(); }

    /** A block with one transaction whose output script is `filler` bytes long;
     *  distinct per nonce. */
    static CBlock MakeBlock(size_t filler, uint32_t nonce = 0, uint32_t time = 1'600'000'000)
    {
        CMutableTransaction tx;
        tx.vin.emplace_back(uint256(), 0xffffffff);
        const std::vector<unsigned char> script(filler, 0x6a);
        tx.vout.emplace_back(50, CScript(script.begin(), script.end()));
        CBlock block;
        block.nVersion = 0x20000200;
        block.nTime = time;
        block.nBits = 0x207fffff;
        block.nNonce = nonce;
        block.vTransactions.push_back(MakeTransactionRef(std::move(tx)));
        return block;
    }

    /** Bytes a block's record takes in its file: header and data. */
    static unsigned int RecordSize(const CBlock& block) { return SerializedSize(block, CLIENT_VERSION) + 8; }
};

} // namespace test

#endif // ZELNO_TEST_NODE_STORAGE_SETUP_H
