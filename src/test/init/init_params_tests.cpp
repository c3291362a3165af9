/*
 * Runs the start-up parameter checks over a table of command lines and configuration texts and
 * compares what came of them. A row goes through Check with its own ArgsManager, and the Outcome
 * that returns holds the result, the message boxes and the log. The loop first compares result and
 * boxes with the row, then hands the Outcome to the row's own function, which looks at the log or
 * at global settings. Since the checks write to globals and select a chain, the SavedSettings
 * objects and TearDown bracket the rows and the test.
 */
#include <init.h>

#include <arith_uint256.h>
#include <blockfilter.h>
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
#include <test/init/param_checks.h>
#include <test/lib/paths.h>
#include <test/util/args_helpers.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
using test::Outcome;
using test::SavedSettings;
using test::Check;

// Complete style values, compared for equality, by which the loop tells an error box from a
// warning box.
constexpr unsigned int ERROR_STYLE = 0x10000402, WARNING_STYLE = 0x10000401;

} // namespace

// Gives the test one data directory, shared by its rows, and returns the process to the main chain
// afterwards. TearDown runs before the members are destroyed, and those go in reverse order, so
// m_saved is the last to act.
class ParameterValidationTest : public ::testing::Test
{
protected:
    SavedSettings m_saved;
    test::TempDir m_datadir;
    // Rows with -signet, -testnet or -regtest select another chain for the whole process, and a
    // later test may rely on the main one.
    void TearDown() override
    {
        SelectBaseParams(CBaseChainParams::MAIN);
        SelectParams(CBaseChainParams::MAIN);
    }
};

TEST_F(ParameterValidationTest, EachStepRefusesItsFatalCombinationsAndAppliesItsSettings)
{
    using Fn = std::function<void(const Outcome&)>;
    const Fn none = [](const Outcome&) {};
    // Builds a row function that looks for the text in the log. The text is captured by value
    // because the function is kept in the table and runs long after the argument is gone.
    const auto logged = [](const std::string& text) {
        return Fn([text](const Outcome& o) { EXPECT_NE(o.log.find(text), std::string::npos) << text << "\n" << o.log; });
    };
    // Expected messages are whole texts, not fragments, so rewording a message means changing its
    // row. Neighbouring rows pin a limit from both sides: -maxmempool=4 expects the error about 5
    // MB, while -maxmempool=5 expects no box at all.
    const struct {
        std::vector<std::string> words;
        // Content of the configuration file. Options set here meet the same rules as on the
        // command line: port=1e4 is refused with the message -port would give. The line in
        // "zelno.conf:1" is counted from one.
        std::string config;
        // At most one error is expected, the first one met. With -blockfilterindex=nosuch,
        // -prune=1 and -txindex together, the unknown filter type is named and the pruning
        // conflict is not, which fixes the order of the checks.
        std::string error;   // the error shown ("" = none, and the checks pass)
        // A warning does not stop the checks: -maxconnections=2000 is cut to 1014, or to 1013 with
        // two -bind addresses, and the row still passes.
        std::string warning; // a warning shown on the way ("" = none)
        // Called on failing rows too, for instance to see that -prune=1 with -txindex stops before
        // a pruning line is logged.
        Fn check;
    } cases[] = {
        // chain and configuration sections
        {{"-signet"}, "", "", "", logged("Signet derived magic (message start): ")},
        {{"-testnet"}, "addnode=127.0.0.1\n", "Config setting for -addnode only applied on test network when in [test] section.\n", "", none},
        {{}, "[nosuchnet]\nmaxmempool=300\n", "", "zelno.conf:1 Section [nosuchnet] is not recognized.\n", none},
        {{"-blocksdir=/nonexistent/zelno-blocks"}, "", "Specified blocks directory \"/nonexistent/zelno-blocks\" does not exist.", "", none},
        // pruning against indexes, before any pruning log line
        {{"-prune=1", "-txindex"}, "", "Prune mode is incompatible with -txindex.", "", [](const Outcome& o) { EXPECT_EQ(o.log.find("pruning"), std::string::npos); }},
        {{"-prune=550", "-coinstatsindex"}, "", "Prune mode is incompatible with -coinstatsindex.", "", none},
        {{"-bind=127.0.0.1", "-listen=0"}, "", "Cannot set -bind or -whitebind together with -listen=0", "", none},
        // connection budget
        {{"-maxconnections=2000"}, "", "", "Reducing -maxconnections from 2000 to 1014, because of system limitations.", [](const Outcome&) { EXPECT_EQ(nMaxConnections, 1014); }},
        {{"-maxconnections=2000", "-bind=127.0.0.1", "-bind=127.0.0.2"}, "", "", "Reducing -maxconnections from 2000 to 1013, because of system limitations.", [](const Outcome&) { EXPECT_EQ(nMaxConnections, 1013); }},
        {{"-maxconnections=-5"}, "", "", "", [](const Outcome&) { EXPECT_EQ(nMaxConnections, 0); EXPECT_EQ(nUserMaxConnections, -5); }},
        // logging categories and validation switches
        {{"-debug=net"}, "", "", "", [](const Outcome&) { EXPECT_TRUE(LogAcceptCategory(BCLog::NET)); }},
        {{"-regtest", "-nocheckpoints"}, "", "", "", [](const Outcome&) { EXPECT_TRUE(fCheckBlockIndex); EXPECT_FALSE(fCheckpointsEnabled); }},
        {{}, "", "", "", [](const Outcome&) { EXPECT_FALSE(fCheckBlockIndex); EXPECT_TRUE(fCheckpointsEnabled); EXPECT_TRUE(fRequireStandard); }},
        {{"-assumevalid=0"}, "", "", "", logged("Validating signatures for all blocks.\n")},
        {{"-assumevalid=00ab"}, "", "", "", logged("Assuming ancestors of block 00000000000000000000000000000000000000000000000000000000000000ab have valid signatures.\n")},
        {{"-minimumchainwork=xyz"}, "", "Invalid non-hex (xyz) minimum chain work value specified", "", none},
        {{"-minimumchainwork=0x1f"}, "", "", "", logged("Setting nMinimumChainWork=000000000000000000000000000000000000000000000000000000000000001f\n")},
        // mempool size
        {{"-maxmempool=4"}, "", "-maxmempool must be at least 5 MB", "", none},
        {{"-maxmempool=-1"}, "", "-maxmempool must be at least 5 MB", "", none},
        {{"-maxmempool=5"}, "", "", "", none},
        // fee rates: never clamped, an unparsable one is fatal
        {{"-incrementalrelayfee=abc"}, "", "Invalid amount for -incrementalrelayfee=<amount>: 'abc'", "", none},
        {{"-incrementalrelayfee=0.002"}, "", "", "", [](const Outcome& o) {
             // 0.002 coins are 0.002 * 100,000,000 = 200,000 units. As -minrelaytxfee is not
             // given, its rate is lifted to the incremental one, and the log says so.
             EXPECT_EQ(minRelayTxFee.GetFeePerK(), 200'000);
             EXPECT_NE(o.log.find("Increasing minrelaytxfee to "), std::string::npos) << o.log;
         }},
        {{"-incrementalrelayfee=0.002", "-minrelaytxfee=0.0005"}, "", "", "", [](const Outcome& o) {
             // A rate given by the user stands, even at 50,000 against an incremental 200,000.
             EXPECT_EQ(minRelayTxFee.GetFeePerK(), 50'000);
             EXPECT_EQ(o.log.find("Increasing minrelaytxfee"), std::string::npos);
         }},
        {{"-minrelaytxfee=1e-3"}, "", "Invalid amount for -minrelaytxfee=<amount>: '1e-3'", "", none},
        {{"-blockmintxfee=x"}, "", "Invalid amount for -blockmintxfee=<amount>: 'x'", "", none},
        {{"-dustrelayfee="}, "", "Invalid amount for -dustrelayfee=<amount>: ''", "", none},
        {{"-dustrelayfee=0.0005"}, "", "", "", [](const Outcome&) { EXPECT_EQ(dustRelayFee.GetFeePerK(), 50'000); }},
        // pruning target
        {{"-prune=-1"}, "", "Prune cannot be configured with a negative value.", "", none},
        {{"-prune=549"}, "", "Prune configured below the minimum of 550 MiB.  Please use a higher number.", "", none},
        {{"-prune=550"}, "", "", "", [](const Outcome& o) {
             EXPECT_TRUE(node::fPruneMode);
             // The shift turns MiB into bytes: 550 << 20 is 576,716,800. This is the smallest size
             // accepted, as the row with 549 is refused.
             EXPECT_EQ(node::nPruneTarget, 550ULL << 20);
             EXPECT_NE(o.log.find("Prune configured to target 550 MiB on disk for block and undo files.\n"), std::string::npos);
         }},
        {{"-prune=1"}, "", "", "", [](const Outcome& o) {
             EXPECT_TRUE(node::fPruneMode);
             // The value 1 selects manual pruning and is not a size, so the 550 MiB minimum does
             // not apply; the target becomes the largest 64-bit value instead.
             EXPECT_EQ(node::nPruneTarget, std::numeric_limits<uint64_t>::max());
             EXPECT_NE(o.log.find("Block pruning enabled.  Use RPC call pruneblockchain(height) to manually prune block and undo files.\n"), std::string::npos);
         }},
        // timeouts
        {{"-peertimeout=0"}, "", "peertimeout cannot be configured with a negative value.", "", none},
        {{"-peertimeout=-3"}, "", "peertimeout cannot be configured with a negative value.", "", none},
        {{"-peertimeout=7", "-timeout=0"}, "", "", "", [](const Outcome&) {
             EXPECT_EQ(peer_connect_timeout, 7);
             // Zero and negative timeouts fall back to 5000. Positive ones are taken as they are,
             // from 1 upwards, and 99999999999 is held at the largest int, 2,147,483,647 where int
             // has 32 bits, instead of wrapping.
             EXPECT_EQ(nConnectTimeout, 5000);
         }},
        {{"-timeout=-20"}, "", "", "", [](const Outcome&) { EXPECT_EQ(nConnectTimeout, 5000); }},
        {{"-timeout=1"}, "", "", "", [](const Outcome&) { EXPECT_EQ(nConnectTimeout, 1); }},
        {{"-timeout=9000"}, "", "", "", [](const Outcome&) { EXPECT_EQ(nConnectTimeout, 9000); }},
        {{"-timeout=99999999999"}, "", "", "", [](const Outcome&) { EXPECT_EQ(nConnectTimeout, std::numeric_limits<int>::max()); }},
        {{"-peertimeout=5"}, "", "", "", [](const Outcome&) { EXPECT_EQ(nConnectTimeout, 5000); }},
        // standardness
        {{"-acceptnonstdtxn"}, "", "acceptnonstdtxn is not currently supported for main chain", "", none},
        {{"-testnet"}, "", "", "", [](const Outcome&) { EXPECT_FALSE(fRequireStandard); }},
        // relay policy and services
        {{"-bytespersigop=30", "-nopermitbaremultisig", "-datacarrier=0", "-datacarriersize=10", "-maxtipage=100"}, "", "", "", [](const Outcome&) {
             EXPECT_EQ(nBytesPerSigOp, 30U);
             EXPECT_FALSE(fIsBareMultisigStd);
             EXPECT_FALSE(fAcceptDatacarrier);
             // The size is stored although -datacarrier=0 switches the feature off: the two
             // settings are independent.
             EXPECT_EQ(nMaxDatacarrierBytes, 10U);
             EXPECT_EQ(nMaxTipAge, 100);
         }},
        {{"-peerbloomfilters"}, "", "", "", [](const Outcome&) { EXPECT_TRUE(nLocalServices & NODE_BLOOM); }},
        // filter index types and the compact filter service
        {{}, "", "", "", [](const Outcome&) { EXPECT_TRUE(g_enabled_filter_types.empty()); EXPECT_FALSE(nLocalServices & NODE_COMPACT_FILTERS); }},
        {{"-blockfilterindex"}, "", "", "", [](const Outcome&) { EXPECT_EQ(g_enabled_filter_types, AllBlockFilterTypes()); }},
        {{"-blockfilterindex=1"}, "", "", "", [](const Outcome&) { EXPECT_EQ(g_enabled_filter_types, AllBlockFilterTypes()); }},
        {{"-blockfilterindex=basic"}, "", "", "", [](const Outcome&) { EXPECT_EQ(g_enabled_filter_types, std::set<BlockFilterType>{BlockFilterType::BASIC}); }},
        {{"-blockfilterindex=basic", "-blockfilterindex=basic"}, "", "", "", [](const Outcome&) { EXPECT_EQ(g_enabled_filter_types.size(), 1U); }},
        {{"-blockfilterindex=0"}, "", "", "", [](const Outcome&) { EXPECT_TRUE(g_enabled_filter_types.empty()); }},
        {{"-blockfilterindex=basic", "-noblockfilterindex"}, "", "", "", [](const Outcome&) { EXPECT_TRUE(g_enabled_filter_types.empty()); }},
        {{"-blockfilterindex=extended"}, "", "Unknown -blockfilterindex value extended.", "", none},
        {{"-blockfilterindex=Basic"}, "", "Unknown -blockfilterindex value Basic.", "", none},
        {{"-blockfilterindex=basic", "-blockfilterindex=nosuch"}, "", "Unknown -blockfilterindex value nosuch.", "", none},
        {{"-peerblockfilters"}, "", "Cannot set -peerblockfilters without -blockfilterindex.", "", [](const Outcome&) { EXPECT_FALSE(nLocalServices & NODE_COMPACT_FILTERS); }},
        {{"-peerblockfilters", "-blockfilterindex=0"}, "", "Cannot set -peerblockfilters without -blockfilterindex.", "", none},
        {{"-peerblockfilters=0", "-blockfilterindex"}, "", "", "", [](const Outcome&) { EXPECT_FALSE(nLocalServices & NODE_COMPACT_FILTERS); }},
        {{"-peerblockfilters", "-blockfilterindex=basic"}, "", "", "", [](const Outcome&) { EXPECT_EQ(nLocalServices & NODE_COMPACT_FILTERS, NODE_COMPACT_FILTERS); }},
        // the filter checks come before the pruning ones
        {{"-blockfilterindex=nosuch", "-prune=1", "-txindex"}, "", "Unknown -blockfilterindex value nosuch.", "", none},
        // mock time
        {{"-mocktime=-1"}, "", "-mocktime cannot be negative: -1.", "", none},
        {{"-mocktime=12345"}, "", "", "", [](const Outcome&) { EXPECT_EQ(GetTime(), 12345); }},
        // RPC serialisation
        {{"-rpcserialversion=-1"}, "", "rpcserialversion must be non-negative.", "", none},
        {{"-rpcserialversion=2"}, "", "Unknown rpcserialversion requested.", "", none},
        // proxy
        {{"-proxy="}, "", "No proxy server specified. Use -proxy=<ip> or -proxy=<ip:port>.", "", none},
        {{"-noproxy"}, "", "", "", none},
        // ports: the rule of -rpcport, digits only from 1 to 65535
        {{"-port=018444"}, "", "", "", none},
        {{"-port=65535"}, "", "", "", none},
        {{"-port=18444x"}, "", "Invalid port specified in -port: '18444x'", "", none},
        {{"-port=+18444"}, "", "Invalid port specified in -port: '+18444'", "", none},
        {{"-port=18444.5"}, "", "Invalid port specified in -port: '18444.5'", "", none},
        {{"-port=85536"}, "", "Invalid port specified in -port: '85536'", "", none},
        {{"-port=0"}, "", "Invalid port specified in -port: '0'", "", none},
        {{"-port="}, "", "Invalid port specified in -port: ''", "", none},
        {{"-noport"}, "", "Invalid port specified in -port: '0'", "", none},
        {{}, "port=1e4\n", "Invalid port specified in -port: '1e4'", "", none},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const std::string& w : c.words) words += w + " ";
        SCOPED_TRACE(words + c.config);
        {
            // Declared first in this block, so it is destroyed last, after args and the Outcome.
            // The row's function reads globals such as nConnectTimeout and has to run before this
            // object goes.
            SavedSettings restore;
            nConnectTimeout = 0; // so a row sees what the checks wrote, not a leftover
            ArgsManager args;
            const Outcome o = Check(args, m_datadir, c.words, c.config);
            // A row without an error text must pass and a row with one must fail. EXPECT rather
            // than ASSERT lets the remaining rows run after a mismatch.
            EXPECT_EQ(o.ok, c.error.empty());
            std::vector<std::string> errors, warnings;
            for (const auto& box : o.boxes) {
                EXPECT_EQ(box.caption, "");
                (box.style == ERROR_STYLE ? errors : warnings).push_back(box.message.original);
                // Whatever is not an error was filed under warnings above, so a box of a third
                // style has to be caught here.
                if (box.style != ERROR_STYLE) { EXPECT_EQ(box.style, WARNING_STYLE); }
            }
            // Comparing whole lists also catches a second box or a missing one, not just wrong
            // wording.
            EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
            EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
            c.check(o);
        }
    }
}
