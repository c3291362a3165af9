// Listings of the address book's labels, of the addresses of one label, and of
// the address groups that spending has linked.

#include <wallet/rpcwallet/addresses.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <key_io.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <wallet/rpcwallet.h>
#include <wallet/wallet.h>

#include <set>

namespace wallet {

// Answers three queries over one wallet by copying state read under the wallet's lock into JSON.
// Two of them scan the whole address book and skip change entries; the third joins the wallet's
// address groupings with its balances and labels. Each handler first resolves the request to a
// wallet and then takes m_wallet_lock, and the grouping query waits for the chain between those
// two steps. LabelCommandRows hands out all three by function pointer.
RPCHelpMan listlabels()
{
    return RPCHelpMan{
        "listlabels",
        "\nReturns the list of all labels, or labels that are assigned to addresses with a specific purpose.\n",
        {
            {"purpose", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
             "Address purpose to list labels for ('send','receive'). An empty string is the same as not providing "
             "this argument."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::STR, "label", "Label name"},
                  }},
        RPCExamples{"\nList all labels\n" + HelpExampleCli("listlabels", "") +
                    "\nList labels that have receiving addresses\n" + HelpExampleCli("listlabels", "receive") +
                    "\nList labels that have sending addresses\n" + HelpExampleCli("listlabels", "send") +
                    "\nAs a JSON-RPC call\n" + HelpExampleRpc("listlabels", "receive")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared pointer is declared before the lock, so on return or throw the lock is
            // released before this reference is dropped.
            std::shared_ptr<CWallet> const pwallet = GetWalletForJSONRPCRequest(request);
            LOCK(pwallet->m_wallet_lock);

            std::string purpose;
            if (!request.params[0].isNull()) purpose = request.params[0].get_str();

            // Byte order, each label once.
            std::set<std::string> labels;
            for (const auto& [dest, entry] : pwallet->m_address_book) {
                if (entry.is_change) continue;
                // One matching entry is enough to list a label: asked for "send", a label with one
                // sending and five receiving addresses appears.
                if (purpose.empty() || entry.purpose == purpose) labels.insert(entry.label);
            }
            UniValue ret(UniValue::VARR);
            for (const std::string& label : labels) ret.push_back(label);
            return ret;
        },
    };
}

// Scans the whole book and compares labels exactly, so the cost follows the size of the book
// rather than the number of matches.
RPCHelpMan getaddressesbylabel()
{
    return RPCHelpMan{
        "getaddressesbylabel",
        "\nReturns the list of addresses assigned the specified label.\n",
        {
            {"label", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The label."},
        },
        RPCResult{RPCResult::Type::OBJ_ANY_KEYS, "", "json object with addresses as keys",
                  {
                      {RPCResult::Type::OBJ, "address", "json object with information about address",
                       {
                           {RPCResult::Type::STR, "purpose",
                            "Purpose of address (\"send\" for sending address, \"receive\" for receiving address)"},
                       }},
                  }},
        RPCExamples{HelpExampleCli("getaddressesbylabel", "\"tabby\"") +
                    HelpExampleRpc("getaddressesbylabel", "\"tabby\"")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const pwallet = GetWalletForJSONRPCRequest(request);
            LOCK(pwallet->m_wallet_lock);

            const std::string label = LabelFromValue(request.params[0]);

            UniValue ret(UniValue::VOBJ);
            // Holds the texts already written, because __pushKV below does not look for a
            // duplicate key itself.
            std::set<std::string> addresses;
            for (const auto& [dest, entry] : pwallet->m_address_book) {
                if (entry.is_change || entry.label != label) continue;
                const std::string address = EncodeDestination(dest);
                // Two destinations with one text would make the object's keys ambiguous.
                const bool unique = addresses.emplace(address).second;
                CHECK_NONFATAL(unique);
                UniValue value(UniValue::VOBJ);
                value.pushKV("purpose", entry.purpose);
                // __pushKV appends without searching the earlier keys. With 10,000 matches, the
                // search in pushKV would add about 50 million key comparisons, all under the
                // wallet lock.
                ret.__pushKV(address, value);
            }
            // A label without addresses is an error rather than an empty object, and so is one
            // carried only by change entries.
            if (ret.empty()) {
                throw JSONRPCError(RPC_WALLET_INVALID_LABEL_NAME, std::string("No addresses with label " + label));
            }
            return ret;
        },
    };
}

// Builds three nested arrays: groups, the addresses in a group, and the row of values for each
// address. Row values are known by position, not by key, so their order is part of the answer's
// format.
RPCHelpMan listaddressgroupings()
{
    return RPCHelpMan{
        "listaddressgroupings",
        "\nLists groups of addresses which have had their common ownership\n"
        "made public by common use as inputs or as the resulting change\n"
        "in past transactions\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::ARR, "", "",
                       {
                           {RPCResult::Type::ARR_FIXED_SIZE, "", "",
                            {
                                {RPCResult::Type::STR, "address", "The Zelno address"},
                                {RPCResult::Type::AMOUNT, "amount", "The amount in " + CURRENCY_UNIT},
                                {RPCResult::Type::STR, "label", /*optional=*/true, "The label"},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("listaddressgroupings", "") + HelpExampleRpc("listaddressgroupings", "")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const pwallet = GetWalletForJSONRPCRequest(request);
            // Not under the wallet lock: the chain's notifications need it.
            pwallet->BlockUntilSyncedToCurrentChain();
            LOCK(pwallet->m_wallet_lock);

            // Read under the same hold of the lock as the groupings, so amounts and groups
            // describe one state of the wallet.
            const std::map<CTxDestination, CAmount> balances = pwallet->GetAddressBalances();
            UniValue ret(UniValue::VARR);
            for (const std::set<CTxDestination>& grouping : pwallet->GetAddressGroupings()) {
                UniValue group(UniValue::VARR);
                for (const CTxDestination& dest : grouping) {
                    UniValue entry(UniValue::VARR);
                    entry.push_back(EncodeDestination(dest));
                    const auto balance = balances.find(dest);
                    // An address with no balance entry still gets an amount of 0; leaving it out
                    // would put the label in the amount's place.
                    entry.push_back(ValueFromAmount(balance == balances.end() ? 0 : balance->second));
                    // The optional value comes last: a row has three values when an address book
                    // entry is found and two when not. An entry with an empty label still gives
                    // three.
                    if (const CAddressBookData* book = pwallet->FindAddressBookEntry(dest)) {
                        entry.push_back(book->label);
                    }
                    group.push_back(entry);
                }
                ret.push_back(group);
            }
            return ret;
        },
    };
}

// The rows point at the functions, so building the table does not build their help objects.
std::vector<WalletCommandRow> LabelCommandRows()
{
    return {
        {12, "wallet", &getaddressesbylabel, RPCCost::Short()},
        {31, "wallet", &listaddressgroupings, RPCCost::Long()},
        {33, "wallet", &listlabels, RPCCost::Short()},
    };
}

} // namespace wallet
