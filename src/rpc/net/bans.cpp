// The manual ban list: the ban manager keeps the list and its file; setban also
// drops connected peers that a new ban covers.

#include <banman.h>
#include <net.h>
#include <netbase.h>
#include <node/context.h>
#include <rpc/net/commands.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <util/time.h>

#include <univalue.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Every command here gets its ban manager through this check, so a missing one becomes an RPC
// error instead of a null dereference. The reference is borrowed: the node context keeps
// ownership.
BanMan& EnsureBanman(const node::NodeContext& node)
{
    if (!node.banman) throw JSONRPCError(RPC_DATABASE_ERROR, "Error: Ban database not loaded");
    return *node.banman;
}

} // namespace

// Checks the command word first, then the ban manager, then the address, and reads bantime before
// the list is changed. A bad argument therefore leaves both the list and the connections as they
// were.
RPCHelpMan setban()
{
    return RPCHelpMan{
        "setban",
        "\nAttempts to add or remove an IP/Subnet from the banned list.\n",
        {
            {"subnet", RPCArg::Type::STR, RPCArg::Optional::REQUIRED,
             "The IP/Subnet (see getpeerinfo for nodes IP) with an optional netmask (default is /32 = single IP)"},
            {"command", RPCArg::Type::STR, RPCArg::Optional::REQUIRED,
             "'add' to add an IP/Subnet to the list, 'remove' to remove an IP/Subnet from the list"},
            {"bantime", RPCArg::Type::NUM, RPCArg::Default{0},
             "time in seconds how long (or until when if [absolute] is set) the IP is banned (0 or empty means using the "
             "default time of 24h which can also be overwritten by the -bantime startup argument)"},
            {"absolute", RPCArg::Type::BOOL, RPCArg::Default{false},
             "If set, the bantime must be an absolute timestamp expressed in " + UNIX_EPOCH_TIME},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("setban", "\"192.168.0.6\" \"add\" 86400") +
                    HelpExampleCli("setban", "\"192.168.0.0/24\" \"add\"") +
                    HelpExampleRpc("setban", "\"192.168.0.6\", \"add\", 86400")},
        [&](const RPCHelpMan& self, const JSONRPCRequest& request) -> UniValue {
            // A missing second argument becomes an empty word, which matches neither command, so
            // the caller gets the help text rather than a type error.
            const std::string command = request.params[1].isNull() ? std::string() : request.params[1].get_str();
            if (command != "add" && command != "remove") throw std::runtime_error(self.ToString());
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            BanMan& banman = EnsureBanman(node);

            // Numeric forms only: a host name is never resolved.
            const std::string text = request.params[0].get_str();
            const bool is_subnet = text.find('/') != std::string::npos;
            CSubNet subnet;
            CNetAddr address;
            if (is_subnet) {
                LookupSubNet(text, subnet, g_dns_lookup);
            } else {
                LookupHost(text, address, /*allow_lookup=*/false, g_dns_lookup);
            }
            // Neither lookup's return value is used, so this validity test is what catches text
            // that did not parse.
            if (is_subnet ? !subnet.IsValid() : !address.IsValid()) {
                throw JSONRPCError(RPC_CLIENT_INVALID_IP_OR_SUBNET, "Error: Invalid IP/Subnet");
            }

            if (command == "add") {
                // A standing ban is neither extended nor shortened by a second add: the call fails
                // before bantime is even read.
                if (is_subnet ? banman.IsBanned(subnet) : banman.IsBanned(address)) {
                    throw JSONRPCError(RPC_CLIENT_NODE_ALREADY_ADDED, "Error: IP/Subnet already banned");
                }
                // A missing bantime is passed on as 0, which the help text gives as the way to ask
                // for the default length. With absolute unset, 86400 means one day from now; with
                // it set, the same number is the Unix time of 2 January 1970.
                const int64_t ban_time = request.params[2].isNull() ? 0 : request.params[2].get_int64();
                const bool absolute = request.params[3].isTrue();
                if (is_subnet) {
                    banman.Ban(subnet, ban_time, absolute);
                    // The ban is recorded before the peers are dropped, so a peer that reconnects
                    // at once finds it in place. Without a connection manager the ban still stands
                    // and the disconnection is skipped.
                    if (node.connman) node.connman->DisconnectNode(subnet);
                } else {
                    banman.Ban(address, ban_time, absolute);
                    if (node.connman) node.connman->DisconnectNode(address);
                }
            } else if (!(is_subnet ? banman.Unban(subnet) : banman.Unban(address))) {
                // Only remove gets here, since any word other than the two commands was refused at
                // the top. An entry that is not on the list is an error, not a silent success.
                throw JSONRPCError(RPC_CLIENT_INVALID_IP_OR_SUBNET,
                                   "Error: Unban failed. Requested address/subnet was not previously manually banned.");
            }
            return NullUniValue;
        },
    };
}

RPCHelpMan listbanned()
{
    return RPCHelpMan{
        "listbanned",
        "\nList all manually banned IPs/Subnets.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR, "address", "The IP/Subnet of the banned node"},
                           {RPCResult::Type::TIMESTAMP, "ban_created", "The " + UNIX_EPOCH_TIME + " the ban was created"},
                           {RPCResult::Type::TIMESTAMP, "banned_until", "The " + UNIX_EPOCH_TIME + " the ban expires"},
                           {RPCResult::Type::TIMESTAMP, "ban_duration", "The ban duration, in seconds"},
                           {RPCResult::Type::TIMESTAMP, "time_remaining", "The time remaining until the ban expires, in seconds"},
                       }},
                  }},
        RPCExamples{HelpExampleCli("listbanned", "") + HelpExampleRpc("listbanned", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            BanMan& banman = EnsureBanman(EnsureAnyNodeContext(request.context));
            banmap_t bans;
            banman.GetBanned(bans);
            // One clock reading serves the whole reply, so the remaining times can be compared
            // with each other. A ban created at 1000 that runs until 87400, listed at 1600, shows
            // a duration of 86400 and 85800 remaining.
            const int64_t now = GetTime();
            UniValue result(UniValue::VARR);
            for (const auto& [subnet, entry] : bans) {
                UniValue rec(UniValue::VOBJ);
                rec.pushKV("address", subnet.ToString());
                rec.pushKV("ban_created", entry.m_create_time);
                rec.pushKV("banned_until", entry.m_ban_until);
                rec.pushKV("ban_duration", entry.m_ban_until - entry.m_create_time);
                rec.pushKV("time_remaining", entry.m_ban_until - now);
                result.push_back(rec);
            }
            return result;
        },
    };
}

RPCHelpMan clearbanned()
{
    return RPCHelpMan{
        "clearbanned",
        "\nClear all banned IPs.\n",
        {},
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{HelpExampleCli("clearbanned", "") + HelpExampleRpc("clearbanned", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The list is not looked at first, so an already empty one raises no error here.
            EnsureBanman(EnsureAnyNodeContext(request.context)).ClearBanned();
            return NullUniValue;
        },
    };
}
