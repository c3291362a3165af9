/*
 * Maps address types to their names and turns keys or scripts into destinations of a requested
 * type. The key and script functions build the witness destination first and, for p2sh-segwit,
 * wrap its output script in a script hash; both fall back to a non-witness form when the key or
 * script does not suit a witness output. OutputTypeFromDestination goes the other way, but from
 * the destination's variant alone.
 */
#include <outputtype.h>

#include <script/sign.h>

#include <cassert>
#include <variant>

const std::string OUTPUT_TYPE_STRING_LEGACY = "legacy";
const std::string OUTPUT_TYPE_STRING_P2SH_SEGWIT = "p2sh-segwit";
const std::string OUTPUT_TYPE_STRING_BECH32 = "bech32";
const std::string OUTPUT_TYPE_STRING_BECH32M = "bech32m";
const std::string OUTPUT_TYPE_STRING_MLDSA = "mldsa";
const std::string OUTPUT_TYPE_STRING_SLHDSA = "slhdsa";

bool ParseOutputType(const std::string& text, OutputType& type)
{
    // Comparing with FormatOutputType keeps the spelling in one switch; a type missing from
    // OUTPUT_TYPES would format but not parse.
    for (OutputType candidate : OUTPUT_TYPES) {
        if (text == FormatOutputType(candidate)) {
            type = candidate;
            return true;
        }
    }
    return false;
}

const std::string& FormatOutputType(OutputType type)
{
    switch (type) {
    case OutputType::LEGACY: return OUTPUT_TYPE_STRING_LEGACY;
    case OutputType::P2SH_SEGWIT: return OUTPUT_TYPE_STRING_P2SH_SEGWIT;
    case OutputType::BECH32: return OUTPUT_TYPE_STRING_BECH32;
    case OutputType::BECH32M: return OUTPUT_TYPE_STRING_BECH32M;
    case OutputType::MLDSA: return OUTPUT_TYPE_STRING_MLDSA;
    case OutputType::SLHDSA: return OUTPUT_TYPE_STRING_SLHDSA;
    }
    assert(false);
}

CTxDestination GetDestinationForKey(const CPubKey& key, OutputType type)
{
    switch (type) {
    case OutputType::LEGACY:
        return PKHash(key);
    case OutputType::P2SH_SEGWIT:
    case OutputType::BECH32: {
        if (!key.IsCompressed()) return PKHash(key);
        const CTxDestination witdest = WitnessV0KeyHash(key);
        // The hash covers the witness output script, not the key, so a spender has to reveal that
        // script.
        if (type == OutputType::P2SH_SEGWIT) return ScriptHash(GetScriptForDestination(witdest));
        return witdest;
    }
    case OutputType::BECH32M:
    case OutputType::MLDSA:
    case OutputType::SLHDSA:
        break;
    }
    assert(false);
}

std::vector<CTxDestination> GetAllDestinationsForKey(const CPubKey& key)
{
    const PKHash keyid(key);
    if (!key.IsCompressed()) return {keyid};
    const CTxDestination p2wpkh = WitnessV0KeyHash(keyid);
    return {keyid, ScriptHash(GetScriptForDestination(p2wpkh)), p2wpkh};
}

CTxDestination AddAndGetDestinationForScript(FillableSigningProvider& provider, const CScript& script,
                                             OutputType type)
{
    // The size was checked by the caller; the result tells nothing more.
    provider.AddCScript(script);
    switch (type) {
    case OutputType::LEGACY:
        return ScriptHash(script);
    case OutputType::P2SH_SEGWIT:
    case OutputType::BECH32: {
        const CTxDestination witdest = WitnessV0ScriptHash(script);
        // IsSolvable looks the witness script up in provider, so script must have been added
        // before this point.
        const CScript witprog = GetScriptForDestination(witdest);
        // A witness script that cannot be signed (an uncompressed key) stays P2SH.
        if (!IsSolvable(provider, witprog)) return ScriptHash(script);
        // Added for both witness types: the P2SH form has this as its redeem script, and a
        // provider without it could not get from the script hash to the witness script.
        provider.AddCScript(witprog);
        if (type == OutputType::BECH32) return witdest;
        return ScriptHash(witprog);
    }
    case OutputType::BECH32M:
    case OutputType::MLDSA:
    case OutputType::SLHDSA:
        break;
    }
    assert(false);
}

std::optional<OutputType> OutputTypeFromDestination(const CTxDestination& dest)
{
    // A script hash hides what it wraps, so a p2sh-segwit destination comes back as LEGACY;
    // storing only the destination loses that type.
    if (std::holds_alternative<PKHash>(dest) || std::holds_alternative<ScriptHash>(dest)) {
        return OutputType::LEGACY;
    }
    if (std::holds_alternative<WitnessV0KeyHash>(dest) || std::holds_alternative<WitnessV0ScriptHash>(dest)) {
        return OutputType::BECH32;
    }
    if (std::holds_alternative<WitnessV1Taproot>(dest) || std::holds_alternative<WitnessUnknown>(dest)) {
        return OutputType::BECH32M;
    }
    return std::nullopt;
}
