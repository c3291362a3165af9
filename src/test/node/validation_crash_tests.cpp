// A node killed with SIGKILL at random points while it connects blocks (in a
// child process) starts again consistent every time: the block tree loads, an
// interrupted flush is replayed, every block verifies at the highest level and
// the coins hold exactly the value the chain created.
#include <validation.h>

#include <chain.h>
#include <consensus/block_check.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <util/args.h>

#include <test/lib/paths.h>
#include <test/lib/tied_children.h>
#include <test/lib_node/chain_builder.h>
#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/** Names the data directory the child works in; the child test skips without it. */
constexpr const char* DATADIR_VARIABLE = "ZELNO_CRASH_TEST_DATADIR";
/** When set, the child's coins database ends the process after a partial batch
 *  with chance 1/value (-dbcrashratio), so some rounds stop inside a flush. */
constexpr const char* CRASH_RATIO_VARIABLE = "ZELNO_CRASH_TEST_RATIO";

/** A fixture whose chain state lives in a data directory shared by the rounds:
 *  the fixture's own directory is set up and shut down, then start-up runs on
 *  the shared one. */
class CrashTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        m_on_disk = true;
        ValidationTest::SetUp();
        Shutdown(/*flush=*/false);
    }
    /** Starts the node on dir as start-up does, through the genesis block. */
    std::string StartOn(const fs::path& dir)
    {
        gArgs.ForceSetArg("-datadir", dir.string());
        gArgs.ClearPathCache();
        const std::string failed = Startup();
        if (!failed.empty()) return failed;
        if (!WITH_LOCK(cs_main, return Chainstate().LoadGenesisBlock())) return "LoadGenesisBlock";
        BlockValidationState state;
        if (!Chainstate().ActivateBestChain(state)) return "ActivateBestChain";
        return "";
    }

    /** The next block: from height 11 on it spends the coinbase of the block ten
     *  below, so undo data has coins in it; fees go to its own coinbase. */
    CBlock NextBlock()
    {
        const int height = Tip()->nHeight + 1;
        std::vector<CMutableTransaction> txs;
        if (height > 10) {
            CBlock old;
            EXPECT_TRUE(node::ReadBlockFromDisk(old, WITH_LOCK(cs_main, return Chainstate().m_chain[height - 10]),
                                                ConsensusParams()));
            txs.push_back(Spend({test::OutputOf(*old.vTransactions[0], 0, test::SpendKind::ANYONE_CAN_SPEND)}));
        }
        return BuildBlock(txs);
    }
};

TEST_F(CrashTest, ChildConnectsUntilKilled)
{
    const char* dir = std::getenv(DATADIR_VARIABLE);
    if (dir == nullptr) GTEST_SKIP() << "run by KilledAtRandomPointsRestartsConsistent";
    // Coins flushes in one batch per coin: a kill between two leaves the
    // head-blocks record for the replay.
    gArgs.ForceSetArg("-dbbatchsize", "1");
    if (const char* ratio = std::getenv(CRASH_RATIO_VARIABLE)) gArgs.ForceSetArg("-dbcrashratio", ratio);
    ASSERT_EQ(StartOn(dir), "");
    for (int n = 0;; ++n) {
        ConnectOrFail(NextBlock());
        if (n == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        // Whole flushes now and then, so the kill also lands inside them.
        if (n % 3 == 2) Chainstate().ForceFlushStateToDisk();
    }
}

/** Runs the child test on dir. Without crash_ratio it is killed delay_ms after
 *  it has connected its first block; with it, the child runs until it stops
 *  itself inside a flush (however slow the machine, so the round always leaves
 *  a flush to replay). False when it could not be started or ended otherwise. */
bool RunChildAndKill(const fs::path& dir, int delay_ms, const char* crash_ratio)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    setenv(DATADIR_VARIABLE, dir.string().c_str(), 1);
    if (crash_ratio) setenv(CRASH_RATIO_VARIABLE, crash_ratio, 1);
    const pid_t pid = test::SpawnTiedChild({exe, "--gtest_filter=CrashTest.ChildConnectsUntilKilled"}, {.out_fd = fds[1], .out_path = {}, .err_to_out = false});
    unsetenv(DATADIR_VARIABLE);
    unsetenv(CRASH_RATIO_VARIABLE);
    close(fds[1]);
    if (pid <= 0) {
        close(fds[0]);
        return false;
    }
    // Wait for "ready" (or the end of the child's output).
    std::string out;
    char c;
    while (out.find("ready\n") == std::string::npos && read(fds[0], &c, 1) == 1) out += c;
    int status = 0;
    if (crash_ratio) {
        // A bound only: each flush ends the child with a good chance.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fds[0]);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(fds[0]);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && out.find("ready\n") != std::string::npos;
}

TEST_F(CrashTest, KilledAtRandomPointsRestartsConsistent)
{
    const test::ChildTempDir children; // a killed child's own fixture directory
    test::TempDir shared;
    const fs::path dir = shared.path().string();
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    int last_height = 0;
    for (int round = 0; round < 8; ++round) {
        const int delay_ms = std::uniform_int_distribution<int>(0, 120)(rng);
        // Every other round the child stops itself inside a flush instead.
        const char* crash_ratio = round % 2 ? "20" : nullptr;
        SCOPED_TRACE("round " + std::to_string(round) +
                     (crash_ratio ? ", a crash in a flush" : ", killed after " + std::to_string(delay_ms) + " ms"));
        ASSERT_TRUE(RunChildAndKill(dir, delay_ms, crash_ratio));

        ASSERT_EQ(StartOn(dir), "");
        Chainstate().CheckBlockIndex();
        const int height = Tip()->nHeight;
        {
            LOCK(cs_main);
            CVerifyDB verify;
            EXPECT_TRUE(verify.VerifyDB(Chainstate(), Params(), Chainstate().CoinsTip(), 4, 0));
        }
        // Every block adds one coin net; together they hold every subsidy.
        const std::map<COutPoint, Coin> coins = AllCoins();
        EXPECT_EQ(coins.size(), static_cast<size_t>(height));
        CAmount total = 0, minted = 0;
        for (const auto& [outpoint, coin] : coins) total += coin.out.nValue;
        for (int h = 1; h <= height; ++h) minted += GetBlockSubsidy(h, ConsensusParams());
        EXPECT_EQ(total, minted);
        EXPECT_GE(height, last_height); // what a flush wrote is never lost
        // The restarted node goes on.
        ConnectOrFail(NextBlock());
        last_height = Tip()->nHeight;
        Shutdown();
    }
    EXPECT_GT(last_height, 0);
    // The crashes inside a flush left replays to do.
    EXPECT_NE(std::find_if(m_hooks.progress.begin(), m_hooks.progress.end(),
                           [](const std::string& p) { return p.starts_with("Replaying blocks"); }),
              m_hooks.progress.end());
}

} // namespace
