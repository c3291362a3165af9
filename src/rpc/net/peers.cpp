// The peer report: the connection manager's snapshot of every connection joined
// with what the peer manager still keeps of each peer.

#include <core_io.h>
#include <net.h>
#include <net/permissions.h>
#include <net_processing.h>
#include <net/transport.h>
#include <netbase.h>
#include <node/context.h>
#include <rpc/net/commands.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <util/strprintf.h>
#include <util/string.h>

#include <univalue.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Used for help text only. The value in the reply comes from ConnectionTypeAsString, so a new or
// renamed type has to be added to this list by hand.
const std::vector<std::string> CONNECTION_TYPE_DOC{
    "outbound-full-relay (default automatic connections)",
    "block-relay-only (does not relay transactions or addresses)",
    "inbound (initiated by the peer)",
    "manual (added via addnode RPC or -addnode/-connect configuration options)",
    "addr-fetch (short-lived automatic connection for soliciting addresses)",
    "feeler (short-lived automatic connection for testing addresses)",
};

/** Message types with a non-zero count, in the map's order. */
UniValue BytesPerMessage(const std::map<std::string, uint64_t>& counts)
{
    UniValue obj(UniValue::VOBJ);
    for (const auto& [type, bytes] : counts) {
        // A missing key means zero, as the help text of getpeerinfo tells the caller. Counts of 64
        // for "ping" and 0 for "tx" give an object with "ping" alone.
        if (bytes > 0) obj.pushKV(type, bytes);
    }
    return obj;
}

// Joins two sources into one peer's object: stats must be there, while state may be null and is
// only borrowed for the call. A value that is not known is left out instead of being sent as a
// placeholder, so readers have to treat the conditional keys as optional. Keys appear in the reply
// in the order they are pushed here.
UniValue PeerObject(const CNodeStats& stats, const CNodeStateStats* state)
{
    UniValue obj(UniValue::VOBJ);
    obj.pushKV("id", stats.node_id);
    obj.pushKV("addr", stats.addr_name);
    // Both of the connection's own addresses are optional: the bind address is shown if it is
    // valid, the local one if there is text for it.
    if (stats.addr_bind.IsValid()) obj.pushKV("addrbind", stats.addr_bind.ToString());
    if (!stats.addr_local.empty()) obj.pushKV("addrlocal", stats.addr_local);
    obj.pushKV("network", GetNetworkName(stats.network));
    // Zero stands for no mapping, so the key is dropped rather than shown as network number 0.
    if (stats.mapped_as != 0) obj.pushKV("mapped_as", static_cast<uint64_t>(stats.mapped_as));
    // Padded to 16 hex digits, the full width of 64 bits, so the string has the same length for
    // each peer. The value 1033 becomes "0000000000000409". The next key gives the same bits as
    // names.
    obj.pushKV("services", strprintf("%016x", static_cast<uint64_t>(stats.services)));
    obj.pushKV("servicesnames", GetServicesNames(stats.services));
    obj.pushKV("relaytxes", stats.relay_txs);
    obj.pushKV("lastsend", stats.last_send);
    obj.pushKV("lastrecv", stats.last_recv);
    obj.pushKV("last_transaction", stats.last_tx_time);
    obj.pushKV("last_block", stats.last_block_time);
    obj.pushKV("bytessent", stats.send_bytes);
    obj.pushKV("bytesrecv", stats.recv_bytes);
    obj.pushKV("conntime", stats.time_connected);
    obj.pushKV("timeoffset", stats.time_offset);
    // Times are held in microseconds and shown in seconds, so 250000 becomes 0.25. Zero means
    // there is no measured ping to show.
    if (stats.last_ping_time > 0) obj.pushKV("pingtime", static_cast<double>(stats.last_ping_time) / 1e6);
    // The largest int64 marks a minimum that has not been observed yet. Without this test a peer
    // with no finished ping would show a minimum of about 9.2 trillion seconds.
    if (stats.min_ping_time < std::numeric_limits<int64_t>::max()) {
        obj.pushKV("minping", static_cast<double>(stats.min_ping_time) / 1e6);
    }
    // The null test has to come first, as state is dereferenced right after it. This key depends
    // on state but is pushed here to stay beside the other ping values, so the pointer is tested
    // again further down for the rest.
    if (state && state->m_ping_wait_time.count() > 0) {
        obj.pushKV("pingwait", static_cast<double>(state->m_ping_wait_time.count()) / 1e6);
    }
    obj.pushKV("version", stats.version);
    obj.pushKV("subver", stats.clean_subver);
    obj.pushKV("inbound", stats.inbound);
    obj.pushKV("zlp152_hb_to", stats.zlp152_hb_to);
    obj.pushKV("zlp152_hb_from", stats.zlp152_hb_from);
    // These keys appear together or not at all. Their absence says that the peer manager had
    // nothing on this peer, not that the values are zero.
    if (state) {
        obj.pushKV("startingheight", state->m_start_height);
        obj.pushKV("synced_headers", state->m_synced_headers_height);
        obj.pushKV("synced_blocks", state->m_synced_blocks_height);
        // Within this group the array is pushed even when no block is being asked for, so an empty
        // inflight differs from a missing one.
        UniValue heights(UniValue::VARR);
        for (const int height : state->m_heights_in_flight) heights.push_back(height);
        obj.pushKV("inflight", heights);
        obj.pushKV("addr_processed", state->m_addrs_processed);
        obj.pushKV("addr_rate_limited", state->m_addrs_rate_limited);
    }
    UniValue permissions(UniValue::VARR);
    // The flags are a set of bits; ToStrings turns them into names, and each name becomes an array
    // element.
    for (const std::string& name : NetPermissions::ToStrings(stats.permission_flags)) permissions.push_back(name);
    obj.pushKV("permissions", permissions);
    // The filter is stored as an integer amount and shown as a decimal one, the form in which
    // other amounts appear in RPC replies.
    obj.pushKV("minfeefilter", ValueFromAmount(stats.fee_filter));
    obj.pushKV("bytessent_per_msg", BytesPerMessage(stats.send_bytes_per_msg_type));
    obj.pushKV("bytesrecv_per_msg", BytesPerMessage(stats.recv_bytes_per_msg_type));
    obj.pushKV("connection_type", ConnectionTypeAsString(stats.conn_type));
    return obj;
}

} // namespace

// Takes one snapshot of the connections, then asks the peer manager about each id in turn. The two
// sources are read at different moments, so the report is not one atomic picture of the node.
RPCHelpMan getpeerinfo()
{
    // Serves only to build the help text. The handler below captures by reference and runs after
    // this function has returned, when this string is gone, so the handler must not use it.
    const std::string epoch = "The " + UNIX_EPOCH_TIME;
    return RPCHelpMan{
        "getpeerinfo",
        "\nReturns data about each connected network node as a json array of objects.\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::NUM, "id", "Peer index"},
                           {RPCResult::Type::STR, "addr", "(host:port) The IP address and port of the peer"},
                           {RPCResult::Type::STR, "addrbind", "(ip:port) Bind address of the connection to the peer"},
                           {RPCResult::Type::STR, "addrlocal", "(ip:port) Local address as reported by the peer"},
                           {RPCResult::Type::STR, "network", "Network (" + Join(GetNetworkNames(/*append_unroutable=*/true), ", ") + ")"},
                           {RPCResult::Type::NUM, "mapped_as", "The AS in the BGP route to the peer used for diversifying\n"
                                                               "peer selection (only available if the asmap config flag is set)"},
                           {RPCResult::Type::STR_HEX, "services", "The services offered"},
                           {RPCResult::Type::ARR, "servicesnames", "the services offered, in human-readable form",
                            {
                                {RPCResult::Type::STR, "SERVICE_NAME", "the service name if it is recognised"},
                            }},
                           {RPCResult::Type::BOOL, "relaytxes", "Whether peer has asked us to relay transactions to it"},
                           {RPCResult::Type::TIMESTAMP, "lastsend", epoch + " of the last send"},
                           {RPCResult::Type::TIMESTAMP, "lastrecv", epoch + " of the last receive"},
                           {RPCResult::Type::TIMESTAMP, "last_transaction", epoch + " of the last valid transaction received from this peer"},
                           {RPCResult::Type::TIMESTAMP, "last_block", epoch + " of the last block received from this peer"},
                           {RPCResult::Type::NUM, "bytessent", "The total bytes sent"},
                           {RPCResult::Type::NUM, "bytesrecv", "The total bytes received"},
                           {RPCResult::Type::TIMESTAMP, "conntime", epoch + " of the connection"},
                           {RPCResult::Type::NUM, "timeoffset", "The time offset in seconds"},
                           {RPCResult::Type::NUM, "pingtime", "ping time (if available)"},
                           {RPCResult::Type::NUM, "minping", "minimum observed ping time (if any at all)"},
                           {RPCResult::Type::NUM, "pingwait", "ping wait (if non-zero)"},
                           {RPCResult::Type::NUM, "version", "The peer version, such as 70001"},
                           {RPCResult::Type::STR, "subver", "The string version"},
                           {RPCResult::Type::BOOL, "inbound", "Inbound (true) or Outbound (false)"},
                           {RPCResult::Type::BOOL, "zlp152_hb_to", "Whether we selected peer as (compact blocks) high-bandwidth peer"},
                           {RPCResult::Type::BOOL, "zlp152_hb_from", "Whether peer selected us as (compact blocks) high-bandwidth peer"},
                           {RPCResult::Type::NUM, "startingheight", "The starting height (block) of the peer"},
                           {RPCResult::Type::NUM, "synced_headers", "The last header we have in common with this peer"},
                           {RPCResult::Type::NUM, "synced_blocks", "The last block we have in common with this peer"},
                           {RPCResult::Type::ARR, "inflight", "",
                            {
                                {RPCResult::Type::NUM, "n", "The heights of blocks we're currently asking from this peer"},
                            }},
                           {RPCResult::Type::ARR, "permissions", "Any special permissions that have been granted to this peer",
                            {
                                {RPCResult::Type::STR, "permission_type", Join(NET_PERMISSIONS_DOC, ",\n") + ".\n"},
                            }},
                           {RPCResult::Type::NUM, "minfeefilter", "The minimum fee rate for transactions this peer accepts"},
                           {RPCResult::Type::OBJ_ANY_KEYS, "bytessent_per_msg", "",
                            {
                                {RPCResult::Type::NUM, "msg", "The total bytes sent aggregated by message type\n"
                                                              "When a message type is not listed in this json object, the bytes sent are 0.\n"
                                                              "Only known message types can appear as keys in the object."},
                            }},
                           {RPCResult::Type::OBJ_ANY_KEYS, "bytesrecv_per_msg", "",
                            {
                                {RPCResult::Type::NUM, "msg", "The total bytes received aggregated by message type\n"
                                                              "When a message type is not listed in this json object, the bytes received are 0.\n"
                                                              "Only known message types can appear as keys in the object and all bytes received\n"
                                                              "of unknown message types are listed under '" + NET_MESSAGE_COMMAND_OTHER + "'."},
                            }},
                           {RPCResult::Type::STR, "connection_type", "Type of connection: \n" + Join(CONNECTION_TYPE_DOC, ",\n") + ".\n"
                                                                     "Please note this output is unlikely to be stable in upcoming releases as we iterate to\n"
                                                                     "best capture connection behaviors."},
                       }},
                  }},
        RPCExamples{HelpExampleCli("getpeerinfo", "") + HelpExampleRpc("getpeerinfo", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const node::NodeContext& node = EnsureAnyNodeContext(request.context);
            // Both managers are fetched before any work starts, so a missing one fails the call
            // and does not leave a report with half its keys.
            const CConnman& connman = EnsureConnman(node);
            const PeerManager& peerman = EnsurePeerman(node);

            std::vector<CNodeStats> snapshot;
            // The vector is local, so the slower work of building JSON runs on this list and not
            // on the live connections.
            connman.GetNodeStats(snapshot);
            UniValue peers(UniValue::VARR);
            for (const CNodeStats& stats : snapshot) {
                // A peer gone since the snapshot has no state left: its object lacks those keys.
                CNodeStateStats state;
                // The state object is declared inside the loop, so values from one peer cannot
                // carry over to the next when a lookup fails.
                const bool found = peerman.GetNodeStateStats(stats.node_id, state);
                // Passing the address of a local is fine because PeerObject reads it and is done
                // before the loop turn ends.
                peers.push_back(PeerObject(stats, found ? &state : nullptr));
            }
            return peers;
        },
    };
}
