#include <rpc/net.h>

#include <clientversion.h>
#include <core_io.h>
#include <net.h>
#include <net/local.h>
#include <net_processing.h>
#include <netbase.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <policy/feerate.h>
#include <policy/settings.h>
#include <rpc/net/commands.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <sync.h>
#include <timedata.h>
#include <util/strprintf.h>
#include <util/strencodings.h>
#include <util/string.h>
#include <util/time.h>
#include <validation.h>
#include <version.h>
#include <warnings.h>

#include <univalue.h>

RPCHelpMan getconnectioncount()
{
    return RPCHelpMan{
        "getconnectioncount",
        "\nReturns the number of connections to other nodes.\n",
        {},
        RPCResult{RPCResult::Type::NUM, "", "The connection count"},
        RPCExamples{HelpExampleCli("getconnectioncount", "") + HelpExampleRpc("getconnectioncount", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CConnman& connman = EnsureConnman(EnsureAnyNodeContext(request.context));
            return static_cast<int>(connman.GetNodeCount(ConnectionDirection::Both));
        },
    };
}

RPCHelpMan ping()
{
    return RPCHelpMan{
        "ping",
        "\nRequests that a ping be sent to all other nodes, to measure ping time.\n"
        "Results provided in getpeerinfo, pingtime and pingwait fields are decimal seconds.\n"
        "Ping command is handled in queue with all other commands, so it measures processing backlog, not just network ping.\n",
        {},
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("ping", "") + HelpExampleRpc("ping", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            EnsurePeerman(EnsureAnyNodeContext(request.context)).SendPings();
            return NullUniValue;
        },
    };
}

RPCHelpMan setnetworkactive()
{
    return RPCHelpMan{
        "setnetworkactive",
        "\nDisable/enable all p2p network activity.\n",
        {
            {"state", RPCArg::Type::BOOL, RPCArg::Optional::REQUIRED, "true to enable networking, false to disable"},
        },
        RPCResult{RPCResult::Type::BOOL, "", "The value that was passed in"},
        RPCExamples{""},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The connection manager first: without one the answer is -31 whatever the argument.
            CConnman& connman = EnsureConnman(EnsureAnyNodeContext(request.context));
            connman.SetNetworkActive(request.params[0].get_bool());
            return connman.GetNetworkActive();
        },
    };
}

RPCHelpMan getnettotals()
{
    return RPCHelpMan{
        "getnettotals",
        "\nReturns information about network traffic, including bytes in, bytes out,\n"
        "and current time.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "totalbytesrecv", "Total bytes received"},
                      {RPCResult::Type::NUM, "totalbytessent", "Total bytes sent"},
                      {RPCResult::Type::TIMESTAMP, "timemillis", "Current " + UNIX_EPOCH_TIME + " in milliseconds"},
                      {RPCResult::Type::OBJ, "uploadtarget", "",
                       {
                           {RPCResult::Type::NUM, "timeframe", "Length of the measuring timeframe in seconds"},
                           {RPCResult::Type::NUM, "target", "Target in bytes"},
                           {RPCResult::Type::BOOL, "target_reached", "True if target is reached"},
                           {RPCResult::Type::BOOL, "serve_historical_blocks", "True if serving historical blocks"},
                           {RPCResult::Type::NUM, "bytes_left_in_cycle", "Bytes left in current time cycle"},
                           {RPCResult::Type::NUM, "time_left_in_cycle", "Seconds left in current time cycle"},
                       }},
                  }},
        RPCExamples{HelpExampleCli("getnettotals", "") + HelpExampleRpc("getnettotals", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const CConnman& connman = EnsureConnman(EnsureAnyNodeContext(request.context));
            UniValue obj(UniValue::VOBJ);
            obj.pushKV("totalbytesrecv", connman.GetTotalBytesRecv());
            obj.pushKV("totalbytessent", connman.GetTotalBytesSent());
            obj.pushKV("timemillis", GetTimeMillis());

            UniValue target(UniValue::VOBJ);
            target.pushKV("timeframe", connman.GetMaxOutboundTimeframe().count());
            target.pushKV("target", connman.GetMaxOutboundTarget());
            target.pushKV("target_reached", connman.OutboundTargetReached(false));
            target.pushKV("serve_historical_blocks", !connman.OutboundTargetReached(true));
            target.pushKV("bytes_left_in_cycle", connman.GetOutboundTargetBytesLeft());
            target.pushKV("time_left_in_cycle", connman.GetMaxOutboundTimeLeftInCycle().count());
            obj.pushKV("uploadtarget", target);
            return obj;
        },
    };
}

namespace {

UniValue NetworksInfo()
{
    UniValue networks(UniValue::VARR);
    for (int n = 0; n < NET_MAX; ++n) {
        const auto network = static_cast<Network>(n);
        if (network == NET_UNROUTABLE || network == NET_CJDNS || network == NET_INTERNAL) continue;
        proxyType proxy;
        GetProxy(network, proxy);
        UniValue obj(UniValue::VOBJ);
        obj.pushKV("name", GetNetworkName(network));
        obj.pushKV("limited", !IsReachable(network));
        obj.pushKV("reachable", IsReachable(network));
        obj.pushKV("proxy", proxy.IsValid() ? proxy.m_address.ToStringIPPort() : std::string());
        obj.pushKV("proxy_randomize_credentials", proxy.m_randomize_credentials);
        networks.push_back(obj);
    }
    return networks;
}

} // namespace

RPCHelpMan getnetworkinfo()
{
    return RPCHelpMan{
        "getnetworkinfo",
        "Returns an object containing various state info regarding P2P networking.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "version", "the server version"},
                      {RPCResult::Type::STR, "subversion", "the server subversion string"},
                      {RPCResult::Type::NUM, "protocolversion", "the protocol version"},
                      {RPCResult::Type::STR_HEX, "localservices", "the services we offer to the network"},
                      {RPCResult::Type::ARR, "localservicesnames", "the services we offer to the network, in human-readable form",
                       {
                           {RPCResult::Type::STR, "SERVICE_NAME", "the service name"},
                       }},
                      {RPCResult::Type::BOOL, "localrelay", "true if transaction relay is requested from peers"},
                      {RPCResult::Type::NUM, "timeoffset", "the time offset"},
                      {RPCResult::Type::NUM, "connections", "the total number of connections"},
                      {RPCResult::Type::NUM, "connections_in", "the number of inbound connections"},
                      {RPCResult::Type::NUM, "connections_out", "the number of outbound connections"},
                      {RPCResult::Type::BOOL, "networkactive", "whether p2p networking is enabled"},
                      {RPCResult::Type::ARR, "networks", "information per network",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR, "name", "network (" + Join(GetNetworkNames(), ", ") + ")"},
                                {RPCResult::Type::BOOL, "limited", "is the network limited using -onlynet?"},
                                {RPCResult::Type::BOOL, "reachable", "is the network reachable?"},
                                {RPCResult::Type::STR, "proxy", "(\"host:port\") the proxy that is used for this network, or empty if none"},
                                {RPCResult::Type::BOOL, "proxy_randomize_credentials", "Whether randomized credentials are used"},
                            }},
                       }},
                      {RPCResult::Type::NUM, "relayfee", "minimum relay fee rate for transactions in " + CURRENCY_UNIT + "/kvB"},
                      {RPCResult::Type::NUM, "incrementalfee",
                       "minimum fee rate increment for mempool limiting or ZLP 125 replacement in " + CURRENCY_UNIT + "/kvB"},
                      {RPCResult::Type::ARR, "localaddresses", "list of local addresses",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR, "address", "network address"},
                                {RPCResult::Type::NUM, "port", "network port"},
                                {RPCResult::Type::NUM, "score", "relative score"},
                            }},
                       }},
                      {RPCResult::Type::STR, "warnings", "any network and blockchain warnings"},
                  }},
        RPCExamples{HelpExampleCli("getnetworkinfo", "") + HelpExampleRpc("getnetworkinfo", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            LOCK(cs_main);
            UniValue obj(UniValue::VOBJ);
            obj.pushKV("version", CLIENT_VERSION);
            obj.pushKV("subversion", strSubVersion);
            obj.pushKV("protocolversion", PROTOCOL_VERSION);
            // The P2P objects are optional here: their keys are left out without them.
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            if (node.connman) {
                const ServiceFlags services = node.connman->GetLocalServices();
                obj.pushKV("localservices", strprintf("%016x", static_cast<uint64_t>(services)));
                obj.pushKV("localservicesnames", GetServicesNames(services));
            }
            if (node.peerman) obj.pushKV("localrelay", !node.peerman->IgnoresIncomingTxs());
            obj.pushKV("timeoffset", GetTimeOffset());
            if (node.connman) {
                obj.pushKV("networkactive", node.connman->GetNetworkActive());
                obj.pushKV("connections", static_cast<int>(node.connman->GetNodeCount(ConnectionDirection::Both)));
                obj.pushKV("connections_in", static_cast<int>(node.connman->GetNodeCount(ConnectionDirection::In)));
                obj.pushKV("connections_out", static_cast<int>(node.connman->GetNodeCount(ConnectionDirection::Out)));
            }
            obj.pushKV("networks", NetworksInfo());
            obj.pushKV("relayfee", ValueFromAmount(minRelayTxFee.GetFee(1000)));
            obj.pushKV("incrementalfee", ValueFromAmount(incrementalRelayFee.GetFee(1000)));
            UniValue local_addresses(UniValue::VARR);
            {
                LOCK(cs_mapLocalHost);
                for (const auto& [address, info] : mapLocalHost) {
                    UniValue rec(UniValue::VOBJ);
                    rec.pushKV("address", address.ToString());
                    rec.pushKV("port", info.nPort);
                    rec.pushKV("score", info.nScore);
                    local_addresses.push_back(rec);
                }
            }
            obj.pushKV("localaddresses", local_addresses);
            obj.pushKV("warnings", GetWarnings(false).original);
            return obj;
        },
    };
}

void RegisterNetRPCCommands(CRPCTable& t)
{
    static const CRPCCommand commands[]{
        {"network", &getconnectioncount, RPCCost::Short()},
        {"network", &ping, RPCCost::Any()},
        {"network", &getpeerinfo, RPCCost::Any()},
        {"network", &addnode, RPCCost::Long()},
        {"network", &disconnectnode, RPCCost::Any()},
        {"network", &getaddednodeinfo, RPCCost::Long()},
        {"network", &getnettotals, RPCCost::Any()},
        {"network", &getnetworkinfo, RPCCost::Short()},
        {"network", &setban, RPCCost::Long()},
        {"network", &listbanned, RPCCost::Any()},
        {"network", &clearbanned, RPCCost::Long()},
        {"network", &setnetworkactive, RPCCost::Any()},
        {"network", &getnodeaddresses, RPCCost::Long()},
        {"hidden", &addconnection, RPCCost::Long()},
        {"hidden", &addpeeraddress, RPCCost::Any()},
    };
    for (const CRPCCommand& c : commands) t.appendCommand(c.name, &c);
}
