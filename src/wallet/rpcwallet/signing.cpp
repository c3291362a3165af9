// Signing transactions built elsewhere with the wallet's keys: a PSBT through
// the key managers' PSBT filling (standard output types only), and a raw
// transaction through their transaction signing, where post-quantum inputs are
// signed too.

#include <wallet/rpcwallet.h>

#include <coins.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <rpc/protocol.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/error.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <wallet/wallet.h>

#include <univalue.h>

#include <map>
#include <memory>
#include <string>

namespace wallet {
namespace {

// Shared by the sighashtype help of both commands below, each of which puts it right after a line
// break, so it starts with its indent and ends without a newline. It is text alone: the names are
// interpreted by ParseSighashString, so a change here does not change what the commands accept.
const std::string SIGHASH_NAMES_HELP = "       \"DEFAULT\"\n"
                                       "       \"ALL\"\n"
                                       "       \"NONE\"\n"
                                       "       \"SINGLE\"\n"
                                       "       \"ALL|ANYONECANPAY\"\n"
                                       "       \"NONE|ANYONECANPAY\"\n"
                                       "       \"SINGLE|ANYONECANPAY\"";

// Signs in three steps: decode the hex, collect the output each input spends (first from the node,
// then from the caller's prevtxs), and let the wallet sign the transaction in place. A transaction
// that could be signed only in part is still an answer, with "complete" false; exceptions are for
// bad arguments and a locked wallet.
RPCHelpMan signrawtransactionwithwallet()
{
    return RPCHelpMan{
        "signrawtransactionwithwallet",
        "\nSign inputs for raw transaction (serialized, hex-encoded).\n"
        "The second optional argument (may be null) is an array of previous transaction outputs that\n"
        "this transaction depends on but may not yet be in the block chain." +
            HELP_REQUIRING_PASSPHRASE,
        {
            {"hexstring", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The transaction hex string"},
            {"prevtxs", RPCArg::Type::ARR, RPCArg::Optional::OPTIONAL_NULL, "The previous dependent transaction outputs",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_SILENT, "",
                  {
                      {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id"},
                      {"vout", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The output number"},
                      {"scriptPubKey", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "script key"},
                      {"redeemScript", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_SILENT,
                       "(required for P2SH) redeem script"},
                      {"witnessScript", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_SILENT,
                       "(required for P2WSH or P2SH-P2WSH) witness script"},
                      {"amount", RPCArg::Type::AMOUNT, RPCArg::Optional::OPTIONAL_SILENT,
                       "(required for Segwit inputs) the amount spent"},
                  }},
             }},
            {"sighashtype", RPCArg::Type::STR, RPCArg::Default{"DEFAULT"},
             "The signature hash type. Must be one of\n" + SIGHASH_NAMES_HELP},
        },
        // The error objects also carry "witness" (the input's witness items in
        // hex), which the help has never listed.
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "hex", "The hex-encoded raw transaction with signature(s)"},
                      {RPCResult::Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
                      {RPCResult::Type::ARR, "errors", /*optional=*/true, "Script verification errors (if there are any)",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR_HEX, "txid", "The hash of the referenced, previous transaction"},
                                {RPCResult::Type::NUM, "vout", "The index of the output to spent and used as input"},
                                {RPCResult::Type::STR_HEX, "scriptSig", "The hex-encoded signature script"},
                                {RPCResult::Type::NUM, "sequence", "Script sequence number"},
                                {RPCResult::Type::STR, "error", "Verification or signing error related to the input"},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("signrawtransactionwithwallet", "\"myhex\"") +
                    HelpExampleRpc("signrawtransactionwithwallet", "\"myhex\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared pointer keeps the wallet object alive until the command has answered,
            // even if it is unloaded meanwhile; the reference below merely borrows from it.
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            const CWallet& wallet = *pwallet;

            // Nulls pass so that a caller can skip prevtxs and still name a hash type, as in
            // ["<hex>", null, "ALL"]. A null hexstring also passes here, but get_str below then
            // throws.
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VARR, UniValue::VSTR}, /*allow_null=*/true);
            CMutableTransaction mtx;
            if (!DecodeHexTx(mtx, request.params[0].get_str())) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed. Make sure the tx has at least one input.");
            }

            // Taken after decoding, so malformed hex is refused without waiting for the lock. It
            // is held until the answer is built, which puts the unlocked check and the signing
            // under one hold.
            LOCK(wallet.m_wallet_lock);
            EnsureWalletIsUnlocked(wallet);

            // The keys are the question put to the node: operator[] creates an empty Coin for each
            // outpoint, and findCoins fills in the ones it knows. Two inputs naming the same
            // outpoint share one entry. An output that neither the node nor prevtxs supplies stays
            // an empty Coin when signing starts.
            std::map<COutPoint, Coin> coins;
            for (const CTxIn& txin : mtx.vin) coins[txin.prevout];
            // Has to run before ParsePrevouts, which works on this same map and applies the
            // caller's outputs on top of what the node found.
            wallet.chain().findCoins(coins);
            // Without a key store: signing rests on the scripts the wallet knows.
            ParsePrevouts(request.params[1], nullptr, coins);

            // Parsed before any signing, so an unknown hash type name throws while mtx is still as
            // decoded.
            const int sighash = ParseSighashString(request.params[2]);
            // Keyed by input index: an entry under 1 concerns mtx.vin[1]. The signing fills it,
            // and the JSON step turns it into the "errors" array.
            std::map<int, std::string> input_errors;
            // Signatures are written into mtx itself, so the hex in the answer holds whatever was
            // signed even when complete is false.
            const bool complete = wallet.SignTransaction(mtx, coins, sighash, input_errors);

            UniValue result(UniValue::VOBJ);
            SignTransactionResultToJSON(mtx, complete, coins, input_errors, result);
            return result;
        },
    };
}

// Fills a PSBT with what the wallet knows and, unless sign is false, adds its signatures. The
// decoded PSBT is updated in place and encoded again. Unlike the raw command above, the handler
// takes no wallet lock and makes no unlock check of its own; a failure comes back as FillPSBT's
// TransactionError and is thrown as an RPC error.
RPCHelpMan walletprocesspsbt()
{
    return RPCHelpMan{
        "walletprocesspsbt",
        "\nUpdate a PSBT with input information from our wallet and then sign inputs\n"
        "that we can sign for." +
            HELP_REQUIRING_PASSPHRASE,
        {
            {"psbt", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The transaction base64 string"},
            {"sign", RPCArg::Type::BOOL, RPCArg::Default{true}, "Also sign the transaction when updating"},
            {"sighashtype", RPCArg::Type::STR, RPCArg::Default{"DEFAULT"},
             "The signature hash type to sign with if not specified by the PSBT. Must be one of\n" +
                 SIGHASH_NAMES_HELP},
            {"zlp32derivs", RPCArg::Type::BOOL, RPCArg::Default{true},
             "Include ZLP 32 derivation paths for public keys if we know them"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "psbt", "The base64-encoded partially signed transaction"},
                      {RPCResult::Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
                  }},
        RPCExamples{HelpExampleCli("walletprocesspsbt", "\"psbt\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            const CWallet& wallet = *pwallet;
            // Waits until the wallet has handled the chain notifications up to the current tip, so
            // that the inputs are matched against up-to-date transactions. It must be called
            // without the wallet lock, since handling those notifications needs it.
            wallet.BlockUntilSyncedToCurrentChain();

            // Nulls refused: a null sign or sighashtype is a type error, not a default.
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VBOOL, UniValue::VSTR});
            PartiallySignedTransaction psbt;
            std::string decode_error;
            // The decoder's own reason ends up in the message, so the caller can tell bad base64
            // from a malformed PSBT.
            if (!DecodeBase64PSBT(psbt, request.params[0].get_str(), decode_error)) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, strprintf("TX decode failed %s", decode_error));
            }

            // Absent, the type is ALL, not the DEFAULT the help shows.
            const int sighash = ParseSighashString(request.params[2]);
            // Null here means that the argument was left off the end of the list, because the type
            // check above refuses one written out.
            const bool sign = request.params[1].isNull() ? true : request.params[1].get_bool();
            // The type check above covers three arguments and this is the fourth: an explicit null
            // therefore counts as true, and a value that is not a boolean is refused by get_bool
            // instead.
            const bool zlp32derivs = request.params[3].isNull() ? true : request.params[3].get_bool();

            bool complete = true;
            // Too few signatures is not an error: the call returns NONE with complete false, and
            // the caller can pass the PSBT on to the next signer. A real error is thrown before
            // complete or the changed psbt is used.
            const TransactionError error = wallet.FillPSBT(psbt, complete, sighash, sign, zlp32derivs);
            if (error != TransactionError::NONE) throw JSONRPCTransactionError(error);

            UniValue result(UniValue::VOBJ);
            result.pushKV("psbt", EncodeBase64PSBT(psbt));
            result.pushKV("complete", complete);
            return result;
        },
    };
}

} // namespace

// The two commands have internal linkage, so this table is their way out of the file: a command
// added above stays unreachable until it has a row here. The rows hold function pointers, so the
// help objects are built when a function is called, not when the table is.
std::vector<WalletCommandRow> SigningCommandRows()
{
    return {
        {54, "wallet", &signrawtransactionwithwallet, RPCCost::Long()},
        {62, "wallet", &walletprocesspsbt, RPCCost::Long()},
    };
}

} // namespace wallet
