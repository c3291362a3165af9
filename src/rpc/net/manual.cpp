// Manual connections: the added-node list, one-try and test connections, and
// disconnection by name or id. The connection manager does the work.

#include <chainparams.h>
#include <chainparamsbase.h>
#include <net.h>
#include <node/context.h>
#include <rpc/net/commands.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <util/strprintf.h>
#include <util/string.h>

#include <univalue.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The words add and remove edit the connection manager's list and turn a refused edit into an RPC
// error, while onetry leaves that list alone and asks for a connection straight away. The node
// text is handed on as given, without being parsed here.
RPCHelpMan addnode()
{
    return RPCHelpMan{
        "addnode",
        "\nAttempts to add or remove a node from the addnode list.\n"
        "Or try a connection to a node once.\n"
        "Nodes added using addnode (or -connect) are protected from DoS disconnection and are not required to be\n"
        "full nodes/support SegWit as other outbound peers are (though such peers will not be synced from).\n" +
            strprintf("Addnode connections are limited to %u at a time", MAX_ADDNODE_CONNECTIONS) +
            " and are counted separately from the -maxconnections limit.\n",
        {
            {"node", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The node (see getpeerinfo for nodes)"},
            {"command", RPCArg::Type::STR, RPCArg::Optional::REQUIRED,
             "'add' to add a node to the list, 'remove' to remove a node from the list, 'onetry' to try a connection to the node once"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("addnode", "\"192.168.0.6:12024\" \"onetry\"") +
                    HelpExampleRpc("addnode", "\"192.168.0.6:12024\", \"onetry\"")},
        [&](const RPCHelpMan& self, const JSONRPCRequest& request) -> UniValue {
            // The word is checked before anything is asked of the node, so a wrong or missing one
            // gives the help text whatever state the connection manager is in.
            const std::string command = request.params[1].isNull() ? std::string() : request.params[1].get_str();
            if (command != "onetry" && command != "add" && command != "remove") throw std::runtime_error(self.ToString());

            CConnman& connman = EnsureConnman(EnsureAnyNodeContext(request.context));
            const std::string node_arg = request.params[0].get_str();
            if (command == "onetry") {
                // The blank CAddress leaves the target to the string argument, which carries the
                // host and port. The pointer from c_str() is good only while node_arg lives, which
                // covers this call. No outcome is read back, so the caller gets null whether or
                // not the peer answered; getpeerinfo shows if the connection came about.
                connman.OpenNetworkConnection(CAddress(), /*count_failure=*/false, /*grant=*/nullptr, node_arg.c_str(),
                                              ConnectionType::MANUAL);
                return NullUniValue;
            }
            if (command == "add") {
                // A false result is reported as a duplicate, so adding the same node twice is an
                // error the caller sees and not a silent success.
                if (!connman.AddNode(node_arg)) throw JSONRPCError(RPC_CLIENT_NODE_ALREADY_ADDED, "Error: Node already added");
            } else if (!connman.RemoveAddedNode(node_arg)) {
                // This command makes no disconnect call of its own after a removal; disconnectnode
                // is the command for closing a connection.
                throw JSONRPCError(RPC_CLIENT_NODE_NOT_ADDED,
                                   "Error: Node could not be removed. It has not been added previously.");
            }
            return NullUniValue;
        },
    };
}

// Which arguments are present decides whether the peer is looked up by name or by id. Both ways
// end in the same found flag, so an unknown peer gives the same error either way.
RPCHelpMan disconnectnode()
{
    return RPCHelpMan{
        "disconnectnode",
        "\nImmediately disconnects from the specified peer node.\n"
        "\nStrictly one out of 'address' and 'nodeid' can be provided to identify the node.\n"
        "\nTo disconnect by nodeid, either set 'address' to the empty string, or call using the named 'nodeid' argument only.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::DefaultHint{"fallback to nodeid"}, "The IP address/port of the node"},
            {"nodeid", RPCArg::Type::NUM, RPCArg::DefaultHint{"fallback to address"}, "The node ID (see getpeerinfo for node IDs)"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("disconnectnode", "\"192.168.0.6:12024\"") +
                    HelpExampleCli("disconnectnode", "\"\" 1") +
                    HelpExampleRpc("disconnectnode", "\"192.168.0.6:12024\"") +
                    HelpExampleRpc("disconnectnode", "\"\", 1")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CConnman& connman = EnsureConnman(EnsureAnyNodeContext(request.context));
            const UniValue& address = request.params[0];
            const UniValue& id = request.params[1];
            // Left without a value on purpose: each branch below either assigns it or throws.
            bool found;
            if (!address.isNull() && id.isNull()) {
                found = connman.DisconnectNode(address.get_str());
            } else if (!id.isNull() && (address.isNull() || (address.isStr() && address.get_str().empty()))) {
                found = connman.DisconnectNode(static_cast<NodeId>(id.get_int64()));
            } else {
                throw JSONRPCError(RPC_INVALID_PARAMS, "Only one of address and nodeid should be provided.");
            }
            if (!found) throw JSONRPCError(RPC_CLIENT_NODE_NOT_CONNECTED, "Node not found in connected nodes");
            return NullUniValue;
        },
    };
}

// Takes the whole list from the connection manager and, if a node is named, narrows it to that one
// entry before building the reply. Both cases then share the same output loop.
RPCHelpMan getaddednodeinfo()
{
    return RPCHelpMan{
        "getaddednodeinfo",
        "\nReturns information about the given added node, or all added nodes\n"
        "(note that onetry addnodes are not listed here)\n",
        {
            {"node", RPCArg::Type::STR, RPCArg::DefaultHint{"all nodes"},
             "If provided, return information about this specific node, otherwise all nodes are returned."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR, "addednode", "The node IP address or name (as provided to addnode)"},
                           {RPCResult::Type::BOOL, "connected", "If connected"},
                           {RPCResult::Type::ARR, "addresses", "Only when connected = true",
                            {
                                {RPCResult::Type::OBJ, "", "",
                                 {
                                     {RPCResult::Type::STR, "address", "The Zelno server IP and port we're connected to"},
                                     {RPCResult::Type::STR, "connected", "connection, inbound or outbound"},
                                 }},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("getaddednodeinfo", "\"192.168.0.201\"") +
                    HelpExampleRpc("getaddednodeinfo", "\"192.168.0.201\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const CConnman& connman = EnsureConnman(EnsureAnyNodeContext(request.context));
            // Not const, because the filter below replaces the contents with the single matching
            // entry.
            std::vector<AddedNodeInfo> infos = connman.GetAddedNodeInfo();
            if (!request.params[0].isNull()) {
                bool found = false;
                for (const AddedNodeInfo& info : infos) {
                    if (info.added_node == request.params[0].get_str()) {
                        // The braces copy info into a temporary list before the vector drops its
                        // old elements, so it does no harm that info refers into infos itself.
                        // After the assignment info and the loop's iterators are no longer valid,
                        // so the break has to follow before either is used again.
                        infos = {info};
                        found = true;
                        break;
                    }
                }
                // Without this flag an unmatched name would fall through with the full list still
                // in infos, and the caller would get every node instead of an error.
                if (!found) throw JSONRPCError(RPC_CLIENT_NODE_NOT_ADDED, "Error: Node has not been added.");
            }
            UniValue result(UniValue::VARR);
            for (const AddedNodeInfo& info : infos) {
                UniValue obj(UniValue::VOBJ);
                obj.pushKV("addednode", info.added_node);
                obj.pushKV("connected", info.connected);
                UniValue addresses(UniValue::VARR);
                // The resolved address and the direction are read only for a connected node. The
                // addresses key is present either way: it holds one object when connected and is
                // an empty array otherwise.
                if (info.connected) {
                    UniValue address(UniValue::VOBJ);
                    address.pushKV("address", info.resolved_address.ToString());
                    address.pushKV("connected", info.inbound ? "inbound" : "outbound");
                    addresses.push_back(address);
                }
                obj.pushKV("addresses", addresses);
                result.push_back(obj);
            }
            return result;
        },
    };
}

namespace {

// Matches the whole word and its case. Other connection types, such as manual or inbound, are not
// offered and give nullopt, which addconnection turns into an error with the help text.
std::optional<ConnectionType> TestConnectionType(const std::string& word)
{
    if (word == "outbound-full-relay") return ConnectionType::OUTBOUND_FULL_RELAY;
    if (word == "block-relay-only") return ConnectionType::BLOCK_RELAY_ONLY;
    if (word == "addr-fetch") return ConnectionType::ADDR_FETCH;
    return std::nullopt;
}

} // namespace

RPCHelpMan addconnection()
{
    return RPCHelpMan{
        "addconnection",
        "\nOpen an outbound connection to a specified node. This RPC is for testing only.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The IP address and port to attempt connecting to."},
            {"connection_type", RPCArg::Type::STR, RPCArg::Optional::REQUIRED,
             "Type of connection to open (\"outbound-full-relay\", \"block-relay-only\" or \"addr-fetch\")."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "address", "Address of newly added connection."},
                      {RPCResult::Type::STR, "connection_type", "Type of connection opened."},
                  }},
        RPCExamples{HelpExampleCli("addconnection", "\"192.168.0.6:12024\" \"outbound-full-relay\"") +
                    HelpExampleRpc("addconnection", "\"192.168.0.6:12024\", \"outbound-full-relay\"")},
        [&](const RPCHelpMan& self, const JSONRPCRequest& request) -> UniValue {
            // Comes before any look at the arguments, so on every other network the command
            // refuses to run no matter what it was given.
            if (Params().NetworkIDString() != CBaseChainParams::REGTEST) {
                throw std::runtime_error("addconnection is for regression testing (-regtest mode) only.");
            }
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VSTR});
            const std::string address = request.params[0].get_str();
            // The trimmed word is used both for the lookup and for the reply, so " addr-fetch " is
            // accepted and comes back as "addr-fetch". The address is not trimmed and is echoed
            // exactly as it was given.
            const std::string type_word = TrimString(request.params[1].get_str());
            const std::optional<ConnectionType> type = TestConnectionType(type_word);
            if (!type) throw JSONRPCError(RPC_INVALID_PARAMETER, self.ToString());

            CConnman& connman = EnsureConnman(EnsureAnyNodeContext(request.context));
            // A false result is passed on as a lack of capacity for that type. The optional can be
            // dereferenced here because an unknown word has already thrown.
            if (!connman.AddConnection(address, *type)) {
                throw JSONRPCError(RPC_CLIENT_NODE_CAPACITY_REACHED, "Error: Already at capacity for specified connection type.");
            }
            // The reply only repeats the request; it holds nothing learned from the peer.
            UniValue info(UniValue::VOBJ);
            info.pushKV("address", address);
            info.pushKV("connection_type", type_word);
            return info;
        },
    };
}
