// The wallet's unspent outputs over RPC: listunspent describes what coin
// selection sees, and lockunspent takes outputs out of it (or gives them back)
// for as long as the wallet stays loaded.

#include <wallet/rpcwallet.h>

#include <consensus/amount.h>
#include <core_io.h>
#include <crypto/ripemd160.h>
#include <key_io.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <sync.h>
#include <util/moneystr.h>
#include <util/strencodings.h>
#include <wallet/coincontrol.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace wallet {
namespace {

/** The id under which a witness script is kept: RIPEMD-160 of its 32-byte hash. */
CScriptID WitnessScriptId(const std::vector<unsigned char>& program)
{
    // A script id is normally RIPEMD-160 over the SHA-256 of the script. The program of a P2WSH
    // output already is that SHA-256, so one RIPEMD-160 pass gives the id the provider files the
    // script under. Hashing the program with SHA-256 again would give an id that matches no stored
    // script.
    uint160 id;
    // Finalize writes 20 bytes, exactly the size of the uint160 it is given.
    CRIPEMD160().Write(program.data(), program.size()).Finalize(id.begin());
    return CScriptID(id);
}

/** Adds "redeemScript" and "witnessScript" where the provider knows them. */
void PushSpendingScripts(const CScript& script, const SigningProvider& provider, UniValue& entry)
{
    // IsWitnessProgram fills both of these. Only the program is used afterwards; the version is
    // there because the call needs somewhere to put it.
    int version = -1;
    std::vector<unsigned char> program;
    // A P2SH output shows only a hash, so the redeem script has to come from the provider. If that
    // script is itself P2WSH, a second lookup finds the witness script nested in it, and the entry
    // gets both fields.
    if (script.IsPayToScriptHash()) {
        CTxDestination dest;
        ExtractDestination(script, dest);
        // get_if gives null when the destination holds another alternative, and the next check
        // tests for that before the hash is dereferenced.
        const ScriptHash* hash = std::get_if<ScriptHash>(&dest);
        CScript redeem_script;
        // Without the redeem script there is no way to tell whether a witness script lies behind
        // the hash, so the entry is left with neither field.
        if (!hash || !provider.GetCScript(CScriptID(*hash), redeem_script)) return;
        entry.pushKV("redeemScript", HexStr(redeem_script));
        // Plain P2SH ends here with "redeemScript" alone; only the P2SH-P2WSH nesting has a
        // witness script left to find.
        if (!redeem_script.IsPayToWitnessScriptHash()) return;
        // A P2WSH script that yields no program is a broken classifier.
        CHECK_NONFATAL(redeem_script.IsWitnessProgram(version, program));
        CScript witness_script;
        // A provider that lacks the script is not an error. The field is left out, and
        // "redeemScript", already pushed, stays in the entry.
        if (provider.GetCScript(WitnessScriptId(program), witness_script)) {
            entry.pushKV("witnessScript", HexStr(witness_script));
        }
    } else if (script.IsPayToWitnessScriptHash() && script.IsWitnessProgram(version, program)) {
        // Native P2WSH has no redeem script: its scriptPubKey carries the program directly, so the
        // one lookup is for the witness script.
        CScript witness_script;
        if (provider.GetCScript(WitnessScriptId(program), witness_script)) {
            entry.pushKV("witnessScript", HexStr(witness_script));
        }
    }
}

// Reads the filters from the request, has AvailableCoins pick the matching outputs, then turns
// each one into a JSON object. Everything is parsed before the wallet is waited on or locked, so a
// malformed request fails early.
RPCHelpMan listunspent()
{
    // The handler reads its arguments by position, params[0] to params[4], in the order of the
    // argument table below. Moving or inserting an argument in the table means changing those
    // indexes as well.
    return RPCHelpMan{
        "listunspent",
        "\nReturns array of unspent transaction outputs\n"
        "with between minconf and maxconf (inclusive) confirmations.\n"
        "Optionally filter to only include txouts paid to specified addresses.\n",
        {
            {"minconf", RPCArg::Type::NUM, RPCArg::Default{1}, "The minimum confirmations to filter"},
            {"maxconf", RPCArg::Type::NUM, RPCArg::Default{9999999}, "The maximum confirmations to filter"},
            {"addresses", RPCArg::Type::ARR, RPCArg::Default{UniValue::VARR}, "The Zelno addresses to filter",
             {
                 {"address", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_SILENT, "Zelno address"},
             }},
            {"include_unsafe", RPCArg::Type::BOOL, RPCArg::Default{true},
             "Include outputs that are not safe to spend\n"
             "See description of \"safe\" attribute below."},
            {"query_options", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_SILENT, "JSON with query options",
             {
                 {"minimumAmount", RPCArg::Type::AMOUNT, RPCArg::Default{FormatMoney(0)},
                  "Minimum value of each UTXO in " + CURRENCY_UNIT},
                 {"maximumAmount", RPCArg::Type::AMOUNT, RPCArg::DefaultHint{"unlimited"},
                  "Maximum value of each UTXO in " + CURRENCY_UNIT},
                 {"maximumCount", RPCArg::Type::NUM, RPCArg::DefaultHint{"unlimited"}, "Maximum number of UTXOs"},
                 {"minimumSumAmount", RPCArg::Type::AMOUNT, RPCArg::DefaultHint{"unlimited"},
                  "Minimum sum value of all UTXOs in " + CURRENCY_UNIT},
             },
             "query_options"},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::STR_HEX, "txid", "the transaction id"},
                           {RPCResult::Type::NUM, "vout", "the vout value"},
                           {RPCResult::Type::STR, "address", "the Zelno address"},
                           {RPCResult::Type::STR, "label", "The associated label, or \"\" for the default label"},
                           {RPCResult::Type::STR, "scriptPubKey", "the script key"},
                           {RPCResult::Type::AMOUNT, "amount", "the transaction output amount in " + CURRENCY_UNIT},
                           {RPCResult::Type::NUM, "confirmations", "The number of confirmations"},
                           {RPCResult::Type::STR_HEX, "redeemScript", "The redeemScript if scriptPubKey is P2SH"},
                           {RPCResult::Type::STR, "witnessScript",
                            "witnessScript if the scriptPubKey is P2WSH or P2SH-P2WSH"},
                           {RPCResult::Type::BOOL, "spendable", "Whether we have the private keys to spend this output"},
                           {RPCResult::Type::BOOL, "solvable",
                            "Whether we know how to spend this output, ignoring the lack of keys"},
                           {RPCResult::Type::BOOL, "reused",
                            "(only present if avoid_reuse is set) Whether this output is reused/dirty (sent to an "
                            "address that was previously spent from)"},
                           {RPCResult::Type::STR, "desc", "(only when solvable) A descriptor for spending this output"},
                           {RPCResult::Type::BOOL, "safe",
                            "Whether this output is considered safe to spend. Unconfirmed transactions\n"
                            "from outside keys and unconfirmed replacement transactions are considered unsafe\n"
                            "and are not eligible for spending by fundrawtransaction and sendtoaddress."},
                       }},
                  }},
        RPCExamples{HelpExampleCli("listunspent", "") +
                    HelpExampleCli("listunspent", "6 9999999 \"[\\\"" + EXAMPLE_ADDRESS[0] + "\\\",\\\"" +
                                                      EXAMPLE_ADDRESS[1] + "\\\"]\"") +
                    HelpExampleRpc("listunspent", "6, 9999999 \"[\\\"" + EXAMPLE_ADDRESS[0] + "\\\",\\\"" +
                                                      EXAMPLE_ADDRESS[1] + "\\\"]\"") +
                    HelpExampleCli("listunspent", "6 9999999 '[]' true '{ \"minimumAmount\": 0.005 }'") +
                    HelpExampleRpc("listunspent", "6, 9999999, [] , true, { \"minimumAmount\": 0.005 } ")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared pointer keeps the wallet object alive until the handler returns, which
            // the plain reference taken from it on the next line relies on.
            const std::shared_ptr<const CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            const CWallet& wallet = *pwallet;

            // With the default of 1, an output whose transaction is still unconfirmed, at depth 0,
            // falls below the minimum. A caller has to pass 0 to ask for those.
            int min_depth = 1;
            if (!request.params[0].isNull()) {
                RPCTypeCheckArgument(request.params[0], UniValue::VNUM);
                min_depth = request.params[0].get_int();
            }
            int max_depth = 9999999;
            if (!request.params[1].isNull()) {
                RPCTypeCheckArgument(request.params[1], UniValue::VNUM);
                max_depth = request.params[1].get_int();
            }
            // Destinations are compared after decoding, not as text, so two spellings that decode
            // to the same destination count as a duplicate. An empty array leaves the set empty,
            // which further down means the same as giving no filter.
            std::set<CTxDestination> destinations;
            if (!request.params[2].isNull()) {
                RPCTypeCheckArgument(request.params[2], UniValue::VARR);
                const UniValue& addresses = request.params[2].get_array();
                for (size_t i = 0; i < addresses.size(); ++i) {
                    const std::string& text = addresses[i].get_str();
                    const CTxDestination dest = DecodeDestination(text);
                    if (!IsValidDestination(dest)) throw InvalidAddressError(text);
                    // The second member of insert's result is false when the destination was
                    // already in the set, so finding duplicates needs no separate lookup.
                    if (!destinations.insert(dest).second) {
                        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + text);
                    }
                }
            }
            bool include_unsafe = true;
            if (!request.params[3].isNull()) {
                RPCTypeCheckArgument(request.params[3], UniValue::VBOOL);
                include_unsafe = request.params[3].get_bool();
            }
            // These starting values apply to each limit the caller leaves out. They stand for the
            // "unlimited" of the help text: MAX_MONEY for the largest amount and for the sum, and
            // 0 for the count.
            CAmount min_amount = 0;
            CAmount max_amount = MAX_MONEY;
            CAmount min_sum = MAX_MONEY;
            uint64_t max_count = 0;
            if (!request.params[4].isNull()) {
                const UniValue& options = request.params[4].get_obj();
                // The amounts have no fixed type here because AmountFromValue does its own
                // checking and takes a number or a string. Strict mode refuses unknown keys, so a
                // misspelt option such as "minAmount" is an error instead of a filter that
                // silently does nothing.
                RPCTypeCheckObj(options,
                                {
                                    {"minimumAmount", UniValueType()},
                                    {"maximumAmount", UniValueType()},
                                    {"minimumSumAmount", UniValueType()},
                                    {"maximumCount", UniValueType(UniValue::VNUM)},
                                },
                                /*allow_null=*/true, /*strict=*/true);
                // Looking up a missing key in a UniValue object gives a null value, so one test
                // covers both an absent option and one given as null. Either way the default above
                // stays.
                const auto given = [&options](const char* key) { return !options[key].isNull(); };
                if (given("minimumAmount")) min_amount = AmountFromValue(options["minimumAmount"]);
                if (given("maximumAmount")) max_amount = AmountFromValue(options["maximumAmount"]);
                if (given("minimumSumAmount")) min_sum = AmountFromValue(options["minimumSumAmount"]);
                // A negative count reads as a huge limit, which is no limit.
                if (given("maximumCount")) max_count = static_cast<uint64_t>(options["maximumCount"].get_int64());
            }

            // The wait comes before the wallet lock is taken, because the block notifications
            // being waited for need that lock to update the wallet. Waiting with the lock held
            // could deadlock.
            wallet.BlockUntilSyncedToCurrentChain();

            // Depth and safety limits travel to AvailableCoins in the coin control object, while
            // the amount, sum and count limits go as separate arguments.
            CCoinControl coin_control;
            // Avoidance of reused addresses is turned off for the listing, so such outputs are
            // still returned and can be marked through the "reused" field instead of disappearing.
            coin_control.m_avoid_reuse = false;
            coin_control.m_min_depth = min_depth;
            coin_control.m_max_depth = max_depth;
            coin_control.m_include_unsafe = include_unsafe;

            // The address filter works inside the listing, so the sum and count
            // limits see only the outputs that are answered.
            std::vector<COutput> coins;
            {
                LOCK(wallet.m_wallet_lock);
                // An empty set is passed as a null pointer, so an omitted "addresses" argument and
                // an empty array take the same unfiltered path.
                wallet.AvailableCoins(coins, &coin_control, min_amount, max_amount, min_sum, max_count,
                                      destinations.empty() ? nullptr : &destinations);
            }

            LOCK(wallet.m_wallet_lock);
            // The flag is read once for the whole answer, so either every entry has a "reused"
            // field or none has.
            const bool avoid_reuse = wallet.IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE);
            UniValue results(UniValue::VARR);
            for (const COutput& out : coins) {
                // The output itself is read from the wallet's transaction by index; the COutput
                // adds what the listing worked out about it, such as depth, solvability and
                // safety.
                const CTxOut& txout = out.m_wallet_tx->tx->vout[out.m_index];
                const CScript& script = txout.scriptPubKey;
                CTxDestination dest;
                // Some scripts have no address form. Their entries lack "address", "label" and the
                // spending scripts but are still listed, with "scriptPubKey" identifying what is
                // locked.
                const bool has_dest = ExtractDestination(script, dest);
                // The key lookup runs only when the wallet tracks reuse, because the && stops at a
                // false flag.
                const bool reused = avoid_reuse && wallet.IsSpentKey(out.m_wallet_tx->GetHash(), out.m_index);

                // One provider per coin serves both the spending scripts and "desc".
                const std::unique_ptr<SigningProvider> provider =
                    has_dest || out.m_solvable ? wallet.GetSolvingProvider(script) : nullptr;

                UniValue entry(UniValue::VOBJ);
                entry.pushKV("txid", out.m_wallet_tx->GetHash().GetHex());
                entry.pushKV("vout", out.m_index);
                if (has_dest) {
                    entry.pushKV("address", EncodeDestination(dest));
                    // The label depends on an address book entry, not on the label's text: an
                    // entry with an empty label still yields "label", while an address without an
                    // entry gives no such field.
                    if (const CAddressBookData* book = wallet.FindAddressBookEntry(dest)) {
                        entry.pushKV("label", book->label);
                    }
                    // The provider can be null here, and PushSpendingScripts takes a reference, so
                    // the test has to come before the dereference.
                    if (provider) PushSpendingScripts(script, *provider, entry);
                }
                entry.pushKV("scriptPubKey", HexStr(script));
                entry.pushKV("amount", ValueFromAmount(txout.nValue));
                entry.pushKV("confirmations", out.m_depth);
                entry.pushKV("spendable", out.m_spendable);
                entry.pushKV("solvable", out.m_solvable);
                // A descriptor is inferred only when the wallet knows how to spend the output.
                // Watch-only outputs qualify too, since solvable ignores whether the private keys
                // are present.
                if (out.m_solvable && provider) {
                    entry.pushKV("desc", InferDescriptor(script, *provider)->ToString());
                }
                if (avoid_reuse) entry.pushKV("reused", reused);
                entry.pushKV("safe", out.m_safe);
                results.push_back(entry);
            }
            return results;
        },
    };
}

// Works in two passes under one wallet lock: the first turns the whole request into checked
// outpoints, the second applies them. A refusal in the first pass throws, so the second is never
// reached.
RPCHelpMan lockunspent()
{
    return RPCHelpMan{
        "lockunspent",
        "\nUpdates list of temporarily unspendable outputs.\n"
        "Temporarily lock (unlock=false) or unlock (unlock=true) specified transaction outputs.\n"
        "If no transaction outputs are specified when unlocking then all current locked transaction outputs are "
        "unlocked.\n"
        "A locked transaction output will not be chosen by automatic coin selection, when spending ZLN.\n"
        "Manually selected coins are automatically unlocked.\n"
        "Locks are stored in memory only. Nodes start with zero locked outputs, and the locked output list\n"
        "is always cleared (by virtue of process exit) when a node stops or fails.\n"
        "Also see the listunspent call\n",
        {
            {"unlock", RPCArg::Type::BOOL, RPCArg::Optional::REQUIRED,
             "Whether to unlock (true) or lock (false) the specified transactions"},
            {"transactions", RPCArg::Type::ARR, RPCArg::Default{UniValue::VARR},
             "The transaction outputs and within each, the txid (string) vout (numeric).",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_SILENT, "",
                  {
                      {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id"},
                      {"vout", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The output number"},
                  }},
             }},
        },
        RPCResult{RPCResult::Type::BOOL, "", "Whether the command was successful or not"},
        RPCExamples{
            "\nList the unspent transactions\n" + HelpExampleCli("listunspent", "") +
            "\nLock an unspent transaction\n" +
            HelpExampleCli("lockunspent", "false \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"") +
            "\nList the locked transactions\n" + HelpExampleCli("listlockunspent", "") +
            "\nUnlock the transaction again\n" +
            HelpExampleCli("lockunspent", "true \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"") +
            "\nAs a JSON-RPC call\n" +
            HelpExampleRpc("lockunspent", "false, \"[{\\\"txid\\\":\\\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\\\",\\\"vout\\\":1}]\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // As in listunspent, the wait precedes the wallet lock. It also lets the spent check
            // below take account of blocks the node has already connected.
            wallet.BlockUntilSyncedToCurrentChain();
            // Held until the handler returns, so what the first pass finds about spent and locked
            // outputs still holds when the second pass acts on it.
            LOCK(wallet.m_wallet_lock);

            RPCTypeCheckArgument(request.params[0], UniValue::VBOOL);
            const bool unlock = request.params[0].get_bool();

            // With the list omitted or null, unlock=true clears every lock, while unlock=false has
            // nothing to act on and still answers true.
            if (request.params[1].isNull()) {
                if (unlock) wallet.UnlockAllCoins();
                return true;
            }
            RPCTypeCheckArgument(request.params[1], UniValue::VARR);
            // An empty array is not null, so it gets past the branch above. Both loops then run
            // zero times, and the call answers true without touching a lock.
            const UniValue& outputs = request.params[1].get_array();

            // Every element is checked before any lock changes: a refused request
            // changes nothing.
            std::vector<COutPoint> outpoints;
            outpoints.reserve(outputs.size());
            for (size_t i = 0; i < outputs.size(); ++i) {
                const UniValue& output = outputs[i].get_obj();
                RPCTypeCheckObj(output, {
                                            {"txid", UniValueType(UniValue::VSTR)},
                                            {"vout", UniValueType(UniValue::VNUM)},
                                        });
                const uint256 txid = ParseHashO(output, "txid");
                const int vout = find_value(output, "vout").get_int();
                // Tested before the cast to size_t below, where -1 would turn into a huge index
                // and be reported as out of bounds instead of negative.
                if (vout < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, vout cannot be negative");
                // Only outputs of transactions the wallet holds can be locked or unlocked. The
                // stored transaction is also what supplies the output count for the next check.
                const CWalletTx* wtx = wallet.GetWalletTx(txid);
                if (!wtx) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, unknown transaction");
                // A transaction with two outputs accepts vout 0 and 1; vout 2 equals the size and
                // is refused.
                if (static_cast<size_t>(vout) >= wtx->tx->vout.size()) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, vout index out of bounds");
                }
                // This applies in both directions, so a request to unlock an output that has since
                // been spent is refused as well.
                if (wallet.IsSpent(txid, vout)) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, expected unspent output");
                }
                // Each element must really change something: unlocking needs a locked output and
                // locking needs an unlocked one. The state read is the one from before the call,
                // so an outpoint named twice in one request passes both times and is applied
                // twice.
                const bool locked = wallet.IsLockedCoin(txid, vout);
                if (unlock && !locked) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, expected locked output");
                }
                if (!unlock && locked) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, output already locked");
                }
                outpoints.emplace_back(txid, vout);
            }
            // Nothing in this pass refuses an element; the checks that can do so are all behind
            // it.
            for (const COutPoint& outpoint : outpoints) {
                if (unlock) {
                    wallet.UnlockCoin(outpoint);
                } else {
                    wallet.LockCoin(outpoint);
                }
            }
            // Failure is reported by throwing, so true is the only value this handler returns.
            return true;
        },
    };
}

} // namespace

// The handlers sit in an unnamed namespace, so these rows, which carry their addresses, are how
// code elsewhere gets to them. A new command in this group needs a row here to be reachable.
std::vector<WalletCommandRow> CoinCommandRows()
{
    return {
        {39, "wallet", &listunspent, RPCCost::Long()},
        {43, "wallet", &lockunspent, RPCCost::Long()},
    };
}

} // namespace wallet
