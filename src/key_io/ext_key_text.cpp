/*
 * Finds the first reason why a text is no extended key of the selected network. The checks go from
 * the outside in: characters, length, checksum, then version bytes and payload size. Only a
 * payload that passes them all reaches the regular decoders, which judge its contents under the
 * caller's rules. The decoded bytes may be a private key, so the reasons built here give at most
 * byte counts.
 */
#include <key_io/ext_key_text.h>

#include <base58.h>
#include <chainparams.h>
#include <extkey.h>
#include <pubkey.h>
#include <support/cleanse.h>
#include <util/strprintf.h>

#include <algorithm>
#include <vector>

namespace {

/** Longer than any key: decoding stops there, so a huge text costs little. */
constexpr int MAX_KEY_BYTES = 200;

bool HasVersion(const std::vector<unsigned char>& data, const std::vector<unsigned char>& version)
{
    // The size is compared first, so std::equal never reads past a shorter payload.
    return data.size() == version.size() + ZLP32_EXTKEY_SIZE && std::equal(version.begin(), version.end(), data.begin());
}

/** Why the payload of this network's extended key is refused; the decoders' own
 *  refusal first, as they give it. */
std::string PayloadFault(const std::string& str, const unsigned char code[ZLP32_EXTKEY_SIZE], bool secret,
                         ExtKeyRules rules)
{
    // An empty result means the key is valid. A decoder that fails without a refusal leaves the
    // key bytes themselves as the fault.
    std::string refusal;
    if (secret) {
        if (DecodeExtKey(str, &refusal, rules).key.IsValid()) return {};
        return refusal.empty() ? "its private key is zero or not below the order of the curve" : refusal;
    }
    if (DecodeExtPubKey(str, &refusal, rules).pubkey.IsValid()) return {};
    if (!refusal.empty()) return refusal;
    // The key data follows depth, parent fingerprint, child number and chain code: 1 + 4 + 4 + 32
    // = 41.
    if (code[41] != 2 && code[41] != 3) return "its public key data does not start with 0x02 or 0x03";
    return "its public key is not a point of the curve";
}

} // namespace

ExtKeyTextFault DiagnoseExtKeyText(const std::string& str, ExtKeyRules rules)
{
    ExtKeyTextFault out{"key", ""};
    if (str.empty() || !std::all_of(str.begin(), str.end(), IsBase58Character)) {
        out.reason = "it is neither hex nor Base58 text";
        return out;
    }
    std::vector<unsigned char> data;
    // This pass does not verify the checksum, only allows for its 4 bytes, so that an overlong
    // text is told apart from a mistyped one; DecodeBase58Check returns the same false for both.
    if (!DecodeBase58(str, data, MAX_KEY_BYTES + 4)) {
        out.reason = "it is too long for a key";
        return out;
    }
    const size_t raw_size = data.size();
    memory_cleanse(data.data(), data.size());
    data.clear();
    if (raw_size < 4) {
        out.reason = "it is too short for a key";
        return out;
    }
    if (!DecodeBase58Check(str, data, MAX_KEY_BYTES)) {
        out.reason = "its Base58 checksum does not match (a character is mistyped, missing or extra)";
        return out;
    }
    const auto& secret_version = Params().Base58Prefix(CChainParams::PREFIX_EXT_SECRET);
    const auto& public_version = Params().Base58Prefix(CChainParams::PREFIX_EXT_PUBLIC);
    const bool secret = HasVersion(data, secret_version);
    if (secret || HasVersion(data, public_version)) {
        out.kind = secret ? "extended private key" : "extended public key";
        const size_t offset = (secret ? secret_version : public_version).size();
        out.reason = PayloadFault(str, data.data() + offset, secret, rules);
    } else if (data.size() != secret_version.size() + ZLP32_EXTKEY_SIZE) {
        out.reason = strprintf("it decodes to %u bytes, not the %u of an extended key", data.size(),
                               secret_version.size() + ZLP32_EXTKEY_SIZE);
    } else {
        out.reason = "its version bytes are not those of an extended key of this network";
    }
    memory_cleanse(data.data(), data.size());
    return out;
}
