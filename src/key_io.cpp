/*
 * Turns destinations, private keys and extended keys into text and back, with the prefixes of a
 * given or the active chain. Encoding a destination visits its variant and picks Base58Check for
 * the two legacy hashes and Bech32 or Bech32m for witness programs. Decoding tries Base58Check
 * first and then Bech32, and reports failure as CNoDestination with an error text. The secret and
 * extended key readers return an invalid or default key instead, and the buffers that held decoded
 * secrets are wiped on the way out. The public decoders differ mainly in the chain used, the error
 * text passed on, and how strictly programs of versions 2 and 3 are treated.
 */
#include <key_io.h>

#include <base58.h>
#include <bech32.h>
#include <support/cleanse.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <variant>

namespace {

// Regroups bits most significant first. From 8 to 5 the last group is padded
// with zero bits; from 5 to 8 leftover bits must be fewer than 5 and all zero.
template <int FROM, int TO, bool PAD>
bool ConvertBits(std::vector<uint8_t>& out, const uint8_t* in, size_t len)
{
    // Output is appended to out without clearing it, which lets EncodeWitness put the version in
    // front. Each input value must be below 2^FROM.
    uint32_t acc = 0;
    int bits = 0;
    constexpr uint32_t maxv = (1u << TO) - 1;
    // At most TO - 1 bits are pending when FROM new ones arrive, so FROM + TO - 1 bits (12 for 8
    // and 5) are all that is kept. The mask drops bits already written out and keeps the
    // accumulator from growing.
    constexpr uint32_t max_acc = (1u << (FROM + TO - 1)) - 1;
    for (size_t i = 0; i < len; ++i) {
        acc = ((acc << FROM) | in[i]) & max_acc;
        bits += FROM;
        while (bits >= TO) {
            bits -= TO;
            out.push_back((acc >> bits) & maxv);
        }
    }
    // Example: the byte 0xFF becomes 31 and, from the 3 bits left over, 7 << 2 = 28. Back again,
    // 31 and 28 give 1020 in 10 bits; 1020 >> 2 is 255, and the 2 bits left are zero, so it is
    // accepted. Requiring zeros gives each program a single spelling.
    if (PAD) {
        if (bits) out.push_back((acc << (TO - bits)) & maxv);
    } else if (bits >= FROM || ((acc << (TO - bits)) & maxv)) {
        return false;
    }
    return true;
}

std::string EncodeBase58Address(const std::vector<unsigned char>& prefix, const uint160& hash)
{
    std::vector<unsigned char> data = prefix;
    data.insert(data.end(), hash.begin(), hash.end());
    return EncodeBase58Check(data);
}

std::string EncodeWitness(const CChainParams& params, bech32::Encoding encoding, unsigned int version,
                          const unsigned char* program, size_t len)
{
    // The version is a 5-bit value of its own and is not regrouped with the program; the decoder
    // reads it back from data[0].
    std::vector<uint8_t> data = {static_cast<uint8_t>(version)};
    // Rounds up to whole 5-bit groups: 20 bytes need 32 and 32 bytes need 52, plus one for the
    // version.
    data.reserve(1 + (len * 8 + 4) / 5);
    // The result can be ignored because the padding direction never returns false.
    ConvertBits<8, 5, true>(data, program, len);
    return bech32::Encode(encoding, params.Bech32HRP(), data);
}

// Visitor for CTxDestination, with one overload for each kind of destination. Version 0 programs
// take the Bech32 checksum and all later versions Bech32m; DecodeDestination enforces the same
// pairing, so the two must change together.
class DestinationEncoder
{
    const CChainParams& m_params;

public:
    explicit DestinationEncoder(const CChainParams& params) : m_params(params) {}

    // No destination has no text: callers get an empty string, not an error.
    std::string operator()(const CNoDestination&) const { return {}; }
    std::string operator()(const PKHash& id) const
    {
        return EncodeBase58Address(m_params.Base58Prefix(CChainParams::PREFIX_KEY_HASH), id);
    }
    std::string operator()(const ScriptHash& id) const
    {
        return EncodeBase58Address(m_params.Base58Prefix(CChainParams::PREFIX_SCRIPT_HASH), id);
    }
    std::string operator()(const WitnessV0KeyHash& id) const
    {
        return EncodeWitness(m_params, bech32::Encoding::BECH32, 0, id.begin(), id.size());
    }
    std::string operator()(const WitnessV0ScriptHash& id) const
    {
        return EncodeWitness(m_params, bech32::Encoding::BECH32, 0, id.begin(), id.size());
    }
    std::string operator()(const WitnessV1Taproot& tap) const
    {
        return EncodeWitness(m_params, bech32::Encoding::BECH32M, 1, tap.begin(), tap.size());
    }
    std::string operator()(const WitnessV2MLDSA& id) const
    {
        return EncodeWitness(m_params, bech32::Encoding::BECH32M, 2, id.begin(), id.size());
    }
    std::string operator()(const WitnessV3SLHDSA& id) const
    {
        return EncodeWitness(m_params, bech32::Encoding::BECH32M, 3, id.begin(), id.size());
    }
    std::string operator()(const WitnessUnknown& id) const
    {
        // Version 0 is excluded because it has its own types above. Lengths from 2 to 40 pass, so
        // a version 2 program of 20 bytes is still written, although only DecodeStoredDestination
        // reads that text back.
        if (id.version < 1 || id.version > 16 || id.length < 2 || id.length > 40) return {};
        return EncodeWitness(m_params, bech32::Encoding::BECH32M, id.version, id.program, id.length);
    }
};

bool HasPrefix(const std::vector<unsigned char>& data, const std::vector<unsigned char>& prefix, size_t body)
{
    // The size test comes first: it keeps std::equal inside data and assures callers that exactly
    // body bytes follow the prefix.
    return data.size() == prefix.size() + body && std::equal(prefix.begin(), prefix.end(), data.begin());
}

CTxDestination DecodeDestination(const std::string& str, const CChainParams& params, std::string& error_str,
                                 bool stored = false)
{
    error_str = "";
    std::vector<unsigned char> data;
    // The limit of 21 bytes is a one-byte prefix plus a 20-byte hash; longer data is not decoded.
    if (DecodeBase58Check(str, data, 21)) {
        const auto& pkh_prefix = params.Base58Prefix(CChainParams::PREFIX_KEY_HASH);
        const auto& sh_prefix = params.Base58Prefix(CChainParams::PREFIX_SCRIPT_HASH);
        uint160 hash;
        if (HasPrefix(data, pkh_prefix, hash.size())) {
            std::copy(data.begin() + pkh_prefix.size(), data.end(), hash.begin());
            return PKHash(hash);
        }
        if (HasPrefix(data, sh_prefix, hash.size())) {
            std::copy(data.begin() + sh_prefix.size(), data.end(), hash.begin());
            return ScriptHash(hash);
        }
        // Provisional, since the Bech32 attempt still follows. It is cleared if that decodes and
        // is what the caller sees otherwise.
        error_str = "Invalid prefix for Base58-encoded address";
    }
    const auto dec = bech32::Decode(str);
    // The test for empty data protects the read of data[0] below: a string can carry a correct
    // checksum and no data at all.
    if ((dec.encoding == bech32::Encoding::BECH32 || dec.encoding == bech32::Encoding::BECH32M) && !dec.data.empty()) {
        error_str = "";
        if (dec.hrp != params.Bech32HRP()) {
            error_str = "Invalid prefix for Bech32 address";
            return CNoDestination();
        }
        // A 5-bit value, so anything from 0 to 31 can turn up here; those above 16 are refused
        // further down.
        const unsigned int version = dec.data[0];
        if (version == 0 && dec.encoding != bech32::Encoding::BECH32) {
            error_str = "Version 0 witness address must use Bech32 checksum";
            return CNoDestination();
        }
        if (version != 0 && dec.encoding != bech32::Encoding::BECH32M) {
            error_str = "Version 1+ witness address must use Bech32m checksum";
            return CNoDestination();
        }
        std::vector<unsigned char> program;
        // The division drops the padding: 52 groups after the version are 260 bits, which makes 32
        // bytes with 4 bits left over.
        program.reserve(((dec.data.size() - 1) * 5) / 8);
        // When regrouping fails, control drops out of both blocks with error_str still empty and
        // ends in the general message at the bottom.
        if (ConvertBits<5, 8, false>(program, dec.data.data() + 1, dec.data.size() - 1)) {
            // Version 0 allows two sizes only, that of a key hash and that of a script hash, and
            // the size alone tells which one is meant. It never becomes a WitnessUnknown.
            if (version == 0) {
                if (program.size() == WitnessV0KeyHash::size()) {
                    WitnessV0KeyHash keyid;
                    std::copy(program.begin(), program.end(), keyid.begin());
                    return keyid;
                }
                if (program.size() == WitnessV0ScriptHash::size()) {
                    WitnessV0ScriptHash scriptid;
                    std::copy(program.begin(), program.end(), scriptid.begin());
                    return scriptid;
                }
                error_str = "Invalid Bech32 v0 address data size";
                return CNoDestination();
            }
            // Only the 32-byte size has a dedicated type for versions 1 to 3. A version 1 program
            // of another size passes on to the WitnessUnknown case below.
            if (program.size() == 32 && version >= 1 && version <= 3) {
                uint256 prog;
                std::copy(program.begin(), program.end(), prog.begin());
                if (version == 1) return WitnessV1Taproot(XOnlyPubKey(Span<const unsigned char>(program)));
                if (version == 2) return WitnessV2MLDSA(prog);
                return WitnessV3SLHDSA(prog);
            }
            // Versions 2 and 3 can only ever be spent with a 32-byte program: an
            // address of any other length would burn what is paid to it. Text the
            // wallet stored earlier keeps what it names, an unknown program.
            if ((version == 2 || version == 3) && !stored) {
                error_str = version == 2 ? "Invalid Bech32 v2 address data size" : "Invalid Bech32 v3 address data size";
                return CNoDestination();
            }
            if (version > 16) {
                error_str = "Invalid Bech32 address witness version";
                return CNoDestination();
            }
            // Has to precede the copy into unk.program, whose capacity is MAX_PROGRAM_SIZE.
            if (program.size() < 2 || program.size() > WitnessUnknown::MAX_PROGRAM_SIZE) {
                error_str = "Invalid Bech32 address data size";
                return CNoDestination();
            }
            WitnessUnknown unk;
            unk.version = version;
            unk.length = program.size();
            std::copy(program.begin(), program.end(), unk.program);
            return unk;
        }
    }
    // Fills in only when no step above left a more specific reason.
    if (error_str.empty()) error_str = "Invalid address format";
    return CNoDestination();
}

// Decodes a Base58Check string that must be prefix followed by exactly body bytes;
// the bytes after the prefix go to body_out. The decoded buffer is wiped.
bool DecodePrefixed(const std::string& str, const std::vector<unsigned char>& prefix, unsigned char* body_out,
                    size_t body)
{
    std::vector<unsigned char> data;
    bool ok = false;
    // The cap equals the exact total wanted, so longer data already fails in the decoder and
    // shorter data fails in HasPrefix. body_out is written only on success.
    if (DecodeBase58Check(str, data, static_cast<int>(prefix.size() + body)) && HasPrefix(data, prefix, body)) {
        std::memcpy(body_out, data.data() + prefix.size(), body);
        ok = true;
    }
    // Also runs after a mismatch, because a secret with the wrong prefix or length may have been
    // decoded. The empty case is skipped since data() may then be null.
    if (!data.empty()) memory_cleanse(data.data(), data.size());
    return ok;
}

/** Why the standard refuses an extended key payload that decodes; empty when it
 *  does not. A master key (depth 0) has no parent and is no parent's child. */
std::string ExtKeyFault(const unsigned char code[ZLP32_EXTKEY_SIZE], bool secret)
{
    // Byte 41 is the first of the key data, after depth (byte 0), parent fingerprint (1 to 4),
    // child number (5 to 8) and chain code (9 to 40). In a public key it is part of the key
    // itself, so only secrets are tested.
    if (secret && code[41] != 0) return "its private key data does not start with 0x00";
    // At any other depth each fingerprint and child number is allowed, so nothing is left to test.
    if (code[0] != 0) return {};
    if ((code[1] | code[2] | code[3] | code[4]) != 0) return "it has depth 0 and a non-zero parent fingerprint";
    if ((code[5] | code[6] | code[7] | code[8]) != 0) return "it has depth 0 and a non-zero child number";
    return {};
}

} // namespace

std::string EncodeDestination(const CTxDestination& dest)
{
    return std::visit(DestinationEncoder(Params()), dest);
}

CTxDestination DecodeDestination(const std::string& str, std::string& error_msg)
{
    return DecodeDestination(str, Params(), error_msg);
}

CTxDestination DecodeDestination(const std::string& str)
{
    std::string error_msg;
    return DecodeDestination(str, error_msg);
}

CTxDestination DecodeStoredDestination(const std::string& str)
{
    std::string error_msg;
    // Lets through version 2 and 3 programs that are not 32 bytes long, as WitnessUnknown.
    // Checksum, prefix and the general 2-byte minimum and maximum size still apply, so the result
    // can be CNoDestination here too.
    return DecodeDestination(str, Params(), error_msg, /*stored=*/true);
}

bool IsValidDestinationString(const std::string& str, const CChainParams& params)
{
    std::string error_msg;
    // The reason for a refusal is dropped; a caller who needs it has to use the DecodeDestination
    // overload with an error string.
    return IsValidDestination(DecodeDestination(str, params, error_msg));
}

bool IsValidDestinationString(const std::string& str) { return IsValidDestinationString(str, Params()); }

std::string EncodeSecret(const CKey& key)
{
    assert(key.IsValid());
    std::vector<unsigned char> data = Params().Base58Prefix(CChainParams::PREFIX_SECRET_KEY);
    data.insert(data.end(), key.begin(), key.end());
    // The trailing 1 marks a compressed public key. DecodeSecret tells the two forms apart by
    // length: 32 bytes after the prefix without the mark, 33 with it.
    if (key.IsCompressed()) data.push_back(1);
    std::string ret = EncodeBase58Check(data);
    memory_cleanse(data.data(), data.size());
    return ret;
}

CKey DecodeSecret(const std::string& str)
{
    CKey key;
    std::vector<unsigned char> data;
    // Room for a one-byte prefix, 32 secret bytes and the optional mark.
    if (DecodeBase58Check(str, data, 34)) {
        const auto& prefix = Params().Base58Prefix(CChainParams::PREFIX_SECRET_KEY);
        const bool plain = data.size() == prefix.size() + 32;
        const bool compressed = data.size() == prefix.size() + 33 && data.back() == 1;
        // One of the two exact lengths must hold before the prefix is compared, which keeps both
        // the comparison and the slice below within data.
        if ((plain || compressed) && std::equal(prefix.begin(), prefix.end(), data.begin())) {
            // Set still checks the range, so text with a good checksum but a secret of zero or
            // beyond the group order returns an invalid key, like any other failure.
            key.Set(data.begin() + prefix.size(), data.begin() + prefix.size() + 32, compressed);
        }
    }
    if (!data.empty()) memory_cleanse(data.data(), data.size());
    return key;
}

std::string EncodeExtKey(const CExtKey& key)
{
    std::vector<unsigned char> data = Params().Base58Prefix(CChainParams::PREFIX_EXT_SECRET);
    // Remembers where the prefix ends, since the payload is encoded in place right behind it.
    const size_t size = data.size();
    data.resize(size + ZLP32_EXTKEY_SIZE);
    key.Encode(data.data() + size);
    std::string ret = EncodeBase58Check(data);
    memory_cleanse(data.data(), data.size());
    return ret;
}

CExtKey DecodeExtKey(const std::string& str, std::string* refusal, ExtKeyRules rules)
{
    CExtKey key;
    // Left uninitialised: it is read only after DecodePrefixed has returned true and so filled it
    // completely.
    unsigned char code[ZLP32_EXTKEY_SIZE];
    if (DecodePrefixed(str, Params().Base58Prefix(CChainParams::PREFIX_EXT_SECRET), code, sizeof(code))) {
        // refusal is written only when the text decoded but broke a rule. Text that does not
        // decode leaves it untouched, so a caller can tell the two apart if it starts out empty.
        // Under other rules than STANDARD the payload goes to Decode unexamined.
        const std::string fault = rules == ExtKeyRules::STANDARD ? ExtKeyFault(code, /*secret=*/true) : "";
        if (fault.empty()) {
            key.Decode(code);
        } else if (refusal) {
            *refusal = fault;
        }
    }
    // Reached on success and refusal alike, because the payload holds the private key in both
    // cases.
    memory_cleanse(code, sizeof(code));
    return key;
}

std::string EncodeExtPubKey(const CExtPubKey& key)
{
    std::vector<unsigned char> data = Params().Base58Prefix(CChainParams::PREFIX_EXT_PUBLIC);
    const size_t size = data.size();
    data.resize(size + ZLP32_EXTKEY_SIZE);
    key.Encode(data.data() + size);
    // Unlike EncodeExtKey, nothing is wiped here, as the payload holds only public data.
    return EncodeBase58Check(data);
}

CExtPubKey DecodeExtPubKey(const std::string& str, std::string* refusal, ExtKeyRules rules)
{
    CExtPubKey key;
    unsigned char code[ZLP32_EXTKEY_SIZE];
    if (DecodePrefixed(str, Params().Base58Prefix(CChainParams::PREFIX_EXT_PUBLIC), code, sizeof(code))) {
        const std::string fault = rules == ExtKeyRules::STANDARD ? ExtKeyFault(code, /*secret=*/false) : "";
        if (!fault.empty()) {
            if (refusal) *refusal = fault;
            // Returns the default object: Decode has not run, so no field of the refused payload
            // gets out.
            return key;
        }
        key.Decode(code);
        // A public key that passes IsValid but not the fuller test resets the whole object, so its
        // chain code and depth are not handed out beside a key that cannot be used.
        if (key.pubkey.IsValid() && !key.pubkey.IsFullyValid()) key = CExtPubKey();
    }
    return key;
}
