/*
 * Times two pieces of node plumbing that need no chain or network: option handling at start-up and
 * the fan-out of a UI signal. Both work on process-wide objects, so each clears up what later
 * benchmarks would notice. The first resets log categories, mock time and the prune flag after its
 * loop, and the second drops its subscriptions when its scoped connections go out of scope.
 */
#include <chainparams.h>
#include <chainparamsbase.h>
#include <init.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/ui_interface.h>
#include <util/args.h>
#include <util/time.h>

#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <boost/signals2/connection.hpp>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// Registering the whole option table, parsing a typical command line, and running
// the option rules and the parameter checks over it, as every start-up does.
static void NodeOptionsSetupAndChecks(benchmark::State& state)
{
    const std::string dir = bench::MakeTempDir("zelno_bench_");
    if (dir.empty()) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    BCLog::Logger& logger = LogInstance();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging(); // drop lines instead of buffering them
    SelectBaseParams(CBaseChainParams::REGTEST);
    SelectParams(CBaseChainParams::REGTEST);
    const std::string datadir = std::string("-datadir=") + dir;
    const std::vector<const char*> argv{"zelnod", datadir.c_str(), "-regtest", "-server", "-listen=0",
                                        "-dbcache=1000", "-maxconnections=40", "-prune=1000", "-rpcuser=u",
                                        "-rpcpassword=p", "-debug=net", "-dandelion"};
    for (auto _ : state) {
        // Starts empty each time, so registering the options is part of every iteration.
        ArgsManager args;
        SetupServerArgs(args);
        std::string error;
        if (!args.ParseParameters(static_cast<int>(argv.size()), argv.data(), error)) {
            state.SkipWithError(error.c_str());
            // Leaves the loop instead of returning, so the clean-up below still runs after a
            // failure.
            break;
        }
        // Has to follow parsing, since the chain name comes from -regtest on the command line.
        args.SelectConfigNetwork(args.GetChainName());
        InitParameterInteraction(args);
        if (!AppInitParameterInteraction(args)) {
            state.SkipWithError("the checks refused the command line");
            break;
        }
    }
    // The parsed options leave marks on global state: -debug=net turns on a log category and
    // -prune=1000 sets prune mode. Both are undone here, along with any mock time.
    logger.DisableCategory(BCLog::ALL);
    logger.DisconnectTestLogger();
    SetMockTime(0);
    node::fPruneMode = false;
    std::filesystem::remove_all(dir);
}
BENCHMARK(NodeOptionsSetupAndChecks)->Unit(benchmark::kMicrosecond);

// One tip notification delivered to three subscribers.
static void NotifyBlockTipThreeSubscribers(benchmark::State& state)
{
    int calls = 0;
    // Declared after calls, so the connections are cut before the counter their callbacks refer to
    // goes away.
    std::vector<boost::signals2::scoped_connection> connections;
    for (int i = 0; i < 3; ++i) {
        connections.emplace_back(uiInterface.NotifyBlockTip_connect([&calls](SynchronizationState, const CBlockIndex*) { ++calls; }));
    }
    for (auto _ : state) {
        // A null block index will do, because these callbacks ignore their arguments and just
        // count.
        uiInterface.NotifyBlockTip(SynchronizationState::POST_INIT, nullptr);
    }
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(NotifyBlockTipThreeSubscribers)->Unit(benchmark::kNanosecond);
