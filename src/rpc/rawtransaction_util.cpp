#include <rpc/rawtransaction_util.h>

#include <key_io.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/script.h>
#include <script/standard.h>
#include <util/rbf.h>

#include <univalue.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

CMutableTransaction ConstructTransaction(const UniValue& inputs_in, const UniValue& outputs_in,
                                         const UniValue& locktime, bool rbf)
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
        if (lock < 0 || lock > std::numeric_limits<uint32_t>::max()) {
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, locktime out of range");
        }
        tx.nLockTime = static_cast<uint32_t>(lock);
    }

    for (size_t idx = 0; idx < inputs.size(); ++idx) {
        const UniValue& input = inputs[idx].get_obj();
        const uint256 txid = ParseHashO(input, "txid");
        const UniValue& vout_v = find_value(input, "vout");
        if (!vout_v.isNum()) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, missing vout key");
        const int vout = vout_v.get_int();
        if (vout < 0) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, vout cannot be negative");

        uint32_t sequence;
        if (rbf) {
            sequence = MAX_ZLP125_RBF_SEQUENCE;
        } else if (tx.nLockTime != 0) {
            sequence = CTxIn::SEQUENCE_FINAL - 1;
        } else {
            sequence = CTxIn::SEQUENCE_FINAL;
        }
        const UniValue& sequence_v = find_value(input, "sequence");
        if (sequence_v.isNum()) {
            const int64_t seq = sequence_v.get_int64();
            if (seq < 0 || seq > std::numeric_limits<uint32_t>::max()) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, sequence number is out of range");
            }
            sequence = static_cast<uint32_t>(seq);
        }
        tx.vin.emplace_back(COutPoint(txid, static_cast<uint32_t>(vout)), CScript(), sequence);
    }

    // Array form: one pair per element, joined in order (repeated keys stay).
    UniValue pairs(UniValue::VOBJ);
    if (outputs_is_obj) {
        pairs = outputs;
    } else {
        for (size_t i = 0; i < outputs.size(); ++i) {
            const UniValue& output = outputs[i];
            if (!output.isObject()) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, key-value pair not an object as expected");
            }
            if (output.size() != 1) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, key-value pair must contain exactly one key");
            }
            pairs.__pushKV(output.getKeys()[0], output.getValues()[0]);
        }
    }

    std::set<CTxDestination> destinations;
    bool has_data = false;
    const std::vector<std::string>& keys = pairs.getKeys();
    const std::vector<UniValue>& values = pairs.getValues();
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& name = keys[i];
        if (name == "data") {
            if (has_data) throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicate key: data");
            // A string is taken as written, a number by its digits, anything else as "".
            const UniValue& v = values[i];
            const std::string text = v.isStr() || v.isNum() ? v.getValStr() : std::string();
            const std::vector<unsigned char> data = ParseHexV(text, "Data");
            tx.vout.emplace_back(0, CScript() << OP_RETURN << data);
            has_data = true;
        } else {
            const CTxDestination dest = DecodeDestination(name);
            if (!IsValidDestination(dest)) {
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, std::string("Invalid Zelno address: ") + name);
            }
            if (!destinations.insert(dest).second) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, std::string("Invalid parameter, duplicated address: ") + name);
            }
            // The first entry with this key gives the amount.
            const CAmount amount = AmountFromValue(pairs[name]);
            tx.vout.emplace_back(amount, GetScriptForDestination(dest));
        }
    }

    if (rbf && !tx.vin.empty() && !SignalsOptInRBF(tx)) {
        throw JSONRPCError(RPC_INVALID_PARAMETER,
                           "Invalid parameter combination: Sequence number(s) contradict replaceable option");
    }
    return tx;
}
