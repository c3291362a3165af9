// The last phase of the node's main start-up: the connection manager's options
// and start, and the end of start-up.
#include <init.h>

#include <banman.h>
#include <chainparamsbase.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <mapport.h>
#include <net.h>
#include <net/local.h>
#include <net/permissions.h>
#include <net_processing.h>
#include <netbase.h>
#include <node/context.h>
#include <node/ui_interface.h>
#include <rpc/server.h>
#include <scheduler.h>
#include <torcontrol.h>
#include <util/args.h>
#include <util/byte_units.h>
#include <util/error.h>
#include <util/run_command.h>
#include <util/strprintf.h>
#include <util/translation.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

/** The local address and port the automatic onion service forwards to. */
CService DefaultOnionServiceTarget()
{
    return LookupNumeric("127.0.0.1", BaseParams().GetOnionServiceTargetPort());
}

// Stops at the first value that does not parse and returns what InitError gives. On success
// onion_binds holds at least one entry, which AppInitNetwork relies on when it calls front().
bool AddBinds(const ArgsManager& args, CConnman::Options& options)
{
    for (const std::string& value : args.GetArgs("-bind")) {
        CService address;
        // The last '=' splits off the tag. A value without one is a plain bind, a value ending in
        // =onion goes to onion_binds, and a different tag such as =foo is an error. Both lookups
        // pass false, so host names are not resolved here.
        const size_t split = value.rfind('=');
        if (split == std::string::npos) {
            if (!Lookup(value, address, GetListenPort(), false)) return InitError(ResolveErrMsg("bind", value));
            options.binds.push_back(address);
            continue;
        }
        if (value.substr(split + 1) != "onion" ||
            !Lookup(value.substr(0, split), address, BaseParams().GetOnionServiceTargetPort(), false)) {
            return InitError(ResolveErrMsg("bind", value));
        }
        options.onion_binds.push_back(address);
    }
    for (const std::string& value : args.GetArgs("-whitebind")) {
        NetWhitebindPermissions whitebind;
        bilingual_str error;
        if (!NetWhitebindPermissions::TryParse(value, whitebind, error)) return InitError(error);
        options.white_binds.push_back(whitebind);
    }
    // Naming a bind of either kind turns off the bind on all interfaces, even if the only value
    // given was tagged =onion.
    options.bind_on_any = !args.IsArgSet("-bind") && !args.IsArgSet("-whitebind");
    if (options.onion_binds.empty()) options.onion_binds.push_back(DefaultOnionServiceTarget());
    if (args.GetBoolArg("-listenonion", DEFAULT_LISTEN_ONION) && options.onion_binds.size() > 1) {
        InitWarning(strprintf(_("More than one onion bind address is provided. Using %s for the automatically "
                                "created Tor onion service."),
                              options.onion_binds.front().ToStringIPPort()));
    }
    return true;
}

bool SetOutgoing(const ArgsManager& args, CConnman::Options& options)
{
    for (const std::string& value : args.GetArgs("-whitelist")) {
        NetWhitelistPermissions whitelist;
        bilingual_str error;
        if (!NetWhitelistPermissions::TryParse(value, whitelist, error)) return InitError(error);
        options.whitelisted_ranges.push_back(whitelist);
    }
    options.seed_nodes = args.GetArgs("-seednode");
    options.use_addrman_outgoing = !args.IsArgSet("-connect");
    const std::vector<std::string> connect = args.GetArgs("-connect");
    // -connect=0 names no peer: specified_outgoing stays empty while use_addrman_outgoing is
    // already false, so neither source supplies outgoing peers.
    if (!(connect.size() == 1 && connect[0] == "0")) options.specified_outgoing = connect;

    const std::string i2psam = args.GetArg("-i2psam", "");
    if (i2psam.empty()) {
        SetReachable(NET_I2P, false);
    } else {
        CService address;
        // Port 7656 applies when the value names none. The address is checked before I2P becomes
        // reachable, so a bad value ends start-up instead of leaving a network without a working
        // proxy.
        if (!Lookup(i2psam, address, 7656, fNameLookup) || !address.IsValid()) {
            return InitError(strprintf(_("Invalid -i2psam address or hostname: '%s'"), i2psam));
        }
        SetReachable(NET_I2P, true);
        SetProxy(NET_I2P, proxyType(address));
    }
    options.i2p_accept_incoming = args.GetBoolArg("-i2pacceptincoming", true);
    return true;
}

} // namespace

bool FillConnectionOptions(const ArgsManager& args, node::NodeContext& node, CConnman::Options& options)
{
    options.local_services = nLocalServices;
    options.max_connections = nMaxConnections;
    options.max_outbound_full_relay = std::min(8, nMaxConnections);
    // Full relay peers take their share of nMaxConnections first and block relay gets what is
    // left: a limit of 9 gives 8 and 1, a limit of 5 gives 5 and 0.
    options.max_outbound_block_relay = std::min(2, nMaxConnections - options.max_outbound_full_relay);
    options.max_addnode = MAX_ADDNODE_CONNECTIONS;
    options.max_feeler = 1;
    options.ui_interface = &uiInterface;
    options.msgproc = dynamic_cast<NetEventsInterface*>(node.peerman.get());
    options.banman = node.banman.get();
    // The option counts thousands of bytes, so the default of 1000 allows 1,000,000 bytes.
    options.send_buffer_max_size = 1000 * args.GetArg("-maxsendbuffer", 1000);
    options.receive_flood_size = 1000 * args.GetArg("-maxreceivebuffer", 5000);
    // MiB unless the value carries one of the unit suffixes its help lists.
    const std::string upload_target = args.GetArg("-maxuploadtarget", "0");
    // A bare number is scaled by 2^20, so 500 becomes 524,288,000 bytes. Unreadable text ends
    // start-up; falling back to 0 would silently mean no limit.
    const std::optional<uint64_t> upload_bytes = ParseByteUnits(upload_target, uint64_t{1} << 20);
    if (!upload_bytes) return InitError(strprintf(_("Unable to parse -maxuploadtarget: '%s'"), upload_target));
    options.max_outbound_limit = *upload_bytes;
    options.peer_connect_timeout = peer_connect_timeout;
    options.added_nodes = args.GetArgs("-addnode");
    return AddBinds(args, options) && SetOutgoing(args, options);
}

// Runs after AppInitNodeObjects, which creates the connman, peerman and banman used here. A false
// return ends start-up before RPC warm-up is declared finished.
bool AppInitNetwork(node::NodeContext& node)
{
    const ArgsManager& args = *node.args;
    Discover();
    StartMapPort(args.GetBoolArg("-upnp", DEFAULT_UPNP), args.GetBoolArg("-natpmp", DEFAULT_NATPMP));

    CConnman::Options options;
    if (!FillConnectionOptions(args, node, options)) return false;
    // An unreachable control port only costs log lines: the client keeps retrying.
    if (args.GetBoolArg("-listenonion", DEFAULT_LISTEN_ONION)) StartTorControl(options.onion_binds.front());
    if (!node.connman->Start(*node.scheduler, options)) return false;

    // RPC leaves warm-up only once the connection manager has started, so callers do not meet a
    // node whose network start may still fail.
    SetRPCWarmupFinished();
    uiInterface.InitMessage(_("Done loading").translated);
    for (const auto& client : node.chain_clients) client->start(*node.scheduler);
    BanMan* banman = node.banman.get();
    // The task keeps a raw pointer, so the ban manager must outlive the scheduler's runs of it.
    // 900,000 ms is 15 minutes.
    node.scheduler->scheduleEvery([banman] { banman->DumpBanlist(); }, std::chrono::milliseconds(900'000));

    const std::string startup_notify = args.GetArg("-startupnotify", "");
    // The command runs on its own detached thread, so a slow one does not hold up start-up. The
    // thread gets its own copy of the string, which outlives this function's local.
    if (!startup_notify.empty()) std::thread(runCommand, startup_notify).detach();
    return true;
}
