// The second phase of the node's main start-up: the node objects and the network
// settings that must be in force before any connection exists.
#include <init.h>

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <clientversion.h>
#include <hash.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <net.h>
#include <net/local.h>
#include <net_processing.h>
#include <netbase.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <policy/fees.h>
#include <random.h>
#include <serialize.h>
#include <txmempool.h>
#include <util/args.h>
#include <util/error.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <util/translation.h>
#include <validation.h>
#include <validationinterface.h>
#include <version.h>
#include <zmq/zmqnotificationinterface.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

// Creation order follows the dependencies: the connection manager refers to the address manager,
// the mempool to the fee estimator, and the peer manager to nearly everything before it. The
// asserts catch a second call, which would replace objects that others still point to.
void CreateNodeObjects(const ArgsManager& args, node::NodeContext& node, bool ignores_incoming_txs)
{
    const CChainParams& chainparams = Params();

    assert(!node.addrman);
    node.addrman = std::make_unique<CAddrMan>();
    assert(!node.banman);
    node.banman = std::make_unique<BanMan>(args.GetDataDir(true) / "banlist", &uiInterface,
                                           args.GetArg("-bantime", DEFAULT_MISBEHAVING_BANTIME));
    assert(!node.connman);
    const uint64_t any = std::numeric_limits<uint64_t>::max();
    // Two separate random 64-bit numbers seed the connection manager, so they differ between runs.
    node.connman = std::make_unique<CConnman>(GetRand(any), GetRand(any), *node.addrman,
                                              args.GetBoolArg("-networkactive", true));
    assert(!node.fee_estimator);
    // A node that ignores incoming transactions learns nothing about fees.
    if (!ignores_incoming_txs) node.fee_estimator = std::make_unique<CBlockPolicyEstimator>(FeeEstimatesPath(args));
    assert(!node.mempool);
    // The ratio is clamped while still 64 bits wide, so the later cast to 32 bits cannot overflow:
    // -5 becomes 0 and 5,000,000 becomes 1,000,000. Without the option it is 1 on chains that
    // check by default and 0 on the others.
    const int64_t check_ratio = std::clamp<int64_t>(
        args.GetArg("-checkmempool", chainparams.DefaultConsistencyChecks() ? 1 : 0), 0, 1000000);
    // The estimator pointer is null when incoming transactions are ignored, so the mempool has to
    // cope without one.
    node.mempool = std::make_unique<CTxMemPool>(node.fee_estimator.get(), static_cast<int32_t>(check_ratio));
    assert(!node.stempool);
    // The stem pool gets no fee estimator and a check ratio of 0, so -checkmempool does not affect
    // it.
    node.stempool = std::make_unique<CTxMemPool>(nullptr, 0, /*stem_pool=*/true);
    assert(!node.chainman);
    node.chainman = std::make_unique<ChainstateManager>();

    assert(!node.peerman);
    assert(node.scheduler);
    node.peerman = PeerManager::make(chainparams, *node.connman, *node.addrman, node.banman.get(), *node.scheduler,
                                     *node.chainman, *node.mempool, *node.stempool, ignores_incoming_txs);
    // Registered last, when everything the peer manager refers to exists, because validation
    // events may reach it from here on.
    RegisterValidationInterface(node.peerman.get());
}

bool SetUserAgent(const ArgsManager& args)
{
    std::vector<std::string> comments;
    for (const std::string& comment : args.GetArgs("-uacomment")) {
        // A comment that sanitizing would change is refused, not quietly altered, so the user
        // agent shows exactly what was configured.
        if (comment != SanitizeString(comment, SANITIZE_AGENT_COMMENT)) {
            return InitError(strprintf(_("User Agent comment (%s) contains unsafe characters."), comment));
        }
        comments.push_back(comment);
    }
    strSubVersion = FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, comments);
    // The limit covers the whole formatted string, client name and version included, so it can
    // only be checked after formatting.
    if (strSubVersion.size() > MAX_SUBVERSION_LENGTH) {
        return InitError(strprintf(_("Total length of network version string (%i) exceeds maximum length (%i). "
                                     "Reduce the number or size of uacomments."),
                                   strSubVersion.size(), MAX_SUBVERSION_LENGTH));
    }
    return true;
}

// Without -onlynet no network is touched. Otherwise all names are parsed before the first network
// is switched off, so an unknown name leaves reachability unchanged.
bool SetReachableNetworks(const ArgsManager& args)
{
    if (!args.IsArgSet("-onlynet")) return true;
    std::set<Network> allowed;
    for (const std::string& name : args.GetArgs("-onlynet")) {
        const Network net = ParseNetwork(name);
        if (net == NET_UNROUTABLE) {
            return InitError(strprintf(_("Unknown network specified in -onlynet: '%s'"), name));
        }
        allowed.insert(net);
    }
    for (int n = 0; n < NET_MAX; ++n) {
        const Network net = static_cast<Network>(n);
        if (!allowed.count(net)) SetReachable(net, false);
    }
    return true;
}

/** The proxy named by an option's value; names are resolved only while DNS is on. */
bool ResolveProxy(const std::string& value, bool randomize, proxyType& proxy)
{
    CService address;
    if (!Lookup(value, address, 9050, fNameLookup)) return false;
    proxy = proxyType(address, randomize);
    return proxy.IsValid();
}

// Runs after SetReachableNetworks, so its onion setting has the last word: -onlynet=ipv4 with
// -proxy still leaves onion reachable, as the option's help warns. fNameLookup is set first
// because ResolveProxy reads it.
bool SetProxies(const ArgsManager& args)
{
    fNameLookup = args.GetBoolArg("-dns", DEFAULT_NAME_LOOKUP);
    const bool randomize = args.GetBoolArg("-proxyrandomize", true);
    // Onion stays unreachable unless a proxy for it is given.
    SetReachable(NET_ONION, false);

    const std::string proxy_arg = args.GetArg("-proxy", "");
    // "0" is what switches the option off, so it must not be looked up as a host name.
    if (!proxy_arg.empty() && proxy_arg != "0") {
        proxyType proxy;
        if (!ResolveProxy(proxy_arg, randomize, proxy)) {
            return InitError(strprintf(_("Invalid -proxy address or hostname: '%s'"), proxy_arg));
        }
        SetProxy(NET_IPV4, proxy);
        SetProxy(NET_IPV6, proxy);
        SetProxy(NET_ONION, proxy);
        SetNameProxy(proxy);
        SetReachable(NET_ONION, true);
    }

    const std::string onion_arg = args.GetArg("-onion", "");
    // -onion is handled after -proxy so that it can override it for onion alone: 0 turns onion
    // off, an address replaces the proxy set above, and an empty value keeps it.
    if (onion_arg == "0") {
        SetReachable(NET_ONION, false);
    } else if (!onion_arg.empty()) {
        proxyType proxy;
        if (!ResolveProxy(onion_arg, randomize, proxy)) {
            return InitError(strprintf(_("Invalid -onion address or hostname: '%s'"), onion_arg));
        }
        SetProxy(NET_ONION, proxy);
        SetReachable(NET_ONION, true);
    }
    return true;
}

// Depends on SetProxies having set fNameLookup, which decides whether a host name is accepted
// here. Addresses before a bad value have already been added when the error is returned.
bool AddExternalAddresses(const ArgsManager& args)
{
    for (const std::string& value : args.GetArgs("-externalip")) {
        CService address;
        if (!Lookup(value, address, GetListenPort(), fNameLookup) || !address.IsValid()) {
            return InitError(ResolveErrMsg("externalip", value));
        }
        AddLocal(address, LOCAL_MANUAL);
    }
    return true;
}

// A missing or undecodable file is an error and not a fallback to /16 prefixes, since the user
// asked for the map. Naming the option without a value selects the default file name.
bool LoadAsmap(const ArgsManager& args, CAddrMan& addrman)
{
    if (!args.IsArgSet("-asmap")) {
        LogPrintf("Using /16 prefix for IP bucketing\n");
        return true;
    }
    std::string name = args.GetArg("-asmap", "");
    if (name.empty()) name = DEFAULT_ASMAP_FILENAME;
    const fs::path path = AbsPathForConfigVal(args, fs::path(name));
    if (!fs::exists(path)) return InitError(strprintf(_("Could not find asmap file %s"), path.string()));
    std::vector<bool> asmap = CAddrMan::DecodeAsmap(path);
    if (asmap.empty()) return InitError(strprintf(_("Could not parse asmap file %s"), path.string()));
    // The hash must be taken before the move below, which leaves the local vector without its
    // contents.
    const uint256 version = SerializeHash(asmap);
    addrman.m_asmap = std::move(asmap);
    LogPrintf("Using asmap version %s for IP bucketing\n", version.ToString());
    return true;
}

bool StartZmq(const ArgsManager&)
{
    // Create may return null, in which case nothing is registered. That is no failure, so the
    // function returns true and fits the chain of steps in AppInitNodeObjects.
    g_zmq_notification_interface = CZMQNotificationInterface::Create();
    if (g_zmq_notification_interface) RegisterValidationInterface(g_zmq_notification_interface.get());
    return true;
}

} // namespace

// Reads settings that InitParameterInteraction may have changed, so that has to run first. Clients
// are verified before any node object is created, which keeps a failure there cheap.
bool AppInitNodeObjects(node::NodeContext& node)
{
    assert(node.args);
    const ArgsManager& args = *node.args;

    for (const auto& client : node.chain_clients) {
        if (!client->verify()) return false;
    }

    fListen = args.GetBoolArg("-listen", true);
    fDiscover = args.GetBoolArg("-discover", true);
    const bool ignores_incoming_txs = args.GetBoolArg("-blocksonly", false);

    CreateNodeObjects(args, node, ignores_incoming_txs);

    // The chain stops at the first step that fails. Its order matters: SetProxies follows
    // SetReachableNetworks and precedes AddExternalAddresses, and LoadAsmap needs the address
    // manager made above.
    return SetUserAgent(args) && SetReachableNetworks(args) && SetProxies(args) && AddExternalAddresses(args) &&
           LoadAsmap(args, *node.addrman) && StartZmq(args);
}
