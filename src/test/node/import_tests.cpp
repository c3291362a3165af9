#include <node/blockstorage.h>

#include <consensus/validation.h>
#include <logging.h>
#include <txdb.h>
#include <util/args.h>

#include <test/node/storage_setup.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/** A chain state that records what the import thread asks of it. Each file it is
 *  given must hold one line of text, which it records. */
class RecordingChainstate : public node::ImportChainstate
{
public:
    std::vector<std::string> calls;
    std::function<void(const std::string& content)> on_load;
    bool activate_ok{true};

    void LoadExternalBlockFile(FILE* fileIn, FlatFilePos* dbp) override
    {
        EXPECT_TRUE(node::fImporting);
        char buf[100] = {};
        const size_t n = std::fread(buf, 1, sizeof(buf) - 1, fileIn);
        std::fclose(fileIn);
        const std::string content(buf, n);
        calls.push_back("load " + content + (dbp ? " at " + dbp->ToString() : ""));
        if (on_load) on_load(content);
    }
    bool LoadGenesisBlock() override
    {
        calls.push_back("genesis");
        return true;
    }
    bool ActivateBestChain(BlockValidationState& state, std::shared_ptr<const CBlock>) override
    {
        EXPECT_TRUE(node::fImporting);
        calls.push_back("activate");
        if (!activate_ok) state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-block", "seen in a test");
        return activate_ok;
    }
    void LoadMempool(const ArgsManager&) override
    {
        EXPECT_FALSE(node::fImporting);
        calls.push_back("mempool");
    }
};

class RecordingChainstateManager : public node::ImportChainstateManager
{
public:
    RecordingChainstate active;
    node::ImportChainstate& ActiveChainstate() override { return active; }
    std::vector<node::ImportChainstate*> GetAll() override { return {&active}; }
};

class ImportTest : public test::StorageTest
{
protected:
    test::LogInstanceCapture m_log;
    RecordingChainstateManager m_chainman;

    void SetUp() override
    {
        test::StorageTest::SetUp();
        pblocktree = std::make_unique<CBlockTreeDB>(1 << 20, /*fMemory=*/true);
    }
    void TearDown() override
    {
        pblocktree.reset();
        gArgs.ForceSetArg("-stopafterblockimport", "0");
        test::StorageTest::TearDown();
    }
    void WriteFile(const fs::path& path, const std::string& content) { std::ofstream(path.string()) << content; }
    void WriteBlockFiles(std::initializer_list<int> numbers)
    {
        for (const int n : numbers) WriteFile(node::GetBlockPosFilename(FlatFilePos(n, 0)), "blk" + std::to_string(n));
    }
    void StartReindex()
    {
        node::fReindex = true;
        pblocktree->WriteReindexing(true);
    }
    bool Reindexing()
    {
        bool reindexing = false;
        pblocktree->ReadReindexing(reindexing);
        return reindexing;
    }
    void Run(std::vector<fs::path> files = {}) { node::ThreadImport(m_chainman, std::move(files), gArgs); }
    std::vector<std::string>& Calls() { return m_chainman.active.calls; }
};

} // namespace

// The reindex reads the block files from 0 up to the first missing one, each at its
// known positions; files after a gap are never read.
TEST_F(ImportTest, ReindexStopsAtTheFirstMissingFile)
{
    WriteBlockFiles({0, 1, 3});
    StartReindex();
    Run();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"load blk0 at FlatFilePos(nFile=0, nPos=0)", "load blk1 at FlatFilePos(nFile=1, nPos=0)",
                                                 "genesis", "activate", "mempool"}));
    EXPECT_FALSE(Reindexing());
    EXPECT_FALSE(node::fReindex);
    EXPECT_FALSE(node::fImporting);
    const std::string log = m_log.Written();
    EXPECT_NE(log.find("Reindexing block file blk00000.dat...\nReindexing block file blk00001.dat...\nReindexing finished\n"), std::string::npos);
    EXPECT_EQ(log.find("blk00003"), std::string::npos);
}

TEST_F(ImportTest, ReindexWithoutBlockFilesWritesTheGenesisBlock)
{
    StartReindex();
    Run();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"genesis", "activate", "mempool"}));
    EXPECT_FALSE(Reindexing());
    EXPECT_NE(m_log.Written().find("Reindexing finished\n"), std::string::npos);
}

// Without a reindex and without -loadblock files only the best chains are connected.
TEST_F(ImportTest, NothingToImport)
{
    WriteBlockFiles({0});
    Run();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"activate", "mempool"}));
}

// A -loadblock path that does not open is skipped with a warning; the files are
// loaded in the order given, without positions, and left where they are.
TEST_F(ImportTest, LoadBlockFilesInOrderSkippingMissingOnes)
{
    const fs::path a = fs::path(m_dir.path().string()) / "a.dat", b = fs::path(m_dir.path().string()) / "b.dat";
    const fs::path missing = fs::path(m_dir.path().string()) / "missing.dat";
    WriteFile(a, "A");
    WriteFile(b, "B");
    Run({b, missing, a});
    EXPECT_EQ(Calls(), (std::vector<std::string>{"load B", "load A", "activate", "mempool"}));
    EXPECT_TRUE(fs::exists(a) && fs::exists(b));
    const std::string log = m_log.Written();
    EXPECT_NE(log.find("Importing blocks file " + b.string() + "...\nWarning: Could not open blocks file " + missing.string() +
                       "\nImporting blocks file " + a.string() + "...\n"),
              std::string::npos);
}

// A shutdown requested while a file is loaded ends the thread after that file: the
// reindex stays recorded for the next start, and no mempool is loaded.
TEST_F(ImportTest, ShutdownInTheMiddleOfAFile)
{
    WriteBlockFiles({0, 1});
    StartReindex();
    m_chainman.active.on_load = [&](const std::string&) { StartShutdown(); };
    Run();
    EXPECT_EQ(Calls(), std::vector<std::string>{"load blk0 at FlatFilePos(nFile=0, nPos=0)"});
    EXPECT_TRUE(Reindexing());
    EXPECT_TRUE(node::fReindex);
    EXPECT_FALSE(node::fImporting);
    EXPECT_NE(m_log.Written().find("Shutdown requested. Exit ThreadImport\n"), std::string::npos);

    // The same during an import.
    Calls().clear();
    node::fReindex = false;
    AbortShutdown();
    const fs::path a = fs::path(m_dir.path().string()) / "a.dat";
    WriteFile(a, "A");
    Run({a, a});
    EXPECT_EQ(Calls(), std::vector<std::string>{"load A"});
    EXPECT_FALSE(node::fImporting);
}

TEST_F(ImportTest, StopsAfterImportOrAFailedBestChain)
{
    gArgs.ForceSetArg("-stopafterblockimport", "1");
    Run();
    EXPECT_EQ(Calls(), std::vector<std::string>{"activate"});
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_FALSE(node::fImporting);
    EXPECT_NE(m_log.Written().find("Stopping after block import\n"), std::string::npos);

    gArgs.ForceSetArg("-stopafterblockimport", "0");
    Calls().clear();
    AbortShutdown();
    m_chainman.active.activate_ok = false;
    Run();
    EXPECT_EQ(Calls(), std::vector<std::string>{"activate"});
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_FALSE(node::fImporting);
    EXPECT_NE(m_log.Written().find("Failed to connect best block (bad-block, seen in a test)\n"), std::string::npos);
}

// A block file whose presence cannot be told (here a symbolic link to itself) stops
// the node rather than ending the reindex as if complete.
TEST_F(ImportTest, UncheckableBlockFileStopsTheReindex)
{
    const fs::path blk0 = node::GetBlockPosFilename(FlatFilePos(0, 0));
    fs::create_symlink(blk0.filename(), blk0);
    StartReindex();
    Run();
    EXPECT_TRUE(Calls().empty());
    ASSERT_EQ(m_hooks.aborts.size(), 1u);
    EXPECT_EQ(m_hooks.aborts[0].first.rfind("Reindex cannot check for block file " + blk0.string() + ": ", 0), 0u);
    EXPECT_TRUE(Reindexing());
    EXPECT_FALSE(node::fImporting);
}
