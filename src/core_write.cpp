/*
 * Renders amounts, scripts and transactions as text and JSON. TxToUniv drives most of it: input
 * scripts go through ScriptToAsmStr, outputs through ScriptPubKeyToUniv, amounts through
 * ValueFromAmount and the final hex through EncodeHexTx. Scripts have two text forms that must not
 * be confused: ScriptToAsmStr is for display and loses detail such as how a push was encoded,
 * while FormatScript keeps every byte recoverable by ParseScript. The JSON writers append to the
 * object they are given and do not clear it.
 */
#include <core_io.h>

#include <consensus/consensus.h>
#include <key_io.h>
#include <rpc/check.h>
#include <script/encoding_checks.h>
#include <script/scriptnum.h>
#include <script/standard.h>
#include <script/verify_flags.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>

#include <map>

namespace {

// Reverses the table in ParseSighashString except for DEFAULT, so a zero byte has no name.
const std::map<unsigned char, std::string> mapSigHashTypes = {
    {0x01, "ALL"},  {0x81, "ALL|ANYONECANPAY"},  {0x02, "NONE"},
    {0x82, "NONE|ANYONECANPAY"}, {0x03, "SINGLE"}, {0x83, "SINGLE|ANYONECANPAY"},
};

} // namespace

UniValue ValueFromAmount(CAmount amount)
{
    // The sign is kept apart because a quotient of 0 cannot carry it. With COIN at 100000000, an
    // amount of -50000000 splits into 0 and 50000000 and prints as -0.50000000.
    const bool negative = amount < 0;
    int64_t quotient = amount / COIN;
    int64_t remainder = amount % COIN;
    // Negating the parts, not the amount, stays exact for the most negative value.
    if (negative) {
        quotient = -quotient;
        remainder = -remainder;
    }
    // The digits are handed over as finished number text, so no floating-point rounding takes
    // place.
    return UniValue(UniValue::VNUM, strprintf("%s%d.%08d", negative ? "-" : "", quotient, remainder));
}

std::string SighashToStr(unsigned char sighash_type)
{
    const auto it = mapSigHashTypes.find(sighash_type);
    return it == mapSigHashTypes.end() ? std::string{} : it->second;
}

std::string ScriptToAsmStr(const CScript& script, bool attempt_sighash_decode)
{
    std::string str;
    opcodetype opcode;
    std::vector<unsigned char> data;
    CScript::const_iterator pc = script.begin();
    while (pc < script.end()) {
        if (!str.empty()) str += " ";
        // GetOp moves pc past the operation it reads, which is what advances the loop. After a
        // failure the operations already written stay in the text.
        if (!script.GetOp(pc, opcode, data)) {
            str += "[error]";
            return str;
        }
        if (opcode < 0 || opcode > OP_PUSHDATA4) {
            str += GetOpName(opcode);
            continue;
        }
        // Short pushes are shown as little-endian script numbers: e8 03 prints as 1000 and an
        // empty push as 0. Passing false accepts non-minimal forms, so 05 00 prints as 5 instead
        // of throwing.
        if (data.size() <= 4) {
            str += strprintf("%d", CScriptNum(data, false).GetInt64());
            continue;
        }
        // Unspendable scripts carry data rather than signatures, so they are left as plain hex. At
        // least five bytes are present here, so taking the last one as the hash type is valid.
        if (attempt_sighash_decode && !script.IsUnspendable() &&
            CheckSignatureEncoding(data, SCRIPT_VERIFY_STRICTENC, nullptr)) {
            const std::string name = SighashToStr(data.back());
            if (!name.empty()) {
                // The type byte is removed from the hex because its name replaces it: a signature
                // ending in 01 loses that byte and gains [ALL].
                data.pop_back();
                str += HexStr(data) + "[" + name + "]";
                continue;
            }
        }
        str += HexStr(data);
    }
    return str;
}

std::string FormatScript(const CScript& script)
{
    std::string out;
    CScript::const_iterator it = script.begin();
    opcodetype op;
    while (it != script.end()) {
        // GetOp moves the iterator, so the start is kept for cutting out the operation's raw bytes
        // afterwards.
        const CScript::const_iterator start = it;
        std::vector<unsigned char> data;
        if (!script.GetOp(it, op, data)) {
            // Everything from the broken operation onward is written as one raw word, which
            // ParseScript puts back unchanged. The loop has to end here because no next operation
            // can be located.
            out += "0x" + HexStr(Span<const unsigned char>(&*start, static_cast<size_t>(script.end() - start))) + " ";
            break;
        }
        if (op == OP_0) {
            out += "0 ";
        } else if ((op >= OP_1 && op <= OP_16) || op == OP_1NEGATE) {
            // OP_1 is 0x51 and gives 1, OP_16 is 0x60 and gives 16, and OP_1NEGATE is 0x4f and
            // gives -1.
            out += strprintf("%i ", static_cast<int>(op) - 0x50);
        } else if (op >= OP_NOP && op <= OP_NOP10) {
            // The shortened name reads back because OpNames registers each opcode without its
            // prefix too.
            std::string name = GetOpName(op);
            if (name.substr(0, 3) == "OP_") name = name.substr(3);
            out += name + " ";
        } else {
            // Separates the push header from its data. Pushing ab cd directly gives 0x02 0xabcd,
            // while the same data behind OP_PUSHDATA1 gives 0x4c02 0xabcd, so an unusual push
            // encoding survives the round trip. OP_RESERVED also lands here and is written as
            // 0x50.
            const size_t data_start = static_cast<size_t>(it - start) - data.size();
            const Span<const unsigned char> op_bytes(&*start, data_start);
            out += "0x" + HexStr(op_bytes) + " ";
            if (!data.empty()) out += "0x" + HexStr(data) + " ";
        }
    }
    // Each word was written with a trailing space; the last one is dropped, and an empty script
    // stays empty text.
    if (!out.empty()) out.pop_back();
    return out;
}

void ScriptToUniv(const CScript& script, UniValue& out, bool include_address)
{
    out.pushKV("asm", ScriptToAsmStr(script));
    out.pushKV("hex", HexStr(script));
    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType type = Solver(script, solutions);
    out.pushKV("type", GetTxnOutputType(type));
    CTxDestination dest;
    // A bare public key script gets no address, even if ExtractDestination could derive one.
    if (include_address && type != TxoutType::PUBKEY && ExtractDestination(script, dest)) {
        out.pushKV("address", EncodeDestination(dest));
    }
}

void ScriptPubKeyToUniv(const CScript& script, UniValue& out, bool include_hex, bool include_addresses)
{
    out.pushKV("asm", ScriptToAsmStr(script));
    if (include_hex) out.pushKV("hex", HexStr(script));

    TxoutType type;
    std::vector<CTxDestination> addresses;
    int required;
    // The call has to stand first, since it fills in the type that the second test and the early
    // return read. Scripts that take this path get no address members, whatever include_addresses
    // says.
    if (!ExtractDestinations(script, type, addresses, required) || type == TxoutType::PUBKEY) {
        out.pushKV("type", GetTxnOutputType(type));
        return;
    }
    CTxDestination address;
    // The single address is looked up separately from the list, because a bare multisig script can
    // name several addresses without having one of its own.
    if (ExtractDestination(script, address)) out.pushKV("address", EncodeDestination(address));
    out.pushKV("type", GetTxnOutputType(type));
    if (include_addresses) {
        UniValue list(UniValue::VARR);
        for (const CTxDestination& dest : addresses) list.push_back(EncodeDestination(dest));
        out.pushKV("addresses", list);
        out.pushKV("reqSigs", required);
    }
}

std::string EncodeHexTx(const CTransaction& tx, int serialize_flags)
{
    // The flags are combined with the version, so passing SERIALIZE_TRANSACTION_NO_WITNESS yields
    // the hex without witness data.
    CDataStream stream(SER_NETWORK, PROTOCOL_VERSION | serialize_flags);
    stream << tx;
    return HexStr(Span<const unsigned char>(reinterpret_cast<const unsigned char*>(stream.data()), stream.size()));
}

void TxToUniv(const CTransaction& tx, const uint256& block_hash, bool include_addresses, UniValue& out,
              bool include_hex, int serialize_flags, const CTxUndo* undo)
{
    const uint64_t size = SerializedSize(tx, PROTOCOL_VERSION);
    const uint64_t stripped = SerializedSize(tx, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
    // The same formula as GetTransactionWeight, worked out from sizes that are needed here anyway.
    // With a factor of 4, a stripped size of 200 and a full size of 250 give 600 + 250 = 850.
    const int64_t weight = static_cast<int64_t>(stripped * (WITNESS_SCALE_FACTOR - 1) + size);
    out.pushKV("txid", tx.GetHash().GetHex());
    out.pushKV("hash", tx.GetWitnessHash().GetHex());
    // The version is read as unsigned before it is widened, so -1 appears as 4294967295.
    out.pushKV("version", static_cast<int64_t>(static_cast<uint32_t>(tx.nVersion)));
    out.pushKV("size", static_cast<int64_t>(size));
    // Rounds up: a weight of 850 with a factor of 4 gives 213, not 212.
    out.pushKV("vsize", (weight + WITNESS_SCALE_FACTOR - 1) / WITNESS_SCALE_FACTOR);
    out.pushKV("weight", weight);
    out.pushKV("locktime", static_cast<int64_t>(tx.nLockTime));

    const bool coinbase = tx.IsCoinBase();
    CAmount amount_in = 0;
    UniValue vin(UniValue::VARR);
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxIn& txin = tx.vin[i];
        UniValue in(UniValue::VOBJ);
        if (coinbase) {
            in.pushKV("coinbase", HexStr(txin.scriptSig));
        } else {
            in.pushKV("txid", txin.prevout.hash.GetHex());
            in.pushKV("vout", static_cast<int64_t>(txin.prevout.n));
            UniValue sig(UniValue::VOBJ);
            sig.pushKV("asm", ScriptToAsmStr(txin.scriptSig, true));
            sig.pushKV("hex", HexStr(txin.scriptSig));
            in.pushKV("scriptSig", sig);
        }
        // This stands outside the branch above, so a coinbase shows its witness as well.
        if (!txin.scriptWitness.IsNull()) {
            UniValue witness(UniValue::VARR);
            for (const auto& item : txin.scriptWitness.stack) witness.push_back(HexStr(item));
            in.pushKV("txinwitness", witness);
        }
        // Coin i of undo belongs to input i; at() throws if undo holds fewer coins than there are
        // inputs.
        if (undo) amount_in += undo->vprevout.at(i).out.nValue;
        in.pushKV("sequence", static_cast<int64_t>(txin.nSequence));
        vin.push_back(in);
    }
    out.pushKV("vin", vin);

    CAmount amount_out = 0;
    UniValue vout(UniValue::VARR);
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const CTxOut& txout = tx.vout[i];
        UniValue o(UniValue::VOBJ);
        o.pushKV("value", ValueFromAmount(txout.nValue));
        o.pushKV("n", static_cast<int64_t>(i));
        UniValue spk(UniValue::VOBJ);
        ScriptPubKeyToUniv(txout.scriptPubKey, spk, true, include_addresses);
        o.pushKV("scriptPubKey", spk);
        vout.push_back(o);
        if (undo) amount_out += txout.nValue;
    }
    out.pushKV("vout", vout);

    if (undo) {
        const CAmount fee = amount_in - amount_out;
        // The vin and vout members are already in out by now, so a failure here leaves the object
        // partly filled.
        CHECK_NONFATAL(MoneyRange(fee));
        out.pushKV("fee", ValueFromAmount(fee));
    }
    if (!block_hash.IsNull()) out.pushKV("blockhash", block_hash.GetHex());
    // Only this hex follows serialize_flags; the sizes, weight and witness members above are the
    // same whatever the flags are.
    if (include_hex) out.pushKV("hex", EncodeHexTx(tx, serialize_flags));
}
