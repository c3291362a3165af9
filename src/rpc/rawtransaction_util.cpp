#include <rpc/rawtransaction_util.h>

#include <coins.h>
#include <consensus/amount.h>
#include <core_io.h>
#include <key_io.h>
#include <policy/policy.h>
#include <primitives/transaction.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/interpreter.h>
#include <script/script.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <util/strprintf.h>
#include <univalue.h>
#include <util/rbf.h>
#include <util/strencodings.h>

#include <set>
#include <vector>

CMutableTransaction ConstructTransaction(const UniValue& inputs_in, const UniValue& outputs_in,
                                         const UniValue& locktime, bool replaceable)
{
    if (outputs_in.isNull()) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, output argument must be non-null");
    }
    const UniValue inputs = inputs_in.isNull() ? UniValue(UniValue::VARR) : inputs_in.get_array();
    const bool outputs_is_obj = outputs_in.isObject();
    const UniValue outputs = outputs_is_obj ? outputs_in.get_obj() : outputs_in.get_array();

    CMutableTransaction tx;
    tx.nVersion = 2;
    tx.nLockTime = 0;

    if (!locktime.isNull()) {
        const int64_t lock = locktime.get_int64();
        if (lock < 0 || lock > int64_t{0xFFFFFFFF}) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, locktime out of range");
        }
        tx.nLockTime = static_cast<uint32_t>(lock);
    }

    for (size_t i = 0; i < inputs.size(); ++i) {
        const UniValue& input = inputs[i];
        const UniValue& o = input.get_obj();
        const uint256 txid = ParseHashO(o, "txid");
        const UniValue& vout_v = find_value(o, "vout");
        if (!vout_v.isNum()) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, missing vout key");
        const int vout = vout_v.get_int();
        if (vout < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, vout cannot be negative");

        uint32_t sequence;
        if (replaceable) {
            sequence = MAX_ZLP125_RBF_SEQUENCE;
        } else if (tx.nLockTime != 0) {
            sequence = CTxIn::SEQUENCE_FINAL - 1;
        } else {
            sequence = CTxIn::SEQUENCE_FINAL;
        }
        const UniValue& seq_v = find_value(o, "sequence");
        if (seq_v.isNum()) {
            const int64_t seq = seq_v.get_int64();
            if (seq < 0 || seq > int64_t{0xFFFFFFFF}) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, sequence number is out of range");
            }
            sequence = static_cast<uint32_t>(seq);
        }
        tx.vin.emplace_back(COutPoint(txid, vout), CScript(), sequence);
    }

    // The array form joins into one list of pairs; repeated keys stay separate.
    std::vector<std::pair<std::string, UniValue>> pairs;
    if (outputs_is_obj) {
        for (const std::string& key : outputs.getKeys()) pairs.emplace_back(key, find_value(outputs, key));
    } else {
        for (size_t i = 0; i < outputs.size(); ++i) {
            const UniValue& pair = outputs[i];
            if (!pair.isObject()) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, key-value pair not an object as expected");
            }
            if (pair.size() != 1) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, key-value pair must contain exactly one key");
            }
            pairs.emplace_back(pair.getKeys()[0], pair.getValues()[0]);
        }
    }

    std::set<CTxDestination> destinations;
    bool has_data = false;
    for (const auto& [key, value] : pairs) {
        if (key == "data") {
            if (has_data) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicate key: data");
            has_data = true;
            // A number counts by its digits; other non-strings by an empty text.
            const UniValue text(UniValue::VSTR, value.isStr() || value.isNum() ? value.getValStr() : "");
            const std::vector<unsigned char> data = ParseHexV(text, "Data");
            tx.vout.emplace_back(0, CScript() << OP_RETURN << data);
        } else {
            const CTxDestination dest = DecodeDestination(key);
            if (!IsValidDestination(dest)) throw InvalidAddressError(key);
            if (!destinations.insert(dest).second) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + key);
            }
            const CAmount amount = AmountFromValue(value);
            tx.vout.emplace_back(amount, GetScriptForDestination(dest));
        }
    }

    if (replaceable && !tx.vin.empty() && !SignalsOptInRBF(tx)) {
        throw JSONRPCError(RPC_INVALID_PARAMETER,
                           "Invalid parameter combination: Sequence number(s) contradict replaceable option");
    }
    return tx;
}

namespace {

bool IsP2SH(const CScript& s)
{
    return s.size() == 23 && s[0] == OP_HASH160 && s[1] == 20 && s[22] == OP_EQUAL;
}

bool IsP2WSH(const CScript& s)
{
    return s.size() == 34 && s[0] == OP_0 && s[1] == 32;
}

} // namespace

void ParsePrevouts(const UniValue& prevtxs, FillableSigningProvider* keystore, std::map<COutPoint, Coin>& coins)
{
    if (prevtxs.isNull()) return;
    const UniValue& entries = prevtxs.get_array();
    for (size_t idx = 0; idx < entries.size(); ++idx) {
        const UniValue& p = entries[idx];
        if (!p.isObject()) {
            throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}");
        }
        const UniValue& prevOut = p.get_obj();
        RPCTypeCheckObj(prevOut, {
                                     {"txid", UniValueType(UniValue::VSTR)},
                                     {"vout", UniValueType(UniValue::VNUM)},
                                     {"scriptPubKey", UniValueType(UniValue::VSTR)},
                                 });

        const uint256 txid = ParseHashO(prevOut, "txid");
        const int nOut = find_value(prevOut, "vout").get_int();
        if (nOut < 0) throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "vout cannot be negative");
        const COutPoint out(txid, nOut);
        const std::vector<unsigned char> pk_bytes = ParseHexO(prevOut, "scriptPubKey");
        const CScript script_pub_key(pk_bytes.begin(), pk_bytes.end());

        {
            auto known = coins.find(out);
            if (known != coins.end() && !known->second.IsSpent() && known->second.out.scriptPubKey != script_pub_key) {
                std::string err("Previous output scriptPubKey mismatch:\n");
                err = err + ScriptToAsmStr(known->second.out.scriptPubKey) + "\nvs:\n" + ScriptToAsmStr(script_pub_key);
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, err);
            }
            Coin newcoin;
            newcoin.out.scriptPubKey = script_pub_key;
            newcoin.out.nValue = MAX_MONEY; // stands for an unknown amount
            if (prevOut.exists("amount")) newcoin.out.nValue = AmountFromValue(find_value(prevOut, "amount"));
            newcoin.nHeight = 1;
            coins[out] = std::move(newcoin);
        }

        if (keystore && (IsP2SH(script_pub_key) || IsP2WSH(script_pub_key))) {
            RPCTypeCheckObj(prevOut,
                            {
                                {"redeemScript", UniValueType(UniValue::VSTR)},
                                {"witnessScript", UniValueType(UniValue::VSTR)},
                            },
                            true);
            const UniValue& rs = find_value(prevOut, "redeemScript");
            const UniValue& ws = find_value(prevOut, "witnessScript");
            if (rs.isNull() && ws.isNull()) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Missing redeemScript/witnessScript");
            }
            const std::vector<unsigned char> script_bytes =
                ws.isNull() ? ParseHexV(rs, "redeemScript") : ParseHexV(ws, "witnessScript");
            const CScript script(script_bytes.begin(), script_bytes.end());
            keystore->AddCScript(script);
            // The P2WSH form too, so that P2SH-wrapped witness outputs of it sign.
            const CScript witness_output_script = GetScriptForDestination(WitnessV0ScriptHash(script));
            keystore->AddCScript(witness_output_script);

            if (!ws.isNull() && !rs.isNull() && ws.get_str() != rs.get_str()) {
                const std::vector<unsigned char> rs_bytes = ParseHexV(rs, "redeemScript");
                if (CScript(rs_bytes.begin(), rs_bytes.end()) != witness_output_script) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, "redeemScript does not correspond to witnessScript");
                }
            }

            bool matches;
            if (IsP2SH(script_pub_key)) {
                matches = script_pub_key == GetScriptForDestination(ScriptHash(script)) ||
                          script_pub_key == GetScriptForDestination(ScriptHash(witness_output_script));
            } else {
                matches = script_pub_key == witness_output_script;
            }
            if (!matches) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "redeemScript/witnessScript does not match scriptPubKey");
            }
        }
    }
}

namespace {

/** Inputs spending post-quantum outputs are reported by the signing service,
 *  whose flags lack the post-quantum rules; one whose witness passes with them
 *  is signed, so its entry goes. */
void ForgivePostQuantumInputs(const CMutableTransaction& mtx, const std::map<COutPoint, Coin>& coins,
                              std::map<int, std::string>& input_errors)
{
    if (input_errors.empty()) return;
    const CTransaction tx(mtx);
    std::vector<CTxOut> spent;
    for (const CTxIn& in : mtx.vin) {
        const auto it = coins.find(in.prevout);
        if (it == coins.end() || it->second.IsSpent()) return;
        spent.push_back(it->second.out);
    }
    PrecomputedTransactionData txdata;
    txdata.Init(tx, std::move(spent), true);
    for (auto it = input_errors.begin(); it != input_errors.end();) {
        const int i = it->first;
        const CTxOut& out = coins.at(mtx.vin[i].prevout).out;
        int version;
        std::vector<unsigned char> program;
        const bool pq = out.scriptPubKey.IsWitnessProgram(version, program) && (version == 2 || version == 3);
        if (pq && it->second != "Missing amount" &&
            VerifyScript(mtx.vin[i].scriptSig, out.scriptPubKey, &mtx.vin[i].scriptWitness,
                         STANDARD_SCRIPT_VERIFY_FLAGS | SCRIPT_VERIFY_PQR,
                         GenericTransactionSignatureChecker<CTransaction>(&tx, i, out.nValue, txdata,
                                                                          MissingDataBehavior::FAIL))) {
            it = input_errors.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

void SignTransaction(CMutableTransaction& mtx, const SigningProvider* keystore, const std::map<COutPoint, Coin>& coins,
                     const UniValue& hash_type, UniValue& result)
{
    const int nHashType = ParseSighashString(hash_type);
    std::map<int, std::string> input_errors;
    ::SignTransaction(mtx, keystore, coins, nHashType, input_errors);
    ForgivePostQuantumInputs(mtx, coins, input_errors);
    SignTransactionResultToJSON(mtx, input_errors.empty(), coins, input_errors, result);
}

void SignTransactionResultToJSON(CMutableTransaction& mtx, bool complete, const std::map<COutPoint, Coin>& coins,
                                 const std::map<int, std::string>& input_errors, UniValue& result)
{
    UniValue vErrors(UniValue::VARR);
    for (const auto& [index, message] : input_errors) {
        const CTxIn& txin = mtx.vin.at(index);
        if (message == "Missing amount") {
            throw JSONRPCError(RPC_TYPE_ERROR,
                               strprintf("Missing amount for %s", coins.at(txin.prevout).out.ToString()));
        }
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", txin.prevout.hash.ToString());
        entry.pushKV("vout", uint64_t{txin.prevout.n});
        UniValue witness(UniValue::VARR);
        for (const auto& item : txin.scriptWitness.stack) witness.push_back(HexStr(item));
        entry.pushKV("witness", witness);
        entry.pushKV("scriptSig", HexStr(txin.scriptSig));
        entry.pushKV("sequence", uint64_t{txin.nSequence});
        entry.pushKV("error", message);
        vErrors.push_back(entry);
    }
    result.pushKV("hex", EncodeHexTx(CTransaction(mtx)));
    result.pushKV("complete", complete);
    if (!vErrors.empty()) {
        if (result.exists("errors")) vErrors.push_backV(result["errors"].getValues());
        result.pushKV("errors", vErrors);
    }
}
