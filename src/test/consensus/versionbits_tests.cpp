#include <versionbits.h>

#include <chain.h>
#include <chainparamsbase.h>
#include <deploymentinfo.h>
#include <deploymentstatus.h>

#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Consensus::DeploymentPos;
using Deployment = Consensus::VersionBitsDeployment;

constexpr int32_t PLAIN = 0x20000200;
constexpr int32_t BIT27 = PLAIN | (1 << 27);

/** Blocks 0 .. count-1, 600 s apart from start_time, each with the version the
 *  function gives; returned by height. */
std::vector<CBlockIndex*> Chain(test::BlockTree& tree, int count, uint32_t start_time,
                                const std::function<int32_t(int)>& version_of, CBlockIndex* parent = nullptr,
                                std::vector<CBlockIndex*> blocks = {})
{
    for (int h = parent ? parent->nHeight + 1 : 0; h < count; ++h) {
        parent = tree.Add(parent, start_time + 600u * static_cast<uint32_t>(h), version_of(h));
        blocks.push_back(parent);
    }
    return blocks;
}

constexpr uint32_t T0 = 1'000'000;
uint32_t TimeOf(int h) { return T0 + 600u * static_cast<uint32_t>(h); }

/** Periods of 10 blocks, 8 signals to lock in; "testdummy" on bit 27 starts
 *  with the median time past of block 19 (block 14's time), so blocks 20 to 29
 *  are the first that may signal. */
Consensus::Params SmallPeriods(int64_t timeout, int min_activation_height)
{
    Consensus::Params params = test::NetworkConsensus(CBaseChainParams::MAIN);
    params.nVersionBitsPeriod = 10;
    params.nVersionBitsThreshold = 8;
    params.deployments[Consensus::DEPLOYMENT_TESTDUMMY] = {27, TimeOf(14), timeout, min_activation_height};
    return params;
}

const char* Name(ThresholdState state)
{
    switch (state) {
    case ThresholdState::DEFINED: return "defined";
    case ThresholdState::STARTED: return "started";
    case ThresholdState::LOCKED_IN: return "locked_in";
    case ThresholdState::ACTIVE: return "active";
    case ThresholdState::FAILED: return "failed";
    }
    return "?";
}

TEST(VersionBits, StateMachineOverPeriods)
{
    using S = ThresholdState;
    const int64_t never = Deployment::TIMEOUT_NONE;
    // Per case: the timeout, the minimum activation height, how many of blocks
    // 20 to 29 signal (the last ones), and the state of each period's blocks
    // from block 0 on, with the height from which it holds.
    struct Period {
        S state;
        int since;
    };
    const struct {
        const char* label;
        int64_t timeout;
        int min_height;
        int signals;
        std::vector<Period> periods;
    } cases[] = {
        {"lock-in", never, 0, 8,
         {{S::DEFINED, 0}, {S::DEFINED, 0}, {S::STARTED, 20}, {S::LOCKED_IN, 30}, {S::ACTIVE, 40}, {S::ACTIVE, 40}}},
        {"minimum height", never, 60, 10,
         {{S::DEFINED, 0}, {S::DEFINED, 0}, {S::STARTED, 20}, {S::LOCKED_IN, 30}, {S::LOCKED_IN, 30},
          {S::LOCKED_IN, 30}, {S::ACTIVE, 60}}},
        {"too few", never, 0, 7,
         {{S::DEFINED, 0}, {S::DEFINED, 0}, {S::STARTED, 20}, {S::STARTED, 20}, {S::STARTED, 20}}},
        // Block 29's median time past (block 24's time) is past this timeout.
        {"timeout", TimeOf(20), 0, 7,
         {{S::DEFINED, 0}, {S::DEFINED, 0}, {S::STARTED, 20}, {S::FAILED, 30}, {S::FAILED, 30}}},
        {"lock-in before timeout", TimeOf(20), 0, 8,
         {{S::DEFINED, 0}, {S::DEFINED, 0}, {S::STARTED, 20}, {S::LOCKED_IN, 30}, {S::ACTIVE, 40}}},
    };
    for (const auto& c : cases) {
        const Consensus::Params params = SmallPeriods(c.timeout, c.min_height);
        test::BlockTree tree;
        const int count = static_cast<int>(c.periods.size()) * 10;
        const auto chain = Chain(tree, count, T0, [&](int h) { return h >= 30 - c.signals && h < 30 ? BIT27 : PLAIN; });
        VersionBitsCache cache;
        // Ask from the newest block down, then again from the oldest: a cold
        // walk back and a warm cache give the same states.
        for (const bool newest_first : {true, false}) {
            for (int i = 0; i < count; ++i) {
                const int h = newest_first ? count - 1 - i : i;
                const CBlockIndex* prev = h ? chain[h - 1] : nullptr;
                const Period& expected = c.periods[h / 10];
                EXPECT_STREQ(Name(cache.State(prev, params, Consensus::DEPLOYMENT_TESTDUMMY)), Name(expected.state))
                    << c.label << " block " << h;
                EXPECT_EQ(cache.StateSinceHeight(prev, params, Consensus::DEPLOYMENT_TESTDUMMY), expected.since)
                    << c.label << " block " << h;
            }
            cache.Clear();
        }
    }
}

TEST(VersionBits, StartTimeSentinels)
{
    Consensus::Params params = SmallPeriods(Deployment::TIMEOUT_NONE, 0);
    params.deployments[Consensus::DEPLOYMENT_TAPROOT] = {2, Deployment::START_ALWAYS, Deployment::TIMEOUT_NONE, 0};
    params.deployments[Consensus::DEPLOYMENT_PQR] = {3, Deployment::START_NEVER, Deployment::TIMEOUT_NONE, 1000};
    test::BlockTree tree;
    const auto chain = Chain(tree, 25, T0, [](int) { return PLAIN | 0xc; });
    VersionBitsCache cache;
    for (const CBlockIndex* prev : std::vector<const CBlockIndex*>{nullptr, chain[0], chain[24]}) {
        EXPECT_EQ(cache.State(prev, params, Consensus::DEPLOYMENT_TAPROOT), ThresholdState::ACTIVE);
        EXPECT_EQ(cache.StateSinceHeight(prev, params, Consensus::DEPLOYMENT_TAPROOT), 0);
    }
    // A signalled deployment is DEFINED for the genesis block.
    EXPECT_EQ(cache.State(nullptr, params, Consensus::DEPLOYMENT_TESTDUMMY), ThresholdState::DEFINED);
    EXPECT_EQ(cache.StateSinceHeight(nullptr, params, Consensus::DEPLOYMENT_TESTDUMMY), 0);

    // START_NEVER is FAILED for a signalled deployment (through the checker, as
    // ComputeBlockVersion sees it) ...
    params.deployments[Consensus::DEPLOYMENT_TESTDUMMY].nStartTime = Deployment::START_NEVER;
    EXPECT_EQ(cache.State(chain[24], params, Consensus::DEPLOYMENT_TESTDUMMY), ThresholdState::FAILED);
    EXPECT_EQ(cache.StateSinceHeight(chain[24], params, Consensus::DEPLOYMENT_TESTDUMMY), 0);
    // ... while "pqr" goes by its minimum height alone, whatever its start time.
    EXPECT_EQ(cache.State(chain[24], params, Consensus::DEPLOYMENT_PQR), ThresholdState::DEFINED);
    EXPECT_EQ(cache.StateSinceHeight(chain[24], params, Consensus::DEPLOYMENT_PQR), 0);
    params.deployments[Consensus::DEPLOYMENT_PQR].min_activation_height = 25;
    EXPECT_EQ(cache.State(chain[23], params, Consensus::DEPLOYMENT_PQR), ThresholdState::DEFINED);
    EXPECT_EQ(cache.State(chain[24], params, Consensus::DEPLOYMENT_PQR), ThresholdState::ACTIVE);
    EXPECT_EQ(cache.StateSinceHeight(chain[24], params, Consensus::DEPLOYMENT_PQR), 25);
    // Neither bit is ever set: taproot is ACTIVE, pqr FAILED on the signalling path.
    EXPECT_EQ(cache.ComputeBlockVersion(chain[24], params) & 0xc, 0);
}

TEST(VersionBits, PqrByHeightOnTheNetworks)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    const Consensus::Params regtest = test::NetworkConsensus(CBaseChainParams::REGTEST);
    test::BlockTree tree;
    const auto chain = Chain(tree, 6001, 1782770400, [](int) { return PLAIN; });
    // One cache per network: the caches are keyed by block alone.
    VersionBitsCache cache, regtest_cache;
    const auto pqr = Consensus::DEPLOYMENT_PQR;

    EXPECT_EQ(cache.State(chain[5998], main, pqr), ThresholdState::DEFINED);
    EXPECT_EQ(cache.StateSinceHeight(chain[5998], main, pqr), 0);
    EXPECT_EQ(cache.State(chain[5999], main, pqr), ThresholdState::ACTIVE);
    EXPECT_EQ(cache.StateSinceHeight(chain[5999], main, pqr), 6000);
    EXPECT_FALSE(DeploymentActiveAt(*chain[5999], main, pqr));
    EXPECT_TRUE(DeploymentActiveAt(*chain[6000], main, pqr));
    EXPECT_TRUE(DeploymentActiveAfter(chain[5999], main, pqr));
    EXPECT_FALSE(DeploymentActiveAfter(nullptr, main, pqr));

    // Every regtest block, the genesis block included.
    EXPECT_EQ(regtest_cache.State(nullptr, regtest, pqr), ThresholdState::ACTIVE);
    EXPECT_TRUE(DeploymentActiveAfter(nullptr, regtest, pqr));
    EXPECT_EQ(regtest_cache.StateSinceHeight(nullptr, regtest, pqr), 0);

    // The version new blocks carry: "pqr" and "taproot" never signal; on regtest
    // "testdummy" (start time 0) does from the second period on.
    for (const CBlockIndex* prev : std::vector<const CBlockIndex*>{nullptr, chain[6000]}) {
        EXPECT_EQ(cache.ComputeBlockVersion(prev, main), 0x20000202);
    }
    EXPECT_EQ(regtest_cache.ComputeBlockVersion(nullptr, regtest), 0x20000202);
    EXPECT_EQ(regtest_cache.ComputeBlockVersion(chain[238], regtest), 0x20000202);
    EXPECT_EQ(regtest_cache.ComputeBlockVersion(chain[239], regtest), 0x28000202);
    EXPECT_EQ(regtest_cache.ComputeBlockVersion(chain[6000], regtest), 0x28000202);
    g_versionbitscache.Clear();
}

TEST(VersionBits, MainNetworkTestDummy)
{
    // Two branches from block 40319: in the period after it, 28224 blocks signal
    // on one and 28223 on the other.
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    const uint32_t start = 1782770400;
    test::BlockTree tree;
    const auto common = Chain(tree, 40320, start, [](int) { return PLAIN; });
    const auto branch = [&](int signals) {
        return Chain(tree, 120961, start, [&](int h) { return h >= 40320 && h < 40320 + signals ? BIT27 : PLAIN; },
                     common.back(), common);
    };
    const auto locked = branch(28224);
    const auto failed = branch(28223);
    VersionBitsCache cache;
    const auto dummy = Consensus::DEPLOYMENT_TESTDUMMY;

    EXPECT_EQ(cache.State(locked[40318], main, dummy), ThresholdState::DEFINED);
    EXPECT_EQ(cache.ComputeBlockVersion(locked[40318], main), 0x20000202);
    EXPECT_EQ(cache.State(locked[40319], main, dummy), ThresholdState::STARTED);
    EXPECT_EQ(cache.StateSinceHeight(locked[40319], main, dummy), 40320);
    EXPECT_EQ(cache.ComputeBlockVersion(locked[40319], main), 0x28000202);
    EXPECT_EQ(cache.ComputeBlockVersion(locked[80638], main), 0x28000202);

    EXPECT_EQ(cache.State(locked[80639], main, dummy), ThresholdState::LOCKED_IN);
    EXPECT_EQ(cache.ComputeBlockVersion(locked[80639], main), 0x28000202);
    EXPECT_EQ(cache.State(locked[120958], main, dummy), ThresholdState::LOCKED_IN);
    EXPECT_EQ(cache.State(locked[120959], main, dummy), ThresholdState::ACTIVE);
    EXPECT_EQ(cache.StateSinceHeight(locked[120960], main, dummy), 120960);
    EXPECT_EQ(cache.ComputeBlockVersion(locked[120959], main), 0x20000202);

    EXPECT_EQ(cache.State(failed[80639], main, dummy), ThresholdState::FAILED);
    EXPECT_EQ(cache.StateSinceHeight(failed[120960], main, dummy), 80640);
    EXPECT_EQ(cache.ComputeBlockVersion(failed[80639], main), 0x20000202);
}

TEST(VersionBits, Statistics)
{
    // Bit 3, so that 0x30000008 (top bits 0011) does not signal and 0x20000008
    // does. Blocks 20 to 22 do not signal, 23 to 29 do, apart from block 25.
    Consensus::Params params = SmallPeriods(Deployment::TIMEOUT_NONE, 0);
    params.deployments[Consensus::DEPLOYMENT_TESTDUMMY].bit = 3;
    test::BlockTree tree;
    const auto chain = Chain(tree, 30, T0, [](int h) {
        if (h == 25) return 0x30000008;
        return h >= 23 ? 0x20000008 : 0x20000000;
    });
    const struct {
        int height, elapsed, count;
        bool possible;
    } cases[] = {
        {19, 0, 0, true},  // the last block of a period
        {20, 1, 0, true},  {22, 3, 0, false}, {23, 4, 1, false}, {26, 7, 3, false}, {29, 0, 0, true},
        {1, 2, 0, true},   // the first period starts at the genesis block
        {3, 4, 0, false},
    };
    for (const auto& c : cases) {
        const ThresholdStats stats = VersionBitsCache::Statistics(chain[c.height], params, Consensus::DEPLOYMENT_TESTDUMMY);
        EXPECT_EQ(stats.period, 10);
        EXPECT_EQ(stats.threshold, 8);
        EXPECT_EQ(stats.elapsed, c.elapsed) << c.height;
        EXPECT_EQ(stats.count, c.count) << c.height;
        EXPECT_EQ(stats.possible, c.possible) << c.height;
    }
    const ThresholdStats none = VersionBitsCache::Statistics(nullptr, params, Consensus::DEPLOYMENT_TESTDUMMY);
    EXPECT_EQ(none.period, 10);
    EXPECT_EQ(none.elapsed + none.count, 0);
    EXPECT_FALSE(none.possible);
    EXPECT_EQ(VersionBitsCache::Mask(params, Consensus::DEPLOYMENT_TESTDUMMY), 8u);
}

TEST(DeploymentStatus, BuriedAndSignalled)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    const Consensus::Params regtest = test::NetworkConsensus(CBaseChainParams::REGTEST);
    test::BlockTree tree;
    const auto chain = Chain(tree, 433, T0, [](int) { return PLAIN; });

    // csv at 432 on regtest; segwit at 1 on the main network, at 0 on regtest.
    EXPECT_FALSE(DeploymentActiveAfter(chain[430], regtest, Consensus::DEPLOYMENT_CSV));
    EXPECT_TRUE(DeploymentActiveAfter(chain[431], regtest, Consensus::DEPLOYMENT_CSV));
    EXPECT_FALSE(DeploymentActiveAt(*chain[431], regtest, Consensus::DEPLOYMENT_CSV));
    EXPECT_TRUE(DeploymentActiveAt(*chain[432], regtest, Consensus::DEPLOYMENT_CSV));
    EXPECT_FALSE(DeploymentActiveAfter(nullptr, main, Consensus::DEPLOYMENT_SEGWIT));
    EXPECT_TRUE(DeploymentActiveAfter(nullptr, regtest, Consensus::DEPLOYMENT_SEGWIT));
    EXPECT_TRUE(DeploymentActiveAt(*chain[1], main, Consensus::DEPLOYMENT_SEGWIT));
    EXPECT_FALSE(DeploymentActiveAt(*chain[432], main, Consensus::DEPLOYMENT_NVERSION));
    EXPECT_TRUE(DeploymentActiveAfter(chain[10], main, Consensus::DEPLOYMENT_TAPROOT));

    EXPECT_TRUE(DeploymentEnabled(main, Consensus::DEPLOYMENT_CSV));
    EXPECT_FALSE(DeploymentEnabled(main, Consensus::DEPLOYMENT_NVERSION));
    EXPECT_TRUE(DeploymentEnabled(main, Consensus::DEPLOYMENT_TESTDUMMY));
    EXPECT_TRUE(DeploymentEnabled(main, Consensus::DEPLOYMENT_PQR)); // START_NEVER, but active at 6000
    Consensus::Params off = main;
    off.nCSVHeight = std::numeric_limits<int>::max();
    off.deployments[Consensus::DEPLOYMENT_TESTDUMMY].nStartTime = Deployment::START_NEVER;
    off.deployments[Consensus::DEPLOYMENT_PQR].min_activation_height = std::numeric_limits<int>::max();
    EXPECT_FALSE(DeploymentEnabled(off, Consensus::DEPLOYMENT_CSV));
    EXPECT_FALSE(DeploymentEnabled(off, Consensus::DEPLOYMENT_TESTDUMMY));
    EXPECT_FALSE(DeploymentEnabled(off, Consensus::DEPLOYMENT_PQR));

    const struct {
        Consensus::BuriedDeployment dep;
        const char* name;
        int main_height;
    } buried[] = {
        {Consensus::DEPLOYMENT_ZLP34, "zlp34", main.nZLP34Height},   {Consensus::DEPLOYMENT_ZLP65, "zlp65", main.nZLP65Height},
        {Consensus::DEPLOYMENT_ZLP66, "zlp66", main.nZLP66Height},   {Consensus::DEPLOYMENT_CSV, "csv", main.nCSVHeight},
        {Consensus::DEPLOYMENT_SEGWIT, "segwit", main.nSegwitHeight},
        {Consensus::DEPLOYMENT_NVERSION, "nversion", std::numeric_limits<int>::max()},
    };
    for (const auto& b : buried) {
        EXPECT_EQ(DeploymentName(b.dep), b.name);
        EXPECT_EQ(main.DeploymentHeight(b.dep), b.main_height) << b.name;
    }
    EXPECT_EQ(Consensus::DEPLOYMENT_ZLP34, -32768);
    EXPECT_EQ(Consensus::DEPLOYMENT_NVERSION, -32763);
    EXPECT_DEATH(DeploymentName(static_cast<Consensus::BuriedDeployment>(0)), "ValidDeployment\\(dep\\)");
    g_versionbitscache.Clear();
}

} // namespace
