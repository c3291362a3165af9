// The four networks' parameters, their genesis blocks, and the options that
// shape signet and regtest.
#include <arith_uint256.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <streams.h>
#include <test/lib/paths.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Deployment = Consensus::VersionBitsDeployment;

/** Parameters of chain built from a command line. */
std::unique_ptr<const CChainParams> Build(const std::string& chain, std::vector<std::string> argv = {})
{
    ArgsManager args;
    SetupChainParamsBaseOptions(args);
    // The -fastprune option is registered on top of the base chain options so that the parser
    // accepts it when RegtestEasyPowAndFastPrune passes it in.
    args.AddArg("-fastprune", "", ArgsManager::ALLOW_ANY, OptionsCategory::DEBUG_TEST);
    // The parser takes the first element for the program name and skips it. Without this entry,
    // the first real option of a test would be dropped.
    argv.insert(argv.begin(), "zelno");
    std::vector<const char*> ptrs;
    // These pointers refer to the strings inside argv, so they are taken after the insert, which
    // may move the elements. argv must stay unchanged until parsing is done.
    for (const std::string& a : argv) ptrs.push_back(a.c_str());
    std::string error;
    // A parse failure is recorded but does not stop the function, so the parameters are still
    // built from whatever was parsed.
    EXPECT_TRUE(args.ParseParameters(static_cast<int>(ptrs.size()), ptrs.data(), error)) << error;
    return CreateChainParams(args, chain);
}

/** The message of the std::runtime_error that building raises, or "". */
std::string BuildError(const std::string& chain, std::vector<std::string> argv)
{
    // The built object is discarded, since just the exception matters. Exceptions of other types
    // pass through and fail the running test. If nothing is thrown, the "" below differs from the
    // non-empty message each caller expects.
    try {
        Build(chain, std::move(argv));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The compact form keeps a byte count and the top three bytes, so it loses precision. For 2^236 -
// 1 the size is 30 bytes (0x1e) and the top bytes are 0fffff, giving 0x1e0fffff.
uint32_t Compact(const uint256& target) { return UintToArith256(target).GetCompact(); }

std::string Hex(const CChainParams::MessageStartChars& start) { return HexStr(start); }

// Gives the raw serialized bytes as hex in stream order, unlike GetHex() on a hash, which prints
// the bytes reversed.
std::string Serialized(const CTransaction& tx)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    return HexStr(MakeUCharSpan(ss));
}

// Runs a one-line or multi-line program through the shell, with args arriving as sys.argv[1]
// onwards. The program and arguments are wrapped in single quotes without escaping, so neither may
// contain one; the programs here use double quotes for their own strings.
std::string Python(const std::string& program, const std::vector<std::string>& args)
{
    std::string cmd = test::Python3() + " -c '" + program + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    // Starts as a failure value, so a command that leaves the status unset is still reported
    // below.
    int status = -1;
    // The loop below strips line endings at the very end of the output. Breaks between printed
    // lines stay, which lets a caller split the result with getline.
    std::string out = test::RunCommand(cmd, &status);
    EXPECT_EQ(status, 0) << cmd;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Each row holds what a peer, wallet or node operator would notice if it changed: message start,
// port, address prefixes and policy flags. The three test networks share their Base58 prefixes,
// and test and signet also share a Bech32 prefix.
TEST(ChainParams, NetworkIdentities)
{
    const struct {
        std::string chain;
        std::string magic;
        uint16_t port;
        uint64_t prune;
        std::string hrp;
        std::string prefixes; // slots 0..6, "-" for empty
        bool checks, standard, test_chain, mockable;
        size_t seeds;
    } cases[] = {
        {"main", "5a4c4e31", 19333, 100000, "zln", "46 55 55 c6 c7 0488b21e 0488ade4", false, true, false, false, 0},
        {"test", "5a4c4e54", 12026, 1000, "zlnt", "7e 8c - fe - 043587cf 04358394", false, false, true, false, 0},
        {"signet", "0a03cf40", 38443, 1000, "zlnt", "7e 8c - fe - 043587cf 04358394", false, true, true, false, 0},
        {"regtest", "5a4c4e52", 18444, 1000, "zlnrt", "7e 8c - fe - 043587cf 04358394", true, true, true, true, 0},
    };
    for (const auto& c : cases) {
        const auto params = Build(c.chain);
        EXPECT_EQ(params->NetworkIDString(), c.chain);
        EXPECT_EQ(Hex(params->MessageStart()), c.magic) << c.chain;
        EXPECT_EQ(params->GetDefaultPort(), c.port) << c.chain;
        EXPECT_EQ(params->PruneAfterHeight(), c.prune) << c.chain;
        EXPECT_EQ(params->Bech32HRP(), c.hrp) << c.chain;
        std::string prefixes;
        // Joins every slot into one string, so a single comparison covers values and order. On
        // regtest, slots 2 and 4 are empty and the result reads "7e 8c - fe - 043587cf 04358394".
        // A new prefix kind lengthens the string and makes all rows fail until they are extended.
        for (int slot = 0; slot < CChainParams::MAX_BASE58_TYPES; ++slot) {
            const auto& p = params->Base58Prefix(static_cast<CChainParams::Base58PrefixKind>(slot));
            prefixes += (slot ? " " : "") + (p.empty() ? std::string("-") : HexStr(p));
        }
        EXPECT_EQ(prefixes, c.prefixes) << c.chain;
        EXPECT_EQ(params->DefaultConsistencyChecks(), c.checks) << c.chain;
        EXPECT_EQ(params->RequireStandard(), c.standard) << c.chain;
        EXPECT_EQ(params->IsTestChain(), c.test_chain) << c.chain;
        EXPECT_EQ(params->IsMockableChain(), c.mockable) << c.chain;
        EXPECT_EQ(params->DNSSeeds().size(), c.seeds) << c.chain;
        EXPECT_TRUE(params->FixedSeeds().empty());
        EXPECT_TRUE(params->Assumeutxo().empty());
        EXPECT_EQ(params->AssumedBlockchainSize(), 0U);
        EXPECT_EQ(params->AssumedChainStateSize(), 0U);
        EXPECT_EQ(params->TxData().nTxCount, 0);
        const MapCheckpoints& checkpoints = params->Checkpoints().mapCheckpoints;
        if (c.chain == "signet") {
            EXPECT_TRUE(checkpoints.empty());
        } else {
            // Stops the test here if the count is wrong, before at(0) looks up the entry for
            // height 0, which must be the genesis block.
            ASSERT_EQ(checkpoints.size(), 1U) << c.chain;
            EXPECT_EQ(checkpoints.at(0), params->GetConsensus().hashGenesisBlock) << c.chain;
        }
    }
}

TEST(ChainParams, ConsensusValues)
{
    // The threshold is 70% of the period on main, test and regtest (28224 of 40320, 4032 of 5760,
    // 168 of 240) and about 90% on signet (1815 of 2016). A height of 2147483647 is the largest
    // int, which puts the rule out of practical reach.
    const struct {
        std::string chain;
        int zlp34, zlp65, zlp66, csv, segwit, warning;
        uint32_t threshold, period;
        uint32_t limit, limit_randomx;
        bool min_difficulty, no_retargeting;
        int randomx;
        uint32_t ratio_num, ratio_den;
        int epoch, lag;
    } cases[] = {
        {"main", 1, 1, 1, 1, 1, 1, 28224, 40320, 0x1e0fffff, 0x1d359bc1, false, false, 8099, 1921821664, 41733, 2048, 64},
        {"test", 500, 1351, 1251, 1, 0, 0, 4032, 5760, 0x1e0fffff, 0x1e0fffff, true, true, 2147483647, 1, 1, 2048, 64},
        {"signet", 1, 1, 1, 1, 1, 0, 1815, 2016, 0x1e0377ae, 0x1e0377ae, false, false, 2147483647, 1, 1, 2048, 64},
        {"regtest", 500, 1351, 1251, 432, 0, 0, 168, 240, 0x207fffff, 0x207fffff, true, true, 2147483647, 1, 1, 64, 8},
    };
    for (const auto& c : cases) {
        // Copies the parameters. The object returned by Build is destroyed at the end of this
        // statement, so a reference into it would dangle.
        const Consensus::Params p = Build(c.chain)->GetConsensus();
        SCOPED_TRACE(c.chain);
        EXPECT_EQ(p.nHalvingInterval, 210000);
        EXPECT_TRUE(p.hashZLP16Exception.IsNull());
        EXPECT_EQ(p.nZLP34Height, c.zlp34);
        EXPECT_EQ(p.hashZLP34Block.IsNull(), c.chain != "main");
        EXPECT_EQ(p.nZLP65Height, c.zlp65);
        EXPECT_EQ(p.nZLP66Height, c.zlp66);
        EXPECT_EQ(p.nCSVHeight, c.csv);
        EXPECT_EQ(p.nSegwitHeight, c.segwit);
        EXPECT_EQ(p.nVersionWarningHeight, c.warning);
        EXPECT_EQ(p.nVersionBitsThreshold, c.threshold);
        EXPECT_EQ(p.nVersionBitsPeriod, c.period);
        EXPECT_EQ(Compact(p.targetLimit), c.limit);
        EXPECT_EQ(Compact(p.targetLimitRandomX), c.limit_randomx);
        EXPECT_EQ(p.fAllowMinDifficultyBlocks, c.min_difficulty);
        EXPECT_FALSE(p.fEasyPow);
        EXPECT_EQ(p.fNoRetargeting, c.no_retargeting);
        EXPECT_EQ(p.nTargetSpacing, 600);
        // Signet takes the main network's averaging, ASERT and emergency values.
        EXPECT_EQ(p.nAveragingWindow, 10);
        // The averaging timespan is the window times the spacing, 10 * 600 = 6000 seconds. The two
        // bounds that follow lie 8% below it (6000 - 480) and 16% above it (6000 + 960), so a
        // change of spacing or window affects all three.
        EXPECT_EQ(p.nAveragingTimespan, 6000);
        EXPECT_EQ(p.nMinActualTimespan, 5520);
        EXPECT_EQ(p.nMaxActualTimespan, 6960);
        EXPECT_EQ(p.nASERTHeight, 6500);
        // Two days in seconds, or 288 blocks at the 600 second spacing.
        EXPECT_EQ(p.nASERTHalfLife, 172800);
        EXPECT_EQ(p.nEmergencyHeight, 2147483647);
        EXPECT_EQ(p.nRandomXHeight, c.randomx);
        EXPECT_EQ(p.nWorkRatioNumerator, c.ratio_num);
        EXPECT_EQ(p.nWorkRatioDenominator, c.ratio_den);
        EXPECT_EQ(p.nRandomXEpoch, c.epoch);
        EXPECT_EQ(p.nRandomXLag, c.lag);
        EXPECT_TRUE(p.defaultMinimumChainWork.IsNull());
        EXPECT_TRUE(p.defaultAssumedValid.IsNull());
        EXPECT_EQ(p.fSignet, c.chain == "signet");
        EXPECT_EQ(p.signet_challenge.empty(), c.chain != "signet");
    }

    // Exact limits, not only their compact forms.
    const Consensus::Params main = Build("main")->GetConsensus();
    // The compact check above cannot tell this value from 0x0fffff << 216, because the low 216
    // bits are cut off. Here those bits must all be ones.
    EXPECT_EQ(UintToArith256(main.targetLimit), (arith_uint256(1) << 236) - 1);
    EXPECT_EQ(UintToArith256(main.targetLimitRandomX), arith_uint256(0x359bc1) << 208);
    EXPECT_EQ(UintToArith256(Build("signet")->GetConsensus().targetLimit), arith_uint256(0x0377ae) << 216);
    EXPECT_EQ(UintToArith256(Build("regtest")->GetConsensus().targetLimit), (arith_uint256(1) << 255) - 1);
}

// Each deployment is flattened to "bit start timeout min_activation_height" and compared as text,
// so a mismatch shows all four fields at once. PQR has a minimum activation height of 6000
// everywhere but on regtest, where it is active from the start.
TEST(ChainParams, Deployments)
{
    const auto text = [](const Deployment& d) {
        return strprintf("%d %d %d %d", d.bit, d.nStartTime, d.nTimeout, d.min_activation_height);
    };
    const std::string never = std::to_string(Deployment::START_NEVER), always = std::to_string(Deployment::START_ALWAYS),
                      none = std::to_string(Deployment::TIMEOUT_NONE);
    const struct {
        std::string chain, testdummy, taproot, pqr;
    } cases[] = {
        {"main", "27 1199145601 1230767999 0", "2 " + always + " " + none + " 0", "3 " + never + " " + none + " 6000"},
        {"test", "27 1619222400 1628640000 0", "2 1718921304 1750457304 0", "3 " + never + " " + none + " 6000"},
        {"signet", "27 " + never + " " + none + " 0", "2 " + always + " " + none + " 0", "3 " + never + " " + none + " 6000"},
        {"regtest", "27 0 " + none + " 0", "2 " + always + " " + none + " 0", "3 " + always + " " + none + " 0"},
    };
    for (const auto& c : cases) {
        const Consensus::Params p = Build(c.chain)->GetConsensus();
        EXPECT_EQ(text(p.deployments[Consensus::DEPLOYMENT_TESTDUMMY]), c.testdummy) << c.chain;
        EXPECT_EQ(text(p.deployments[Consensus::DEPLOYMENT_TAPROOT]), c.taproot) << c.chain;
        EXPECT_EQ(text(p.deployments[Consensus::DEPLOYMENT_PQR]), c.pqr) << c.chain;
    }
    // The expected strings are built from these same constants and would follow any change to
    // them. Pinning the numbers catches that, and RegtestVersionBitsParameters relies on it by
    // passing -2 as a start time.
    EXPECT_EQ(Deployment::START_ALWAYS, -1);
    EXPECT_EQ(Deployment::START_NEVER, -2);
    EXPECT_EQ(Deployment::TIMEOUT_NONE, 9223372036854775807);
}

TEST(ChainParams, GenesisBlocksCheckedWithPython)
{
    // The coinbase is rebuilt by the genesis tool's own code and both hashes by
    // hashlib, independently of the node's encoders and hash writers.
    const std::string program =
        "import hashlib,sys; sys.path.insert(0, sys.argv[1]); import genesis\n"
        "d=lambda b: hashlib.sha256(hashlib.sha256(b).digest()).digest()\n"
        "message, time, bits, version = genesis.NETWORKS[sys.argv[2]]\n"
        "print(genesis.coinbase(message, 5000000000).hex())\n"
        "header=bytes.fromhex(sys.argv[3])\n"
        "print(d(header)[::-1].hex())\n"
        "print(int.from_bytes(d(header), \"little\") <= genesis.target_of(bits))\n"
        "print(time, bits, version)";
    // Passed as the first argument, which the program puts on its module path before importing the
    // genesis tool.
    const std::string tool_dir = (test::SourceDir() / "contrib" / "genesis").string();
    // These values are compared twice: with the node's block and with the tool's own table, as
    // printed on the last output line. A change to a genesis block must therefore be made in the
    // node, the tool and here.
    const struct {
        std::string chain;
        uint32_t time, bits;
        int32_t version;
    } cases[] = {
        {"main", 1782770400, 0x1e0ffff0, 0x200},
        {"test", 1783555200, 0x1e0ffff0, 1},
        {"signet", 1783555202, 0x1e0377ae, 1},
        {"regtest", 1783555201, 0x207fffff, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        const auto params = Build(c.chain);
        // A reference into params, which is why params is held in a named variable for the whole
        // iteration.
        const CBlock& genesis = params->GenesisBlock();
        // Stops before indexing the first transaction. With a single transaction, the merkle root
        // is simply that transaction's hash, as checked below.
        ASSERT_EQ(genesis.vTransactions.size(), 1U);
        const CTransaction& coinbase = *genesis.vTransactions[0];
        EXPECT_EQ(genesis.GetHash(), params->GetConsensus().hashGenesisBlock);
        EXPECT_EQ(genesis.hashMerkleRoot, coinbase.GetHash());
        EXPECT_TRUE(genesis.hashPrevBlock.IsNull());
        EXPECT_EQ(genesis.nTime, c.time);
        EXPECT_EQ(genesis.nBits, c.bits);
        EXPECT_EQ(genesis.nVersion, c.version);
        // Equals the 5000000000 that the program hands to the tool's coinbase function, so both
        // sides build the same output.
        EXPECT_EQ(coinbase.GetValueOut(), 50 * COIN);
        EXPECT_EQ(HexStr(coinbase.vout[0].scriptPubKey), "00ac");

        CDataStream header(SER_NETWORK, PROTOCOL_VERSION);
        // The cast selects the header's serialization. Streaming the whole block would add the
        // transactions, and the hash computed in Python would no longer match.
        header << static_cast<const CBlockHeader&>(genesis);
        std::istringstream out(Python(program, {tool_dir, c.chain, HexStr(MakeUCharSpan(header))}));
        std::string tx_hex, hash_hex, meets, fields;
        // The four reads follow the order of the program's print calls; adding or moving a print
        // means changing both.
        std::getline(out, tx_hex);
        std::getline(out, hash_hex);
        std::getline(out, meets);
        std::getline(out, fields);
        EXPECT_EQ(Serialized(coinbase), tx_hex);
        // The program reverses the digest before printing because GetHex() shows the hash in the
        // opposite byte order. Its comparison with the target uses the unreversed digest as a
        // little-endian number.
        EXPECT_EQ(genesis.GetHash().GetHex(), hash_hex);
        EXPECT_EQ(meets, "True");
        // Python prints integers in decimal, hence %u for the bits: the regtest line is
        // "1783555201 545259519 1", where 545259519 is 0x207fffff.
        EXPECT_EQ(fields, strprintf("%u %u %d", c.time, c.bits, c.version));
    }
    EXPECT_EQ(Build("main")->GenesisBlock().GetAlgo(), ALGO_SHA256D);
    EXPECT_EQ(Build("regtest")->GenesisBlock().GetAlgo(), -1);
}

TEST(ChainParams, SignetChallenge)
{
    const auto params = Build("signet", {"-signetchallenge=51"});
    EXPECT_EQ(HexStr(params->GetConsensus().signet_challenge), "51");
    const std::string dsha = "import hashlib,sys; b=bytes.fromhex(sys.argv[1]); "
                             "print(hashlib.sha256(hashlib.sha256(b).digest()).digest()[:4].hex())";
    // The magic is the first four bytes of the double SHA-256 of the challenge with its length in
    // front. The one-byte script 51 is therefore hashed as 0151.
    EXPECT_EQ(Hex(params->MessageStart()), Python(dsha, {"0151"}));
    // The default challenge and its magic.
    const auto default_params = Build("signet");
    // 142 hex digits are 71 bytes, or 0x47, which is the length byte put in front of the default
    // challenge below. A default of another length needs both numbers changed.
    EXPECT_EQ(HexStr(default_params->GetConsensus().signet_challenge).size(), 142U);
    EXPECT_EQ(Hex(default_params->MessageStart()),
              Python(dsha, {"47" + HexStr(default_params->GetConsensus().signet_challenge)}));
    // The genesis block does not depend on the challenge.
    EXPECT_EQ(params->GenesisBlock().GetHash(), default_params->GenesisBlock().GetHash());

    EXPECT_EQ(BuildError("signet", {"-signetchallenge=51", "-signetchallenge=52"}),
              "SigNetParams: -signetchallenge cannot be multiple values.");
    // Covers trailing non-hex characters, an odd number of digits, an inner space and a 0x prefix.
    // The rejected value is repeated unchanged at the end of the message.
    for (const char* bad : {"51zz", "5", "51 52", "0x51", ""}) {
        EXPECT_EQ(BuildError("signet", {std::string("-signetchallenge=") + bad}),
                  std::string("SigNetParams: -signetchallenge is not a hex script: ") + bad);
    }

    // Signet has no DNS seeds by default. Repeating the option adds entries in command-line order,
    // with a port suffix kept as given.
    const auto seeded = Build("signet", {"-signetseednode=a.example:1", "-signetseednode=b.example"});
    EXPECT_EQ(seeded->DNSSeeds(), (std::vector<std::string>{"a.example:1", "b.example"}));
}

TEST(ChainParams, RegtestActivationHeights)
{
    const std::string format = "Invalid format (%s) for -testactivationheight=name@height.";
    const std::string height = "Invalid height value (%s) for -testactivationheight=name@height.";
    const std::string name = "Invalid name (%s) for -testactivationheight=name@height.";
    // The rows also fix the order of the checks: separator, then height, then name. "taproot@x" is
    // wrong in both parts but reports the height, while "@5" passes the height check and fails on
    // its name. Each message quotes the whole value.
    for (const auto& [value, message] : std::vector<std::pair<std::string, std::string>>{
             {"segwit", format}, {"segwit@-1", height}, {"segwit@2147483647", height}, {"segwit@x", height},
             {"segwit@", height}, {"taproot@10", name}, {"taproot@x", height}, {"@5", name}}) {
        EXPECT_EQ(BuildError("regtest", {"-testactivationheight=" + value}), strprintf(message, value)) << value;
    }

    // Each name gets a different height, so a value stored in the wrong field shows up. csv is
    // given twice and the later one wins; its 2147483646 is also the largest height accepted, one
    // below the value refused above.
    const auto params = Build("regtest", {"-testactivationheight=segwit@0", "-testactivationheight=zlp34@7",
                                          "-testactivationheight=dersig@8", "-testactivationheight=cltv@9",
                                          "-testactivationheight=csv@10", "-testactivationheight=randomx@11",
                                          "-testactivationheight=csv@2147483646"});
    const Consensus::Params& p = params->GetConsensus();
    EXPECT_EQ(p.nSegwitHeight, 0);
    EXPECT_EQ(p.nZLP34Height, 7);
    // The option names and fields differ here: dersig sets this height and cltv sets nZLP65Height.
    EXPECT_EQ(p.nZLP66Height, 8);
    EXPECT_EQ(p.nZLP65Height, 9);
    EXPECT_EQ(p.nCSVHeight, 2147483646);
    EXPECT_EQ(p.nRandomXHeight, 11);
    // Other networks ignore the option.
    EXPECT_EQ(Build("main", {"-testactivationheight=randomx@5"})->GetConsensus().nRandomXHeight, 8099);
}

TEST(ChainParams, RegtestVersionBitsParameters)
{
    // Reported for a wrong number of fields: "pqr:0" has two and "pqr:0:1:2:3" has five, while
    // three or four are accepted. Fields that do not parse get a message naming the field, and
    // 2147483648 fails for being one past the 32-bit signed range.
    const std::string malformed = "Version bits parameters malformed, expecting deployment:start:end[:min_activation_height]";
    for (const auto& [value, message] : std::vector<std::pair<std::string, std::string>>{
             {"pqr:0", malformed},
             {"pqr:0:1:2:3", malformed},
             {"pqr:a:1", "Invalid nStartTime (a)"},
             {"pqr:1:b", "Invalid nTimeout (b)"},
             {"pqr:1:2:c", "Invalid min_activation_height (c)"},
             {"pqr:1:2:2147483648", "Invalid min_activation_height (2147483648)"},
             {"foo:1:2", "Invalid deployment (foo)"},
         }) {
        EXPECT_EQ(BuildError("regtest", {"-vbparams=" + value}), message) << value;
    }

    // The timeout 9999999999 does not fit in 32 bits, so it shows that times are kept in 64. The
    // second option leaves out the minimum activation height, which ends up as 0.
    const auto params = Build("regtest", {"-vbparams=pqr:0:9999999999:5", "-vbparams=testdummy:-2:7"});
    const Consensus::Params& p = params->GetConsensus();
    const Deployment& pqr = p.deployments[Consensus::DEPLOYMENT_PQR];
    // The option carries no bit number, so overriding a deployment keeps the bit it already had.
    EXPECT_EQ(pqr.bit, 3);
    EXPECT_EQ(pqr.nStartTime, 0);
    EXPECT_EQ(pqr.nTimeout, 9999999999);
    EXPECT_EQ(pqr.min_activation_height, 5);
    const Deployment& dummy = p.deployments[Consensus::DEPLOYMENT_TESTDUMMY];
    EXPECT_EQ(dummy.bit, 27);
    EXPECT_EQ(dummy.nStartTime, Deployment::START_NEVER);
    EXPECT_EQ(dummy.nTimeout, 7);
    EXPECT_EQ(dummy.min_activation_height, 0);
}

TEST(ChainParams, RegtestEasyPowAndFastPrune)
{
    // The presence of the option is what counts: the negated form and "=0" switch easy proof of
    // work on as well.
    for (const char* option : {"-easypow", "-noeasypow", "-easypow=0"}) {
        const Consensus::Params p = Build("regtest", {option})->GetConsensus();
        EXPECT_TRUE(p.fEasyPow) << option;
        EXPECT_TRUE(p.fAllowMinDifficultyBlocks) << option;
        // Easy proof of work also moves two activation heights, this one from 500 and CSV from
        // 432, up to 1000000. The ZLP65 height keeps its regtest value of 1351.
        EXPECT_EQ(p.nZLP34Height, 1000000) << option;
        EXPECT_EQ(p.nCSVHeight, 1000000) << option;
        EXPECT_EQ(p.nZLP65Height, 1351) << option;
    }
    EXPECT_EQ(Build("regtest", {"-fastprune"})->PruneAfterHeight(), 100U);
    // Unlike -easypow, this option is read by value, so "=0" leaves the regtest prune height at
    // 1000 instead of 100.
    EXPECT_EQ(Build("regtest", {"-fastprune=0"})->PruneAfterHeight(), 1000U);
    EXPECT_FALSE(Build("main", {"-easypow"})->GetConsensus().fEasyPow);
}

// An unknown name is refused on both paths, but by different code. SelectParams must fail with a
// message that names the chain and lacks the CreateChainParams prefix, so the error comes from an
// earlier step than the direct call's.
TEST(ChainParams, ChainNamesAndSelection)
{
    EXPECT_EQ(BuildError("testnet", {}), "CreateChainParams: Unknown chain testnet.");
    try {
        SelectParams("testnet");
        // Without this, a call that returned normally would skip the catch block and the test
        // would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("CreateChainParams"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("testnet"), std::string::npos) << e.what();
    }
    // SelectParams replaces the process-wide object behind Params(), so each selection is checked
    // before the next. The test ends with main selected, and that state remains for whatever runs
    // later in the same process.
    SelectParams(CBaseChainParams::REGTEST);
    EXPECT_EQ(Params().NetworkIDString(), "regtest");
    SelectParams(CBaseChainParams::MAIN);
    EXPECT_EQ(Params().NetworkIDString(), "main");
    EXPECT_EQ(Params().GetConsensus().hashGenesisBlock, Params().GenesisBlock().GetHash());
}

} // namespace
