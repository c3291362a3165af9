// The fee-bumping commands: bumpfee (the replacement signed, stored and broadcast)
// and psbtbumpfee (the same replacement answered as an unsigned PSBT, nothing
// stored). One declaration serves both; the fee bumper does the work and its
// result codes become JSON-RPC error codes here.

#include <wallet/rpcwallet.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <util/error.h>
#include <util/fees.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/feebumper.h>
#include <wallet/rpcwallet/sending.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <memory>
#include <string>
#include <vector>

namespace wallet {
namespace {

// Turns a request to raise a transaction's fee into options for the fee bumper and carries its
// result back. The handler fills a CCoinControl from the arguments, waits for the chain, takes the
// wallet lock and has the bumper build an unsigned replacement together with the old and new fees.
// From there psbtbumpfee wraps the replacement in a PSBT, while bumpfee signs and commits it. A
// refusal during creation keeps its own error code, whereas a failure to sign or commit is
// answered with RPC_WALLET_ERROR.
JSONRPCErrorCode BumpFeeErrorCode(feebumper::Result result)
{
    switch (result) {
    case feebumper::Result::INVALID_ADDRESS_OR_KEY: return RPC_INVALID_ADDRESS_OR_KEY;
    case feebumper::Result::INVALID_REQUEST: return RPC_INVALID_REQUEST;
    case feebumper::Result::INVALID_PARAMETER: return RPC_INVALID_PARAMETER;
    case feebumper::Result::WALLET_ERROR: return RPC_WALLET_ERROR;
    // Results without a case of their own end up here, so a new one is reported as a miscellaneous
    // error until it is listed. OK would land here too, which is why the caller tests for it
    // first.
    default: return RPC_MISC_ERROR;
    }
}

// Only the first message fits into a JSON-RPC error, and it is given in its untranslated form. The
// test for an empty list matters because front() on an empty vector is undefined.
std::string FirstMessage(const std::vector<bilingual_str>& errors)
{
    return errors.empty() ? std::string() : errors.front().original;
}

// The name decides everything that differs between the two commands: the help text, the result
// field and the path the handler takes. Any name other than "psbtbumpfee" gives the version that
// signs and broadcasts.
RPCHelpMan bumpfee_helper(std::string method_name)
{
    // The handler captures this flag by value, since it runs after this function has returned and
    // its locals are gone.
    const bool want_psbt = method_name == "psbtbumpfee";
    // Formatted from the policy constant, so the minimum quoted in the fee_rate help follows that
    // constant.
    const std::string incremental = CFeeRate(DEFAULT_INCREMENTAL_RELAY_FEE).ToString(FeeEstimateMode::ZELNIT_VB);

    return RPCHelpMan{
        method_name,
        "\nBumps the fee of an opt-in-RBF transaction T, replacing it with a new transaction B.\n" +
            std::string(want_psbt ? "Returns a PSBT instead of creating and signing a new transaction.\n" : "") +
            "An opt-in RBF transaction with the given txid must be in the wallet.\n"
            "The command will pay the additional fee by reducing change outputs or adding inputs when necessary.\n"
            "It may add a new change output if one does not already exist.\n"
            "All inputs in the original transaction will be included in the replacement transaction.\n"
            "The command will fail if the wallet or mempool contains a transaction that spends one of T's outputs.\n"
            "By default, the new fee will be calculated automatically using the estimatesmartfee RPC.\n"
            "The user can specify a confirmation target for estimatesmartfee.\n"
            "Alternatively, the user can specify a fee rate in " + CURRENCY_ATOM + "/vB for the new transaction.\n"
            "At a minimum, the new fee rate must be high enough to pay an additional new relay fee (incrementalfee\n"
            "returned by getnetworkinfo) to enter the node's mempool.\n" +
            std::string(want_psbt ? "A transaction that spends post-quantum coins is refused, and none are added: a "
                                    "PSBT has no fields for post-quantum keys and signatures.\n"
                                  : ""),
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The txid to be bumped"},
            {"options", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
             {
                 {"conf_target", RPCArg::Type::NUM, RPCArg::DefaultHint{"wallet -txconfirmtarget"},
                  "Confirmation target in blocks\n"},
                 {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::DefaultHint{"not set, fall back to wallet fee estimation"},
                  "\nSpecify a fee rate in " + CURRENCY_ATOM + "/vB instead of relying on the built-in fee estimator.\n"
                  "Must be at least " + incremental + " higher than the current transaction fee rate.\n"},
                 {"replaceable", RPCArg::Type::BOOL, RPCArg::Default{true},
                  "Whether the new transaction should still be\n"
                  "marked ZLP125-replaceable. If true, the sequence numbers in the transaction will\n"
                  "be left unchanged from the original. If false, any input sequence numbers in the\n"
                  "original transaction that were less than 0xfffffffe will be increased to 0xfffffffe\n"
                  "so the new transaction will not be explicitly ZLP125-replaceable (though it may\n"
                  "still be replaceable in practice, for example if it has unconfirmed ancestors which\n"
                  "are replaceable).\n"},
                 {"estimate_mode", RPCArg::Type::STR, RPCArg::Default{"unset"},
                  EstimateModeHelp()},
             },
             "options"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      want_psbt ? RPCResult{RPCResult::Type::STR, "psbt",
                                            "The base64-encoded unsigned PSBT of the new transaction."}
                                : RPCResult{RPCResult::Type::STR_HEX, "txid", "The id of the new transaction."},
                      {RPCResult::Type::AMOUNT, "origfee", "The fee of the replaced transaction."},
                      {RPCResult::Type::AMOUNT, "fee", "The fee of the new transaction."},
                      {RPCResult::Type::ARR, "errors", "Errors encountered during processing (may be empty).",
                       {{RPCResult::Type::STR, "", ""}}},
                  }},
        RPCExamples{"\nBump the fee, get the new transaction's " + std::string(want_psbt ? "psbt" : "txid") + "\n" +
                    HelpExampleCli(method_name, "<txid>")},
        [want_psbt](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);

            // Such a wallet has no keys to sign with, so bumpfee is turned away before its
            // arguments are looked at. psbtbumpfee goes on, as its result is signed elsewhere.
            if (pwallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS) && !want_psbt) {
                throw JSONRPCError(RPC_WALLET_ERROR, "bumpfee is not available with wallets that have private keys "
                                                     "disabled. Use psbtbumpfee instead.");
            }
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VOBJ});
            // Throws unless the text is a full hash in hex; "txid" is the argument name its error
            // shows. The hash identifies the transaction being replaced, both when the replacement
            // is created and when it is committed.
            const uint256 hash = ParseHashV(request.params[0], "txid");

            CCoinControl coin_control;
            // The coins of a wallet without private keys are watch-only and would otherwise not be
            // considered. After the check above this can be true only for psbtbumpfee.
            coin_control.m_include_watching = pwallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
            // Stands as the default when the option is omitted and is overwritten below when it is
            // given.
            coin_control.m_replaceable = true;
            // Tells the bumper that the result must fit into a PSBT, which cannot carry
            // post-quantum keys or signatures.
            coin_control.m_for_psbt = want_psbt;
            if (!request.params[1].isNull()) {
                const UniValue& options = request.params[1];
                // Strict checking makes an unknown key an error, so a misspelled option is not
                // dropped unnoticed, while allow_null lets each key be absent. fee_rate has no
                // fixed type because an amount may come as a number or as a string.
                RPCTypeCheckObj(options,
                                {
                                    {"confTarget", UniValueType(UniValue::VNUM)},
                                    {"conf_target", UniValueType(UniValue::VNUM)},
                                    {"fee_rate", UniValueType()},
                                    {"replaceable", UniValueType(UniValue::VBOOL)},
                                    {"estimate_mode", UniValueType(UniValue::VSTR)},
                                },
                                /*allow_null=*/true, /*strict=*/true);
                // The older spelling is still accepted, but two values for one setting would leave
                // it unclear which should count.
                if (options.exists("confTarget") && options.exists("conf_target")) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "confTarget and conf_target options should not both be "
                                                              "set. Use conf_target (confTarget is deprecated).");
                }
                // When neither spelling is given, the lookup yields a null value and not an error,
                // and SetFeeEstimateMode receives null for this and the other omitted fee options.
                const UniValue& conf_target = options.exists("confTarget") ? options["confTarget"] : options["conf_target"];
                if (options.exists("replaceable")) coin_control.m_replaceable = options["replaceable"].get_bool();
                SetFeeEstimateMode(*pwallet, coin_control, conf_target, options["estimate_mode"], options["fee_rate"],
                                   /*override_min_fee=*/false);
            }

            // Caught up with what the chain had queued when the call began.
            pwallet->BlockUntilSyncedToCurrentChain();
            // Taken after the wait, because the wallet needs this lock to process the blocks being
            // waited for. It is then held to the end, so the coins and the original transaction
            // cannot change between creating, signing and committing the replacement.
            LOCK(pwallet->m_wallet_lock);
            // Checked under the lock, so the wallet cannot be locked again before the signing
            // below. It applies to psbtbumpfee too, although that command does not sign.
            EnsureWalletIsUnlocked(*pwallet);

            std::vector<bilingual_str> errors;
            // Neither fee is set here; both are read only after the bumper has returned OK.
            CAmount old_fee;
            CAmount new_fee;
            CMutableTransaction mtx;
            const feebumper::Result res =
                feebumper::CreateRateBumpTransaction(*pwallet, hash, coin_control, errors, old_fee, new_fee, mtx);
            // The one place where the bumper's own result code reaches the caller, for instance
            // INVALID_PARAMETER as RPC_INVALID_PARAMETER. Nothing has been signed or committed at
            // this point.
            if (res != feebumper::Result::OK) throw JSONRPCError(BumpFeeErrorCode(res), FirstMessage(errors));

            UniValue result(UniValue::VOBJ);
            if (want_psbt) {
                PartiallySignedTransaction psbtx(mtx);
                bool complete = false;
                // With signing off, this adds only what a signer needs, such as the spent outputs
                // and the key derivation paths.
                const TransactionError err =
                    pwallet->FillPSBT(psbtx, complete, /*sighash_type=*/0, /*sign=*/false, /*zlp32derivs=*/true);
                // A failure here would mean an internal inconsistency and not a bad request.
                // CHECK_NONFATAL turns it into an error for this call and leaves the node running.
                CHECK_NONFATAL(err == TransactionError::NONE);
                // An unsigned replacement cannot be complete, so a true value would contradict the
                // signing switch above.
                CHECK_NONFATAL(!complete);
                result.pushKV("psbt", EncodeBase64PSBT(psbtx));
            } else {
                // Signs mtx in place, so the object committed below carries the signatures.
                if (!feebumper::SignTransaction(*pwallet, mtx)) {
                    throw JSONRPCError(RPC_WALLET_ERROR, "Can't sign transaction.");
                }
                uint256 txid;
                // mtx is moved from and must not be used afterwards; the new id comes back through
                // txid. The original's hash goes along so that the commit can tie the two
                // transactions together.
                if (feebumper::CommitTransaction(*pwallet, hash, std::move(mtx), errors, txid) != feebumper::Result::OK) {
                    throw JSONRPCError(RPC_WALLET_ERROR, FirstMessage(errors));
                }
                result.pushKV("txid", txid.GetHex());
            }
            // From here on the answer is the same for both commands: the fees come from the
            // creation step, whichever form the replacement took.
            result.pushKV("origfee", ValueFromAmount(old_fee));
            result.pushKV("fee", ValueFromAmount(new_fee));
            UniValue messages(UniValue::VARR);
            // Messages still here did not stop the command, so they are returned beside the
            // result. The array is present even when there are none.
            for (const bilingual_str& error : errors) messages.push_back(error.original);
            result.pushKV("errors", messages);
            return result;
        },
    };
}

// The command table stores builders as plain functions without parameters, so each name needs its
// own wrapper around the helper.
RPCHelpMan bumpfee() { return bumpfee_helper("bumpfee"); }
RPCHelpMan psbtbumpfee() { return bumpfee_helper("psbtbumpfee"); }

} // namespace

// The two commands take neighbouring places, 6 and 7, in the table shared with the other groups.
// Both are given the long cost, unlike the balance queries.
std::vector<WalletCommandRow> BumpFeeCommandRows()
{
    return {
        {6, "wallet", &bumpfee, RPCCost::Long()},
        {7, "wallet", &psbtbumpfee, RPCCost::Long()},
    };
}

} // namespace wallet
