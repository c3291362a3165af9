// Known peer addresses: a sample of the address manager, and a test hook that
// puts one address into it as if the peer had announced itself.

#include <addrman.h>
#include <net.h>
#include <netbase.h>
#include <node/context.h>
#include <protocol.h>
#include <rpc/net/commands.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <timedata.h>
#include <util/strprintf.h>
#include <util/string.h>

#include <univalue.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

RPCHelpMan getnodeaddresses()
{
    const std::string networks = Join(GetNetworkNames(), ", ");
    return RPCHelpMan{
        "getnodeaddresses",
        "\nReturn known addresses, which can potentially be used to find new nodes in the network.\n",
        {
            {"count", RPCArg::Type::NUM, RPCArg::Default{1},
             "The maximum number of addresses to return. Specify 0 to return all known addresses."},
            {"network", RPCArg::Type::STR, RPCArg::DefaultHint{"all networks"},
             "Return only addresses of the specified network. Can be one of: " + networks + "."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::TIMESTAMP, "time", "The " + UNIX_EPOCH_TIME + " when the node was last seen"},
                           {RPCResult::Type::NUM, "services", "The services offered by the node"},
                           {RPCResult::Type::STR, "address", "The address of the node"},
                           {RPCResult::Type::NUM, "port", "The port number of the node"},
                           {RPCResult::Type::STR, "network", "The network (" + networks + ") the node connected through"},
                       }},
                  }},
        RPCExamples{HelpExampleCli("getnodeaddresses", "8") + HelpExampleCli("getnodeaddresses", "4 \"i2p\"") +
                    HelpExampleCliNamed("getnodeaddresses", {{"network", "onion"}, {"count", 12}}) +
                    HelpExampleRpc("getnodeaddresses", "8") + HelpExampleRpc("getnodeaddresses", "4, \"i2p\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const CConnman& connman = EnsureConnman(EnsureAnyNodeContext(request.context));
            const int count = request.params[0].isNull() ? 1 : request.params[0].get_int();
            if (count < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Address count out of range");
            std::optional<Network> network;
            if (!request.params[1].isNull()) {
                network = ParseNetwork(request.params[1].get_str());
                if (*network == NET_UNROUTABLE) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER,
                                       strprintf("Network not recognized: %s", request.params[1].get_str()));
                }
            }
            UniValue result(UniValue::VARR);
            for (const CAddress& addr : connman.GetAddresses(count, /*max_pct=*/0, network)) {
                UniValue obj(UniValue::VOBJ);
                obj.pushKV("time", static_cast<int64_t>(static_cast<int32_t>(addr.nTime)));
                obj.pushKV("services", static_cast<uint64_t>(addr.nServices));
                obj.pushKV("address", addr.ToStringIP());
                obj.pushKV("port", addr.GetPort());
                obj.pushKV("network", GetNetworkName(addr.GetNetClass()));
                result.push_back(obj);
            }
            return result;
        },
    };
}

RPCHelpMan addpeeraddress()
{
    return RPCHelpMan{
        "addpeeraddress",
        "\nAdd the address of a potential peer to the address manager. This RPC is for testing only.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The IP address of the peer"},
            {"port", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The port of the peer"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "success", "whether the peer address was successfully added to the address manager"},
                  }},
        RPCExamples{HelpExampleCli("addpeeraddress", "\"1.2.3.4\" 12024") +
                    HelpExampleRpc("addpeeraddress", "\"1.2.3.4\", 12024")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            if (!node.addrman) {
                throw JSONRPCError(RPC_CLIENT_P2P_DISABLED, "Error: Address manager functionality missing or disabled");
            }
            const std::string text = request.params[0].get_str();
            // Only the low 16 bits count: 65536 is port 0.
            const auto port = static_cast<uint16_t>(request.params[1].get_int());

            UniValue obj(UniValue::VOBJ);
            CNetAddr net_addr;
            bool success = false;
            if (LookupHost(text, net_addr, /*allow_lookup=*/false, g_dns_lookup)) {
                CAddress address{CService{net_addr, port}, ServiceFlags(NODE_NETWORK | NODE_WITNESS)};
                address.nTime = static_cast<uint32_t>(GetAdjustedTime());
                success = node.addrman->Add(address, net_addr, /*nTimePenalty=*/0);
            }
            obj.pushKV("success", success);
            return obj;
        },
    };
}
