// The options object of the funding commands, turned into a coin control before
// the wallet adds inputs and change to a caller's transaction; and the gate that
// keeps post-quantum outputs out of transactions before "pqr" is active.

#include <wallet/rpcwallet/sending.h>

#include <consensus/params.h>
#include <interfaces/chain.h>
#include <key_io.h>
#include <outputtype.h>
#include <policy/feerate.h>
#include <primitives/transaction.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <util/strprintf.h>
#include <util/translation.h>
#include <wallet/coincontrol.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <map>
#include <set>
#include <string>
#include <variant>

namespace wallet {
namespace {

// The funding step's two gates, on the change address and on the outputs, both rest on this test.
// Another post-quantum destination type has to be added here, or it would pass before activation.
bool IsPostQuantumDestination(const CTxDestination& dest)
{
    return std::holds_alternative<WitnessV2MLDSA>(dest) || std::holds_alternative<WitnessV3SLHDSA>(dest);
}

/** The value of the snake_case key when present, else of the camelCase one; null
 *  when neither is there. */
const UniValue& EitherForm(const UniValue& options, const std::string& snake, const std::string& camel)
{
    // Presence is decided by exists(), not by the value, so an explicit null under the snake_case
    // key still hides a camelCase value. With {"change_position": null, "changePosition": 1} the
    // result is null, and the get_int() that follows throws.
    return options.exists(snake) ? options[snake] : options[camel];
}

bool HasEither(const UniValue& options, const std::string& snake, const std::string& camel)
{
    return options.exists(snake) || options.exists(camel);
}

// The strict check refuses a key that is not listed, so the map has to cover what all three
// commands take, in both spellings. inputs, locktime, psbt and add_to_wallet are not read by the
// funding step; they are listed because send passes its whole options object along. The empty
// UniValueType lets a fee rate arrive as a number or a string.
const std::map<std::string, UniValueType>& FundingOptionTypes()
{
    static const std::map<std::string, UniValueType> types{
        {"add_inputs", UniValueType(UniValue::VBOOL)},
        {"include_unsafe", UniValueType(UniValue::VBOOL)},
        {"add_to_wallet", UniValueType(UniValue::VBOOL)},
        {"changeAddress", UniValueType(UniValue::VSTR)},
        {"change_address", UniValueType(UniValue::VSTR)},
        {"changePosition", UniValueType(UniValue::VNUM)},
        {"change_position", UniValueType(UniValue::VNUM)},
        {"change_type", UniValueType(UniValue::VSTR)},
        {"includeWatching", UniValueType(UniValue::VBOOL)},
        {"include_watching", UniValueType(UniValue::VBOOL)},
        {"inputs", UniValueType(UniValue::VARR)},
        {"lockUnspents", UniValueType(UniValue::VBOOL)},
        {"lock_unspents", UniValueType(UniValue::VBOOL)},
        {"locktime", UniValueType(UniValue::VNUM)},
        {"fee_rate", UniValueType()},
        {"feeRate", UniValueType()},
        {"psbt", UniValueType(UniValue::VBOOL)},
        {"subtractFeeFromOutputs", UniValueType(UniValue::VARR)},
        {"subtract_fee_from_outputs", UniValueType(UniValue::VARR)},
        {"replaceable", UniValueType(UniValue::VBOOL)},
        {"conf_target", UniValueType(UniValue::VNUM)},
        {"estimate_mode", UniValueType(UniValue::VSTR)},
    };
    return types;
}

} // namespace

void EnsurePostQuantumDestinationAllowed(const CWallet& wallet, const CTxDestination& dest)
{
    if (!IsPostQuantumDestination(dest)) return;
    // HaveChain() comes first, so chain() is asked only when there is one. A wallet without a
    // chain cannot tell whether the deployment is active and refuses the destination.
    if (!wallet.HaveChain() || !wallet.chain().isDeploymentActive(Consensus::DEPLOYMENT_PQR)) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Post-quantum addresses are not available before PQR activation");
    }
}

// Works in three stages: options into coin_control, checks against the outputs of tx, then the
// wallet's own funding call. Up to that last call tx is unchanged, and a refusal is a JSON-RPC
// error. coin_control arrives with the command's defaults; m_add_inputs, for example, stands
// unless the option is present.
void FundTransaction(CWallet& wallet, CMutableTransaction& tx, CAmount& fee_out, int& change_position,
                     const UniValue& options, CCoinControl& coin_control, bool override_min_fee,
                     HeldSpends* hold)
{
    // Coin selection must see every block the chain has told the wallet about.
    wallet.BlockUntilSyncedToCurrentChain();

    // The commands pass an uninitialized int, so it has to be set on every path. -1 leaves the
    // place of the change output to the wallet.
    change_position = -1;
    bool lock_unspents = false;
    UniValue subtract_fee_outputs(UniValue::VARR);
    const bool no_private_keys = wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);

    if (options.isNull()) {
        coin_control.m_include_watching = no_private_keys;
    } else if (options.isBool()) {
        // The older form of fundrawtransaction: the boolean is include_watching.
        coin_control.m_include_watching = options.get_bool();
    } else {
        RPCTypeCheckArgument(options, UniValue::VOBJ);
        // allow_null has to stay true: send adds conf_target, estimate_mode and fee_rate to the
        // object even when they are null. strict turns a misspelled key into an error instead of
        // ignoring it.
        RPCTypeCheckObj(options, FundingOptionTypes(), /*allow_null=*/true, /*strict=*/true);

        if (options.exists("add_inputs")) coin_control.m_add_inputs = options["add_inputs"].get_bool();

        if (HasEither(options, "change_address", "changeAddress")) {
            const CTxDestination dest = DecodeDestination(EitherForm(options, "change_address", "changeAddress").get_str());
            if (!IsValidDestination(dest)) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Change address must be a valid Zelno address");
            }
            // The change output does not exist yet, so the loop over tx.vout further down cannot
            // catch it; the address has to pass the gate here.
            EnsurePostQuantumDestinationAllowed(wallet, dest);
            coin_control.m_change_destination = dest;
        }

        if (HasEither(options, "change_position", "changePosition")) {
            change_position = EitherForm(options, "change_position", "changePosition").get_int();
        }

        if (options.exists("change_type")) {
            if (HasEither(options, "change_address", "changeAddress")) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot specify both change address and address type options");
            }
            const std::string& text = options["change_type"].get_str();
            OutputType type;
            if (!ParseOutputType(text, type)) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, strprintf("Unknown change type '%s'", text));
            }
            // Unlike a post-quantum change address, which passes once PQR is active, a
            // post-quantum change type is refused at any time.
            if (type == OutputType::MLDSA || type == OutputType::SLHDSA) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Post-quantum address types cannot be used for change addresses");
            }
            coin_control.m_change_type = type;
        }

        // An absent or null value falls back to the private-key flag; for the options guarded by
        // HasEither an explicit null makes the getter throw.
        const UniValue& include_watching = EitherForm(options, "include_watching", "includeWatching");
        coin_control.m_include_watching = include_watching.isNull() ? no_private_keys : include_watching.get_bool();

        if (HasEither(options, "lock_unspents", "lockUnspents")) {
            lock_unspents = EitherForm(options, "lock_unspents", "lockUnspents").get_bool();
        }

        if (options.exists("include_unsafe")) coin_control.m_include_unsafe = options["include_unsafe"].get_bool();

        // feeRate excludes the other three fee options, and their presence alone counts, even with
        // a null value. Example: feeRate 0.0001 is 10,000 zelnit per 1,000 vB, the same rate as
        // fee_rate 10.
        if (options.exists("feeRate")) {
            if (options.exists("fee_rate")) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot specify both fee_rate (" + CURRENCY_ATOM + "/vB) and feeRate (" +
                                                              CURRENCY_UNIT + "/kvB)");
            }
            if (options.exists("conf_target")) {
                throw JSONRPCError(RPC_INVALID_PARAMETER,
                                   "Cannot specify both conf_target and feeRate. Please provide either a confirmation "
                                   "target in blocks for automatic fee estimation, or an explicit fee rate.");
            }
            if (options.exists("estimate_mode")) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot specify both estimate_mode and feeRate");
            }
            // ZLN per 1,000 vB at eight decimals: the zelnit count is the rate.
            coin_control.m_fee_rate = CFeeRate(AmountFromValue(options["feeRate"]));
            coin_control.m_force_fee_rate = true;
        }

        if (HasEither(options, "subtract_fee_from_outputs", "subtractFeeFromOutputs")) {
            subtract_fee_outputs = EitherForm(options, "subtract_fee_from_outputs", "subtractFeeFromOutputs").get_array();
        }

        // Before the fee arguments, which fill the signal only when still unset.
        if (options.exists("replaceable")) coin_control.m_replaceable = options["replaceable"].get_bool();

        SetFeeEstimateMode(wallet, coin_control, options["conf_target"], options["estimate_mode"], options["fee_rate"],
                           override_min_fee);
    }

    if (tx.vout.empty()) throw JSONRPCError(RPC_INVALID_PARAMETER, "TX must have at least one output");
    // This loop is what covers fundrawtransaction, whose outputs come out of decoded hex. Scripts
    // that yield no destination are passed over.
    for (const CTxOut& txout : tx.vout) {
        CTxDestination dest;
        if (ExtractDestination(txout.scriptPubKey, dest)) EnsurePostQuantumDestinationAllowed(wallet, dest);
    }

    // The change may also be appended after the last output.
    if (change_position != -1 && (change_position < 0 || static_cast<size_t>(change_position) > tx.vout.size())) {
        // With two outputs, -1, 0, 1 and 2 get past the test; -2 and 3 end here.
        throw JSONRPCError(RPC_INVALID_PARAMETER, "changePosition out of bounds");
    }

    // Indices refer to the outputs before any change is inserted. The negative test has to precede
    // the cast to size_t, where -1 would become a huge number and be reported as too large. With
    // two outputs, [0, 1] passes, [0, 0] fails as a duplicate and [2] as too large.
    std::set<int> positions;
    for (size_t i = 0; i < subtract_fee_outputs.size(); ++i) {
        const int pos = subtract_fee_outputs[i].get_int();
        if (positions.count(pos)) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("Invalid parameter, duplicated position: %d", pos));
        }
        if (pos < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("Invalid parameter, negative position: %d", pos));
        if (static_cast<size_t>(pos) >= tx.vout.size()) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("Invalid parameter, position too large: %d", pos));
        }
        positions.insert(pos);
    }

    bilingual_str error;
    // Taken after the argument checks and released on return, so the commands run their later
    // steps, signing included, without holding it from here.
    WAIT_LOCK(wallet.m_wallet_lock, lock);
    if (!FundTransaction(wallet, tx, fee_out, change_position, error, lock_unspents, positions, coin_control, &lock,
                         hold)) {
        throw JSONRPCError(RPC_WALLET_ERROR, error.original);
    }
}

} // namespace wallet
