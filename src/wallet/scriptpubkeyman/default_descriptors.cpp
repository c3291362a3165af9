/*
 * Builds a descriptor by concatenation: the type selects the script function and purpose level
 * around the master's extended public key, then a shared tail adds coin type, account, chain and
 * the wildcard with its closing parentheses.
 */
#include <wallet/scriptpubkeyman/default_descriptors.h>

#include <key_io.h>

namespace wallet {

std::string DefaultDescriptorText(const CExtPubKey& master, OutputType type, bool internal)
{
    std::string prefix;
    std::string suffix = "/*)";
    switch (type) {
    case OutputType::LEGACY:
        prefix = "pkh(" + EncodeExtPubKey(master) + "/44'";
        break;
    case OutputType::P2SH_SEGWIT:
        prefix = "sh(wpkh(" + EncodeExtPubKey(master) + "/49'";
        suffix += ")";
        break;
    case OutputType::BECH32:
        prefix = "wpkh(" + EncodeExtPubKey(master) + "/84'";
        break;
    case OutputType::BECH32M:
    case OutputType::MLDSA:
    case OutputType::SLHDSA:
        return "";
    }
    const std::string coin_type = Params().IsTestChain() ? "/1'" : "/0'";
    const std::string chain = internal ? "/1" : "/0";
    return prefix + coin_type + "/0'" + chain + suffix;
}

} // namespace wallet
