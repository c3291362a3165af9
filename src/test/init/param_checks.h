/*
 * Runs start-up's option handling on a made-up command line and configuration text, and returns
 * the verdict with the message boxes and log text it produced. These steps write process-wide
 * settings, so a test creates a SavedSettings before it calls Check: the object copies the
 * settings when it is constructed and writes them back when it is destroyed. Check itself restores
 * nothing.
 */
#ifndef ZELNO_TEST_INIT_PARAM_CHECKS_H
#define ZELNO_TEST_INIT_PARAM_CHECKS_H

#include <init.h>

#include <arith_uint256.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <logging.h>
#include <netbase.h>
#include <node/blockstorage.h>
#include <policy/settings.h>
#include <util/args.h>
#include <util/time.h>
#include <validation.h>

#include <test/init/init_fixture.h>
#include <test/lib/paths.h>
#include <test/util/args_helpers.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace test {

/** Every process-wide setting the checks write, restored when the test ends. */
struct SavedSettings {
    bool check_block_index = fCheckBlockIndex;
    bool checkpoints = fCheckpointsEnabled;
    uint256 assume_valid = hashAssumeValid;
    arith_uint256 min_work = nMinimumChainWork;
    int64_t max_tip_age = nMaxTipAge;
    CFeeRate incremental = incrementalRelayFee, min_relay = minRelayTxFee, dust = dustRelayFee;
    bool require_standard = fRequireStandard;
    unsigned int bytes_per_sigop = nBytesPerSigOp;
    bool bare_multisig = fIsBareMultisigStd, datacarrier = fAcceptDatacarrier;
    unsigned int datacarrier_bytes = nMaxDatacarrierBytes;
    bool prune_mode = node::fPruneMode;
    uint64_t prune_target = node::nPruneTarget;
    ServiceFlags services = nLocalServices;
    std::set<BlockFilterType> filter_types = g_enabled_filter_types;
    int connect_timeout = nConnectTimeout;

    ~SavedSettings()
    {
        fCheckBlockIndex = check_block_index;
        fCheckpointsEnabled = checkpoints;
        hashAssumeValid = assume_valid;
        nMinimumChainWork = min_work;
        nMaxTipAge = max_tip_age;
        incrementalRelayFee = incremental;
        minRelayTxFee = min_relay;
        dustRelayFee = dust;
        fRequireStandard = require_standard;
        nBytesPerSigOp = bytes_per_sigop;
        fIsBareMultisigStd = bare_multisig;
        fAcceptDatacarrier = datacarrier;
        nMaxDatacarrierBytes = datacarrier_bytes;
        node::fPruneMode = prune_mode;
        node::nPruneTarget = prune_target;
        nLocalServices = services;
        g_enabled_filter_types = filter_types;
        nConnectTimeout = connect_timeout;
        // Mock time and log categories are not saved but set to fixed values: 0 returns to the
        // real clock, and all categories go off, even one that was on before the test.
        SetMockTime(0);
        LogInstance().DisableCategory(BCLog::ALL);
    }
};

struct Outcome {
    bool ok;
    std::vector<MessageBoxRecorder::Box> boxes;
    std::string log;
};

/** Registers the table into args, reads config (when any) and words, selects the
 *  chain they name, and runs the option rules and the checks. */
inline Outcome Check(ArgsManager& args, const TempDir& datadir, std::vector<std::string> words, const std::string& config = "")
{
    // Options have to be registered before parsing, since the parser rejects names it does not
    // know.
    SetupServerArgs(args);
    words.insert(words.begin(), "-datadir=" + datadir.path().string());
    std::string error;
    EXPECT_TRUE(ParseArgs(args, words, error)) << error;
    if (!config.empty()) {
        std::istringstream stream(config);
        EXPECT_TRUE(args.ReadConfigStream(stream, "zelno.conf", error, /*ignore_invalid_keys=*/true)) << error;
    }
    // Read only after both the words and the configuration, because either can name the chain. The
    // choice then goes to args, for the configuration section of that network, and to both sets of
    // parameters before any rule looks at them.
    const std::string chain = args.GetChainName();
    args.SelectConfigNetwork(chain);
    SelectBaseParams(chain);
    SelectParams(chain);
    InitParameterInteraction(args);
    // Recorder and capture start after InitParameterInteraction, so the outcome holds only what
    // AppInitParameterInteraction shows and logs.
    MessageBoxRecorder boxes;
    LogInstanceCapture capture;
    const bool ok = AppInitParameterInteraction(args);
    return {ok, boxes.boxes, capture.Written()};
}

} // namespace test

#endif // ZELNO_TEST_INIT_PARAM_CHECKS_H
