// Scripts from RPC parameters: multisignature redeem scripts and descriptors
// given as text or as scan objects.

#include <rpc/util.h>

#include <outputtype.h>
#include <rpc/protocol.h>
#include <script/descriptor.h>
#include <script/signingprovider.h>
#include <util/strprintf.h>

// Builds scripts from caller input in two ways: a multisignature script from a list of keys, and
// the scripts of a descriptor over a range of positions. Bad input is thrown as a JSON-RPC error,
// and what is learned about keys and scripts goes into the key store or provider passed in. The
// multisignature path settles the output type before checking the script size, because the limit
// depends on the type. It touches the key store last, so a failed check leaves the store as it
// was, though script_out may already be set.
CTxDestination AddAndGetMultisigDestination(int required, const std::vector<CPubKey>& pubkeys, OutputType type,
                                            FillableSigningProvider& keystore, CScript& script_out)
{
    if (required < 1) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "a multisignature address must require at least one key to redeem");
    }
    if (pubkeys.size() < static_cast<size_t>(required)) {
        throw JSONRPCError(RPC_INVALID_PARAMETER,
                           strprintf("not enough keys supplied (got %u keys, but need at least %d to redeem)",
                                     pubkeys.size(), required));
    }
    if (pubkeys.size() > MAX_PUBKEYS_PER_MULTISIG) {
        throw JSONRPCError(RPC_INVALID_PARAMETER,
                           strprintf("Number of keys involved in the multisignature address creation > %d\nReduce the number",
                                     MAX_PUBKEYS_PER_MULTISIG));
    }
    script_out = GetScriptForMultisig(required, pubkeys);
    // Witness scripts take compressed keys only, so a single uncompressed key makes the address
    // legacy, whatever type was asked for.
    for (const CPubKey& key : pubkeys) {
        if (!key.IsCompressed()) {
            type = OutputType::LEGACY;
            break;
        }
    }
    // A P2SH spend pushes the redeem script as one stack element, hence the limit. Fifteen
    // compressed keys give 3 + 15 * 34 = 513 bytes and pass; a sixteenth makes it 547 and fails.
    if (type == OutputType::LEGACY && script_out.size() > MAX_SCRIPT_ELEMENT_SIZE) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, strprintf("redeemScript exceeds size limit: %d > %d",
                                                            script_out.size(), MAX_SCRIPT_ELEMENT_SIZE));
    }
    if (type != OutputType::LEGACY && type != OutputType::P2SH_SEGWIT && type != OutputType::BECH32) {
        throw JSONRPCError(RPC_INVALID_PARAMETER,
                           strprintf("Output type %s cannot make a multisignature address", FormatOutputType(type)));
    }
    return AddAndGetDestinationForScript(keystore, script_out, type);
}

std::vector<CScript> EvalDescriptorStringOrObject(const UniValue& scanobject, FlatSigningProvider& provider)
{
    std::string desc_text;
    // Both ends are included, so this default covers 1001 positions. It holds for a plain string
    // and for an object without a range.
    std::pair<int64_t, int64_t> range{0, 1000};
    if (scanobject.isStr()) {
        desc_text = scanobject.get_str();
    } else if (scanobject.isObject()) {
        const UniValue& desc = find_value(scanobject, "desc");
        if (desc.isNull()) throw JSONRPCError(RPC_INVALID_PARAMETER, "Descriptor needs to be provided in scan object");
        desc_text = desc.get_str();
        const UniValue& range_value = find_value(scanobject, "range");
        if (!range_value.isNull()) range = ParseDescriptorRange(range_value);
    } else {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Scan object needs to be either a string or an object");
    }

    std::string error;
    const auto desc = Parse(desc_text, provider, error);
    if (!desc) throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, error);
    // Without a wildcard every position gives the same scripts, so one pass is enough and a range
    // from the caller has no effect.
    if (!desc->IsRange()) range = {0, 0};
    std::vector<CScript> scripts;
    // The counter is 64 bits wide because the end may be 2147483647, and an int would overflow on
    // the step past it.
    for (int64_t i = range.first; i <= range.second; ++i) {
        std::vector<CScript> at;
        if (!desc->Expand(static_cast<int>(i), provider, at, provider)) {
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY,
                               strprintf("Cannot derive script without private keys: '%s'", desc->ToString()));
        }
        std::move(at.begin(), at.end(), std::back_inserter(scripts));
    }
    return scripts;
}
