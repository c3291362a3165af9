// The commands that complete a transaction the caller described: fundrawtransaction
// (a raw transaction in hex, answered funded and unsigned), walletcreatefundedpsbt
// (inputs and outputs, answered as a funded, unsigned PSBT) and send (built,
// funded, signed through a PSBT, then committed or handed back). The options go to
// the shared funding step; coins a request locked are unlocked again when the
// request fails after funding, so a failed call leaves no locks behind.

#include <wallet/rpcwallet.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <rpc/protocol.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/error.h>
#include <util/fees.h>
#include <wallet/coincontrol.h>
#include <wallet/rpcwallet/sending.h>
#include <wallet/wallet.h>
#include <wallet/wallet/held_spends.h>

#include <univalue.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace wallet {
namespace {

/** The inputs of tx that a request's funding step locked. Unless Keep() is called,
 *  the destructor unlocks every input of tx that is locked then and was not locked
 *  when the guard was made. */
class RequestCoinLocks
{
public:
    // Has to be made after tx exists and before the funding call, because the coins locked at this
    // moment are the ones the destructor leaves alone. Example: coin A is already locked, the
    // request names A, and funding adds and locks B; on failure B is unlocked and A stays locked.
    RequestCoinLocks(CWallet& wallet, const CMutableTransaction& tx) : m_wallet{wallet}, m_tx{tx}
    {
        LOCK(m_wallet.m_wallet_lock);
        m_wallet.ListLockedCoins(m_before);
        // Sorted because the destructor looks coins up with std::binary_search, whose answer means
        // nothing on an unsorted range.
        std::sort(m_before.begin(), m_before.end());
    }
    // A copy would carry its own m_kept, so it could unlock the coins of a request that had
    // already succeeded through the other guard.
    RequestCoinLocks(const RequestCoinLocks&) = delete;
    RequestCoinLocks& operator=(const RequestCoinLocks&) = delete;
    // Runs on every way out of a handler, including exceptions from funding, PSBT filling, signing
    // or encoding, so the handlers need no clean-up code of their own. It takes the wallet lock
    // itself; the handlers do not hold it around the guard.
    ~RequestCoinLocks()
    {
        if (m_kept) return;
        LOCK(m_wallet.m_wallet_lock);
        // m_tx is a reference, so this walks the inputs as funding left them, not those present
        // when the guard was made. If funding failed before adding one, only the caller's own
        // inputs are found.
        for (const CTxIn& txin : m_tx.vin) {
            if (std::binary_search(m_before.begin(), m_before.end(), txin.prevout)) continue;
            m_wallet.UnlockCoin(txin.prevout);
        }
    }
    // Belongs directly before a handler's return. A step that can throw has to come earlier, or
    // the coins would stay locked although the caller received an error.
    void Keep() { m_kept = true; }

private:
    CWallet& m_wallet;
    // The handler declares this transaction before the guard, so it is still alive when the
    // destructor reads it. It must not be moved from while the guard exists, or the inputs to
    // unlock would be lost; send moves from final_tx, a separate object.
    const CMutableTransaction& m_tx;
    // Sorted from the end of the constructor on and not changed afterwards.
    std::vector<COutPoint> m_before;
    bool m_kept{false};
};

// --- Help texts shared by the three commands ------------------------------------

const std::string FEE_RATE_HELP = "Specify a fee rate in " + CURRENCY_ATOM + "/vB.";
const std::string FEE_RATE_HINT = "not set, fall back to wallet fee estimation";
const std::string INCLUDE_UNSAFE_HELP =
    "Include inputs that are not safe to spend (unconfirmed transactions from outside keys and unconfirmed "
    "replacement transactions).\n"
    "Warning: the resulting transaction may become invalid if one of the unsafe inputs disappears.\n"
    "If that happens, you will need to fund the transaction with different inputs and republish it.";
const std::string REPLACEABLE_HELP = "Marks this transaction as ZLP125 replaceable.\n"
                                     "Allows this transaction to be replaced by a transaction with higher fees";
// Starts in mid-sentence: each user puts its own spelling of the option, changeAddress or
// change_address, in front.
const std::string CHANGE_TYPE_HELP_TAIL = " is not specified. Options are \"legacy\", \"p2sh-segwit\", and \"bech32\".";
const std::string WATCH_ONLY_HINT = "true for watch-only wallets, otherwise false";
// Follows an opening line that each command words for itself, since send describes the entries as
// integer indices.
const std::string SUBTRACT_FEE_TAIL = "The fee will be equally deducted from the amount of each specified output.\n"
                                      "Those recipients will receive less " + CURRENCY_UNIT +
                                      " than you enter in their corresponding amount field.\n"
                                      "If no outputs are specified here, the sender pays the fee.";

RPCArg VoutIndexArg()
{
    // Positions are checked and handed to the wallet before change is added. With outputs [A, B],
    // index 1 means B even when the change ends up at position 0.
    return {"vout_index", RPCArg::Type::NUM, RPCArg::Optional::OPTIONAL_SILENT,
            "The zero-based output index, before a change output is added."};
}

/** The outputs argument of walletcreatefundedpsbt and send; only the last lines of
 *  the description differ. */
RPCArg OutputsArg(const std::string& dictionary_note)
{
    // The two inner entries are alternatives for one array element: a key chosen by the caller,
    // the address, with an amount, or the fixed key "data" with hex. An array may mix both kinds.
    return {"outputs", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED,
            "The outputs (key-value pairs), where none of the keys are duplicated.\n"
            "That is, each address can only appear once and there can only be one 'data' object.\n" +
                dictionary_note,
            {
                {"", RPCArg::Type::OBJ_USER_KEYS, RPCArg::Optional::OPTIONAL_SILENT, "",
                 {
                     {"address", RPCArg::Type::AMOUNT, RPCArg::Optional::REQUIRED,
                      "A key-value pair. The key (string) is the Zelno address, the value (float or string) is the "
                      "amount in " + CURRENCY_UNIT},
                 }},
                {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_SILENT, "",
                 {
                     {"data", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED,
                      "A key-value pair. The key must be \"data\", the value is hex-encoded data"},
                 }},
            }};
}

/** The 13 option keys of fundrawtransaction and walletcreatefundedpsbt, in their
 *  declaration order; the two commands differ in the add_inputs default and texts. */
std::vector<RPCArg> FundingOptionArgs(bool raw_command)
{
    // Where an option has two spellings, only the camelCase one is documented here, though the
    // shared funding step takes both. A key added to this list also needs an entry in
    // FundingOptionTypes(), or the strict check there rejects it. The add_inputs default shown for
    // walletcreatefundedpsbt is false, which applies when inputs are given; without them its
    // handler turns adding on.
    return {
        {"add_inputs", RPCArg::Type::BOOL, RPCArg::Default{raw_command},
         raw_command ? "For a transaction with existing inputs, automatically include more if they are not enough."
                     : "If inputs are specified, automatically include more if they are not enough."},
        {"include_unsafe", RPCArg::Type::BOOL, RPCArg::Default{false}, INCLUDE_UNSAFE_HELP},
        {"changeAddress", RPCArg::Type::STR_HEX, RPCArg::DefaultHint{"pool address"},
         "The Zelno address to receive the change"},
        {"changePosition", RPCArg::Type::NUM, RPCArg::DefaultHint{"random"}, "The index of the change output"},
        {"change_type", RPCArg::Type::STR, RPCArg::DefaultHint{"set by -changetype"},
         "The output type to use. Only valid if changeAddress" + CHANGE_TYPE_HELP_TAIL},
        {"includeWatching", RPCArg::Type::BOOL, RPCArg::DefaultHint{WATCH_ONLY_HINT},
         raw_command ? "Also select inputs which are watch only.\n"
                       "Only solvable inputs can be used. Watch-only destinations are solvable if the public key "
                       "and/or output script was imported,\n"
                       "e.g. with 'importpubkey' or 'importmulti' with the 'pubkeys' or 'desc' field."
                     : "Also select inputs which are watch only"},
        {"lockUnspents", RPCArg::Type::BOOL, RPCArg::Default{false}, "Lock selected unspent outputs"},
        {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::DefaultHint{FEE_RATE_HINT}, FEE_RATE_HELP},
        {"feeRate", RPCArg::Type::AMOUNT, RPCArg::DefaultHint{FEE_RATE_HINT},
         "Specify a fee rate in " + CURRENCY_UNIT + "/kvB."},
        {"subtractFeeFromOutputs", RPCArg::Type::ARR, RPCArg::Default{UniValue::VARR},
         "The outputs to subtract the fee from.\n" + SUBTRACT_FEE_TAIL, {VoutIndexArg()}},
        {"replaceable", RPCArg::Type::BOOL, RPCArg::DefaultHint{"wallet default"}, REPLACEABLE_HELP},
        {"conf_target", RPCArg::Type::NUM, RPCArg::DefaultHint{"wallet -txconfirmtarget"},
         "Confirmation target in blocks"},
        {"estimate_mode", RPCArg::Type::STR, RPCArg::Default{"unset"}, EstimateModeHelp(9)},
    };
}

// key is "hex" or "psbt", depending on the command. The fee goes out in whole coins with eight
// decimals, so 1410 zelnit reads 0.00001410; a change_position of -1 tells the caller that no
// change output was added.
UniValue FundedResult(const std::string& key, const std::string& value, CAmount fee, int change_position)
{
    UniValue result(UniValue::VOBJ);
    result.pushKV(key, value);
    result.pushKV("fee", ValueFromAmount(fee));
    result.pushKV("changepos", change_position);
    return result;
}

// --- fundrawtransaction ---------------------------------------------------------

RPCHelpMan fundrawtransaction()
{
    // The handler reads its arguments by position, so the order declared here is binding:
    // hexstring is params[0], options params[1] and iswitness params[2]. Reordering the list
    // without the handler would make it read the wrong values.
    return RPCHelpMan{
        "fundrawtransaction",
        "\nIf the transaction has no inputs, they will be automatically selected to meet its out value.\n"
        "It will add at most one change output to the outputs.\n"
        "No existing outputs will be modified unless \"subtractFeeFromOutputs\" is specified.\n"
        "Note that inputs which were signed may need to be resigned after completion since in/outputs have been "
        "added.\n"
        "The inputs added will not be signed, use signrawtransactionwithkey\n"
        " or signrawtransactionwithwallet for that.\n"
        "Note that all existing inputs must have their previous output transaction be in the wallet.\n"
        "Note that all inputs selected must be of standard form and P2SH scripts must be\n"
        "in the wallet using importaddress or addmultisigaddress (to calculate fees).\n"
        "You can see whether this is the case by checking the \"solvable\" field in the listunspent output.\n"
        "Only pay-to-pubkey, multisig, and P2SH versions thereof are currently supported for watch-only\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The hex string of the raw transaction"},
            {"options", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL,
             "for backward compatibility: passing in a true instead of an object will result in "
             "{\"includeWatching\":true}",
             FundingOptionArgs(/*raw_command=*/true), "options"},
            {"iswitness", RPCArg::Type::BOOL, RPCArg::DefaultHint{"depends on heuristic tests"},
             "Whether the transaction hex is a serialized witness transaction.\n"
             "If iswitness is not present, heuristic tests will be used in decoding.\n"
             "If true, only witness deserialization will be tried.\n"
             "If false, only non-witness deserialization will be tried.\n"
             "This boolean should reflect whether the transaction has inputs\n"
             "(e.g. fully valid, or on-chain transactions), if known by the caller."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "hex", "The resulting raw transaction (hex-encoded string)"},
                      {RPCResult::Type::AMOUNT, "fee", "Fee in " + CURRENCY_UNIT + " the resulting transaction pays"},
                      {RPCResult::Type::NUM, "changepos", "The position of the added change output, or -1"},
                  }},
        RPCExamples{"\nCreate a transaction with no inputs\n" +
                    HelpExampleCli("createrawtransaction", "\"[]\" \"{\\\"myaddress\\\":0.01}\"") +
                    "\nAdd sufficient unsigned inputs to meet the output value\n" +
                    HelpExampleCli("fundrawtransaction", "\"rawtransactionhex\"") + "\nSign the transaction\n" +
                    HelpExampleCli("signrawtransactionwithwallet", "\"fundedtransactionhex\"") +
                    "\nSend the transaction\n" + HelpExampleCli("sendrawtransaction", "\"signedtransactionhex\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared pointer keeps the wallet alive for the whole request. Being declared
            // first it is released last, after the coin guard, which holds a plain reference to
            // the wallet.
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            // The second type is left open because options may be an object or the older plain
            // boolean; FundTransaction tells the two apart and checks the object's keys.
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValueType(), UniValue::VBOOL});

            // Without the flag both decodings are tried. With true only the witness form is tried,
            // with false only the other one, so at least one of the two booleans is always set.
            const bool has_flag = !request.params[2].isNull();
            const bool try_witness = !has_flag || request.params[2].get_bool();
            const bool try_no_witness = !has_flag || !request.params[2].get_bool();
            CMutableTransaction tx;
            if (!DecodeHexTx(tx, request.params[0].get_str(), try_no_witness, try_witness)) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
            }

            CCoinControl coin_control;
            // Coins may always be added; "add_inputs": false turns that off.
            coin_control.m_add_inputs = true;
            // FundTransaction fills in both or throws, so neither is read uninitialized.
            CAmount fee;
            int change_position;
            // Made once the transaction is decoded and before funding, so coins that were locked
            // earlier are told apart from those locked by lockUnspents in this request.
            RequestCoinLocks locks(*pwallet, tx);
            FundTransaction(*pwallet, tx, fee, change_position, request.params[1], coin_control,
                            /*override_min_fee=*/true);
            // The answer is built before Keep(), so a failure while encoding still unlocks what
            // funding locked.
            UniValue result = FundedResult("hex", EncodeHexTx(CTransaction(tx)), fee, change_position);
            locks.Keep();
            return result;
        },
    };
}

// --- walletcreatefundedpsbt -----------------------------------------------------

RPCHelpMan walletcreatefundedpsbt()
{
    // Declaration order again fixes the positions the handler uses: inputs 0, outputs 1, locktime
    // 2, options 3, zlp32derivs 4.
    return RPCHelpMan{
        "walletcreatefundedpsbt",
        "\nCreates and funds a transaction in the Partially Signed Transaction format.\n"
        "Implements the Creator and Updater roles.\n",
        {
            {"inputs", RPCArg::Type::ARR, RPCArg::Optional::OPTIONAL_NULL,
             "Leave empty to add inputs automatically. See add_inputs option.",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_SILENT, "",
                  {
                      {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id"},
                      {"vout", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The output number"},
                      {"sequence", RPCArg::Type::NUM,
                       RPCArg::DefaultHint{"depends on the value of the 'locktime' and 'options.replaceable' arguments"},
                       "The sequence number"},
                  }},
             }},
            OutputsArg("For compatibility reasons, a dictionary, which holds the key-value pairs directly, is also\n"
                       "accepted as second parameter."),
            {"locktime", RPCArg::Type::NUM, RPCArg::Default{0},
             "Raw locktime. Non-0 value also locktime-activates inputs"},
            {"options", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
             FundingOptionArgs(/*raw_command=*/false), "options"},
            {"zlp32derivs", RPCArg::Type::BOOL, RPCArg::Default{true},
             "Include ZLP 32 derivation paths for public keys if we know them"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "psbt", "The resulting raw transaction (base64-encoded string)"},
                      {RPCResult::Type::AMOUNT, "fee", "Fee in " + CURRENCY_UNIT + " the resulting transaction pays"},
                      {RPCResult::Type::NUM, "changepos", "The position of the added change output, or -1"},
                  }},
        RPCExamples{"\nCreate a transaction with no inputs\n" +
                    HelpExampleCli("walletcreatefundedpsbt",
                                   "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" "
                                   "\"[{\\\"data\\\":\\\"00010203\\\"}]\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            pwallet->BlockUntilSyncedToCurrentChain();
            // The outputs type stays open because both an array and a plain dictionary are
            // accepted. This check also has to come before the lookup of "replaceable" below,
            // since it makes sure that params[3] is an object or null.
            RPCTypeCheck(request.params, {UniValue::VARR, UniValueType(), UniValue::VNUM, UniValue::VOBJ, UniValue::VBOOL},
                         /*allow_null=*/true);

            bool replaceable = pwallet->m_signal_rbf;
            // The value is needed before funding, because the default sequence numbers of the
            // given inputs depend on it. FundTransaction later reads the same key again for the
            // coin control, so both steps follow one setting.
            const UniValue& replaceable_arg = request.params[3]["replaceable"];
            if (!replaceable_arg.isNull()) {
                // The options object has not been checked key by key at this point; that happens
                // in FundTransaction. Without this line a string such as "true" would make
                // isTrue() answer false and quietly switch replaceability off.
                RPCTypeCheckArgument(replaceable_arg, UniValue::VBOOL);
                replaceable = replaceable_arg.isTrue();
            }
            CMutableTransaction tx =
                ConstructTransaction(request.params[0], request.params[1], request.params[2], replaceable);

            CCoinControl coin_control;
            // Given inputs are spent alone unless "add_inputs" says otherwise.
            coin_control.m_add_inputs = tx.vin.empty();
            // Set before funding, so that coin selection already knows its result has to fit into
            // a PSBT. fundrawtransaction, which answers in hex, leaves it unset.
            coin_control.m_for_psbt = true;
            CAmount fee;
            int change_position;
            RequestCoinLocks locks(*pwallet, tx);
            FundTransaction(*pwallet, tx, fee, change_position, request.params[3], coin_control,
                            /*override_min_fee=*/true);

            // Takes a copy of the funded transaction. tx itself has to stay intact, since the
            // guard still refers to its inputs.
            PartiallySignedTransaction psbtx(tx);
            bool complete = true;
            // Derivation paths are included unless the caller passes an explicit false; null
            // counts as true.
            const bool zlp32derivs = request.params[4].isNull() || request.params[4].get_bool();
            // With sign=false the call only adds what the wallet knows about the inputs and
            // outputs, so the answer carries no new signatures. complete is demanded by the
            // signature of the call and not read afterwards.
            const TransactionError err =
                pwallet->FillPSBT(psbtx, complete, /*sighash_type=*/1, /*sign=*/false, zlp32derivs);
            // Leaving here happens before Keep(), so coins locked through lockUnspents are
            // released again.
            if (err != TransactionError::NONE) throw JSONRPCTransactionError(err);

            UniValue result = FundedResult("psbt", EncodeBase64PSBT(psbtx), fee, change_position);
            locks.Keep();
            return result;
        },
    };
}

// --- send -----------------------------------------------------------------------

RPCHelpMan send()
{
    // Used twice below, because conf_target can be given as a positional argument or inside the
    // options object.
    const std::string conf_target_help = "Confirmation target in blocks";
    // Positions used by the handler: outputs 0, conf_target 1, estimate_mode 2, fee_rate 3,
    // options 4. The three fee arguments appear a second time inside options, and the handler
    // merges the two places into one object. Unlike in the other two commands, the options are
    // documented in snake_case.
    return RPCHelpMan{
        "send",
        "\nEXPERIMENTAL warning: this call may be changed in future releases.\n"
        "\nSend a transaction.\n"
        "Inputs paid to post-quantum addresses cannot be signed here: the result is then an incomplete PSBT. "
        "Such coins are spent with sendtoaddress, sendmany or signrawtransactionwithwallet.\n",
        {
            OutputsArg("For convenience, a dictionary, which holds the key-value pairs directly, is also accepted."),
            {"conf_target", RPCArg::Type::NUM, RPCArg::DefaultHint{"wallet -txconfirmtarget"}, conf_target_help},
            {"estimate_mode", RPCArg::Type::STR, RPCArg::Default{"unset"}, EstimateModeHelp(7)},
            {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::DefaultHint{FEE_RATE_HINT}, FEE_RATE_HELP},
            {"options", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
             {
                 {"add_inputs", RPCArg::Type::BOOL, RPCArg::Default{false},
                  "If inputs are specified, automatically include more if they are not enough."},
                 {"include_unsafe", RPCArg::Type::BOOL, RPCArg::Default{false}, INCLUDE_UNSAFE_HELP},
                 {"add_to_wallet", RPCArg::Type::BOOL, RPCArg::Default{true},
                  "When false, returns a serialized transaction which will not be added to the wallet or broadcast"},
                 {"change_address", RPCArg::Type::STR_HEX, RPCArg::DefaultHint{"pool address"},
                  "The Zelno address to receive the change"},
                 {"change_position", RPCArg::Type::NUM, RPCArg::DefaultHint{"random"},
                  "The index of the change output"},
                 {"change_type", RPCArg::Type::STR, RPCArg::DefaultHint{"set by -changetype"},
                  "The output type to use. Only valid if change_address" + CHANGE_TYPE_HELP_TAIL},
                 {"conf_target", RPCArg::Type::NUM, RPCArg::DefaultHint{"wallet -txconfirmtarget"}, conf_target_help},
                 {"estimate_mode", RPCArg::Type::STR, RPCArg::Default{"unset"}, EstimateModeHelp(7)},
                 {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::DefaultHint{FEE_RATE_HINT}, FEE_RATE_HELP},
                 {"include_watching", RPCArg::Type::BOOL, RPCArg::DefaultHint{WATCH_ONLY_HINT},
                  "Also select inputs which are watch only.\n"
                  "Only solvable inputs can be used. Watch-only destinations are solvable if the public key "
                  "and/or output script was imported,\n"
                  "e.g. with 'importpubkey' or 'importmulti' with the 'pubkeys' or 'desc' field."},
                 {"inputs", RPCArg::Type::ARR, RPCArg::Default{UniValue::VARR},
                  "Specify inputs instead of adding them automatically. A JSON array of JSON objects",
                  {
                      {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id"},
                      {"vout", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The output number"},
                      {"sequence", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The sequence number"},
                  }},
                 {"locktime", RPCArg::Type::NUM, RPCArg::Default{0},
                  "Raw locktime. Non-0 value also locktime-activates inputs"},
                 {"lock_unspents", RPCArg::Type::BOOL, RPCArg::Default{false}, "Lock selected unspent outputs"},
                 {"psbt", RPCArg::Type::BOOL, RPCArg::DefaultHint{"automatic"},
                  "Always return a PSBT, implies add_to_wallet=false."},
                 {"subtract_fee_from_outputs", RPCArg::Type::ARR, RPCArg::Default{UniValue::VARR},
                  "Outputs to subtract the fee from, specified as integer indices.\n" + SUBTRACT_FEE_TAIL,
                  {VoutIndexArg()}},
                 {"replaceable", RPCArg::Type::BOOL, RPCArg::DefaultHint{"wallet default"}, REPLACEABLE_HELP},
             },
             "options"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
                      {RPCResult::Type::STR_HEX, "txid",
                       "The transaction id for the send. Only 1 transaction is created regardless of the number of "
                       "addresses."},
                      {RPCResult::Type::STR_HEX, "hex",
                       "If add_to_wallet is false, the hex-encoded raw transaction with signature(s)"},
                      {RPCResult::Type::STR, "psbt",
                       "If more signatures are needed, or if add_to_wallet is false, the base64-encoded (partially) "
                       "signed transaction"},
                  }},
        RPCExamples{
            "\nSend 0.1 " + CURRENCY_UNIT + " with a confirmation target of 6 blocks in economical fee estimate mode\n" +
            HelpExampleCli("send", "'{\"" + EXAMPLE_ADDRESS[0] + "\": 0.1}' 6 economical\n") +
            "Send 0.2 " + CURRENCY_UNIT + " with a fee rate of 1.1 " + CURRENCY_ATOM +
            "/vB using positional arguments\n" +
            HelpExampleCli("send", "'{\"" + EXAMPLE_ADDRESS[0] + "\": 0.2}' null \"unset\" 1.1\n") + "Send 0.2 " +
            CURRENCY_UNIT + " with a fee rate of 1 " + CURRENCY_ATOM + "/vB using the options argument\n" +
            HelpExampleCli("send", "'{\"" + EXAMPLE_ADDRESS[0] + "\": 0.2}' null \"unset\" null '{\"fee_rate\": 1}'\n") +
            "Send 0.3 " + CURRENCY_UNIT + " with a fee rate of 25 " + CURRENCY_ATOM +
            "/vB using named arguments\n" +
            HelpExampleCli("-named send", "outputs='{\"" + EXAMPLE_ADDRESS[0] + "\": 0.3}' fee_rate=25\n") +
            "Create a transaction that should confirm the next block, with a specific input, and return result "
            "without adding to wallet or broadcasting to the network\n" +
            HelpExampleCli("send", "'{\"" + EXAMPLE_ADDRESS[0] +
                                       "\": 0.1}' 1 economical '{\"add_to_wallet\": false, \"inputs\": "
                                       "[{\"txid\":\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\", "
                                       "\"vout\":1}]}'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Nulls are allowed so that a caller can skip an argument, as in the example that
            // passes null "unset" 1.1 to give only a fee rate. outputs and fee_rate have open
            // types because each accepts more than one JSON type.
            RPCTypeCheck(request.params,
                         {UniValueType(), UniValue::VNUM, UniValue::VSTR, UniValueType(), UniValue::VOBJ},
                         /*allow_null=*/true);
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);

            // A copy, because the positional fee arguments are merged into it below and the
            // request is const. After the merge FundTransaction has to look in one place only.
            UniValue options = request.params[4].isNull() ? UniValue(UniValue::VOBJ) : request.params[4];
            // The two estimation settings travel as a pair and must come from one place.
            // Positional conf_target 6 together with {"estimate_mode": "economical"} is refused,
            // although the two do not overlap.
            if (options.exists("conf_target") || options.exists("estimate_mode")) {
                if (!request.params[1].isNull() || !request.params[2].isNull()) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "Pass conf_target and estimate_mode either as "
                                                              "arguments or in the options object, but not both");
                }
            } else {
                // Pushed even when null, so from here on both keys exist. Code that asks exists()
                // for them gets true and has to look at the value as well.
                options.pushKV("conf_target", request.params[1]);
                options.pushKV("estimate_mode", request.params[2]);
            }
            // Handled apart from the pair above, so a positional fee_rate may accompany an options
            // object that holds only other keys.
            if (options.exists("fee_rate")) {
                if (!request.params[3].isNull()) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER,
                                       "Pass the fee_rate either as an argument, or in the options object, but not both");
                }
            } else {
                options.pushKV("fee_rate", request.params[3]);
            }
            // A target needs a mode. 6 with "economical" passes; 6 with null or "unset" is
            // refused. With a null target, as in null "unset" 1.1, the test does not apply.
            if (!options["conf_target"].isNull() &&
                (options["estimate_mode"].isNull() || options["estimate_mode"].get_str() == "unset")) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Specify estimate_mode");
            }
            // The shared type map accepts these camelCase keys for the other two commands, so send
            // has to turn them away itself. That must happen before funding: fee_rate now always
            // exists in options, and feeRate would otherwise fail there with a message about
            // giving both rates.
            static const std::pair<const char*, const char*> RENAMED[] = {
                {"feeRate", "fee_rate (zelnit/vB) instead of feeRate"},
                {"changeAddress", "change_address"},
                {"changePosition", "change_position"},
                {"includeWatching", "include_watching"},
                {"lockUnspents", "lock_unspents"},
                {"subtractFeeFromOutputs", "subtract_fee_from_outputs"},
            };
            for (const auto& [old_key, use] : RENAMED) {
                if (options.exists(old_key)) throw JSONRPCError(RPC_INVALID_PARAMETER, std::string("Use ") + use);
            }

            // options has not been type-checked yet, as that is part of FundTransaction.
            // get_bool() throws on a value that is not a boolean, so a wrong type ends the request
            // here.
            const bool psbt_wanted = options.exists("psbt") && options["psbt"].get_bool();
            bool replaceable = pwallet->m_signal_rbf;
            if (options.exists("replaceable")) replaceable = options["replaceable"].get_bool();
            // inputs and locktime come from the options object, outputs from the first argument. A
            // key that is absent reads as null.
            CMutableTransaction tx =
                ConstructTransaction(options["inputs"], request.params[0], options["locktime"], replaceable);

            CCoinControl coin_control;
            // With inputs given, funding adds none of its own unless "add_inputs" is true in
            // options; with none given, it has to add them. FundTransaction overwrites this
            // default only when the key is present.
            coin_control.m_add_inputs = tx.vin.empty();
            // Signed through a PSBT, which cannot carry a post-quantum input.
            coin_control.m_for_psbt = true;
            CAmount fee;
            int change_position;
            // Releases coins that lock_unspents locked when a later step fails. hold, made next,
            // is separate from these locks and is used whether or not lock_unspents was asked for;
            // both last until the handler ends, and so past signing and the commit.
            RequestCoinLocks locks(*pwallet, tx);
            // Another payment must not spend them before this one is committed,
            // or both would be answered sent while one pool holds only one.
            HeldSpends hold(*pwallet);
            // Only this command passes a hold and sets override_min_fee to false; that flag goes
            // on to SetFeeEstimateMode. The call also checks the type of every option, including
            // the ones that only this handler reads.
            FundTransaction(*pwallet, tx, fee, change_position, options, coin_control, /*override_min_fee=*/false,
                            &hold);
            // Defaults to true when the key is absent. An explicit null passes the type check in
            // FundTransaction but makes get_bool() throw here.
            const bool add_to_wallet = !options.exists("add_to_wallet") || options["add_to_wallet"].get_bool();

            PartiallySignedTransaction psbtx(tx);
            bool complete = true;
            // First learn every key origin, then sign without adding more of them.
            (void)pwallet->FillPSBT(psbtx, complete, /*sighash_type=*/0, /*sign=*/false, /*zlp32derivs=*/true);
            // Called between filling and signing, while hold is alive and this handler does not
            // hold the wallet lock, so a test can try a competing payment at this point.
            if (pwallet->m_payment_stage_hook_for_test) pwallet->m_payment_stage_hook_for_test("signing");
            const TransactionError err =
                pwallet->FillPSBT(psbtx, complete, /*sighash_type=*/0, /*sign=*/true, /*zlp32derivs=*/false);
            // An error ends the request before anything is committed. Signatures that are merely
            // incomplete are not an error here; they show up as complete == false in the next
            // step.
            if (err != TransactionError::NONE) throw JSONRPCTransactionError(err);

            CMutableTransaction final_tx;
            // Overwrites whatever the FillPSBT calls left in complete. From here on it says
            // whether final_tx was extracted with all its signatures, and final_tx is used only
            // when it is true.
            complete = FinalizeAndExtractPSBT(psbtx, final_tx);

            UniValue result(UniValue::VOBJ);
            // The PSBT is returned when asked for, when signatures are lacking, or when the
            // transaction is not to be committed. A plain successful send returns only txid and
            // complete; with add_to_wallet false and all signatures present, the answer holds
            // psbt, txid, hex and complete.
            if (psbt_wanted || !complete || !add_to_wallet) result.pushKV("psbt", EncodeBase64PSBT(psbtx));
            if (complete) {
                // Has to be read before the commit below, which moves final_tx away.
                result.pushKV("txid", final_tx.GetHash().GetHex());
                // psbt wins over add_to_wallet: with both true nothing is committed, and the
                // signed transaction is handed back as hex next to the PSBT.
                if (add_to_wallet && !psbt_wanted) {
                    CommitPayment(*pwallet, MakeTransactionRef(std::move(final_tx)), {});
                } else {
                    result.pushKV("hex", EncodeHexTx(CTransaction(final_tx)));
                }
            }
            result.pushKV("complete", complete);
            // Reached for an incomplete PSBT too, since that counts as success: coins the caller
            // asked to lock stay locked while the remaining signatures are collected.
            locks.Keep();
            return result;
        },
    };
}

} // namespace

std::vector<WalletCommandRow> FundingCommandRows()
{
    // The three commands live in the unnamed namespace, so other files reach them through this
    // table. A further command in this file needs its own row here.
    return {
        {1, "rawtransactions", &fundrawtransaction, RPCCost::Long()},
        {46, "wallet", &send, RPCCost::Long()},
        {57, "wallet", &walletcreatefundedpsbt, RPCCost::Long()},
    };
}

} // namespace wallet
