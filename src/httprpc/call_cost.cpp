#include <httprpc/call_cost.h>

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
static_assert(std::is_sorted(SHORT_METHODS.begin(), SHORT_METHODS.end()));

// Calls that sign, write the wallet file, mine, scan, stretch a passphrase or
// wait for the chain. Sorted.
constexpr std::array<std::string_view, 44> LONG_METHODS{
    "abandontransaction", "backupwallet",   "bumpfee",           "createwallet",
    "dumptxoutset",       "dumpwallet",     "encryptwallet",     "fundrawtransaction",
    "generateblock",      "generatetoaddress", "generatetodescriptor", "getnewaddress",
    "getrawchangeaddress", "gettxoutsetinfo", "importaddress",   "importdescriptors",
    "importmulti",        "importprivkey",  "importprunedfunds", "importpubkey",
    "importwallet",       "keypoolrefill",  "loadwallet",        "psbtbumpfee",
    "removeprunedfunds",  "rescanblockchain", "restorewallet",   "savemempool",
    "scantxoutset",       "send",           "sendmany",          "sendrawtransaction",
    "sendtoaddress",      "setlabel",       "signrawtransactionwithwallet", "submitblock",
    "unloadwallet",       "upgradewallet",  "waitforblock",      "waitforblockheight",
    "waitfornewblock",    "walletcreatefundedpsbt", "walletpassphrase", "walletpassphrasechange",
};
static_assert(std::is_sorted(LONG_METHODS.begin(), LONG_METHODS.end()));

/** The method of one call, or "" when it has none. */
std::string_view MethodOf(const UniValue& call)
{
    if (!call.isObject()) return {};
    const UniValue& method = find_value(call, "method");
    return method.isStr() ? std::string_view{method.get_str()} : std::string_view{};
}
} // namespace

bool IsShortMethod(std::string_view method)
{
    return std::binary_search(SHORT_METHODS.begin(), SHORT_METHODS.end(), method);
}

bool IsLongMethod(std::string_view method)
{
    return std::binary_search(LONG_METHODS.begin(), LONG_METHODS.end(), method);
}

HTTPRequestCost CostOfCall(std::string_view body)
{
    if (body.size() > MAX_COSTED_BODY) return HTTPRequestCost::ANY;
    UniValue request;
    if (!request.read(body.data(), body.size())) return HTTPRequestCost::ANY;
    if (request.isArray()) {
        // A batch runs its calls one after another: long if any is.
        for (const UniValue& call : request.getValues()) {
            if (IsLongMethod(MethodOf(call))) return HTTPRequestCost::LONG;
        }
        return HTTPRequestCost::ANY;
    }
    const std::string_view method = MethodOf(request);
    if (IsShortMethod(method)) return HTTPRequestCost::SHORT;
    if (IsLongMethod(method)) return HTTPRequestCost::LONG;
    return HTTPRequestCost::ANY;
}
