/*
 * Builds the fixed parameters of the four networks (main, test, signet and regtest) and holds the
 * set the process has selected. SelectParams first selects the base parameters, then has
 * CreateChainParams construct the matching class and stores the result in globalChainParams, which
 * Params() hands out. Each constructor fills the consensus values first and then calls SetGenesis,
 * which rebuilds the genesis block and aborts if it differs from the recorded hashes. Main and
 * test are fully fixed, while signet and regtest also read options, and a malformed one raises an
 * exception before the stored set is replaced.
 */
#include <chainparams.h>

#include <chainparamsbase.h>
#include <consensus/merkle.h>
#include <deploymentinfo.h>
#include <hash.h>
#include <logging.h>
#include <script/script.h>
#include <util/args.h>
#include <util/spanparsing.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <cassert>
#include <limits>
#include <stdexcept>

CBlock CreateGenesisBlock(const std::string& message, const CScript& outputScript, uint32_t nTime, uint32_t nNonce,
                          uint32_t nBits, int32_t nVersion, const CAmount& reward)
{
    CMutableTransaction tx;
    tx.nVersion = 1;
    tx.vin.resize(1);
    tx.vout.resize(1);
    // These script bytes feed the txid, through it the merkle root and the block hash. Changing a
    // push, its type or the order of the three yields another genesis block and trips the asserts
    // in SetGenesis.
    tx.vin[0].scriptSig = CScript() << 486604799 << CScriptNum(4)
                                    << std::vector<unsigned char>(message.begin(), message.end());
    tx.vout[0].nValue = reward;
    tx.vout[0].scriptPubKey = outputScript;

    CBlock genesis;
    genesis.nTime = nTime;
    genesis.nBits = nBits;
    genesis.nNonce = nNonce;
    genesis.nVersion = nVersion;
    // The move empties tx, so every field of the transaction must be set before this line.
    genesis.vTransactions.push_back(MakeTransactionRef(std::move(tx)));
    genesis.hashPrevBlock.SetNull();
    // Needs the transaction in place: with just one, the root equals its txid. The header hash
    // covers the root, so a caller may take GetHash() only from the finished block.
    genesis.hashMerkleRoot = BlockMerkleRoot(genesis);
    return genesis;
}

namespace {

using Deployment = Consensus::VersionBitsDeployment;

// Marks a rule as switched off, since no block reaches this height. The -testactivationheight
// parser refuses the same value, so that option accepts 2147483646 at most.
constexpr int NEVER_HEIGHT = std::numeric_limits<int>::max();
constexpr CAmount GENESIS_REWARD = 50 * COIN;

/** Builds a network's genesis block and records its hash, which with the merkle
 *  root must be the values found for these fields by contrib/genesis. */
void SetGenesis(CBlock& genesis, Consensus::Params& consensus, const char* message, uint32_t nTime, uint32_t nNonce,
                uint32_t nBits, int32_t nVersion, const char* expected_hash, const char* expected_merkle_root)
{
    // The script supplies an empty public key to OP_CHECKSIG, for which no signature verifies, so
    // the genesis reward cannot be spent.
    const CScript outputScript = CScript() << OP_0 << OP_CHECKSIG;
    genesis = CreateGenesisBlock(message, outputScript, nTime, nNonce, nBits, nVersion, GENESIS_REWARD);
    consensus.hashGenesisBlock = genesis.GetHash();
    // Any change to the message, time, nonce, bits, version, reward or output script ends here at
    // start-up, instead of quietly founding a different chain. After a deliberate change both
    // recorded values have to be found anew.
    assert(consensus.hashGenesisBlock == uint256S(expected_hash));
    assert(genesis.hashMerkleRoot == uint256S(expected_merkle_root));
}

// Writes all four fields of one deployment slot, so nothing is left over from defaults. Regtest
// may later overwrite the times and the minimum height through -vbparams, but not the bit.
void SetDeployment(Consensus::Params& consensus, Consensus::DeploymentPos pos, int bit, int64_t start, int64_t timeout,
                   int min_activation_height)
{
    consensus.deployments[pos].bit = bit;
    consensus.deployments[pos].nStartTime = start;
    consensus.deployments[pos].nTimeout = timeout;
    consensus.deployments[pos].min_activation_height = min_activation_height;
}

/** The averaging, ASERT and emergency values that the networks share. */
void SetDifficultyRules(Consensus::Params& consensus)
{
    consensus.nTargetSpacing = 600;
    consensus.nAveragingWindow = 10;
    // Derived values, so spacing and window must be set first: 10 * 600 gives 6000 seconds. The
    // limits below are 6000 * 92 / 100 = 5520 and 6000 * 116 / 100 = 6960. Multiplying before
    // dividing matters, as 92 / 100 alone is 0 in integer arithmetic.
    consensus.nAveragingTimespan = consensus.nAveragingWindow * consensus.nTargetSpacing;
    consensus.nMinActualTimespan = consensus.nAveragingTimespan * 92 / 100;
    consensus.nMaxActualTimespan = consensus.nAveragingTimespan * 116 / 100;
    consensus.nASERTHeight = 6500;
    consensus.nASERTHalfLife = 172800;
    consensus.nEmergencyHeight = NEVER_HEIGHT;
}

// Gives a vector holding exactly the listed bytes: Prefix({0x46}) is one byte of value 0x46, not
// 0x46 zero bytes.
std::vector<unsigned char> Prefix(std::initializer_list<unsigned char> bytes) { return bytes; }

// The main network takes no options, so every node that runs it gets identical rules. A change to
// a consensus value here can split such a node from its peers.
class CMainParams : public CChainParams
{
public:
    CMainParams()
    {
        networkId = CBaseChainParams::MAIN;
        consensus.nHalvingInterval = 210000;
        consensus.nZLP34Height = 1;
        consensus.hashZLP34Block = uint256S("0xadd8ca420f557f62377ec2be6e6f47b96cf2e68160d58aeb7b73433de834cca0");
        consensus.nZLP65Height = 1;
        consensus.nZLP66Height = 1;
        consensus.nCSVHeight = 1;
        consensus.nSegwitHeight = 1;
        consensus.nVersionWarningHeight = 1;
        // 28224 of 40320 blocks is 70 percent. Threshold and period belong together: altering the
        // period alone shifts the share of signalling blocks needed.
        consensus.nVersionBitsThreshold = 28224;
        consensus.nVersionBitsPeriod = 40320;
        // Both times lie before the genesis time 1782770400 set below.
        SetDeployment(consensus, Consensus::DEPLOYMENT_TESTDUMMY, 27, 1199145601, 1230767999, 0);
        SetDeployment(consensus, Consensus::DEPLOYMENT_TAPROOT, 2, Deployment::START_ALWAYS, Deployment::TIMEOUT_NONE, 0);
        SetDeployment(consensus, Consensus::DEPLOYMENT_PQR, 3, Deployment::START_NEVER, Deployment::TIMEOUT_NONE, 6000);
        consensus.targetLimit = uint256S("00000fffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
        consensus.fAllowMinDifficultyBlocks = false;
        consensus.fEasyPow = false;
        consensus.fNoRetargeting = false;
        SetDifficultyRules(consensus);
        consensus.nRandomXHeight = 8099;
        // About 76 times lower, thus harder, than targetLimit. The other networks reuse
        // targetLimit here and leave the work ratio at its 1/1 default.
        consensus.targetLimitRandomX = uint256S("000000359bc10000000000000000000000000000000000000000000000000000");
        consensus.nWorkRatioNumerator = 1921821664;
        consensus.nWorkRatioDenominator = 41733;
        consensus.nRandomXEpoch = 2048;
        consensus.nRandomXLag = 64;

        // Differs per network, so nodes of different networks do not take each other's messages
        // for their own. As block and undo records start with the same bytes, changing them also
        // makes existing files unreadable.
        messageStart = {'Z', 'L', 'N', '1'};
        nP2PPort = 19333;
        nPruneStartHeight = 100000;
        // No seeds until the network runs some: peers come from -addnode,
        // -connect or -seednode.
        seedHosts.clear();

        addressPrefixes[PREFIX_KEY_HASH] = Prefix({0x46});
        addressPrefixes[PREFIX_SCRIPT_HASH] = Prefix({0x55});
        addressPrefixes[PREFIX_EXTRA_2] = Prefix({0x55});
        addressPrefixes[PREFIX_SECRET_KEY] = Prefix({0xC6});
        addressPrefixes[PREFIX_EXTRA_4] = Prefix({0xC7});
        // BIP32's main-network version bytes, which give extended keys the familiar xpub and xprv
        // beginnings.
        addressPrefixes[PREFIX_EXT_PUBLIC] = Prefix({0x04, 0x88, 0xB2, 0x1E});
        addressPrefixes[PREFIX_EXT_SECRET] = Prefix({0x04, 0x88, 0xAD, 0xE4});
        bech32Prefix = "zln";

        // The compact value 0x1e0ffff0 expands to 00000ffff0 followed by zeros, just under
        // targetLimit, and the recorded hash, starting 0000013d, lies below it. Must run before
        // the checkpoints are filled, because it sets hashGenesisBlock.
        SetGenesis(genesis, consensus, "Zelno Genesis Block 29/Jun/2026 - ZLN network begins", 1782770400, 1036188, 0x1e0ffff0, 0x200,
                   "0x0000013d3a990b88103f803585ad825e2d75f4e7533a8932a50d8d6e2138b6ef",
                   "0x9d34ffc55373689b6cbe8384474dbf18b1edc7dc4bf45c1d6abfef655cfe0ed3");

        fConsistencyChecksByDefault = false;
        fRequireStandardByDefault = true;
        fTestChain = false;
        fMockableChain = false;
        // Copies the hash computed just above. A lone checkpoint at height 0 makes GetHeight()
        // return 0, the same as an empty map.
        checkpoints = {{{0, consensus.hashGenesisBlock}}};
    }
};

/** Prefixes shared by the test networks. */
void SetTestPrefixes(std::vector<unsigned char> (&prefixes)[CChainParams::MAX_BASE58_TYPES])
{
    // Test, signet and regtest all get these bytes, so a Base58 address of one cannot be told from
    // that of another by its prefix.
    prefixes[CChainParams::PREFIX_KEY_HASH] = Prefix({0x7E});
    prefixes[CChainParams::PREFIX_SCRIPT_HASH] = Prefix({0x8C});
    // Leaves the slot empty, so Base58Prefix() returns a vector without bytes for it, unlike on
    // the main network.
    prefixes[CChainParams::PREFIX_EXTRA_2].clear();
    prefixes[CChainParams::PREFIX_SECRET_KEY] = Prefix({0xFE});
    prefixes[CChainParams::PREFIX_EXTRA_4].clear();
    prefixes[CChainParams::PREFIX_EXT_PUBLIC] = Prefix({0x04, 0x35, 0x87, 0xCF});
    prefixes[CChainParams::PREFIX_EXT_SECRET] = Prefix({0x04, 0x35, 0x83, 0x94});
}

// Has fixed parameters like the main network, but allows minimum-difficulty blocks, switches
// retargeting off and relays non-standard transactions by default.
class CTestNetParams : public CChainParams
{
public:
    CTestNetParams()
    {
        networkId = CBaseChainParams::TESTNET;
        consensus.nHalvingInterval = 210000;
        consensus.nZLP34Height = 500;
        consensus.nZLP65Height = 1351;
        consensus.nZLP66Height = 1251;
        consensus.nCSVHeight = 1;
        consensus.nSegwitHeight = 0;
        consensus.nVersionWarningHeight = 0;
        consensus.nVersionBitsThreshold = 4032;
        consensus.nVersionBitsPeriod = 5760;
        SetDeployment(consensus, Consensus::DEPLOYMENT_TESTDUMMY, 27, 1619222400, 1628640000, 0);
        SetDeployment(consensus, Consensus::DEPLOYMENT_TAPROOT, 2, 1718921304, 1750457304, 0);
        SetDeployment(consensus, Consensus::DEPLOYMENT_PQR, 3, Deployment::START_NEVER, Deployment::TIMEOUT_NONE, 6000);
        consensus.targetLimit = uint256S("00000fffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
        consensus.fAllowMinDifficultyBlocks = true;
        consensus.fEasyPow = false;
        consensus.fNoRetargeting = true;
        SetDifficultyRules(consensus);
        consensus.nRandomXHeight = NEVER_HEIGHT;
        // A copy, not a link: targetLimit must already be set, and a later change to it would not
        // carry over.
        consensus.targetLimitRandomX = consensus.targetLimit;
        consensus.nRandomXEpoch = 2048;
        consensus.nRandomXLag = 64;

        messageStart = {'Z', 'L', 'N', 'T'};
        nP2PPort = 12026;
        nPruneStartHeight = 1000;
        SetTestPrefixes(addressPrefixes);
        bech32Prefix = "zlnt";

        SetGenesis(genesis, consensus, "Zelno Testnet Genesis Block 09/Jul/2026 - ZLN test network begins", 1783555200, 689318, 0x1e0ffff0, 1,
                   "0x00000bcbee4c8bc5491de9cdeb9dd4d586056b2892e83a46d46a48d88cfc1f56",
                   "0xb63ed5bea5536491b1a02d1228c551446f1eda5919ae8ba251f3139c4e86e0d6");

        fConsistencyChecksByDefault = false;
        fRequireStandardByDefault = false;
        fTestChain = true;
        fMockableChain = false;
        checkpoints = {{{0, consensus.hashGenesisBlock}}};
    }
};

// Used when -signetchallenge is absent. Editing it changes both the script that blocks must
// satisfy and the message start derived from it, which cuts a node off from peers using the old
// value.
const char* const DEFAULT_SIGNET_CHALLENGE =
    "512103ad5e0edad18cb1f0fc0d28a3d4f1f3e445640337489abb10404f2d1e086be430210359ef5021964fe22d6f8e05b2463c9540ce96883fe3b278760f048f5189f2e6c452ae";

// One class for any number of signets: the challenge picks the network. All of them share the
// genesis block, ports and address prefixes, and are told apart on the wire by the message start.
class SigNetParams : public CChainParams
{
public:
    explicit SigNetParams(const ArgsManager& args)
    {
        std::vector<uint8_t> challenge;
        seedHosts.clear();
        if (!args.IsArgSet("-signetchallenge")) {
            challenge = ParseHex(DEFAULT_SIGNET_CHALLENGE);
        } else {
            const std::vector<std::string> values = args.GetArgs("-signetchallenge");
            // Two challenges would describe two networks, so a repeated option is refused rather
            // than letting one of them win.
            if (values.size() != 1) {
                throw std::runtime_error(strprintf("%s: -signetchallenge cannot be multiple values.", __func__));
            }
            // A challenge cut short at a stray character would define another network.
            if (!IsHex(values[0])) {
                throw std::runtime_error(strprintf("%s: -signetchallenge is not a hex script: %s", __func__, values[0]));
            }
            challenge = ParseHex(values[0]);
            LogPrintf("Signet with challenge %s\n", values[0]);
        }
        // The challenge may be any script, so no figure of a particular chain is assumed: zero
        // work, no assumed-valid block and no size or transaction estimates.
        consensus.defaultMinimumChainWork.SetNull();
        consensus.defaultAssumedValid.SetNull();
        nAssumedBlocksSizeGB = 0;
        nAssumedStateSizeGB = 0;
        txStatistics = ChainTxData{};

        if (args.IsArgSet("-signetseednode")) seedHosts = args.GetArgs("-signetseednode");

        networkId = CBaseChainParams::SIGNET;
        consensus.nHalvingInterval = 210000;
        consensus.nZLP34Height = 1;
        consensus.nZLP65Height = 1;
        consensus.nZLP66Height = 1;
        consensus.nCSVHeight = 1;
        consensus.nSegwitHeight = 1;
        consensus.nVersionWarningHeight = 0;
        // 90 percent of 2016 is 1814.4, rounded up to 1815.
        consensus.nVersionBitsThreshold = 1815;
        consensus.nVersionBitsPeriod = 2016;
        SetDeployment(consensus, Consensus::DEPLOYMENT_TESTDUMMY, 27, Deployment::START_NEVER, Deployment::TIMEOUT_NONE, 0);
        SetDeployment(consensus, Consensus::DEPLOYMENT_TAPROOT, 2, Deployment::START_ALWAYS, Deployment::TIMEOUT_NONE, 0);
        SetDeployment(consensus, Consensus::DEPLOYMENT_PQR, 3, Deployment::START_NEVER, Deployment::TIMEOUT_NONE, 6000);
        consensus.targetLimit = uint256S("00000377ae000000000000000000000000000000000000000000000000000000");
        consensus.fAllowMinDifficultyBlocks = false;
        consensus.fEasyPow = false;
        consensus.fNoRetargeting = false;
        // The difficulty rules read these on signet too; it takes the main network's.
        SetDifficultyRules(consensus);
        consensus.nRandomXHeight = NEVER_HEIGHT;
        consensus.targetLimitRandomX = consensus.targetLimit;
        consensus.nRandomXEpoch = 2048;
        consensus.nRandomXLag = 64;
        consensus.fSignet = true;
        consensus.signet_challenge = challenge;

        // The message start commits to the challenge, so each challenge is its own network.
        const uint256 hash = SerializeHash(consensus.signet_challenge, SER_GETHASH, 0);
        // Takes the first 4 of the hash's 32 bytes, exactly filling messageStart. The hash is
        // taken from consensus.signet_challenge, so that field has to be assigned beforehand.
        std::copy(hash.begin(), hash.begin() + 4, messageStart.begin());

        nP2PPort = 38443;
        nPruneStartHeight = 1000;
        SetTestPrefixes(addressPrefixes);
        bech32Prefix = "zlnt";

        // 0x1e0377ae expands to 00000377ae followed by zeros, which is exactly targetLimit. The
        // challenge plays no part in the block, so the recorded hashes hold for custom signets
        // too.
        SetGenesis(genesis, consensus, "Zelno Signet Genesis Block 09/Jul/2026 - ZLN signet network begins", 1783555202, 13671732, 0x1e0377ae, 1,
                   "0x000001c0c61e584c065a82efa116e55e3d87be09c048364f8ceaadb625071ed3",
                   "0x145350c8b6cfa1a70de21e47d110c7023c71e25c22d506b4b3e044ee7a750da6");

        fConsistencyChecksByDefault = false;
        fRequireStandardByDefault = true;
        fTestChain = true;
        fMockableChain = false;
    }
};

// The network for local tests: trivial proof of work, a mockable clock, consistency checks on by
// default, and activation rules that options can move. Nodes started with different options may
// therefore reject each other's blocks, which OtherRulesHint points out.
class CRegTestParams : public CChainParams
{
public:
    explicit CRegTestParams(const ArgsManager& args)
    {
        networkId = CBaseChainParams::REGTEST;
        consensus.nHalvingInterval = 210000;
        consensus.nZLP34Height = 500;
        consensus.nZLP65Height = 1351;
        consensus.nZLP66Height = 1251;
        consensus.nCSVHeight = 432;
        consensus.nSegwitHeight = 0;
        consensus.nVersionWarningHeight = 0;
        consensus.nVersionBitsThreshold = 168;
        consensus.nVersionBitsPeriod = 240;
        SetDeployment(consensus, Consensus::DEPLOYMENT_TESTDUMMY, 27, 0, Deployment::TIMEOUT_NONE, 0);
        SetDeployment(consensus, Consensus::DEPLOYMENT_TAPROOT, 2, Deployment::START_ALWAYS, Deployment::TIMEOUT_NONE, 0);
        // Regtest is the one network here where this deployment starts out as START_ALWAYS; the
        // other three use START_NEVER.
        SetDeployment(consensus, Consensus::DEPLOYMENT_PQR, 3, Deployment::START_ALWAYS, Deployment::TIMEOUT_NONE, 0);
        consensus.targetLimit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
        consensus.fAllowMinDifficultyBlocks = true;
        consensus.fEasyPow = false;
        consensus.fNoRetargeting = true;
        SetDifficultyRules(consensus);
        consensus.nRandomXHeight = NEVER_HEIGHT;
        consensus.targetLimitRandomX = consensus.targetLimit;
        consensus.nRandomXEpoch = 64;
        consensus.nRandomXLag = 8;

        messageStart = {'Z', 'L', 'N', 'R'};
        nP2PPort = 18444;
        nPruneStartHeight = args.GetBoolArg("-fastprune", false) ? 100 : 1000;
        SetTestPrefixes(addressPrefixes);
        bech32Prefix = "zlnrt";

        // Comes after all the defaults above, which it overwrites; called earlier, the options
        // would be lost. The genesis block depends on none of these values.
        UpdateActivationParametersFromArgs(args);

        // 0x207fffff expands to 7fffff followed by zeros, so about every second hash qualifies and
        // a nonce of 1 was enough.
        SetGenesis(genesis, consensus, "Zelno Regtest Genesis Block 09/Jul/2026 - ZLN regression test network begins", 1783555201, 1, 0x207fffff, 1,
                   "0x05454d346456b01277aa2ecd50c392238b70199599166ec87e9d93144b8a78c6",
                   "0x4ba841f47abb90e346e7cd45e25de48a986c73adbe46ebdd885ec89becf3f8a4");

        fConsistencyChecksByDefault = true;
        fRequireStandardByDefault = true;
        fTestChain = true;
        fMockableChain = true;
        checkpoints = {{{0, consensus.hashGenesisBlock}}};
    }

    /** -easypow, -testactivationheight and -vbparams, in that order. */
    void UpdateActivationParametersFromArgs(const ArgsManager& args);
};

// Applies each option in the order given, so a later entry for the same name wins. Any malformed
// entry throws out of the constructor, and the half-built parameter set is discarded.
void CRegTestParams::UpdateActivationParametersFromArgs(const ArgsManager& args)
{
    if (args.IsArgSet("-easypow")) {
        consensus.fAllowMinDifficultyBlocks = true;
        consensus.fEasyPow = true;
        // Pushes both rules far beyond the length of a usual test chain. The loop below runs
        // afterwards, so -easypow with csv@10 still ends with nCSVHeight 10.
        consensus.nZLP34Height = 1000000;
        consensus.nCSVHeight = 1000000;
    }

    for (const std::string& arg : args.GetArgs("-testactivationheight")) {
        // Splits at the first '@': "csv@10" gives found 3, name "csv" and height text "10". A
        // second '@' lands in the height text, which ParseInt32 then refuses.
        const auto found = arg.find('@');
        if (found == std::string::npos) {
            throw std::runtime_error(strprintf("Invalid format (%s) for -testactivationheight=name@height.", arg));
        }
        const std::string name = arg.substr(0, found);
        int32_t height;
        // height is uninitialized until ParseInt32 succeeds, so the parse must stay first in this
        // short-circuit chain.
        if (!ParseInt32(arg.substr(found + 1), &height) || height < 0 || height >= std::numeric_limits<int>::max()) {
            throw std::runtime_error(strprintf("Invalid height value (%s) for -testactivationheight=name@height.", arg));
        }
        if (name == "segwit") {
            consensus.nSegwitHeight = height;
        } else if (name == "zlp34") {
            consensus.nZLP34Height = height;
        } else if (name == "dersig") {
            consensus.nZLP66Height = height;
        } else if (name == "cltv") {
            consensus.nZLP65Height = height;
        } else if (name == "csv") {
            consensus.nCSVHeight = height;
        } else if (name == "randomx") {
            // Regtest starts with NEVER_HEIGHT here, so this option is what brings RandomX into
            // play on that network.
            consensus.nRandomXHeight = height;
        } else {
            // A misspelt name stops the start-up, so a test cannot run unnoticed with the default
            // height.
            throw std::runtime_error(strprintf("Invalid name (%s) for -testactivationheight=name@height.", arg));
        }
    }

    for (const std::string& arg : args.GetArgs("-vbparams")) {
        std::vector<std::string> parts;
        // The spans point into arg, so they are copied into strings. For example "name:0:999:12"
        // yields four parts, and "name:0:999" three.
        for (const Span<const char>& part : spanparsing::Split(arg, ':')) parts.emplace_back(part.begin(), part.end());
        if (parts.size() != 3 && parts.size() != 4) {
            throw std::runtime_error("Version bits parameters malformed, expecting deployment:start:end[:min_activation_height]");
        }
        int64_t nStartTime, nTimeout;
        // Stays 0 for the three-part form, which thus resets a minimum height set by an earlier
        // entry for the same deployment.
        int32_t min_activation_height = 0;
        if (!ParseInt64(parts[1], &nStartTime)) throw std::runtime_error(strprintf("Invalid nStartTime (%s)", parts[1]));
        if (!ParseInt64(parts[2], &nTimeout)) throw std::runtime_error(strprintf("Invalid nTimeout (%s)", parts[2]));
        if (parts.size() == 4 && !ParseInt32(parts[3], &min_activation_height)) {
            throw std::runtime_error(strprintf("Invalid min_activation_height (%s)", parts[3]));
        }
        bool found = false;
        // One index serves both arrays, so VersionBitsDeploymentInfo must list the deployments in
        // the order of the DeploymentPos values.
        for (int j = 0; j < Consensus::MAX_VERSION_BITS_DEPLOYMENTS; ++j) {
            if (parts[0] == VersionBitsDeploymentInfo[j].name) {
                Consensus::VersionBitsDeployment& deployment = consensus.deployments[j];
                deployment.nStartTime = nStartTime;
                deployment.nTimeout = nTimeout;
                deployment.min_activation_height = min_activation_height;
                found = true;
                LogPrintf("Setting version bits activation parameters for %s to start=%ld, timeout=%ld, min_activation_height=%d\n",
                          parts[0], nStartTime, nTimeout, min_activation_height);
                break;
            }
        }
        if (!found) throw std::runtime_error(strprintf("Invalid deployment (%s)", parts[0]));
    }
}

// Owns the selected set and is null until the first selection. References from Params() point into
// it, so they dangle once SelectParams replaces it.
std::unique_ptr<const CChainParams> globalChainParams;

} // namespace

// The result begins with a space and is empty off regtest, so a caller can append it to a message
// without a check of its own.
std::string OtherRulesHint(const CChainParams& params, const std::string& whose)
{
    if (params.NetworkIDString() != CBaseChainParams::REGTEST) return {};
    return strprintf(" (%s chain may follow other -testactivationheight or -vbparams values than this node's)", whose);
}


// Compares names exactly and builds a fresh set on each call, leaving the selected one alone.
std::unique_ptr<const CChainParams> CreateChainParams(const ArgsManager& args, const std::string& chain)
{
    if (chain == CBaseChainParams::MAIN) return std::make_unique<const CMainParams>();
    if (chain == CBaseChainParams::TESTNET) return std::make_unique<const CTestNetParams>();
    if (chain == CBaseChainParams::SIGNET) return std::make_unique<const SigNetParams>(args);
    if (chain == CBaseChainParams::REGTEST) return std::make_unique<const CRegTestParams>(args);
    throw std::runtime_error(strprintf("%s: Unknown chain %s.", __func__, chain));
}

const CChainParams& Params()
{
    assert(globalChainParams);
    return *globalChainParams;
}

void SelectParams(const std::string& chain)
{
    // Must come first: it also tells gArgs which network's configuration applies, and signet and
    // regtest read their options from gArgs next. An unknown name already throws here, before
    // anything is replaced.
    SelectBaseParams(chain);
    // The old set is released only after the new one is complete. If a bad option throws,
    // globalChainParams is unchanged, though the base parameters have already moved to the new
    // chain.
    globalChainParams = CreateChainParams(gArgs, chain);
}

std::unique_ptr<const CChainParams> ReplaceParamsForTesting(std::unique_ptr<const CChainParams> params)
{
    // A null set would make every later Params() call abort, so it is stopped at the source.
    assert(params);
    // After the swap params holds the previous set, or null if none was selected, and returning it
    // passes ownership to the caller, keeping older references valid for as long as it is held.
    std::swap(globalChainParams, params);
    return params;
}
