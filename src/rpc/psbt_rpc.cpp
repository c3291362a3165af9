/*
 * Serves the RPC commands that create, inspect, merge, update and finalize partially signed
 * transactions, and those that make and check proofs that a transaction is in a block. The PSBT
 * commands take text or JSON, work on an object in memory and return text or a JSON report; no
 * PSBT is kept between calls. Helpers at the top decode the text, turn shared records into JSON
 * and keep money sums in range. Chain state is read by utxoupdatepsbt and the two proof commands,
 * which take cs_main for it. RegisterPSBTRPCCommands is the entry point that puts the handlers
 * into the command table.
 */
#include <rpc/psbt_rpc.h>

#include <consensus/amount.h>
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <core_io.h>
#include <hdkeypath.h>
#include <index/txindex.h>
#include <merkleblock.h>
#include <node/blockstorage.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <node/psbt.h>
#include <policy/feerate.h>
#include <psbt.h>
#include <random.h>
#include <rpc/protocol.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <streams.h>
#include <sync.h>
#include <txmempool.h>
#include <util/strencodings.h>
#include <validation.h>
#include <version.h>

#include <univalue.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

/** The PSBT in text; -22 "TX decode failed <why>" when it does not decode. */
PartiallySignedTransaction DecodePSBTOrThrow(const std::string& text)
{
    PartiallySignedTransaction psbt;
    std::string error;
    // The decoder signals failure by its return value and leaves the reason in error, which goes
    // into the message so that the caller can tell what is wrong with the text.
    if (!DecodeBase64PSBT(psbt, text, error)) {
        throw JSONRPCError(RPC_DESERIALIZATION_ERROR, strprintf("TX decode failed %s", error));
    }
    return psbt;
}

// Hands HexStr a view over the key's own bytes. A compressed key of 33 bytes gives 66 characters,
// an uncompressed one of 65 bytes gives 130.
std::string PubKeyHex(const CPubKey& pubkey) { return HexStr(Span<const unsigned char>(pubkey.begin(), pubkey.end())); }

// Both key and value are shown as raw hex because nothing here knows their meaning. An empty map
// gives an empty object: decodepsbt shows that for the global records but leaves the key out for
// single inputs and outputs.
UniValue UnknownToUniv(const PSBTUnknownMap& unknown)
{
    UniValue out(UniValue::VOBJ);
    for (const auto& [key, value] : unknown) out.pushKV(HexStr(key), HexStr(value));
    return out;
}

// Gives an array with one object per public key. The fingerprint is a plain array, so its length
// of 4 bytes has to be stated; it comes out as 8 hex digits.
UniValue KeyPathsToUniv(const PSBTKeyPaths& paths)
{
    UniValue out(UniValue::VARR);
    for (const auto& [pubkey, origin] : paths) {
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("pubkey", PubKeyHex(pubkey));
        entry.pushKV("master_fingerprint", HexStr(Span<const unsigned char>(origin.fingerprint, 4)));
        entry.pushKV("path", WriteHDKeypath(origin.path));
        out.push_back(entry);
    }
    return out;
}

// Used for redeem and witness scripts, which are shown without an address. The scriptPubKey of a
// spent output does not go through here, since decodepsbt asks for its address too.
UniValue ScriptObject(const CScript& script)
{
    UniValue out(UniValue::VOBJ);
    ScriptToUniv(script, out, /*include_address=*/false);
    return out;
}

/** The records inputs and outputs share: scripts, key paths; unknowns last. */
void PushScriptsAndPaths(UniValue& out, const CScript& redeem, const CScript& witness, const PSBTKeyPaths& paths)
{
    // An empty script or path map is left out, so a missing key tells the reader that the PSBT
    // holds no such record.
    if (!redeem.empty()) out.pushKV("redeem_script", ScriptObject(redeem));
    if (!witness.empty()) out.pushKV("witness_script", ScriptObject(witness));
    if (!paths.empty()) out.pushKV("zlp32_derivs", KeyPathsToUniv(paths));
}

/** Adds value to total unless it or the sum leaves the money range. */
bool AddMoney(CAmount& total, CAmount value)
{
    // The value is tested before the sum. As total is already in range, adding a second amount in
    // range cannot overflow 64 bits, so the sum can be formed and tested. If total is one unit
    // below the limit and value is 2, the result is false and total stays as it was; the caller
    // must then treat the sum as incomplete.
    if (!MoneyRange(value) || !MoneyRange(total + value)) return false;
    total += value;
    return true;
}

// Builds the one argument that combinepsbt and joinpsbts share. The flag only changes how the
// array's elements are declared: combinepsbt declares them optional, joinpsbts required.
const std::vector<RPCArg> TXS_ARG(bool elements_required)
{
    return {{"txs", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "The base64 strings of partially signed transactions",
             {{"psbt", RPCArg::Type::STR,
               elements_required ? RPCArg::Optional::REQUIRED : RPCArg::Optional::OPTIONAL_NULL,
               "A base64 string of a PSBT"}}}};
}

// Reports on a PSBT without changing it. Records and transaction are walked by one index:
// inputs[i] describes vin[i] and outputs[i] describes vout[i], and the code relies on both pairs
// having equal lengths. The fee is worked out on the way and shown only if each amount was known
// and in range.
RPCHelpMan decodepsbt()
{
    return RPCHelpMan{
        "decodepsbt",
        "\nReturn a JSON object representing the serialized, base64-encoded partially signed Zelno transaction.\n",
        {{"psbt", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The PSBT base64 string"}},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::OBJ, "tx", "The decoded network-serialized unsigned transaction.",
                       {{RPCResult::Type::ELLIPSIS, "", "The layout is the same as the output of decoderawtransaction."}}},
                      {RPCResult::Type::OBJ_ANY_KEYS, "unknown", "The unknown global fields",
                       {{RPCResult::Type::STR_HEX, "key", "(key-value pair) An unknown key-value pair"}}},
                      {RPCResult::Type::ARR, "inputs", "", {{RPCResult::Type::OBJ, "", "", {{RPCResult::Type::ELLIPSIS, "", "The input's records"}}}}},
                      {RPCResult::Type::ARR, "outputs", "", {{RPCResult::Type::OBJ, "", "", {{RPCResult::Type::ELLIPSIS, "", "The output's records"}}}}},
                      {RPCResult::Type::AMOUNT, "fee", true, "The transaction fee paid if all UTXOs slots in the PSBT have been filled."},
                  }},
        RPCExamples{HelpExampleCli("decodepsbt", "\"psbt\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR});
            const PartiallySignedTransaction psbt = DecodePSBTOrThrow(request.params[0].get_str());

            UniValue result(UniValue::VOBJ);
            UniValue tx_univ(UniValue::VOBJ);
            TxToUniv(CTransaction(*psbt.tx), uint256(), /*include_addresses=*/true, tx_univ, /*include_hex=*/false);
            result.pushKV("tx", tx_univ);
            result.pushKV("unknown", UnknownToUniv(psbt.unknown));

            CAmount total_in = 0;
            // Starts true and can only turn false. Besides an unknown spent output, an amount or
            // sum outside the money range clears it, on the input side as well as on the output
            // side, so it really says whether the fee can be trusted to be complete.
            bool have_all_utxos = true;
            UniValue inputs(UniValue::VARR);
            for (size_t i = 0; i < psbt.inputs.size(); ++i) {
                const PSBTInput& input = psbt.inputs[i];
                UniValue in(UniValue::VOBJ);
                // Declared inside the loop so that an input without UTXO data cannot pick up the
                // amount of the input before it.
                CTxOut txout;
                bool have_utxo = false;
                // This record is the spent output itself, so its amount can be used directly with
                // no index to look up.
                if (!input.witness_utxo.IsNull()) {
                    txout = input.witness_utxo;
                    have_utxo = true;
                    UniValue out(UniValue::VOBJ);
                    out.pushKV("amount", ValueFromAmount(txout.nValue));
                    UniValue spk(UniValue::VOBJ);
                    ScriptToUniv(txout.scriptPubKey, spk, /*include_address=*/true);
                    out.pushKV("scriptPubKey", spk);
                    in.pushKV("witness_utxo", out);
                }
                // Not an else branch: an input may carry both records. Both are then shown, and
                // the output taken from the full previous transaction replaces the other as the
                // source of the amount.
                if (input.non_witness_utxo) {
                    // An outpoint index past the previous transaction's outputs
                    // leaves the spent output unknown.
                    const uint32_t n = psbt.tx->vin[i].prevout.n;
                    // With two outputs in the previous transaction, n may be 0 or 1. An n of 2
                    // sets have_utxo back to false even if the witness record had set it, so the
                    // fee is withheld.
                    if (n < input.non_witness_utxo->vout.size()) {
                        txout = input.non_witness_utxo->vout[n];
                        have_utxo = true;
                    } else {
                        have_utxo = false;
                    }
                    UniValue non_wit(UniValue::VOBJ);
                    TxToUniv(*input.non_witness_utxo, uint256(), /*include_addresses=*/true, non_wit, /*include_hex=*/false);
                    in.pushKV("non_witness_utxo", non_wit);
                }
                // The left test runs first, so an unknown output is not added to the sum. The loop
                // carries on after a failure because the remaining inputs still have to be shown.
                if (!have_utxo || !AddMoney(total_in, txout.nValue)) have_all_utxos = false;

                if (!input.partial_signatures.empty()) {
                    UniValue sigs(UniValue::VOBJ);
                    // The map is keyed by key id, but its value holds the full public key beside
                    // the signature, and the full key is what the reader sees.
                    for (const auto& [keyid, sig] : input.partial_signatures) sigs.pushKV(PubKeyHex(sig.first), HexStr(sig.second));
                    in.pushKV("partial_signatures", sigs);
                }
                // Zero means that no signature hash type was recorded, so the key is left out.
                if (input.sighash > 0) in.pushKV("sighash", SighashToStr(static_cast<unsigned char>(input.sighash)));
                PushScriptsAndPaths(in, input.redeem_script, input.witness_script, input.zlp32_derivs);
                if (!input.final_scriptSig.empty()) {
                    UniValue final_sig(UniValue::VOBJ);
                    // The flag asks for a signature's hash type to be shown as a word in the asm
                    // text; the hex form beside it keeps the exact bytes.
                    final_sig.pushKV("asm", ScriptToAsmStr(input.final_scriptSig, /*attempt_sighash_decode=*/true));
                    final_sig.pushKV("hex", HexStr(input.final_scriptSig));
                    in.pushKV("final_scriptSig", final_sig);
                }
                if (!input.final_scriptwitness.IsNull()) {
                    UniValue stack(UniValue::VARR);
                    // Order carries meaning in a witness stack, so items are listed as stored. An
                    // empty item becomes an empty string and must not be dropped, or the items
                    // after it would shift.
                    for (const auto& item : input.final_scriptwitness.stack) stack.push_back(HexStr(item));
                    in.pushKV("final_scriptwitness", stack);
                }
                if (!input.unknown.empty()) in.pushKV("unknown", UnknownToUniv(input.unknown));
                inputs.push_back(in);
            }
            result.pushKV("inputs", inputs);

            CAmount total_out = 0;
            UniValue outputs(UniValue::VARR);
            for (size_t i = 0; i < psbt.outputs.size(); ++i) {
                const PSBTOutput& output = psbt.outputs[i];
                UniValue out(UniValue::VOBJ);
                PushScriptsAndPaths(out, output.redeem_script, output.witness_script, output.zlp32_derivs);
                if (!output.unknown.empty()) out.pushKV("unknown", UnknownToUniv(output.unknown));
                outputs.push_back(out);
                // The amount comes from the unsigned transaction, as the PSBT's output record
                // holds only scripts, key paths and unknown data. A failed addition here withholds
                // the fee just as an unknown input does.
                if (!AddMoney(total_out, psbt.tx->vout[i].nValue)) have_all_utxos = false;
            }
            result.pushKV("outputs", outputs);
            // Inputs of 50000 and 30000 units with outputs of 70000 and 9000 give a fee of 1000.
            // If one input were unknown, the same subtraction would give a wrong figure, so no fee
            // is shown at all.
            if (have_all_utxos) result.pushKV("fee", ValueFromAmount(total_in - total_out));
            return result;
        },
    };
}

// Merges the data that several signers hold for the same unsigned transaction. For PSBTs of
// different transactions joinpsbts is the command to use.
RPCHelpMan combinepsbt()
{
    return RPCHelpMan{
        "combinepsbt",
        "\nCombine multiple partially signed Zelno transactions into one transaction.\n"
        "Implements the Combiner role.\n",
        TXS_ARG(/*elements_required=*/false),
        RPCResult{RPCResult::Type::STR, "", "The base64-encoded partially signed transaction"},
        RPCExamples{HelpExampleCli("combinepsbt", R"('["mybase64_1", "mybase64_2", "mybase64_3"]')")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The last argument lets null values pass the type check, so a missing txs is caught
            // by get_array() on the next line.
            RPCTypeCheck(request.params, {UniValue::VARR}, true);
            const UniValue txs = request.params[0].get_array();
            // With no element there is nothing to start a merge from, so the empty list is refused
            // before any decoding.
            if (txs.empty()) throw JSONRPCError(RPC_INVALID_PARAMETER, "Parameter 'txs' cannot be empty");
            std::vector<PartiallySignedTransaction> psbts;
            // All texts are decoded before the merge begins, so one bad element fails the whole
            // call and no partial result is returned.
            for (size_t i = 0; i < txs.size(); ++i) psbts.push_back(DecodePSBTOrThrow(txs[i].get_str()));

            PartiallySignedTransaction merged;
            // Failure comes back as a code and not as an exception; it has to be tested before
            // merged is used, and is turned into the matching RPC error.
            const TransactionError error = CombinePSBTs(merged, psbts);
            if (error != TransactionError::NONE) throw JSONRPCTransactionError(error);
            return EncodeBase64PSBT(merged);
        },
    };
}

// Finalizes what it can and then picks the form of the reply. An incomplete PSBT is not an error:
// it comes back with complete set to false, so it can go on to the next signer.
RPCHelpMan finalizepsbt()
{
    return RPCHelpMan{
        "finalizepsbt",
        "Finalize the inputs of a PSBT. If the transaction is fully signed, it will produce a\n"
        "network serialized transaction which can be broadcast with sendrawtransaction. Otherwise a PSBT will be\n"
        "created which has the final_scriptSig and final_scriptWitness fields filled for inputs that are complete.\n"
        "Implements the Finalizer and Extractor roles.\n",
        {
            {"psbt", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "A base64 string of a PSBT"},
            {"extract", RPCArg::Type::BOOL, RPCArg::Default{true},
             "If true and the transaction is complete,\n"
             "                             extract and return the complete transaction in normal network serialization instead of the PSBT."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "psbt", true, "The base64-encoded partially signed transaction if not extracted"},
                      {RPCResult::Type::STR_HEX, "hex", true, "The hex-encoded network transaction if extracted"},
                      {RPCResult::Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
                  }},
        RPCExamples{HelpExampleCli("finalizepsbt", "\"psbt\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VBOOL}, true);
            PartiallySignedTransaction psbt = DecodePSBTOrThrow(request.params[0].get_str());
            // A missing flag counts as true, the default given in the help text. The null test has
            // to come first because get_bool() throws on null.
            const bool extract = request.params[1].isNull() || request.params[1].get_bool();

            CMutableTransaction mtx;
            // Works on psbt in place, so the inputs that could be finalized stay so in the text
            // returned below even if others are still lacking. The extracted transaction is used
            // only if the result is true.
            const bool complete = FinalizeAndExtractPSBT(psbt, mtx);

            UniValue result(UniValue::VOBJ);
            // There are three outcomes. Complete with extract gives hex; complete without extract
            // gives the finalized PSBT; incomplete gives the PSBT whatever extract says. The
            // complete flag is added in all three, so a caller can tell the last two apart.
            if (complete && extract) {
                result.pushKV("hex", EncodeHexTx(CTransaction(mtx)));
            } else {
                result.pushKV("psbt", EncodeBase64PSBT(psbt));
            }
            result.pushKV("complete", complete);
            return result;
        },
    };
}

// Works in two passes. The first collects all inputs and outputs in argument order and refuses
// repeated outpoints; the second rebuilds the transaction in random order, so a position does not
// show which PSBT an entry came from.
RPCHelpMan joinpsbts()
{
    return RPCHelpMan{
        "joinpsbts",
        "\nJoins multiple distinct PSBTs with different inputs and outputs into one PSBT with inputs and outputs from all of the PSBTs\n"
        "No input in any of the PSBTs can be in more than one of the PSBTs.\n",
        TXS_ARG(/*elements_required=*/true),
        RPCResult{RPCResult::Type::STR, "", "The base64-encoded partially signed transaction"},
        RPCExamples{HelpExampleCli("joinpsbts", "\"psbt\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VARR}, true);
            const UniValue txs = request.params[0].get_array();
            // A single PSBT leaves nothing to join, so one element is refused just like an empty
            // list.
            if (txs.size() <= 1) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "At least two PSBTs are required to join PSBTs.");
            }

            // Starting points for a maximum and a minimum: the highest version wins and is at
            // least 1, and the lowest locktime wins. Versions 1 and 2 with locktimes 500 and 0
            // give version 2 and locktime 0.
            uint32_t best_version = 1;
            uint32_t best_locktime = 0xffffffff;
            std::vector<PartiallySignedTransaction> psbts;
            for (size_t i = 0; i < txs.size(); ++i) {
                psbts.push_back(DecodePSBTOrThrow(txs[i].get_str()));
                // This refers into the element just added. The next push_back may move the
                // elements, so the reference must not be kept beyond this turn of the loop.
                const CMutableTransaction& tx = *psbts.back().tx;
                // Versions are compared as unsigned numbers, so a negative one counts as very
                // large: -1 compares as 4294967295 and would win over 2.
                if (static_cast<uint32_t>(tx.nVersion) > best_version) best_version = static_cast<uint32_t>(tx.nVersion);
                if (tx.nLockTime < best_locktime) best_locktime = tx.nLockTime;
            }

            CMutableTransaction merged_tx;
            merged_tx.nVersion = static_cast<int32_t>(best_version);
            merged_tx.nLockTime = best_locktime;
            // Version and locktime are set before this point because the PSBT is built from
            // merged_tx as it stands; a later change to merged_tx would not reach it.
            PartiallySignedTransaction merged(merged_tx);
            for (PartiallySignedTransaction& psbt : psbts) {
                for (size_t i = 0; i < psbt.tx->vin.size(); ++i) {
                    const COutPoint& prevout = psbt.tx->vin[i].prevout;
                    // Outpoints alone decide: a second spend of one outpoint under
                    // another sequence number would still make the join invalid.
                    for (const CTxIn& held : merged.tx->vin) {
                        // The scan covers each input taken so far, including earlier ones of the
                        // same PSBT. Its cost grows with the square of the number of inputs.
                        if (held.prevout == prevout) {
                            throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("Input %s:%d exists in multiple PSBTs",
                                                                                prevout.hash.GetHex(), prevout.n));
                        }
                    }
                    // Input and record are added in one step, which keeps vin and inputs aligned
                    // by index. The second pass below depends on that.
                    merged.AddInput(psbt.tx->vin[i], psbt.inputs[i]);
                }
                for (size_t i = 0; i < psbt.tx->vout.size(); ++i) merged.AddOutput(psbt.tx->vout[i], psbt.outputs[i]);
                for (const auto& [key, value] : psbt.unknown) merged.unknown.emplace(key, value);
            }

            // Index lists are shuffled instead of the entries themselves, so that one order can be
            // applied to the transaction and to the PSBT records alike. An order of 2, 0, 1 puts
            // the old input 2 first, together with its own record.
            std::vector<int> input_order(merged.tx->vin.size());
            for (size_t i = 0; i < input_order.size(); ++i) input_order[i] = static_cast<int>(i);
            std::vector<int> output_order(merged.tx->vout.size());
            for (size_t i = 0; i < output_order.size(); ++i) output_order[i] = static_cast<int>(i);
            // Inputs and outputs each get their own shuffle from a separate random source, so the
            // place of an input says nothing about the place of an output.
            Shuffle(input_order.begin(), input_order.end(), FastRandomContext());
            Shuffle(output_order.begin(), output_order.end(), FastRandomContext());

            CMutableTransaction shuffled_tx;
            shuffled_tx.nVersion = merged.tx->nVersion;
            shuffled_tx.nLockTime = merged.tx->nLockTime;
            // A second, empty PSBT is filled in the shuffled order. It carries over the version
            // and locktime chosen above; the global unknown records have no order to shuffle and
            // are copied at the end.
            PartiallySignedTransaction shuffled(shuffled_tx);
            for (const int i : input_order) shuffled.AddInput(merged.tx->vin[i], merged.inputs[i]);
            for (const int i : output_order) shuffled.AddOutput(merged.tx->vout[i], merged.outputs[i]);
            shuffled.unknown.insert(merged.unknown.begin(), merged.unknown.end());
            return EncodeBase64PSBT(shuffled);
        },
    };
}

// Translates the result of AnalyzePSBT into JSON and makes no judgement of its own. Whatever the
// analysis left empty is left out of the reply.
RPCHelpMan analyzepsbt()
{
    return RPCHelpMan{
        "analyzepsbt",
        "\nAnalyzes and provides information about the current status of a PSBT and its inputs\n",
        {{"psbt", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "A base64 string of a PSBT"}},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::ARR, "inputs", true, "",
                       {{RPCResult::Type::OBJ, "", "",
                         {
                             {RPCResult::Type::BOOL, "has_utxo", "Whether a UTXO is provided"},
                             {RPCResult::Type::BOOL, "is_final", "Whether the input is finalized"},
                             {RPCResult::Type::OBJ, "missing", true, "Things that are missing that are required to complete this input",
                              {
                                  {RPCResult::Type::ARR, "pubkeys", true, "", {{RPCResult::Type::STR_HEX, "keyid", "Public key ID, hash160 of the public key, of a public key whose ZLP32 derivation path is missing"}}},
                                  {RPCResult::Type::ARR, "signatures", true, "", {{RPCResult::Type::STR_HEX, "keyid", "Public key ID, hash160 of the public key, of a public key whose signature is missing"}}},
                                  {RPCResult::Type::STR_HEX, "redeemscript", true, "Hash160 of the redeemScript that is missing"},
                                  {RPCResult::Type::STR_HEX, "witnessscript", true, "SHA256 of the witnessScript that is missing"},
                              }},
                             {RPCResult::Type::STR, "next", "Role of the next person that this input needs to go to"},
                         }}}},
                      {RPCResult::Type::NUM, "estimated_vsize", true, "Estimated vsize of the final signed transaction"},
                      {RPCResult::Type::AMOUNT, "estimated_feerate", true, "Estimated feerate of the final signed transaction in " + CURRENCY_UNIT + "/kvB. Shown only if all UTXO slots in the PSBT have been filled"},
                      {RPCResult::Type::AMOUNT, "fee", true, "The transaction fee paid. Shown only if all UTXO slots in the PSBT have been filled"},
                      {RPCResult::Type::STR, "next", "Role of the next person that this psbt needs to go to"},
                      {RPCResult::Type::STR, "error", true, "Error message (if there is one)"},
                  }},
        RPCExamples{HelpExampleCli("analyzepsbt", "\"psbt\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR});
            const PartiallySignedTransaction psbt = DecodePSBTOrThrow(request.params[0].get_str());
            const PSBTAnalysis analysis = AnalyzePSBT(psbt);

            UniValue result(UniValue::VOBJ);
            UniValue inputs(UniValue::VARR);
            for (const PSBTInputAnalysis& input : analysis.inputs) {
                UniValue in(UniValue::VOBJ);
                in.pushKV("has_utxo", input.has_utxo);
                in.pushKV("is_final", input.is_final);
                in.pushKV("next", PSBTRoleName(input.next));
                // Filled step by step and attached only if something went in, so an input that
                // lacks nothing has no missing key at all.
                UniValue missing(UniValue::VOBJ);
                if (!input.missing_pubkeys.empty()) {
                    UniValue keys(UniValue::VARR);
                    for (const CKeyID& id : input.missing_pubkeys) keys.push_back(HexStr(id));
                    missing.pushKV("pubkeys", keys);
                }
                // A null hash means that no script is missing. Otherwise the hash is all that can
                // be shown, and it tells the next person which script to supply.
                if (!input.missing_redeem_script.IsNull()) missing.pushKV("redeemscript", HexStr(input.missing_redeem_script));
                if (!input.missing_witness_script.IsNull()) missing.pushKV("witnessscript", HexStr(input.missing_witness_script));
                if (!input.missing_sigs.empty()) {
                    UniValue sigs(UniValue::VARR);
                    for (const CKeyID& id : input.missing_sigs) sigs.push_back(HexStr(id));
                    missing.pushKV("signatures", sigs);
                }
                if (!missing.getKeys().empty()) in.pushKV("missing", missing);
                inputs.push_back(in);
            }
            // A PSBT without inputs gives no inputs key instead of an empty array, as the result
            // description marks the key optional.
            if (!inputs.empty()) result.pushKV("inputs", inputs);
            // This value and the two below are tested for presence and not for size, so a fee of
            // exactly zero is still reported.
            if (analysis.estimated_vsize) result.pushKV("estimated_vsize", static_cast<int>(*analysis.estimated_vsize));
            // The rate is expressed as the fee for 1000 virtual bytes, which matches the unit in
            // the help text. At 2 units per virtual byte GetFee(1000) gives 2000, and that is then
            // turned into a decimal amount.
            if (analysis.estimated_feerate) result.pushKV("estimated_feerate", ValueFromAmount(analysis.estimated_feerate->GetFee(1000)));
            if (analysis.fee) result.pushKV("fee", ValueFromAmount(*analysis.fee));
            // Pushed in each reply, unlike the error text below it, which appears only if the
            // analysis set one.
            result.pushKV("next", PSBTRoleName(analysis.next));
            if (!analysis.error.empty()) result.pushKV("error", analysis.error);
            return result;
        },
    };
}

const std::string PSBT_RESULT_TEXT{"The resulting raw transaction (base64-encoded string)"};

RPCHelpMan createpsbt()
{
    return RPCHelpMan{
        "createpsbt",
        "\nCreates a transaction in the Partially Signed Transaction format.\n"
        "Implements the Creator role.\n",
        {
            {"inputs", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "The json objects",
             {{"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
               {
                   {"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The transaction id"},
                   {"vout", RPCArg::Type::NUM, RPCArg::Optional::REQUIRED, "The output number"},
                   {"sequence", RPCArg::Type::NUM, RPCArg::DefaultHint{"depends on the value of the 'replaceable' and 'locktime' arguments"}, "The sequence number"},
               }}}},
            {"outputs", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED,
             "The outputs (key-value pairs), where none of the keys are duplicated.\n"
             "That is, each address can only appear once and there can only be one 'data' object.\n"
             "For compatibility reasons, a dictionary, which holds the key-value pairs directly, is also\n"
             "                             accepted as second parameter.",
             {
                 {"", RPCArg::Type::OBJ_USER_KEYS, RPCArg::Optional::OPTIONAL_NULL, "",
                  {{"address", RPCArg::Type::AMOUNT, RPCArg::Optional::REQUIRED, "A key-value pair. The key (string) is the Zelno address, the value (float or string) is the amount in " + CURRENCY_UNIT}}},
                 {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "",
                  {{"data", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "A key-value pair. The key must be \"data\", the value is hex-encoded data"}}},
             }},
            {"locktime", RPCArg::Type::NUM, RPCArg::Default{0}, "Raw locktime. Non-0 value also locktime-activates inputs"},
            {"replaceable", RPCArg::Type::BOOL, RPCArg::Default{false},
             "Marks this transaction as ZLP125 replaceable.\n"
             "                             Allows this transaction to be replaced by a transaction with higher fees. If provided, it is an error if explicit sequence numbers are incompatible."},
        },
        RPCResult{RPCResult::Type::STR, "", PSBT_RESULT_TEXT},
        RPCExamples{HelpExampleCli("createpsbt", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"[{\\\"data\\\":\\\"00010203\\\"}]\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The second slot has no fixed type because outputs may be an array or, as the help
            // text says, a plain object. Null passes for the optional arguments.
            RPCTypeCheck(request.params, {UniValue::VARR, UniValueType(), UniValue::VNUM, UniValue::VBOOL}, true);
            // A missing flag means false; testing for null first keeps get_bool() from throwing.
            const bool rbf = !request.params[3].isNull() && request.params[3].get_bool();
            const CMutableTransaction tx = ConstructTransaction(request.params[0], request.params[1], request.params[2], rbf);
            // Wraps the new transaction without looking up any coin. UTXO data, scripts and key
            // paths are left for later steps such as utxoupdatepsbt.
            return EncodeBase64PSBT(PartiallySignedTransaction(tx));
        },
    };
}

// Turns a raw transaction into a PSBT. A PSBT is built around an unsigned transaction, so
// signature data in the inputs is either refused or thrown away, depending on permitsigdata.
RPCHelpMan converttopsbt()
{
    return RPCHelpMan{
        "converttopsbt",
        "\nConverts a network serialized transaction to a PSBT. This should be used only with createrawtransaction and fundrawtransaction\n"
        "createpsbt and walletcreatefundedpsbt should be used for new applications.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The hex string of a raw transaction"},
            {"permitsigdata", RPCArg::Type::BOOL, RPCArg::Default{false},
             "If true, any signatures in the input will be discarded and conversion\n"
             "                              will continue. If false, RPC will fail if any signatures are present."},
            {"iswitness", RPCArg::Type::BOOL, RPCArg::DefaultHint{"depends on heuristic tests"},
             "Whether the transaction hex is a serialized witness transaction.\n"
             "If iswitness is not present, heuristic tests will be used in decoding.\n"
             "If true, only witness deserialization will be tried.\n"
             "If false, only non-witness deserialization will be tried.\n"
             "This boolean should reflect whether the transaction has inputs\n"
             "(e.g. fully valid, or on-chain transactions), if known by the caller."},
        },
        RPCResult{RPCResult::Type::STR, "", PSBT_RESULT_TEXT},
        RPCExamples{"\nCreate a transaction\n" +
                    HelpExampleCli("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"[{\\\"data\\\":\\\"00010203\\\"}]\"") +
                    "\nConvert the transaction to a PSBT\n" + HelpExampleCli("converttopsbt", "\"rawtransaction\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VBOOL, UniValue::VBOOL}, true);
            const bool permit_sig_data = !request.params[1].isNull() && request.params[1].get_bool();
            const bool witness_specified = !request.params[2].isNull();
            const bool iswitness = witness_specified && request.params[2].get_bool();
            // With iswitness missing, both decodings may be tried. With true only the witness form
            // is, with false only the other, so at least one of the two flags is set in each case.
            const bool try_witness = witness_specified ? iswitness : true;
            const bool try_no_witness = witness_specified ? !iswitness : true;

            CMutableTransaction tx;
            // The flag for the form without witness comes first. Both are bool, so swapping them
            // would still compile but would decode in the form the caller ruled out.
            if (!DecodeHexTx(tx, request.params[0].get_str(), try_no_witness, try_witness)) {
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
            }
            for (CTxIn& input : tx.vin) {
                // Without permission the first input that carries any signature data ends the
                // call. With it the loop goes on and the two lines below drop the data; for an
                // input that has none they change nothing.
                if ((!input.scriptSig.empty() || !input.scriptWitness.IsNull()) && !permit_sig_data) {
                    throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Inputs must not have scriptSigs and scriptWitnesses");
                }
                input.scriptSig.clear();
                input.scriptWitness.SetNull();
            }
            return EncodeBase64PSBT(PartiallySignedTransaction(tx));
        },
    };
}

// Adds what can be learned without private keys: scripts and key paths from the descriptors, and
// spent outputs from the chain or the mempool. Coins are copied into a local cache under the
// locks, and the slower work on the PSBT is done after they are released.
RPCHelpMan utxoupdatepsbt()
{
    return RPCHelpMan{
        "utxoupdatepsbt",
        "\nUpdates all segwit inputs and outputs in a PSBT with data from output descriptors, the UTXO set or the mempool.\n",
        {
            {"psbt", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "A base64 string of a PSBT"},
            {"descriptors", RPCArg::Type::ARR, RPCArg::Optional::OPTIONAL_NULL, "An array of either strings or objects",
             {
                 {"", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL, "An output descriptor"},
                 {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "An object with an output descriptor and extra information",
                  {
                      {"desc", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "An output descriptor"},
                      {"range", RPCArg::Type::RANGE, RPCArg::Default{1000}, "Up to what index HD chains should be explored (either end or [begin,end])"},
                  }},
             }},
        },
        RPCResult{RPCResult::Type::STR, "", "The base64-encoded partially signed transaction with inputs updated"},
        RPCExamples{HelpExampleCli("utxoupdatepsbt", "\"psbt\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VARR}, true);
            PartiallySignedTransaction psbt = DecodePSBTOrThrow(request.params[0].get_str());

            // One provider gathers the keys and scripts of all descriptors, so an input may draw
            // on any of them. It stays empty if no descriptors are given.
            FlatSigningProvider provider;
            if (!request.params[1].isNull()) {
                const UniValue& descs = request.params[1].get_array();
                for (size_t i = 0; i < descs.size(); ++i) EvalDescriptorStringOrObject(descs[i], provider);
            }
            // Fills in data only: signing with the descriptors' private keys is
            // never wanted here.
            const HidingSigningProvider public_provider(&provider, /*hide_private_keys=*/true, /*hide_origins=*/false);

            // The cache starts on an empty view, and the real source is plugged in only inside the
            // block below, where the locks are held.
            CCoinsView empty_view;
            CCoinsViewCache view(&empty_view);
            {
                node::NodeContext& node = EnsureAnyNodeContext(request.context);
                const CTxMemPool& mempool = EnsureMemPool(node);
                ChainstateManager& chainman = EnsureChainman(node);
                // Both locks are needed because the view below reads the chain's coins and the
                // mempool together. The enclosing braces limit them to the lookups.
                LOCK2(cs_main, mempool.cs_pool);
                // Layers the mempool over the chain tip, so outputs of unconfirmed transactions
                // are found as well.
                CCoinsViewMemPool view_mempool(&chainman.ActiveChainstate().CoinsTip(), mempool);
                view.SetBackend(view_mempool);
                // The returned coin is ignored on purpose: the call is made to pull each coin into
                // the cache, where it stays readable after the locks are gone.
                for (const CTxIn& txin : psbt.tx->vin) view.AccessCoin(txin.prevout);
                // Has to happen before the closing brace, where view_mempool is destroyed;
                // otherwise the cache would keep pointing to it. From here on a coin that was not
                // found is looked for in the empty view only.
                view.SetBackend(empty_view);
            }

            const PrecomputedTransactionData txdata = PrecomputePSBTData(psbt);
            for (size_t i = 0; i < psbt.tx->vin.size(); ++i) {
                PSBTInput& input = psbt.inputs[i];
                // An input that already has UTXO data of either kind is passed over entirely.
                // Existing data is therefore not overwritten, but such an input gets no scripts or
                // key paths from the descriptors either.
                if (input.non_witness_utxo || !input.witness_utxo.IsNull()) continue;
                const Coin& coin = view.AccessCoin(psbt.tx->vin[i].prevout);
                // Only a segwit output may be recorded on its own, since segwit signatures commit
                // to the amount being spent. Other inputs would need the whole previous
                // transaction, which this command does not fetch, so their record stays empty. The
                // provider is needed to see whether a script hash hides a witness program.
                if (IsSegWitOutput(provider, coin.out.scriptPubKey)) input.witness_utxo = coin.out;
                // Called for the scripts and key origins it fills in, and placed after
                // witness_utxo is set so that it can work from that output. The result is ignored:
                // an input that is still incomplete is normal at this stage.
                SignPSBTInput(public_provider, psbt, static_cast<int>(i), &txdata, SIGHASH_ALL);
            }
            // Outputs need no coin, as their scripts are in the transaction itself, so each one is
            // updated without a test.
            for (size_t i = 0; i < psbt.tx->vout.size(); ++i) UpdatePSBTOutput(public_provider, psbt, static_cast<int>(i));
            return EncodeBase64PSBT(psbt);
        },
    };
}

// Finds the block by the first means that works: the hash given by the caller, an unspent output
// of one of the txids, or a transaction lookup. It then reads the block from disk and checks that
// it holds all txids before building the proof.
RPCHelpMan gettxoutproof()
{
    return RPCHelpMan{
        "gettxoutproof",
        "\nReturns a hex-encoded proof that \"txid\" was included in a block.\n"
        "\nNOTE: By default this function only works sometimes. This is when there is an\n"
        "unspent output in the utxo for this transaction. To make it always work,\n"
        "you need to maintain a transaction index, using the -txindex command line option or\n"
        "specify the block in which the transaction is included manually (by blockhash).\n",
        {
            {"txids", RPCArg::Type::ARR, RPCArg::Optional::REQUIRED, "The txids to filter",
             {{"txid", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_NULL, "A transaction hash"}}},
            {"blockhash", RPCArg::Type::STR_HEX, RPCArg::Optional::OPTIONAL_NULL, "If specified, looks for txid in the block with this hash"},
        },
        RPCResult{RPCResult::Type::STR, "data", "A string that is a serialized, hex-encoded data for the proof."},
        RPCExamples{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::set<uint256> txids;
            const UniValue txids_v = request.params[0].get_array();
            if (txids_v.empty()) throw JSONRPCError(RPC_INVALID_PARAMETER, "Parameter 'txids' cannot be empty");
            for (size_t i = 0; i < txids_v.size(); ++i) {
                const uint256 txid = ParseHashV(txids_v[i], "txid");
                // insert() reports false for a hash that is already in the set, so a repeated txid
                // is refused and the set has as many entries as the caller gave. The count check
                // further down compares against that size.
                if (!txids.insert(txid).second) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, std::string("Invalid parameter, duplicated txid: ") + txids_v[i].get_str());
                }
            }

            ChainstateManager& chainman = EnsureAnyChainman(request.context);
            const CBlockIndex* pblockindex = nullptr;
            {
                // Held only for this block and taken again below. It has to be released in between
                // because the wait for the index must run without it.
                LOCK(cs_main);
                if (!request.params[1].isNull()) {
                    const uint256 hash = ParseHashV(request.params[1], "blockhash");
                    // Only the block index is asked, so a block outside the active chain is
                    // accepted here. The verifytxoutproof command would turn down a proof made
                    // from it.
                    pblockindex = chainman.m_blockman.LookupBlockIndex(hash);
                    if (!pblockindex) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found");
                } else {
                    CChainState& active = chainman.ActiveChainstate();
                    // One txid with an unspent output is enough to pick the block. If all outputs
                    // of a transaction are spent, the loop tries the next txid; whether the others
                    // are in the same block is checked later by counting.
                    for (const uint256& txid : txids) {
                        const Coin& coin = AccessByTxid(active.CoinsTip(), txid);
                        if (!coin.IsSpent()) {
                            // A coin records the height of its block and not its hash, so the
                            // active chain is used to get from the height to the block.
                            pblockindex = active.m_chain[coin.nHeight];
                            break;
                        }
                    }
                }
            }

            // Waits for queued notifications, so cs_main must not be held.
            if (pblockindex == nullptr && g_txindex) g_txindex->BlockUntilSyncedToCurrentChain();

            LOCK(cs_main);
            if (pblockindex == nullptr) {
                uint256 block_hash;
                // Asks for one txid only, the first in the set's order and not the first the
                // caller gave. No mempool is passed, so a transaction that is still unconfirmed is
                // not picked up from there.
                const CTransactionRef tx =
                    GetTransaction(nullptr, nullptr, *txids.begin(), Params().GetConsensus(), block_hash);
                if (!tx || block_hash.IsNull()) {
                    throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Transaction not yet in block");
                }
                // The hash came from the node's own data, so failing to find its block is reported
                // as an internal error and not as a bad argument.
                pblockindex = chainman.m_blockman.LookupBlockIndex(block_hash);
                if (!pblockindex) throw JSONRPCError(RPC_INTERNAL_ERROR, "Transaction index corrupt");
            }

            CBlock block;
            // The index entry only describes the block. The transactions have to be read from
            // disk, which can fail, for instance when the block's data is not stored.
            if (!node::ReadBlockFromDisk(block, pblockindex, Params().GetConsensus())) {
                throw JSONRPCError(RPC_INTERNAL_ERROR, "Can't read block from disk");
            }
            size_t found = 0;
            for (const CTransactionRef& tx : block.vTransactions) {
                if (txids.count(tx->GetHash())) ++found;
            }
            // If three txids were asked for and the block holds two of them, found is 2 and the
            // call fails. Without this test the proof would silently cover fewer transactions than
            // requested.
            if (found != txids.size()) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Not all transactions found in specified or retrieved block");
            }

            // Witness data is left out, since the merkle root in the header covers txids, which do
            // not include it. The reader in verifytxoutproof uses the same flags, and the two have
            // to stay alike.
            CDataStream ss(SER_NETWORK, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
            // The merkle block holds the header and just the part of the tree needed to link the
            // chosen txids to its root, so the proof stays far smaller than a large block.
            ss << CMerkleBlock(block, txids);
            return HexStr(MakeUCharSpan(ss));
        },
    };
}

// Checks a proof in three steps: its tree must lead to the root in its header, that header must
// belong to a block in the active chain, and the transaction counts must agree. The first and last
// failures give an empty array, while an unknown block is an error.
RPCHelpMan verifytxoutproof()
{
    return RPCHelpMan{
        "verifytxoutproof",
        "\nVerifies that a proof points to a transaction in a block, returning the transaction it commits to\n"
        "and throwing an RPC error if the block is not in our best chain\n",
        {{"proof", RPCArg::Type::STR_HEX, RPCArg::Optional::REQUIRED, "The hex-encoded proof generated by gettxoutproof"}},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {{RPCResult::Type::STR_HEX, "txid", "The txid(s) which the proof commits to, or empty array if the proof can not be validated."}}},
        RPCExamples{""},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            CDataStream ss(ParseHexV(request.params[0], "proof"), SER_NETWORK, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
            CMerkleBlock merkle_block;
            // Reading throws if the bytes end too early, so a cut-off proof fails the call at this
            // point.
            ss >> merkle_block;

            UniValue result(UniValue::VARR);
            std::vector<uint256> matches;
            std::vector<unsigned int> indexes;
            // ExtractMatches computes the root from the proof and fills matches on the way. The
            // hashes mean nothing until the root has been compared, so on a mismatch the still
            // empty result is returned.
            if (merkle_block.txn.ExtractMatches(matches, indexes) != merkle_block.header.hashMerkleRoot) return result;

            ChainstateManager& chainman = EnsureAnyChainman(request.context);
            LOCK(cs_main);
            const CBlockIndex* pindex = chainman.m_blockman.LookupBlockIndex(merkle_block.header.GetHash());
            // The null test comes first because both later tests use the pointer. A transaction
            // count of zero means that the block's transactions have not been received, so there
            // would be no count to compare with below.
            if (!pindex || !chainman.ActiveChainstate().m_chain.Contains(pindex) || pindex->nTx == 0) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Block not found in chain");
            }
            // The proof brings its own transaction count, and the shape of the tree follows from
            // it. For a block with 7 transactions, a proof that claims 4 gives an empty array.
            // Without the comparison an inner node of the tree could be passed off as a txid.
            if (pindex->nTx == merkle_block.txn.GetNumTransactions()) {
                for (const uint256& hash : matches) result.push_back(hash.GetHex());
            }
            return result;
        },
    };
}

} // namespace

// Adds the handlers above to the table under their categories. A new command in this file can be
// called only after it has an entry in this list.
void RegisterPSBTRPCCommands(CRPCTable& t)
{
    // Static because the table is given the address of each entry; a local array would be gone
    // once this function returned.
    static const CRPCCommand commands[]{
        {"rawtransactions", &decodepsbt, RPCCost::Any()},
        {"rawtransactions", &combinepsbt, RPCCost::Any()},
        {"rawtransactions", &finalizepsbt, RPCCost::Any()},
        {"rawtransactions", &joinpsbts, RPCCost::Any()},
        {"rawtransactions", &analyzepsbt, RPCCost::Any()},
        {"rawtransactions", &createpsbt, RPCCost::Any()},
        {"rawtransactions", &converttopsbt, RPCCost::Any()},
        {"rawtransactions", &utxoupdatepsbt, RPCCost::Long()},
        {"blockchain", &gettxoutproof, RPCCost::Long()},
        {"blockchain", &verifytxoutproof, RPCCost::Any()},
    };
    // The loop variable has to be a reference, so that &c is the address of the array element and
    // not of a copy that ends with the loop turn.
    for (const CRPCCommand& c : commands) t.appendCommand(c.name, &c);
}
