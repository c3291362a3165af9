// Paying from the wallet in one step: sendtoaddress and sendmany parse their
// recipients and fee arguments, SendMoney builds and signs the transaction, and
// CommitPayment stores and broadcasts it (send's commit too).

#include <wallet/rpcwallet/sending.h>

#include <consensus/amount.h>
#include <key_io.h>
#include <policy/fees.h>
#include <random.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/standard.h>
#include <sync.h>
#include <util/fees.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/rpcwallet.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>
#include <wallet/wallet/held_spends.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace wallet {

void ParseRecipients(const CWallet& wallet, const UniValue& address_amounts, const UniValue& subtract_fee_outputs,
                     std::vector<CRecipient>& recipients)
{
    std::set<CTxDestination> seen;
    const std::vector<std::string>& keys = address_amounts.getKeys();
    const std::vector<UniValue>& values = address_amounts.getValues();
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& address = keys[i];
        const CTxDestination dest = DecodeDestination(address);
        if (!IsValidDestination(dest)) throw InvalidAddressError(address);
        EnsurePostQuantumDestinationAllowed(wallet, dest);
        if (!seen.insert(dest).second) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + address);
        }
        const CScript script = GetScriptForDestination(dest);
        const CAmount amount = AmountFromValue(values[i]);

        // By text: another spelling of the same destination does not select it.
        bool subtract_fee = false;
        for (size_t j = 0; j < subtract_fee_outputs.size(); ++j) {
            if (subtract_fee_outputs[j].get_str() == address) subtract_fee = true;
        }
        recipients.push_back({script, amount, subtract_fee});
    }
}

UniValue SendMoney(CWallet& wallet, const CCoinControl& coin_control, std::vector<CRecipient>& recipients,
                   mapValue_t map_value, bool verbose, UniqueLock<WalletLock>* held)
{
    // Until the payment's first commit lets the lock go (or its record's
    // commit, after the change address's), its hold changes nothing a view
    // shows: a view kept before it stays one to answer from.
    if (held) wallet.m_wallet_lock.HoldShowsNoChange();
    EnsureWalletIsUnlocked(wallet);
    if (wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        throw JSONRPCError(RPC_WALLET_ERROR, "Error: Private keys are disabled for this wallet");
    }

    // The outputs' order must not tell which one is the payment.
    FastRandomContext rng;
    Shuffle(recipients.begin(), recipients.end(), rng);

    CTransactionRef tx;
    CAmount fee = 0;
    int change_position = -1;
    bilingual_str error;
    FeeCalculation fee_calc;
    // Its coins and its change to come stay held until its record is in.
    HeldSpends hold(wallet);
    if (!CreateTransaction(wallet, recipients, tx, fee, change_position, error, coin_control, fee_calc, /*sign=*/true,
                           held, &hold)) {
        // A file that refused the change address (or the key it comes from), or
        // a wallet locked while the payment ran, is no lack of funds.
        if (error.original == WALLET_LOCKED_ERROR) throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, error.original);
        const bool not_stored = error.original.find(ADDRESS_NOT_STORED_ERROR) != std::string::npos;
        throw JSONRPCError(not_stored ? RPC_WALLET_ERROR : RPC_WALLET_INSUFFICIENT_FUNDS, error.original);
    }
    if (held) wallet.m_wallet_lock.HoldShowsNoChange();
    CommitPayment(wallet, tx, std::move(map_value), held);
    if (!verbose) return tx->GetHash().GetHex();
    UniValue result(UniValue::VOBJ);
    result.pushKV("txid", tx->GetHash().GetHex());
    result.pushKV("fee_reason", StringForFeeReason(fee_calc.reason));
    return result;
}

void CommitPayment(CWallet& wallet, const CTransactionRef& tx, mapValue_t map_value, UniqueLock<WalletLock>* held)
{
    std::string reason;
    switch (wallet.CommitTransaction(tx, std::move(map_value), /*order_form=*/{}, &reason, held)) {
    case CommitResult::NOT_STORED:
    case CommitResult::REFUSED_KEPT:
        throw JSONRPCError(RPC_WALLET_ERROR, reason);
    case CommitResult::REFUSED:
        throw JSONRPCError(RPC_VERIFY_REJECTED, reason);
    case CommitResult::SENT:
        return;
    }
}

namespace {

const std::string REPLACEABLE_HELP = "Allow this transaction to be replaced by a transaction with higher fees via ZLP 125";

RPCHelpMan sendtoaddress()
{
    return RPCHelpMan{
        "sendtoaddress",
        "\nSend an amount to a given address." + HELP_REQUIRING_PASSPHRASE,
        {
            {"address", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The Zelno address to send to."},
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Optional::REQUIRED,
             "The amount in " + CURRENCY_UNIT + " to send. eg 0.1"},
            {"comment", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
             "A comment used to store what the transaction is for.\n"
             "This is not part of the transaction, just kept in your wallet."},
            {"comment_to", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL,
             "A comment to store the name of the person or organization\n"
             "to which you're sending the transaction. This is not part of the \n"
             "transaction, just kept in your wallet."},
            {"subtractfeefromamount", RPCArg::Type::BOOL, RPCArg::Default{false},
             "The fee will be deducted from the amount being sent.\n"
             "The recipient will receive less ZLN than you enter in the amount field."},
            {"replaceable", RPCArg::Type::BOOL, RPCArg::DefaultHint{"wallet default"}, REPLACEABLE_HELP},
            {"conf_target", RPCArg::Type::NUM, RPCArg::DefaultHint{"wallet -txconfirmtarget"},
             "Confirmation target in blocks"},
            {"estimate_mode", RPCArg::Type::STR, RPCArg::Default{"unset"}, EstimateModeHelp()},
            {"avoid_reuse", RPCArg::Type::BOOL, RPCArg::Default{true},
             "(only available if avoid_reuse wallet flag is set) Avoid spending from dirty addresses; addresses are "
             "considered\ndirty if they have previously been used in a transaction. If true, this also activates "
             "avoidpartialspends, grouping outputs by their addresses."},
            {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::DefaultHint{"not set, fall back to wallet fee estimation"},
             "Specify a fee rate in " + CURRENCY_ATOM + "/vB."},
            {"verbose", RPCArg::Type::BOOL, RPCArg::Default{false},
             "If true, return extra information about the transaction."},
        },
        {
            RPCResult{"if verbose is not set or set to false", RPCResult::Type::STR_HEX, "txid", "The transaction id."},
            RPCResult{"if verbose is set to true",
                      RPCResult::Type::OBJ,
                      "",
                      "",
                      {
                          {RPCResult::Type::STR_HEX, "txid", "The transaction id."},
                          {RPCResult::Type::STR, "fee_reason", "The transaction fee reason."},
                      }},
        },
        RPCExamples{
            "\nSend 0.1 " + CURRENCY_UNIT + "\n" + HelpExampleCli("sendtoaddress", "\"" + EXAMPLE_ADDRESS[0] + "\" 0.1") +
            "\nSend 0.1 " + CURRENCY_UNIT + " with a confirmation target of 6 blocks in economical fee estimate mode "
            "using positional arguments\n" +
            HelpExampleCli("sendtoaddress",
                           "\"" + EXAMPLE_ADDRESS[0] + "\" 0.1 \"donation\" \"the shelter\" false true 6 economical") +
            "\nSend 0.1 " + CURRENCY_UNIT + " with a fee rate of 1.1 " + CURRENCY_ATOM +
            "/vB, subtract fee from amount, ZLP 125-replaceable, using positional arguments\n" +
            HelpExampleCli("sendtoaddress",
                           "\"" + EXAMPLE_ADDRESS[0] + "\" 0.1 \"drinks\" \"room77\" true true null \"unset\" null 1.1") +
            "\nSend 0.2 " + CURRENCY_UNIT + " with a confirmation target of 6 blocks in economical fee estimate mode "
            "using named arguments\n" +
            HelpExampleCli("-named sendtoaddress",
                           "address=\"" + EXAMPLE_ADDRESS[0] + "\" amount=0.2 conf_target=6 estimate_mode=\"economical\"") +
            "\nSend 0.5 " + CURRENCY_UNIT + " with a fee rate of 25 " + CURRENCY_ATOM + "/vB using named arguments\n" +
            HelpExampleCli("-named sendtoaddress", "address=\"" + EXAMPLE_ADDRESS[0] + "\" amount=0.5 fee_rate=25") +
            HelpExampleCli("-named sendtoaddress",
                           "address=\"" + EXAMPLE_ADDRESS[0] +
                               "\" amount=0.5 fee_rate=25 subtractfeefromamount=false replaceable=true "
                               "avoid_reuse=true comment=\"2 coffees\" comment_to=\"alice\" verbose=true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            // Coin selection must see every block the chain has told the wallet about.
            pwallet->BlockUntilSyncedToCurrentChain();
            // Handed on: readers go on while the payment's commits sync.
            WAIT_LOCK(pwallet->m_wallet_lock, lock);

            mapValue_t map_value;
            if (!request.params[2].isNull() && !request.params[2].get_str().empty()) {
                map_value["comment"] = request.params[2].get_str();
            }
            if (!request.params[3].isNull() && !request.params[3].get_str().empty()) {
                map_value["to"] = request.params[3].get_str();
            }
            const bool subtract_fee = request.params[4].isNull() ? false : request.params[4].get_bool();

            CCoinControl coin_control;
            if (!request.params[5].isNull()) coin_control.m_replaceable = request.params[5].get_bool();

            bool avoid_reuse = pwallet->IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE);
            if (!request.params[8].isNull()) {
                const bool asked = request.params[8].get_bool();
                if (asked && !avoid_reuse) {
                    throw JSONRPCError(RPC_WALLET_ERROR, "wallet does not have the \"avoid reuse\" feature enabled");
                }
                avoid_reuse = asked;
            }
            coin_control.m_avoid_reuse = avoid_reuse;
            coin_control.m_avoid_partial_spends |= avoid_reuse;

            SetFeeEstimateMode(*pwallet, coin_control, request.params[6], request.params[7], request.params[9],
                               /*override_min_fee=*/false);

            EnsureWalletIsUnlocked(*pwallet);

            UniValue address_amounts(UniValue::VOBJ);
            const std::string address = request.params[0].get_str();
            address_amounts.pushKV(address, request.params[1]);
            UniValue subtract_fee_from(UniValue::VARR);
            if (subtract_fee) subtract_fee_from.push_back(address);

            std::vector<CRecipient> recipients;
            ParseRecipients(*pwallet, address_amounts, subtract_fee_from, recipients);
            const bool verbose = request.params[10].isNull() ? false : request.params[10].get_bool();
            return SendMoney(*pwallet, coin_control, recipients, map_value, verbose, &lock);
        },
    };
}

RPCHelpMan sendmany()
{
    const std::string txid_help = "The transaction id for the send. Only 1 transaction is created regardless of\n"
                                  "the number of addresses.";
    return RPCHelpMan{
        "sendmany",
        "\nSend multiple times. Amounts are double-precision floating point numbers." + HELP_REQUIRING_PASSPHRASE,
        {
            {"dummy", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "Must be set to \"\" for backwards compatibility.",
             "\"\""},
            {"amounts",
             RPCArg::Type::OBJ_USER_KEYS,
             RPCArg::Optional::REQUIRED,
             "The addresses and amounts",
             {
                 {"address", RPCArg::Type::AMOUNT, RPCArg::Optional::REQUIRED,
                  "The Zelno address is the key, the numeric amount (can be string) in " + CURRENCY_UNIT +
                      " is the value"},
             }},
            {"minconf", RPCArg::Type::NUM, RPCArg::Optional::OPTIONAL_NULL, "Ignored dummy value"},
            {"comment", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL, "A comment"},
            {"subtractfeefrom",
             RPCArg::Type::ARR,
             RPCArg::Optional::OPTIONAL_NULL,
             "The addresses.\n"
             "The fee will be equally deducted from the amount of each selected address.\n"
             "Those recipients will receive less ZLN than you enter in their corresponding amount field.\n"
             "If no addresses are specified here, the sender pays the fee.",
             {
                 {"address", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_SILENT, "Subtract fee from this address"},
             }},
            {"replaceable", RPCArg::Type::BOOL, RPCArg::DefaultHint{"wallet default"}, REPLACEABLE_HELP},
            {"conf_target", RPCArg::Type::NUM, RPCArg::DefaultHint{"wallet -txconfirmtarget"},
             "Confirmation target in blocks"},
            {"estimate_mode", RPCArg::Type::STR, RPCArg::Default{"unset"}, EstimateModeHelp()},
            {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::DefaultHint{"not set, fall back to wallet fee estimation"},
             "Specify a fee rate in " + CURRENCY_ATOM + "/vB."},
            {"verbose", RPCArg::Type::BOOL, RPCArg::Default{false},
             "If true, return extra infomration about the transaction."},
        },
        {
            RPCResult{"if verbose is not set or set to false", RPCResult::Type::STR_HEX, "txid", txid_help},
            RPCResult{"if verbose is set to true",
                      RPCResult::Type::OBJ,
                      "",
                      "",
                      {
                          {RPCResult::Type::STR_HEX, "txid", txid_help},
                          {RPCResult::Type::STR, "fee_reason", "The transaction fee reason."},
                      }},
        },
        RPCExamples{
            "\nSend two amounts to two different addresses:\n" +
            HelpExampleCli("sendmany", "\"\" \"{\\\"" + EXAMPLE_ADDRESS[0] + "\\\":0.01,\\\"" + EXAMPLE_ADDRESS[1] +
                                           "\\\":0.02}\"") +
            "\nSend two amounts to two different addresses setting the confirmation and comment:\n" +
            HelpExampleCli("sendmany", "\"\" \"{\\\"" + EXAMPLE_ADDRESS[0] + "\\\":0.01,\\\"" + EXAMPLE_ADDRESS[1] +
                                           "\\\":0.02}\" 6 \"testing\"") +
            "\nSend two amounts to two different addresses, subtract fee from amount:\n" +
            HelpExampleCli("sendmany", "\"\" \"{\\\"" + EXAMPLE_ADDRESS[0] + "\\\":0.01,\\\"" + EXAMPLE_ADDRESS[1] +
                                           "\\\":0.02}\" 1 \"\" \"[\\\"" + EXAMPLE_ADDRESS[0] + "\\\",\\\"" +
                                           EXAMPLE_ADDRESS[1] + "\\\"]\"") +
            "\nAs a JSON-RPC call\n" +
            HelpExampleRpc("sendmany", "\"\", {\"" + EXAMPLE_ADDRESS[0] + "\":0.01,\"" + EXAMPLE_ADDRESS[1] +
                                           "\":0.02}, 6, \"testing\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            // Coin selection must see every block the chain has told the wallet about.
            pwallet->BlockUntilSyncedToCurrentChain();
            // Handed on: readers go on while the payment's commits sync.
            WAIT_LOCK(pwallet->m_wallet_lock, lock);

            if (!request.params[0].isNull() && !request.params[0].get_str().empty()) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Dummy value must be set to \"\"");
            }
            const UniValue& amounts = request.params[1].get_obj();

            mapValue_t map_value;
            if (!request.params[3].isNull() && !request.params[3].get_str().empty()) {
                map_value["comment"] = request.params[3].get_str();
            }
            UniValue subtract_fee_from(UniValue::VARR);
            if (!request.params[4].isNull()) subtract_fee_from = request.params[4].get_array();

            CCoinControl coin_control;
            if (!request.params[5].isNull()) coin_control.m_replaceable = request.params[5].get_bool();

            SetFeeEstimateMode(*pwallet, coin_control, request.params[6], request.params[7], request.params[8],
                               /*override_min_fee=*/false);

            std::vector<CRecipient> recipients;
            ParseRecipients(*pwallet, amounts, subtract_fee_from, recipients);
            const bool verbose = request.params[9].isNull() ? false : request.params[9].get_bool();
            return SendMoney(*pwallet, coin_control, recipients, std::move(map_value), verbose, &lock);
        },
    };
}

} // namespace

std::vector<WalletCommandRow> PaymentCommandRows()
{
    return {
        {47, "wallet", &sendmany, RPCCost::Long()},
        {48, "wallet", &sendtoaddress, RPCCost::Long()},
    };
}

} // namespace wallet
