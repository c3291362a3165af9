// The checks of option combinations, and the options turned into the process-wide
// settings that validation, relay policy, block storage and start-up read.
#include <init.h>

#include <arith_uint256.h>
#include <blockfilter.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <httpserver.h>
#include <consensus/amount.h>
#include <init/common.h>
#include <logging.h>
#include <netbase.h>
#include <node/blockstorage.h>
#include <node/ui_interface.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <policy/settings.h>
#include <uint256.h>
#include <util/args.h>
#include <util/error.h>
#include <fs.h>
#include <util/fs_helpers.h>
#include <util/moneystr.h>
#include <util/port_arg.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <util/translation.h>
#include <validation.h>
#include <walletinitinterface.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>

int nUserMaxConnections = 0;
int nMaxConnections = 0;
int nFD = 0;
int64_t peer_connect_timeout = DEFAULT_PEER_CONNECT_TIMEOUT;
ServiceFlags nLocalServices = ServiceFlags(NODE_NETWORK | NODE_NETWORK_LIMITED);
std::set<BlockFilterType> g_enabled_filter_types;

namespace {
/** An amount option into a fee rate per 1000 virtual bytes; false after the error. */
bool ParseFeeRateArg(const ArgsManager& args, const char* name, CFeeRate& rate)
{
    const std::string text = args.GetArg(std::string("-") + name, "");
    CAmount amount = 0;
    if (!ParseMoney(text, amount)) return InitError(AmountErrMsg(name, text));
    rate = CFeeRate(amount);
    return true;
}
} // namespace

bool AppInitParameterInteraction(const ArgsManager& args)
{
    const CChainParams& chainparams = Params();
    const std::string network = args.GetChainName();
    if (network == CBaseChainParams::SIGNET) {
        LogPrintf("Signet derived magic (message start): %s\n", HexStr(chainparams.MessageStart()));
    }

    // A network-only option in the top section is ignored off the main network:
    // refuse rather than run with a setting the user believes is in force.
    bilingual_str errors;
    for (const std::string& arg : args.GetUnsuitableSectionOnlyArgs()) {
        errors += strprintf(_("Config setting for %s only applied on %s network when in [%s] section."), arg, network, network) + Untranslated("\n");
    }
    if (!errors.empty()) return InitError(errors);

    bilingual_str warnings;
    for (const SectionInfo& section : args.GetUnrecognizedSections()) {
        warnings += strprintf(Untranslated("%s:%i "), section.m_file, section.m_line) +
                    strprintf(_("Section [%s] is not recognized."), section.m_name) + Untranslated("\n");
    }
    if (!warnings.empty()) InitWarning(warnings);

    if (!fs::is_directory(args.GetBlocksDirPath())) {
        return InitError(strprintf(_("Specified blocks directory \"%s\" does not exist."), args.GetArg("-blocksdir", "")));
    }

    // Rebuilt on every call, so a second parse of other options starts clean.
    g_enabled_filter_types.clear();
    const std::string filter_index = args.GetArg("-blockfilterindex", "0");
    if (filter_index.empty() || filter_index == "1") {
        g_enabled_filter_types = AllBlockFilterTypes();
    } else if (filter_index != "0") {
        for (const std::string& name : args.GetArgs("-blockfilterindex")) {
            BlockFilterType type;
            if (!BlockFilterTypeByName(name, type)) {
                return InitError(strprintf(_("Unknown -blockfilterindex value %s."), name));
            }
            g_enabled_filter_types.insert(type);
        }
    }

    // Peers are served filters from the index, so the index must be there.
    if (args.GetBoolArg("-peerblockfilters", false)) {
        if (!g_enabled_filter_types.count(BlockFilterType::BASIC)) {
            return InitError(_("Cannot set -peerblockfilters without -blockfilterindex."));
        }
        nLocalServices = ServiceFlags(nLocalServices | NODE_COMPACT_FILTERS);
    }

    if (args.GetArg("-prune", int64_t{0})) {
        if (args.GetBoolArg("-txindex", false)) return InitError(_("Prune mode is incompatible with -txindex."));
        if (args.GetBoolArg("-coinstatsindex", false)) return InitError(_("Prune mode is incompatible with -coinstatsindex."));
    }

    const size_t bind_count = args.GetArgs("-bind").size() + args.GetArgs("-whitebind").size();
    if (bind_count != 0 && !args.GetBoolArg("-listen", true)) {
        return InitError(Untranslated("Cannot set -bind or -whitebind together with -listen=0"));
    }

    // The connection budget: the socket set's size, less the descriptors kept for
    // listening sockets, manual connections and the node's own files.
    const int binds = static_cast<int>(std::max<size_t>(bind_count, 1));
    nUserMaxConnections = static_cast<int>(args.GetArg("-maxconnections", int64_t{DEFAULT_MAX_PEER_CONNECTIONS}));
    nMaxConnections = std::max(nUserMaxConnections, 0);
    // The RPC server's clients are bounded too and get descriptors of their own.
    const int http_connections = args.GetBoolArg("-server", false)
        ? static_cast<int>(HTTPDescriptors(std::clamp<int64_t>(args.GetArg("-rpcmaxconnections", int64_t{DEFAULT_HTTP_MAX_CONNECTIONS}), 1, int64_t{1} << 16)))
        : 0;
    nFD = RaiseFileDescriptorLimit(nMaxConnections + binds + RESERVED_CONNECTION_FDS + MIN_CORE_FILEDESCRIPTORS + http_connections);
    nMaxConnections = std::max(std::min(nMaxConnections, MAX_SOCKET_SET_FDS - RESERVED_CONNECTION_FDS - binds), 0);
    if (nFD < MIN_CORE_FILEDESCRIPTORS) return InitError(_("Not enough file descriptors available."));
    nMaxConnections = std::max(std::min(nFD - MIN_CORE_FILEDESCRIPTORS - RESERVED_CONNECTION_FDS, nMaxConnections), 0);
    if (nMaxConnections < nUserMaxConnections) {
        InitWarning(strprintf(_("Reducing -maxconnections from %d to %d, because of system limitations."), nUserMaxConnections, nMaxConnections));
    }

    init::SetLoggingCategories(args);

    fCheckBlockIndex = args.GetBoolArg("-checkblockindex", chainparams.DefaultConsistencyChecks());
    fCheckpointsEnabled = args.GetBoolArg("-checkpoints", DEFAULT_CHECKPOINTS_ENABLED);

    hashAssumeValid = uint256S(args.GetArg("-assumevalid", chainparams.GetConsensus().defaultAssumedValid.GetHex()));
    if (!hashAssumeValid.IsNull()) {
        LogPrintf("Assuming ancestors of block %s have valid signatures.\n", hashAssumeValid.GetHex());
    } else {
        LogPrintf("Validating signatures for all blocks.\n");
    }

    const arith_uint256 default_work = UintToArith256(chainparams.GetConsensus().defaultMinimumChainWork);
    if (args.IsArgSet("-minimumchainwork")) {
        const std::string text = args.GetArg("-minimumchainwork", "");
        if (!IsHexNumber(text)) {
            return InitError(Untranslated(strprintf("Invalid non-hex (%s) minimum chain work value specified", text)));
        }
        nMinimumChainWork = UintToArith256(uint256S(text));
    } else {
        nMinimumChainWork = default_work;
    }
    LogPrintf("Setting nMinimumChainWork=%s\n", nMinimumChainWork.GetHex());
    if (nMinimumChainWork < default_work) {
        LogPrintf("Warning: nMinimumChainWork set below default value of %s\n", default_work.GetHex());
    }

    // The pool must hold at least one full descendant package.
    const int64_t mempool_max = args.GetArg("-maxmempool", int64_t{DEFAULT_MAX_MEMPOOL_SIZE}) * 1'000'000;
    const int64_t mempool_min = args.GetArg("-limitdescendantsize", int64_t{DEFAULT_DESCENDANT_SIZE_LIMIT}) * 1'000 * 40;
    if (mempool_max < 0 || mempool_max < mempool_min) {
        return InitError(strprintf(_("-maxmempool must be at least %d MB"), (mempool_min + 999'999) / 1'000'000));
    }

    if (args.IsArgSet("-incrementalrelayfee") && !ParseFeeRateArg(args, "incrementalrelayfee", incrementalRelayFee)) return false;

    const int64_t prune = args.GetArg("-prune", int64_t{0});
    if (prune < 0) return InitError(_("Prune cannot be configured with a negative value."));
    node::nPruneTarget = static_cast<uint64_t>(prune) * 1024 * 1024;
    if (prune == 1) {
        LogPrintf("Block pruning enabled.  Use RPC call pruneblockchain(height) to manually prune block and undo files.\n");
        node::nPruneTarget = std::numeric_limits<uint64_t>::max();
        node::fPruneMode = true;
    } else if (prune != 0) {
        if (node::nPruneTarget < MIN_PRUNE_TARGET_MIB * 1024 * 1024) {
            return InitError(strprintf(_("Prune configured below the minimum of %d MiB.  Please use a higher number."), MIN_PRUNE_TARGET_MIB));
        }
        LogPrintf("Prune configured to target %u MiB on disk for block and undo files.\n", node::nPruneTarget / 1024 / 1024);
        node::fPruneMode = true;
    }

    // A non-positive connect timeout would fail every outbound connect at once; one
    // beyond int is held at the largest rather than wrapped.
    const int64_t connect_timeout = args.GetArg("-timeout", int64_t{DEFAULT_CONNECT_TIMEOUT});
    nConnectTimeout = connect_timeout <= 0 ? DEFAULT_CONNECT_TIMEOUT
                                           : static_cast<int>(std::min<int64_t>(connect_timeout, std::numeric_limits<int>::max()));

    peer_connect_timeout = args.GetArg("-peertimeout", DEFAULT_PEER_CONNECT_TIMEOUT);
    if (peer_connect_timeout <= 0) {
        return InitError(Untranslated("peertimeout cannot be configured with a negative value."));
    }

    if (args.IsArgSet("-minrelaytxfee")) {
        if (!ParseFeeRateArg(args, "minrelaytxfee", minRelayTxFee)) return false;
    } else if (incrementalRelayFee > minRelayTxFee) {
        minRelayTxFee = incrementalRelayFee;
        LogPrintf("Increasing minrelaytxfee to %s to match incrementalrelayfee\n", minRelayTxFee.ToString());
    }

    if (args.IsArgSet("-blockmintxfee")) {
        CFeeRate unused;
        if (!ParseFeeRateArg(args, "blockmintxfee", unused)) return false;
    }

    if (args.IsArgSet("-dustrelayfee") && !ParseFeeRateArg(args, "dustrelayfee", dustRelayFee)) return false;

    fRequireStandard = !args.GetBoolArg("-acceptnonstdtxn", !chainparams.RequireStandard());
    if (!chainparams.IsTestChain() && !fRequireStandard) {
        return InitError(Untranslated(strprintf("acceptnonstdtxn is not currently supported for %s chain", chainparams.NetworkIDString())));
    }
    nBytesPerSigOp = static_cast<unsigned int>(args.GetArg("-bytespersigop", int64_t{nBytesPerSigOp}));

    if (!g_wallet_init_interface.ParameterInteraction()) return false;

    fIsBareMultisigStd = args.GetBoolArg("-permitbaremultisig", DEFAULT_PERMIT_BAREMULTISIG);
    fAcceptDatacarrier = args.GetBoolArg("-datacarrier", DEFAULT_ACCEPT_DATACARRIER);
    nMaxDatacarrierBytes = static_cast<unsigned int>(args.GetArg("-datacarriersize", int64_t{nMaxDatacarrierBytes}));

    const int64_t mocktime = args.GetArg("-mocktime", int64_t{0});
    if (mocktime < 0) {
        return InitError(Untranslated(strprintf("-mocktime cannot be negative: %s.", args.GetArg("-mocktime", ""))));
    }
    SetMockTime(mocktime);

    if (args.GetBoolArg("-peerbloomfilters", false)) nLocalServices = ServiceFlags(nLocalServices | NODE_BLOOM);

    const int64_t rpc_serial = args.GetArg("-rpcserialversion", int64_t{1});
    if (rpc_serial < 0) return InitError(Untranslated("rpcserialversion must be non-negative."));
    if (rpc_serial > 1) return InitError(Untranslated("Unknown rpcserialversion requested."));

    nMaxTipAge = args.GetArg("-maxtipage", DEFAULT_MAX_TIP_AGE);

    // Refused here, before anything reads the listening port.
    if (!CheckedPortArg(args, "-port", chainparams.GetDefaultPort())) return false;

    if (args.IsArgSet("-proxy") && args.GetArg("-proxy", "").empty()) {
        return InitError(_("No proxy server specified. Use -proxy=<ip> or -proxy=<ip:port>."));
    }
    return true;
}
