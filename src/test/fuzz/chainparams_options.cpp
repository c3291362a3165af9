// The options that shape a test chain's parameters (-signetchallenge,
// -signetseednode, -easypow, -fastprune, -testactivationheight, -vbparams), from
// any argument vector, read by the signet and regtest parameters: each value is
// taken as given or refused with one of the documented errors, and the genesis
// block never changes.
#include <chainparams.h>
#include <chainparamsbase.h>
#include <consensus/params.h>
#include <deploymentinfo.h>
#include <hash.h>
#include <util/args.h>
#include <util/strencodings.h>

#include <test/fuzz/args_common.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Builds a command line from fuzz input, parses it into an ArgsManager, creates signet or regtest
// parameters from that and checks the result against the same arguments. Input ends early when
// parsing fails, or when creation throws a message listed in REFUSALS. The later checks rely on
// that order: they read option values again without handling malformed ones, because creation has
// already accepted them. The word list supplies whole options as well as name prefixes, separators
// and boundary numbers.
const std::vector<std::string> DICTIONARY{
    "-signetchallenge=", "-signetseednode=", "-easypow", "-fastprune", "-testactivationheight=", "-vbparams=",
    "-nosignetchallenge", "-notestactivationheight", "-novbparams", "segwit@", "zlp34@", "dersig@", "cltv@", "csv@",
    "randomx@", "testdummy:", "taproot:", "pqr:", "@", ":", "0", "1", "-1", "2147483647", "-9223372036854775808",
    "99999999999999999999", "51", "00", "ab", "0x", " ", "="};

// Fragments searched for anywhere in the exception text, so a reworded or new refusal has to be
// added here or the target fails on it.
const std::vector<std::string> REFUSALS{
    "-signetchallenge cannot be multiple values.", "-signetchallenge is not a hex script", "for -testactivationheight=name@height.",
    "Version bits parameters malformed", "Invalid nStartTime", "Invalid nTimeout", "Invalid min_activation_height",
    "Invalid deployment"};

/** The last value given for each name of -testactivationheight=name@height. */
std::map<std::string, int> LastHeights(const ArgsManager& args)
{
    std::map<std::string, int> heights;
    // Later values overwrite earlier ones: segwit@5 followed by segwit@7 leaves 7.
    for (const std::string& arg : args.GetArgs("-testactivationheight")) {
        const size_t at = arg.find('@');
        int32_t height = 0;
        assert(at != std::string::npos && ParseInt32(arg.substr(at + 1), &height));
        heights[arg.substr(0, at)] = height;
    }
    return heights;
}

} // namespace

FUZZ_TARGET_INIT(chainparams_options, fuzz_args::DropLogLines)
{
    // Baselines from empty arguments, computed once per process and compared with every later
    // input.
    static const uint256 signet_genesis = CreateChainParams(ArgsManager{}, CBaseChainParams::SIGNET)->GenesisBlock().GetHash();
    static const uint256 regtest_genesis = CreateChainParams(ArgsManager{}, CBaseChainParams::REGTEST)->GenesisBlock().GetHash();

    FuzzedDataProvider provider(buffer);
    const bool signet = provider.ConsumeBool();
    std::vector<std::string> words;
    while (provider.remaining_bytes() > 0 && words.size() < 12) {
        const std::vector<uint8_t> bytes = provider.ConsumeRandomLengthBytes(48);
        // Each word draws from its own slice of at most 48 bytes, so one word cannot use up the
        // input of the next.
        FuzzedDataProvider word_provider(bytes);
        words.push_back(fuzz_args::Words(word_provider, DICTIONARY));
    }
    std::vector<const char*> argv{"zelnod"};
    // The pointers refer into words, so they are taken only once it has stopped growing; a
    // reallocation would leave them dangling.
    for (const std::string& word : words) argv.push_back(word.c_str());

    ArgsManager args;
    SetupChainParamsBaseOptions(args);
    // Registered by hand, since the parser rejects options it does not know.
    args.AddArg("-fastprune", "", ArgsManager::ALLOW_ANY | ArgsManager::DEBUG_ONLY, OptionsCategory::DEBUG_TEST);
    std::string error;
    if (!args.ParseParameters(static_cast<int>(argv.size()), argv.data(), error)) return;

    std::unique_ptr<const CChainParams> params;
    try {
        params = CreateChainParams(args, signet ? CBaseChainParams::SIGNET : CBaseChainParams::REGTEST);
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        assert(std::any_of(REFUSALS.begin(), REFUSALS.end(), [&](const std::string& r) { return what.find(r) != std::string::npos; }));
        return;
    }
    const Consensus::Params& consensus = params->GetConsensus();
    assert(params->GenesisBlock().GetHash() == (signet ? signet_genesis : regtest_genesis));
    assert(consensus.hashGenesisBlock == params->GenesisBlock().GetHash());

    if (signet) {
        // The challenge is the network: the message start commits to it.
        if (args.IsArgSet("-signetchallenge")) {
            assert(consensus.signet_challenge == ParseHex(args.GetArg("-signetchallenge", "")));
        }
        // The hash covers the serialized vector with its length prefix: challenge 51 is hashed as
        // the bytes 01 51, and the first four bytes of the result are the message start.
        const uint256 hash = SerializeHash(consensus.signet_challenge, SER_GETHASH, 0);
        assert(std::equal(hash.begin(), hash.begin() + 4, params->MessageStart().begin()));
        if (args.IsArgSet("-signetseednode")) assert(params->DNSSeeds() == args.GetArgs("-signetseednode"));
        return;
    }
    for (const auto& [name, height] : LastHeights(args)) {
        // The last branch takes every name not listed before it, so a newly accepted name needs
        // its own case or it is compared with nRandomXHeight.
        const int set = name == "segwit" ? consensus.nSegwitHeight : name == "zlp34" ? consensus.nZLP34Height
                      : name == "dersig" ? consensus.nZLP66Height : name == "cltv" ? consensus.nZLP65Height
                      : name == "csv"    ? consensus.nCSVHeight   : consensus.nRandomXHeight;
        assert(set == height);
    }
    // Each deployment keeps the last -vbparams entry that names it.
    const std::vector<std::string> vbparams = args.GetArgs("-vbparams");
    for (int j = 0; j < Consensus::MAX_VERSION_BITS_DEPLOYMENTS; ++j) {
        const std::string prefix = std::string(VersionBitsDeploymentInfo[j].name) + ":";
        // Searching from the back finds the last entry. The prefix includes the colon, so a
        // deployment whose name merely begins another's does not match.
        const auto last = std::find_if(vbparams.rbegin(), vbparams.rend(), [&](const std::string& v) { return v.compare(0, prefix.size(), prefix) == 0; });
        if (last == vbparams.rend()) continue;
        int64_t start = 0;
        // For testdummy:7:9 the prefix is 10 characters and the next colon is at 11, which leaves
        // "7" as the start time.
        const size_t colon = last->find(':', prefix.size());
        assert(ParseInt64(last->substr(prefix.size(), colon - prefix.size()), &start));
        assert(consensus.deployments[j].nStartTime == start);
    }
    assert(consensus.fEasyPow == args.IsArgSet("-easypow"));
}
