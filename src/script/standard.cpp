#include <script/standard.h>

#include <crypto/sha256.h>
#include <hash.h>
#include <script/encoding_checks.h>
#include <script/scriptnum.h>

#include <cassert>

namespace {

using Solutions = std::vector<std::vector<unsigned char>>;

/** Whether data has the length its first byte gives a public key. */
bool IsKeySized(Span<const unsigned char> data)
{
    return !data.empty() && CPubKey::GetLen(data[0]) == data.size();
}

/** push(33 or 65 bytes) OP_CHECKSIG around a key of the right length for its first
 *  byte. */
bool MatchPayToPubkey(const CScript& script, std::vector<unsigned char>& pubkey)
{
    for (const unsigned int size : {CPubKey::COMPRESSED_SIZE, CPubKey::SIZE}) {
        if (script.size() == size + 2 && script[0] == size && script.back() == OP_CHECKSIG) {
            const Span<const unsigned char> key(script.data() + 1, size);
            if (!IsKeySized(key)) return false;
            pubkey.assign(key.begin(), key.end());
            return true;
        }
    }
    return false;
}

bool MatchPayToPubkeyHash(const CScript& script, std::vector<unsigned char>& hash)
{
    if (script.size() == 25 && script[0] == OP_DUP && script[1] == OP_HASH160 && script[2] == 20 &&
        script[23] == OP_EQUALVERIFY && script[24] == OP_CHECKSIG) {
        hash.assign(script.begin() + 3, script.begin() + 23);
        return true;
    }
    return false;
}

bool MatchMultisig(const CScript& script, int& required, std::vector<std::vector<unsigned char>>& keys)
{
    if (script.empty() || script.back() != OP_CHECKMULTISIG) return false;

    CScript::const_iterator it = script.begin();
    opcodetype opcode;
    std::vector<unsigned char> data;
    if (!script.GetOp(it, opcode, data) || !GetMultisigKeyCount(opcode, data, required)) return false;
    // The loop ends on the first opcode that is not a key push; that one must be n.
    // A parse failure leaves OP_INVALIDOPCODE, which is no count.
    while (script.GetOp(it, opcode, data) && IsKeySized(data)) {
        keys.push_back(data);
    }
    int num_keys;
    if (!GetMultisigKeyCount(opcode, data, num_keys)) return false;
    if (static_cast<size_t>(num_keys) != keys.size() || num_keys < required) return false;
    return script.end() - it == 1;
}

} // namespace

std::string GetTxnOutputType(TxoutType t)
{
    switch (t) {
    case TxoutType::NONSTANDARD: return "nonstandard";
    case TxoutType::PUBKEY: return "pubkey";
    case TxoutType::PUBKEYHASH: return "pubkeyhash";
    case TxoutType::SCRIPTHASH: return "scripthash";
    case TxoutType::MULTISIG: return "multisig";
    case TxoutType::NULL_DATA: return "nulldata";
    case TxoutType::WITNESS_V0_SCRIPTHASH: return "witness_v0_scripthash";
    case TxoutType::WITNESS_V0_KEYHASH: return "witness_v0_keyhash";
    case TxoutType::WITNESS_V1_TAPROOT: return "witness_v1_taproot";
    case TxoutType::WITNESS_V2_MLDSA: return "witness_v2_mldsa";
    case TxoutType::WITNESS_V3_SLHDSA: return "witness_v3_slhdsa";
    case TxoutType::WITNESS_UNKNOWN: return "witness_unknown";
    }
    assert(false && "unknown TxoutType");
    return "";
}

PKHash::PKHash(const CPubKey& pubkey) : uint160(pubkey.GetID()) {}
CKeyID ToKeyID(const PKHash& key_hash) { return CKeyID(static_cast<const uint160&>(key_hash)); }

ScriptHash::ScriptHash(const CScript& script) : uint160(Hash160(script)) {}
ScriptHash::ScriptHash(const CScriptID& script_id) : uint160(script_id) {}

WitnessV0ScriptHash::WitnessV0ScriptHash(const CScript& script)
{
    CSHA256().Write(script.data(), script.size()).Finalize(begin());
}

WitnessV0KeyHash::WitnessV0KeyHash(const CPubKey& pubkey) : uint160(pubkey.GetID()) {}
CKeyID ToKeyID(const WitnessV0KeyHash& key_hash) { return CKeyID(static_cast<const uint160&>(key_hash)); }

CScriptID::CScriptID(const CScript& script) : uint160(Hash160(script)) {}

bool GetMultisigKeyCount(opcodetype opcode, const std::vector<unsigned char>& data, int& count)
{
    if (opcode >= OP_1 && opcode <= OP_16) {
        count = CScript::DecodeOP_N(opcode);
        return true;
    }
    if (opcode < 0x01 || opcode > OP_PUSHDATA4) return false;
    if (!CheckMinimalPush(data, opcode)) return false;
    try {
        const int value = CScriptNum(data, /*require_minimal=*/true).getint();
        if (value < 1 || value > MAX_PUBKEYS_PER_MULTISIG) return false;
        count = value;
        return true;
    } catch (const scriptnum_error&) {
        return false;
    }
}

TxoutType Solver(const CScript& script, Solutions& solutions)
{
    solutions.clear();

    if (script.IsPayToScriptHash()) {
        solutions.emplace_back(script.begin() + 2, script.begin() + 22);
        return TxoutType::SCRIPTHASH;
    }

    int version;
    std::vector<unsigned char> program;
    if (script.IsWitnessProgram(version, program)) {
        if (version == 0) {
            if (program.size() == 20) {
                solutions.push_back(std::move(program));
                return TxoutType::WITNESS_V0_KEYHASH;
            }
            if (program.size() == 32) {
                solutions.push_back(std::move(program));
                return TxoutType::WITNESS_V0_SCRIPTHASH;
            }
            return TxoutType::NONSTANDARD;
        }
        if (program.size() == 32 && version >= 1 && version <= 3) {
            solutions.push_back(std::move(program));
            if (version == 1) return TxoutType::WITNESS_V1_TAPROOT;
            if (version == 2) return TxoutType::WITNESS_V2_MLDSA;
            return TxoutType::WITNESS_V3_SLHDSA;
        }
        solutions.push_back({static_cast<unsigned char>(version)});
        solutions.push_back(std::move(program));
        return TxoutType::WITNESS_UNKNOWN;
    }

    if (!script.empty() && script[0] == OP_RETURN && script.IsPushOnly(script.begin() + 1)) {
        return TxoutType::NULL_DATA;
    }

    std::vector<unsigned char> data;
    if (MatchPayToPubkey(script, data)) {
        solutions.push_back(std::move(data));
        return TxoutType::PUBKEY;
    }
    if (MatchPayToPubkeyHash(script, data)) {
        solutions.push_back(std::move(data));
        return TxoutType::PUBKEYHASH;
    }

    int required;
    std::vector<std::vector<unsigned char>> keys;
    if (MatchMultisig(script, required, keys)) {
        solutions.push_back({static_cast<unsigned char>(required)});
        solutions.insert(solutions.end(), keys.begin(), keys.end());
        solutions.push_back({static_cast<unsigned char>(keys.size())});
        return TxoutType::MULTISIG;
    }

    solutions.clear();
    return TxoutType::NONSTANDARD;
}

bool IsP2SHWrappable(const CScript& redeem_script)
{
    int version;
    std::vector<unsigned char> program;
    if (redeem_script.IsWitnessProgram(version, program)) return version != 2 && version != 3;
    return true;
}

bool ExtractDestination(const CScript& script, CTxDestination& out)
{
    Solutions solutions;
    const TxoutType type = Solver(script, solutions);
    switch (type) {
    case TxoutType::PUBKEY: {
        const CPubKey pubkey(solutions[0]);
        if (!pubkey.IsValid()) return false;
        out = PKHash(pubkey);
        return true;
    }
    case TxoutType::PUBKEYHASH:
        out = PKHash(uint160(solutions[0]));
        return true;
    case TxoutType::SCRIPTHASH:
        out = ScriptHash(uint160(solutions[0]));
        return true;
    case TxoutType::WITNESS_V0_SCRIPTHASH:
        out = WitnessV0ScriptHash(uint256(solutions[0]));
        return true;
    case TxoutType::WITNESS_V0_KEYHASH:
        out = WitnessV0KeyHash(uint160(solutions[0]));
        return true;
    case TxoutType::WITNESS_V1_TAPROOT:
        out = WitnessV1Taproot(XOnlyPubKey(solutions[0]));
        return true;
    case TxoutType::WITNESS_V2_MLDSA:
        out = WitnessV2MLDSA(uint256(solutions[0]));
        return true;
    case TxoutType::WITNESS_V3_SLHDSA:
        out = WitnessV3SLHDSA(uint256(solutions[0]));
        return true;
    case TxoutType::WITNESS_UNKNOWN: {
        WitnessUnknown unknown;
        unknown.version = solutions[0][0];
        unknown.length = solutions[1].size();
        std::copy(solutions[1].begin(), solutions[1].end(), unknown.program);
        out = unknown;
        return true;
    }
    case TxoutType::NONSTANDARD:
    case TxoutType::MULTISIG:
    case TxoutType::NULL_DATA:
        return false;
    }
    assert(false && "unknown TxoutType");
    return false;
}

bool ExtractDestinations(const CScript& script, TxoutType& type, std::vector<CTxDestination>& out, int& required)
{
    out.clear();
    Solutions solutions;
    type = Solver(script, solutions);
    if (type == TxoutType::NONSTANDARD || type == TxoutType::NULL_DATA) return false;

    if (type == TxoutType::MULTISIG) {
        required = solutions.front()[0];
        for (size_t i = 1; i + 1 < solutions.size(); ++i) {
            const CPubKey pubkey(solutions[i]);
            if (pubkey.IsValid()) out.emplace_back(PKHash(pubkey));
        }
        return !out.empty();
    }

    required = 1;
    CTxDestination dest;
    if (!ExtractDestination(script, dest)) return false;
    out.push_back(dest);
    return true;
}

namespace {

CScript WitnessScript(opcodetype version_opcode, Span<const unsigned char> program)
{
    CScript script;
    script << version_opcode << program;
    return script;
}

struct ScriptForDestination {
    CScript operator()(const CNoDestination&) const { return CScript(); }
    CScript operator()(const PKHash& hash) const
    {
        CScript script;
        script << OP_DUP << OP_HASH160 << Span<const unsigned char>(hash.begin(), hash.size()) << OP_EQUALVERIFY
               << OP_CHECKSIG;
        return script;
    }
    CScript operator()(const ScriptHash& hash) const
    {
        CScript script;
        script << OP_HASH160 << Span<const unsigned char>(hash.begin(), hash.size()) << OP_EQUAL;
        return script;
    }
    CScript operator()(const WitnessV0ScriptHash& hash) const { return WitnessScript(OP_0, {hash.begin(), hash.size()}); }
    CScript operator()(const WitnessV0KeyHash& hash) const { return WitnessScript(OP_0, {hash.begin(), hash.size()}); }
    CScript operator()(const WitnessV1Taproot& key) const { return WitnessScript(OP_1, {key.begin(), key.size()}); }
    CScript operator()(const WitnessV2MLDSA& program) const { return WitnessScript(OP_2, {program.begin(), program.size()}); }
    CScript operator()(const WitnessV3SLHDSA& program) const { return WitnessScript(OP_3, {program.begin(), program.size()}); }
    CScript operator()(const WitnessUnknown& id) const
    {
        assert(id.version <= 16 && id.length <= WitnessUnknown::MAX_PROGRAM_SIZE);
        const opcodetype version_opcode = id.version == 0 ? OP_0 : static_cast<opcodetype>(OP_1 + id.version - 1);
        return WitnessScript(version_opcode, {id.program, id.length});
    }
};

} // namespace

CScript GetScriptForDestination(const CTxDestination& dest) { return std::visit(ScriptForDestination(), dest); }

bool IsValidDestination(const CTxDestination& dest) { return !std::holds_alternative<CNoDestination>(dest); }

CScript GetScriptForRawPubKey(const CPubKey& pubkey)
{
    CScript script;
    script << Span<const unsigned char>(pubkey.begin(), pubkey.size()) << OP_CHECKSIG;
    return script;
}

CScript GetScriptForMultisig(int required, const std::vector<CPubKey>& keys)
{
    CScript script;
    script.push_int64(required);
    for (const CPubKey& key : keys) script << Span<const unsigned char>(key.begin(), key.size());
    script.push_int64(static_cast<int64_t>(keys.size()));
    script << OP_CHECKMULTISIG;
    return script;
}
