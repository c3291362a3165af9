/*
 * Defines the chain names, registers the options that choose and adjust a chain, and holds the
 * small base parameter set of the selected one. SelectBaseParams creates that set and points gArgs
 * at the same chain; BaseParams() then serves it and aborts if nothing was selected. The names are
 * the shared key: they pick the set here and are what gArgs receives.
 */
#include <chainparamsbase.h>

#include <util/args.h>
#include <util/strprintf.h>

#include <cassert>
#include <stdexcept>

// These are built during static initialization, so initializers of globals in other source files
// must not rely on them.
const std::string CBaseChainParams::MAIN = "main";
const std::string CBaseChainParams::TESTNET = "test";
const std::string CBaseChainParams::SIGNET = "signet";
const std::string CBaseChainParams::REGTEST = "regtest";

// Only declares the options; nothing is read here. The activation names in the help text repeat
// those that regtest's parser accepts, so a new name has to be added in both places.
void SetupChainParamsBaseOptions(ArgsManager& argsman)
{
    argsman.AddArg("-chain=<chain>", "Use the chain <chain> (default: main). Allowed values: main, test, signet, regtest", ArgsManager::ALLOW_ANY, OptionsCategory::CHAIN_SELECTION);
    argsman.AddArg("-regtest", "Enter regression test mode, which uses a special chain in which blocks can be solved instantly. "
                               "This is intended for regression testing tools and app development. Equivalent to -chain=regtest.",
                   ArgsManager::ALLOW_ANY | ArgsManager::DEBUG_ONLY, OptionsCategory::CHAIN_SELECTION);
    argsman.AddArg("-testactivationheight=name@height.", "Set the activation height of 'name' (segwit, zlp34, dersig, cltv, csv, randomx). (regtest-only)", ArgsManager::ALLOW_ANY | ArgsManager::DEBUG_ONLY, OptionsCategory::DEBUG_TEST);
    argsman.AddArg("-testnet", "Use the test chain. Equivalent to -chain=test.", ArgsManager::ALLOW_ANY, OptionsCategory::CHAIN_SELECTION);
    argsman.AddArg("-vbparams=deployment:start:end[:min_activation_height]", "Use given start/end times and min_activation_height for specified version bits deployment (regtest-only)", ArgsManager::ALLOW_ANY | ArgsManager::DEBUG_ONLY, OptionsCategory::CHAIN_SELECTION);
    argsman.AddArg("-signet", "Use the signet chain. Equivalent to -chain=signet. Note that the network is defined by the -signetchallenge parameter", ArgsManager::ALLOW_ANY, OptionsCategory::CHAIN_SELECTION);
    argsman.AddArg("-signetchallenge", "Blocks must satisfy the given script to be considered valid (only for signet networks; defaults to the global default signet test network challenge)", ArgsManager::ALLOW_STRING, OptionsCategory::CHAIN_SELECTION);
    argsman.AddArg("-signetseednode", "Specify a seed node for the signet network, in the hostname[:port] format, e.g. sig.zelno.example:1234 (may be used multiple times to specify multiple seed nodes; defaults to the global default signet test network seed node(s))", ArgsManager::ALLOW_STRING, OptionsCategory::CHAIN_SELECTION);
    argsman.AddArg("-easypow", "Allow easy minable blocks in regtest", ArgsManager::ALLOW_ANY | ArgsManager::DEBUG_ONLY, OptionsCategory::DEBUG_TEST);
}

// Null until SelectBaseParams runs; a second selection destroys the old set and leaves earlier
// references dangling.
static std::unique_ptr<CBaseChainParams> globalChainBaseParams;

const CBaseChainParams& BaseParams()
{
    assert(globalChainBaseParams);
    return *globalChainBaseParams;
}

std::unique_ptr<CBaseChainParams> CreateBaseChainParams(const std::string& chain)
{
    if (chain == CBaseChainParams::MAIN) return std::make_unique<CBaseChainParams>(19332, 19432, "");
    // The string is "testnet4" while the chain's name is "test", so one cannot stand in for the
    // other.
    if (chain == CBaseChainParams::TESTNET) return std::make_unique<CBaseChainParams>(14023, 14123, "testnet4");
    if (chain == CBaseChainParams::SIGNET) return std::make_unique<CBaseChainParams>(19443, 19445, "signet");
    if (chain == CBaseChainParams::REGTEST) return std::make_unique<CBaseChainParams>(18443, 18543, "regtest");
    throw std::runtime_error(strprintf("%s: Unknown chain %s.", __func__, chain));
}

void SelectBaseParams(const std::string& chain)
{
    // Creation comes first, so an unknown name throws while both the stored set and gArgs still
    // describe the previous chain.
    globalChainBaseParams = CreateBaseChainParams(chain);
    gArgs.SelectConfigNetwork(chain);
}
