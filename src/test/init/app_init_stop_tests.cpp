// Start-up meeting data it cannot use or a stop request half-way: the chain load
// on real block databases, the wait for the genesis block, the import thread, and
// the shutdown after each failure.
#include <chainparams.h>
#include <chainparamsbase.h>
#include <init.h>
#include <interfaces/node.h>
#include <node/blockstorage.h>
#include <node/ui_interface.h>
#include <shutdown.h>
#include <sync.h>
#include <txdb.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/init/app_init_fixture.h>
#include <test/lib/child_process.h>
#include <test/init/param_checks.h>
#include <test/lib/latch.h>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>


namespace test {
namespace {

/** Clears the shutdown flag when it goes, whatever the test raised. */
struct ShutdownFlagReset {
    ShutdownFlagReset() { AbortShutdown(); }
    ~ShutdownFlagReset() { AbortShutdown(); }
};

/** The rebuild question as asked for error (message|non-interactive text|style). */
std::string RebuildQuestion(const std::string& error)
{
    return error + ".\n\nDo you want to rebuild the block database now?|" + error +
           ".\nPlease restart with -reindex or -reindex-chainstate to recover.|" + std::to_string(0x10040402);
}

/** A regtest chain on its genesis block, made in dir and shut down again. */
void MakeChain(const std::filesystem::path& dir)
{
    StartupRun run(dir);
    ASSERT_TRUE(run.Start({}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    ASSERT_TRUE(AppInitImport(run.m_node, nullptr));
}

/** Shuts run's node down and checks it ended and removed its PID file. */
void ShutdownAndCheck(StartupRun& run)
{
    Interrupt(run.m_node);
    Shutdown(run.m_node);
    EXPECT_FALSE(run.m_node.args);
    EXPECT_TRUE(Contains(run.Log(), "Shutdown: done\n")) << run.Log();
    EXPECT_FALSE(std::filesystem::exists(run.NetDir() / "zelnod.pid"));
}

TEST(ChainLoadTest, AnotherNetworksDirectoryFailsAtOnceAndStaysUsable)
{
    const TempDir dir;
    MakeChain(dir.path());
    const auto mempool_written = std::filesystem::last_write_time(dir.path() / "regtest" / "mempool.dat");
    {
        StartupRun run(dir.path());
        ASSERT_TRUE(run.Start({}));
        QuestionAnswerer answer(true);
        // The directory holds the regression network's chain; the node now runs
        // another one's rules on it (the directory names stay those of the first).
        SelectParams(CBaseChainParams::TESTNET);
        SelectBaseParams(CBaseChainParams::REGTEST);
        gArgs.ClearPathCache();
        const bool loaded = AppInitLoadChain(run.m_node);
        SelectParams(CBaseChainParams::REGTEST);
        gArgs.ClearPathCache();
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(answer.asked.empty());
        EXPECT_FALSE(node::fReindex);
        EXPECT_EQ(run.Messages(), std::vector<std::string>{"Incorrect or no genesis block found. Wrong datadir for network?"});
        ShutdownAndCheck(run);
        // The mempool was never loaded: the earlier run's file stays as it was.
        EXPECT_EQ(std::filesystem::last_write_time(run.NetDir() / "mempool.dat"), mempool_written);
    }
    // Nothing was wiped or rewritten: its own network still loads it without a question.
    StartupRun run(dir.path());
    ASSERT_TRUE(run.Start({}));
    QuestionAnswerer answer(true);
    EXPECT_TRUE(AppInitLoadChain(run.m_node));
    EXPECT_TRUE(answer.asked.empty());
    EXPECT_FALSE(node::fReindex);
    EXPECT_EQ(WITH_LOCK(cs_main, return run.m_node.chainman->ActiveChainstate().m_chain.Height()), 0);
}

TEST(ChainLoadTest, PrunedDirectoryNeedsReindexToGoBackToUnpruned)
{
    const TempDir dir;
    {
        SavedSettings saved;
        StartupRun run(dir.path());
        run.m_check_parameters = true;
        ASSERT_TRUE(run.Start({"-prune=550"}));
        ASSERT_TRUE(node::fPruneMode);
        ASSERT_TRUE(AppInitLoadChain(run.m_node));
        // What the first removal of a block file records.
        ASSERT_TRUE(pblocktree->WriteFlag("prunedblockfiles", true));
    }
    ASSERT_FALSE(node::fPruneMode);
    {
        StartupRun run(dir.path());
        ASSERT_TRUE(run.Start({}));
        QuestionAnswerer answer(false);
        EXPECT_FALSE(AppInitLoadChain(run.m_node));
        EXPECT_EQ(answer.asked, std::vector<std::string>{RebuildQuestion(
                                    "You need to rebuild the database using -reindex to go back to unpruned mode.  "
                                    "This will redownload the entire blockchain")});
        EXPECT_TRUE(Contains(run.Log(), "Aborted block database rebuild. Exiting.\n"));
    }
    // -reindex starts the block tree afresh, without the mark: no question.
    StartupRun run(dir.path());
    ASSERT_TRUE(run.Start({"-reindex"}));
    QuestionAnswerer answer(false);
    EXPECT_TRUE(AppInitLoadChain(run.m_node));
    EXPECT_TRUE(answer.asked.empty());
    EXPECT_FALSE(node::fHavePruned);
}

TEST(ChainLoadTest, ShutdownRequestedWhileTheRebuildQuestionIsOpen)
{
    const ShutdownFlagReset flag;
    const TempDir dir;
    MakeChain(dir.path());
    WriteTextFile(dir.path() / "regtest" / "blocks" / "index" / "CURRENT", "garbage\n");
    const std::string question = RebuildQuestion("Error opening block database");
    {
        // Another thread asks for the stop while the user still has to answer: no
        // ends start-up as the answer does, not as a shutdown.
        StartupRun run(dir.path());
        ASSERT_TRUE(run.Start({}));
        QuestionAnswerer answer(false, [] { std::thread(StartShutdown).join(); });
        EXPECT_FALSE(AppInitLoadChain(run.m_node));
        EXPECT_EQ(answer.asked, std::vector<std::string>{question});
        const std::string log = run.Log();
        EXPECT_TRUE(Contains(log, "Aborted block database rebuild. Exiting.\n")) << log;
        EXPECT_FALSE(Contains(log, "Shutdown requested. Exiting.\n")) << log;
        EXPECT_TRUE(ShutdownRequested());
        ShutdownAndCheck(run);
    }
    AbortShutdown();
    // Yes withdraws the request and rebuilds.
    StartupRun run(dir.path());
    ASSERT_TRUE(run.Start({}));
    QuestionAnswerer answer(true, StartShutdown);
    EXPECT_TRUE(AppInitLoadChain(run.m_node));
    EXPECT_EQ(answer.asked, std::vector<std::string>{question});
    EXPECT_FALSE(ShutdownRequested());
    EXPECT_TRUE(node::fReindex);
}

TEST(GenesisWaitTest, ShutdownDuringTheWaitEndsStartUp)
{
    const ShutdownFlagReset flag;
    Latch held, release;
    std::atomic<bool> holding{false};
    // Connected before the genesis wait, so it runs first on the import thread:
    // the genesis block's notification never reaches the wait while it is held.
    const boost::signals2::scoped_connection hold =
        uiInterface.NotifyBlockTip_connect([&](SynchronizationState, const CBlockIndex* index) {
            if (!index || holding.exchange(true)) return;
            StartShutdown();
            held.Open();
            release.Wait();
        });
    StartupRun run;
    ASSERT_TRUE(run.Start({}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    interfaces::BlockAndHeaderTipInfo tip{};
    tip.block_height = -7;
    std::chrono::steady_clock::time_point requested;
    std::thread note([&] {
        if (held.Wait()) requested = std::chrono::steady_clock::now();
    });
    const bool imported = AppInitImport(run.m_node, &tip);
    const auto returned = std::chrono::steady_clock::now();
    note.join();
    EXPECT_FALSE(imported);
    EXPECT_TRUE(holding);
    // The wait noticed the request by itself: the genesis notification is still held.
    EXPECT_EQ(tip.block_height, -7);
    EXPECT_FALSE(Contains(run.Log(), "block tree size"));
    // One wait step of 500 ms, with room for a loaded machine.
    EXPECT_LT(returned - requested, std::chrono::seconds(5));
    release.Open();
    ShutdownAndCheck(run);
    EXPECT_FALSE(std::filesystem::exists(run.NetDir() / "mempool.dat"));
}

/** A chain client whose flush opens a door: the shutdown has begun. */
class DoorOnFlushClient final : public interfaces::ChainClient
{
public:
    explicit DoorOnFlushClient(Latch& door) : m_door(door) {}
    void registerRpcs() override {}
    bool verify() override { return true; }
    bool load() override { return true; }
    void start(CScheduler&) override {}
    void flush() override { m_door.Open(); }
    void stop() override {}
    void setMockTime(int64_t) override {}

private:
    Latch& m_door;
};

TEST(ImportThreadTest, ShutdownEndsWhileTheImportWaitsForAFullValidationQueue)
{
    // Run in a child: a hang there ends it instead of stalling the suite.
    const std::string outcome = InChild([]() -> std::string {
        const ShutdownFlagReset flag;
        Latch door, blocking;
        StartupRun run;
        run.m_clients.push_back(std::make_unique<DoorOnFlushClient>(door));
        if (!run.Start({}) || !AppInitLoadChain(run.m_node)) return "start-up failed";
        // The first event holds the queue until the shutdown has begun; the others
        // make it long enough for best-chain activation to wait for it, and slow
        // enough that it is still draining when the shutdown gets to the scheduler.
        CallFunctionInValidationInterfaceQueue([&] {
            blocking.Open();
            door.Wait();
        });
        for (size_t i = 0; i <= MAX_PENDING_CALLBACKS; ++i) {
            CallFunctionInValidationInterfaceQueue([] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); });
        }
        if (!blocking.Wait()) return "the queue did not start";
        std::thread stopper([] {
            // The import thread's own wait adds one event behind the others.
            while (GetMainSignals().CallbacksPending() <= MAX_PENDING_CALLBACKS + 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            StartShutdown();
        });
        // A hang ends the child with its log on the error stream.
        std::thread([&run] {
            std::this_thread::sleep_for(PATIENCE);
            std::fprintf(stderr, "start-up or shutdown hung:\n%s\n", run.Log().c_str());
            ::_exit(3);
        }).detach();
        const bool imported = AppInitImport(run.m_node, nullptr);
        stopper.join();
        if (imported) return "start-up went on";
        Interrupt(run.m_node);
        Shutdown(run.m_node);
        return Contains(run.Log(), "Shutdown: done\n") ? "ok" : "no shutdown line\n" + run.Log();
    });
    EXPECT_EQ(outcome, "ok");
}

TEST(ShutdownAfterFailureTest, BeforeTheChainStateExistsTouchesNoChainData)
{
    StartupRun run;
    std::vector<std::string> calls;
    run.m_clients.push_back(std::make_unique<RecordingClient>(calls, /*verifies=*/false));
    EXPECT_FALSE(run.Start({}));
    ASSERT_FALSE(run.m_node.chainman);
    ShutdownAndCheck(run);
    for (const char* name : {"mempool.dat", "fee_estimates.dat", "chainstate", "blocks"}) {
        EXPECT_FALSE(std::filesystem::exists(run.NetDir() / name)) << name;
    }
}

TEST(ShutdownAfterFailureTest, AfterAChainClientFailedToLoad)
{
    StartupRun run;
    std::vector<std::string> calls;
    run.m_clients.push_back(std::make_unique<RecordingClient>(calls, /*verifies=*/true, /*loads=*/false));
    ASSERT_TRUE(run.Start({}));
    ASSERT_TRUE(AppInitLoadChain(run.m_node));
    EXPECT_FALSE(AppInitImport(run.m_node, nullptr));
    ASSERT_FALSE(run.m_node.chainman->m_import_thread.joinable());
    ShutdownAndCheck(run);
    // The mempool was never loaded, so it is not written; the chain state is.
    EXPECT_FALSE(std::filesystem::exists(run.NetDir() / "mempool.dat"));
    EXPECT_TRUE(std::filesystem::is_directory(run.NetDir() / "chainstate"));
}

} // namespace
} // namespace test
