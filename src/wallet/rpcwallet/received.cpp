// What the wallet received, as opposed to what it still holds: sums and listings
// per address and per label. Every output to a matching destination counts, spent
// or not, in final non-coinbase transactions deep enough for minconf.

#include <wallet/rpcwallet.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <key_io.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/standard.h>
#include <sync.h>
#include <wallet/wallet.h>

#include <univalue.h>

#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wallet {
namespace {

/** Calls visit(wtx, depth) for every wallet transaction that counts as received at
 *  min_depth, in the wallet's order. */
void ForEachReceivingTx(const CWallet& wallet, int min_depth,
                        const std::function<void(const CWalletTx&, int)>& visit)
{
    // The caller takes the lock and keeps it for the whole walk, because the visitor gets
    // references to records inside mapWallet.
    AssertLockHeld(wallet.m_wallet_lock);
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        // Coinbase transactions are left out at whatever depth, and so are those whose lock time
        // has not been reached yet.
        if (wtx.IsCoinBase() || !wallet.chain().checkFinalTx(*wtx.tx)) continue;
        const int depth = wtx.GetDepthInMainChain();
        // Depth counts the confirming block itself: with the tip at height 105 a transaction in
        // block 100 has depth 6 and passes a minimum of 6, while at tip 104 it has 5 and is
        // skipped. Unconfirmed ones have depth 0 and conflicted ones a negative depth, so a
        // minimum of 0 lets in the former but not the latter.
        if (depth < min_depth) continue;
        // This runs in the middle of the iteration, so a visitor must not add or erase wallet
        // transactions.
        visit(wtx, depth);
    }
}

/** The sum received by one address (by_label false) or by the addresses of one label. */
CAmount GetReceived(const CWallet& wallet, const UniValue& params, bool by_label)
{
    // First the set of wanted destinations is built, then each output of the counted transactions
    // is compared with it. Both steps need the same lock, so that labels and transactions belong
    // to one state of the wallet.
    AssertLockHeld(wallet.m_wallet_lock);
    std::set<CTxDestination> destinations;
    if (by_label) {
        // A label without addresses is not an error: the set is empty, no output matches and the
        // sum is 0. A single address, in contrast, has to belong to the wallet or the call throws.
        destinations = wallet.GetLabelAddresses(LabelFromValue(params[0]));
    } else {
        const CTxDestination dest = DecodeDestination(params[0].get_str());
        if (!IsValidDestination(dest)) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelno address");
        // Anything but ISMINE_NO passes, so a watch-only address can be queried too.
        if (wallet.IsMine(GetScriptForDestination(dest)) == ISMINE_NO) {
            throw JSONRPCError(RPC_WALLET_ERROR, "Address not found in wallet");
        }
        destinations.insert(dest);
    }
    // Must stay equal to the default of 1 that both sum commands give in their help.
    const int min_depth = params[1].isNull() ? 1 : params[1].get_int();

    CAmount amount = 0;
    ForEachReceivingTx(wallet, min_depth, [&](const CWalletTx& wtx, int) {
        for (const CTxOut& txout : wtx.tx->vout) {
            CTxDestination dest;
            // Outputs whose script names no single destination, such as data carriers, cannot be
            // matched to an address and are passed over.
            if (!ExtractDestination(txout.scriptPubKey, dest)) continue;
            // Two outputs of 2 and 3 to the same address in one transaction add 5. For a label the
            // IsMine test is the only check of ownership, since the addresses were taken from the
            // label without one; for a single address it repeats the check made on the script
            // above.
            if (wallet.IsMine(dest) != ISMINE_NO && destinations.count(dest)) amount += txout.nValue;
        }
    });
    return amount;
}

/** What one destination or label received over the counted transactions. */
struct TallyItem {
    CAmount total_received{0};
    // Starting at the largest value lets std::min take over the first real depth without a special
    // case.
    int lowest_conf{INT_MAX}; //!< INT_MAX: nothing counted
    // Filled for address rows only; label rows report no ids and leave it empty.
    std::vector<uint256> tx_ids;
    bool involves_watchonly{false};
};

UniValue ListReceived(const CWallet& wallet, const UniValue& params, bool by_label)
{
    // Works in two passes: the first adds up the counted outputs per destination, the second walks
    // the address book and turns the sums into rows. The address book decides what is listed, so a
    // payment to a destination without an entry is tallied but gets no row.
    AssertLockHeld(wallet.m_wallet_lock);
    const int min_depth = params[0].isNull() ? 1 : params[0].get_int();
    const bool include_empty = !params[1].isNull() && params[1].get_bool();
    // An explicit argument wins over the wallet's own kind. A wallet without private keys defaults
    // to true, as it would otherwise list nothing of what it watches.
    const bool include_watchonly = params[2].isNull() ? wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)
                                                      : params[2].get_bool();
    // A bit mask for the test of IsMine results below, not a single value to compare with.
    const int filter = include_watchonly ? ISMINE_ALL : ISMINE_SPENDABLE;

    std::optional<CTxDestination> filtered;
    // Only the address listing has a fourth parameter, so by_label is tested before the position
    // is read.
    if (!by_label && params.size() > 3) {
        const std::string& text = params[3].get_str();
        if (!IsValidDestinationString(text)) {
            throw JSONRPCError(RPC_WALLET_ERROR, "address_filter parameter was invalid");
        }
        // Decoding comes after the validity check, so filtered either stays unset or holds a valid
        // destination.
        filtered = DecodeDestination(text);
    }

    // An entry comes into being only when an output has passed every test below, so a destination
    // missing here means that nothing was counted for it.
    std::map<CTxDestination, TallyItem> address_tally;
    ForEachReceivingTx(wallet, min_depth, [&](const CWalletTx& wtx, int depth) {
        for (const CTxOut& txout : wtx.tx->vout) {
            CTxDestination dest;
            if (!ExtractDestination(txout.scriptPubKey, dest)) continue;
            // Compared before IsMine is asked, which spares the ownership lookup for all other
            // destinations.
            if (filtered && dest != *filtered) continue;
            const isminetype mine = wallet.IsMine(dest);
            // With watch-only excluded the mask holds just the spendable bit, so a purely
            // watch-only output is dropped here and never reaches the sums.
            if (!(mine & filter)) continue;
            TallyItem& item = address_tally[dest];
            item.total_received += txout.nValue;
            // Keeps the depth of the newest payment: outputs at depths 10 and 3 leave 3.
            item.lowest_conf = std::min(item.lowest_conf, depth);
            item.tx_ids.push_back(wtx.GetHash());
            if (mine & ISMINE_WATCH_ONLY) item.involves_watchonly = true;
        }
    });

    UniValue out(UniValue::VARR);
    std::map<std::string, TallyItem> label_tally;
    // Called once per address book entry. It either writes a finished row for the address or adds
    // the address to its label's sum; the label rows can be written only after all entries have
    // been seen.
    const auto visit_entry = [&](const CTxDestination& dest, const CAddressBookData& entry) {
        // Change returns the wallet's own money and is not listed as received, even if its
        // destination has a tally.
        if (entry.is_change) return;
        const auto tally = address_tally.find(dest);
        // Without include_empty this also keeps out a label none of whose addresses received
        // anything, because its label_tally entry is never created.
        if (tally == address_tally.end() && !include_empty) return;
        const bool found = tally != address_tally.end();
        const CAmount amount = found ? tally->second.total_received : 0;
        // INT_MAX stands for no payment and is neutral in the minimum taken per label. Using 0
        // here would pull the label's confirmations down to 0 as soon as one of its addresses was
        // empty.
        const int conf = found ? tally->second.lowest_conf : INT_MAX;
        const bool watchonly = found && tally->second.involves_watchonly;

        if (by_label) {
            // Example: one address of a label received 5 at depth 3, another 2 at depth 10, and a
            // third nothing. The label ends with 7 and 3 confirmations; the third adds 0 and
            // INT_MAX and changes neither.
            TallyItem& item = label_tally[entry.label];
            item.total_received += amount;
            item.lowest_conf = std::min(item.lowest_conf, conf);
            // Any watch-only address of the label marks the label.
            item.involves_watchonly = item.involves_watchonly || watchonly;
            return;
        }
        UniValue obj(UniValue::VOBJ);
        // The key is written only when true, so callers have to read its absence as false.
        if (watchonly) obj.pushKV("involvesWatchonly", true);
        obj.pushKV("address", EncodeDestination(dest));
        obj.pushKV("amount", ValueFromAmount(amount));
        // The internal mark for no payment must not get out, so an empty address shows 0
        // confirmations.
        obj.pushKV("confirmations", conf == INT_MAX ? 0 : conf);
        obj.pushKV("label", entry.label);
        UniValue txids(UniValue::VARR);
        if (found) {
            for (const uint256& txid : tally->second.tx_ids) txids.push_back(txid.GetHex());
        }
        // Pushed even when empty, so an address row has the key whether or not anything was
        // received.
        obj.pushKV("txids", txids);
        out.push_back(obj);
    };
    if (filtered) {
        // A direct lookup replaces the walk over the book. An address that is valid but has no
        // entry yields an empty array, even with include_empty.
        if (const auto entry = wallet.m_address_book.find(*filtered); entry != wallet.m_address_book.end()) {
            visit_entry(entry->first, entry->second);
        }
    } else {
        for (const auto& [dest, entry] : wallet.m_address_book) visit_entry(dest, entry);
    }

    if (by_label) {
        // The map is ordered by label, so the rows come out sorted by name and with one row per
        // label.
        for (const auto& [label, item] : label_tally) {
            UniValue obj(UniValue::VOBJ);
            if (item.involves_watchonly) obj.pushKV("involvesWatchonly", true);
            obj.pushKV("amount", ValueFromAmount(item.total_received));
            obj.pushKV("confirmations", item.lowest_conf == INT_MAX ? 0 : item.lowest_conf);
            obj.pushKV("label", label);
            out.push_back(obj);
        }
    }
    return out;
}

/** The help text of minconf in the two sums. */
const std::string SUM_MINCONF_HELP = "Only include transactions confirmed at least this many times.";
// Shared by the two listings, so that their help cannot drift apart.
const std::string LIST_MINCONF_HELP = "The minimum number of confirmations before payments are included.";
const std::string WATCHONLY_HELP = "Whether to include watch-only addresses (see 'importaddress')";
// Describes the fallback that ListReceived takes when include_watchonly is null; the two have to
// change together.
const std::string WATCHONLY_DEFAULT = "true for watch-only wallets, otherwise false";
const std::string LABEL_RESULT_HELP = "The label of the receiving address. The default label is \"\"";
const std::string WATCHONLY_RESULT_HELP = "Only returns true if imported addresses were involved in transaction";
const std::string CONFIRMATIONS_HELP = "The number of confirmations of the most recent transaction included";

/** Runs routine on the request's wallet once it caught up with the chain. */
UniValue WithSyncedWallet(const JSONRPCRequest& request,
                          const std::function<UniValue(const CWallet&)>& routine)
{
    const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
    // Waits for the wallet to handle the blocks the node already has, so that a payment the caller
    // has just seen in another command is counted. It must come before the lock: handling those
    // blocks needs the wallet lock itself, and waiting with it held would deadlock.
    pwallet->BlockUntilSyncedToCurrentChain();
    LOCK(pwallet->m_wallet_lock);
    // The result is built completely under the lock, and the shared pointer outlives both the lock
    // and the routine.
    return routine(*pwallet);
}

// The argument order is a contract with GetReceived, which reads the address from position 0 and
// minconf from position 1.
RPCHelpMan getreceivedbyaddress()
{
    return RPCHelpMan{
        "getreceivedbyaddress",
        "\nReturns the total amount received by the given address in transactions with at least minconf "
        "confirmations.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The Zelno address for transactions."},
            {"minconf", RPCArg::Type::NUM, RPCArg::Default{1}, SUM_MINCONF_HELP},
        },
        RPCResult{RPCResult::Type::AMOUNT, "amount",
                  "The total amount in " + CURRENCY_UNIT + " received at this address."},
        RPCExamples{"\nThe amount from transactions with at least 1 confirmation\n" +
                    HelpExampleCli("getreceivedbyaddress", "\"" + EXAMPLE_ADDRESS[0] + "\"") +
                    "\nThe amount including unconfirmed transactions, zero confirmations\n" +
                    HelpExampleCli("getreceivedbyaddress", "\"" + EXAMPLE_ADDRESS[0] + "\" 0") +
                    "\nThe amount with at least 6 confirmations\n" +
                    HelpExampleCli("getreceivedbyaddress", "\"" + EXAMPLE_ADDRESS[0] + "\" 6") +
                    "\nAs a JSON-RPC call\n" +
                    HelpExampleRpc("getreceivedbyaddress", "\"" + EXAMPLE_ADDRESS[0] + "\", 6")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Capturing the request by reference is fine because the routine runs before
            // WithSyncedWallet returns and is not kept.
            return WithSyncedWallet(request, [&](const CWallet& wallet) {
                return ValueFromAmount(GetReceived(wallet, request.params, /*by_label=*/false));
            });
        },
    };
}

// Shares GetReceived with the address variant; the by_label flag alone makes position 0 be read as
// a label.
RPCHelpMan getreceivedbylabel()
{
    return RPCHelpMan{
        "getreceivedbylabel",
        "\nReturns the total amount received by addresses with <label> in transactions with at least [minconf] "
        "confirmations.\n",
        {
            {"label", RPCArg::Type::STR, RPCArg::Optional::REQUIRED,
             "The selected label, may be the default label using \"\"."},
            {"minconf", RPCArg::Type::NUM, RPCArg::Default{1}, SUM_MINCONF_HELP},
        },
        RPCResult{RPCResult::Type::AMOUNT, "amount", "The total amount in " + CURRENCY_UNIT + " received for this label."},
        RPCExamples{"\nAmount received by the default label with at least 1 confirmation\n" +
                    HelpExampleCli("getreceivedbylabel", "\"\"") +
                    "\nAmount received at the tabby label including unconfirmed amounts with zero confirmations\n" +
                    HelpExampleCli("getreceivedbylabel", "\"tabby\" 0") +
                    "\nThe amount with at least 6 confirmations\n" + HelpExampleCli("getreceivedbylabel", "\"tabby\" 6") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("getreceivedbylabel", "\"tabby\", 6")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            return WithSyncedWallet(request, [&](const CWallet& wallet) {
                return ValueFromAmount(GetReceived(wallet, request.params, /*by_label=*/true));
            });
        },
    };
}

// ListReceived reads these four arguments by position, 0 to 3, so a new one can only go at the
// end.
RPCHelpMan listreceivedbyaddress()
{
    return RPCHelpMan{
        "listreceivedbyaddress",
        "\nList balances by receiving address.\n",
        {
            {"minconf", RPCArg::Type::NUM, RPCArg::Default{1}, LIST_MINCONF_HELP},
            {"include_empty", RPCArg::Type::BOOL, RPCArg::Default{false},
             "Whether to include addresses that haven't received any payments."},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultHint{WATCHONLY_DEFAULT}, WATCHONLY_HELP},
            {"address_filter", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
             "If present, only return information on this address."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::BOOL, "involvesWatchonly", WATCHONLY_RESULT_HELP},
                           {RPCResult::Type::STR, "address", "The receiving address"},
                           {RPCResult::Type::AMOUNT, "amount",
                            "The total amount in " + CURRENCY_UNIT + " received by the address"},
                           {RPCResult::Type::NUM, "confirmations", CONFIRMATIONS_HELP},
                           {RPCResult::Type::STR, "label", LABEL_RESULT_HELP},
                           {RPCResult::Type::ARR, "txids", "",
                            {
                                {RPCResult::Type::STR_HEX, "txid", "The ids of transactions received with the address"},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("listreceivedbyaddress", "") + HelpExampleCli("listreceivedbyaddress", "6 true") +
                    HelpExampleRpc("listreceivedbyaddress", "6, true, true") +
                    HelpExampleRpc("listreceivedbyaddress", "6, true, true, \"" + EXAMPLE_ADDRESS[0] + "\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            return WithSyncedWallet(request, [&](const CWallet& wallet) {
                return ListReceived(wallet, request.params, /*by_label=*/false);
            });
        },
    };
}

// Has the first three arguments of listreceivedbyaddress in the same positions, which lets
// ListReceived parse both alike; the rows carry no address and no ids.
RPCHelpMan listreceivedbylabel()
{
    return RPCHelpMan{
        "listreceivedbylabel",
        "\nList received transactions by label.\n",
        {
            {"minconf", RPCArg::Type::NUM, RPCArg::Default{1}, LIST_MINCONF_HELP},
            {"include_empty", RPCArg::Type::BOOL, RPCArg::Default{false},
             "Whether to include labels that haven't received any payments."},
            {"include_watchonly", RPCArg::Type::BOOL, RPCArg::DefaultHint{WATCHONLY_DEFAULT}, WATCHONLY_HELP},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::BOOL, "involvesWatchonly", WATCHONLY_RESULT_HELP},
                           {RPCResult::Type::AMOUNT, "amount", "The total amount received by addresses with this label"},
                           {RPCResult::Type::NUM, "confirmations", CONFIRMATIONS_HELP},
                           {RPCResult::Type::STR, "label", LABEL_RESULT_HELP},
                       }},
                  }},
        RPCExamples{HelpExampleCli("listreceivedbylabel", "") + HelpExampleCli("listreceivedbylabel", "6 true") +
                    HelpExampleRpc("listreceivedbylabel", "6, true, true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            return WithSyncedWallet(request, [&](const CWallet& wallet) {
                return ListReceived(wallet, request.params, /*by_label=*/true);
            });
        },
    };
}

} // namespace

// Gives other source files access to the handlers, which are not visible outside this one.
std::vector<WalletCommandRow> ReceivedCommandRows()
{
    return {
        {17, "wallet", &getreceivedbyaddress, RPCCost::Long()},
        {18, "wallet", &getreceivedbylabel, RPCCost::Long()},
        {35, "wallet", &listreceivedbyaddress, RPCCost::Long()},
        {36, "wallet", &listreceivedbylabel, RPCCost::Long()},
    };
}

} // namespace wallet
