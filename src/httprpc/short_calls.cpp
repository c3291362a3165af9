/*
 * Recognises a request body that is a single call of a listed method: IsShortCall bounds and
 * parses it, then IsShortMethod looks the name up in a sorted table.
 */
#include <httprpc/short_calls.h>

#include <univalue.h>

#include <algorithm>
#include <array>
#include <string>

namespace {
// Reads of the node and of a wallet that walk no whole history and wait for
// no payment, rescan or block. Sorted.
constexpr std::array<std::string_view, 25> SHORT_METHODS{
    "getaddressesbylabel", "getaddressinfo", "getbalance",        "getbalances",
    "getbestblockhash",    "getblockchaininfo", "getblockcount",  "getblockhash",
    "getconnectioncount",  "getdifficulty",  "getmempoolinfo",    "getnetworkinfo",
    "getreceivedbyaddress", "getreceivedbylabel", "getrpcinfo",  "gettransaction",
    "getunconfirmedbalance", "getwalletinfo", "listlabels",       "listlockunspent",
    "listtransactions",    "listunspent",    "listwallets",       "uptime",
    "validateaddress",
};
// binary_search needs this order, so a name added out of place fails the build.
static_assert(std::is_sorted(SHORT_METHODS.begin(), SHORT_METHODS.end()));
} // namespace

bool IsShortMethod(std::string_view method)
{
    return std::binary_search(SHORT_METHODS.begin(), SHORT_METHODS.end(), method);
}

bool IsShortCall(std::string_view body)
{
    // Checked before parsing, so a larger body costs no parse.
    if (body.size() > MAX_SHORT_CALL_BODY) return false;
    UniValue request;
    if (!request.read(body.data(), body.size()) || !request.isObject()) return false;
    const UniValue& method = find_value(request, "method");
    // get_str throws on a non-string, so the type is tested first.
    return method.isStr() && IsShortMethod(method.get_str());
}
