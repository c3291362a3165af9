/*
 * Turns an HD seed, a post-quantum type and an index into a key pair, and maps such keys to and
 * from their metadata path and destination. DerivePQKey looks the type up in a constant table,
 * builds the message, runs it through HMAC-SHA512 and feeds the output to the scheme's key
 * generation. Apart from that table, the code here keeps nothing between calls.
 */
#include <wallet/scriptpubkeyman/pq_derive.h>

#include <crypto/common.h>
#include <crypto/hmac_sha512.h>
#include <crypto/pq/mldsa65.h>
#include <crypto/pq/sphincs128s.h>
#include <key.h>
#include <support/cleanse.h>
#include <util/strencodings.h>

#include <algorithm>

namespace wallet {

namespace {
constexpr PQTypeInfo PQ_TYPES[] = {
    {OutputType::MLDSA, "mldsa", 2, pq::MLDSA65::PUBLIC_KEY_SIZE, pq::MLDSA65::SECRET_KEY_SIZE,
     pq::MLDSA65::SIGNATURE_SIZE},
    {OutputType::SLHDSA, "slhdsa", 3, pq::SPHINCS128s::PUBLIC_KEY_SIZE, pq::SPHINCS128s::SECRET_KEY_SIZE,
     pq::SPHINCS128s::SIGNATURE_SIZE},
};
} // namespace

// The pointer leads into the one static table, so it stays valid and two such pointers are equal
// exactly when the types are; callers compare them that way.
const PQTypeInfo* GetPQTypeInfo(OutputType type)
{
    for (const auto& info : PQ_TYPES) {
        if (info.type == type) return &info;
    }
    return nullptr;
}

bool IsPQTypeByte(uint8_t byte)
{
    return byte == static_cast<uint8_t>(OutputType::MLDSA) || byte == static_cast<uint8_t>(OutputType::SLHDSA);
}

std::array<unsigned char, PQ_DERIVATION_MESSAGE_SIZE> PQDerivationMessage(const PQTypeInfo& info, uint32_t index)
{
    // Byte 14 is the witness version and bytes 15 to 18 are the index, so the message of ML-DSA
    // key 258 ends in 02 00 00 01 02.
    std::array<unsigned char, PQ_DERIVATION_MESSAGE_SIZE> msg{};
    std::copy(PQ_DERIVATION_PREFIX.begin(), PQ_DERIVATION_PREFIX.end(), msg.begin());
    msg[PQ_DERIVATION_PREFIX.size()] = info.witness_version;
    WriteBE32(msg.data() + PQ_DERIVATION_PREFIX.size() + 1, index);
    return msg;
}

void PQDerivationOutput(const CKey& seed, const PQTypeInfo& info, uint32_t index,
                        std::array<unsigned char, PQ_DERIVATION_OUTPUT_SIZE>& out)
{
    const auto msg = PQDerivationMessage(info, index);
    CHMAC_SHA512(seed.begin(), seed.size()).Write(msg.data(), msg.size()).Finalize(out.data());
}

bool DerivePQKey(const CKey& seed, OutputType type, uint32_t index, PQDerivedKey& out)
{
    const PQTypeInfo* info = GetPQTypeInfo(type);
    if (!info || !seed.IsValid()) return false;
    std::array<unsigned char, PQ_DERIVATION_OUTPUT_SIZE> material;
    PQDerivationOutput(seed, *info, index, material);
    out.pubkey.assign(info->pubkey_size, 0);
    out.secret.assign(info->secret_size, 0);
    const bool ok = type == OutputType::MLDSA
                        ? pq::MLDSA65::keygen_from_seed(out.pubkey.data(), out.secret.data(), material.data())
                        : pq::SPHINCS128s::keygen_from_seed(out.pubkey.data(), out.secret.data(), material.data());
    // The HMAC output is enough to generate the secret key again, so it is wiped before either way
    // out.
    memory_cleanse(material.data(), material.size());
    if (!ok) {
        out.pubkey.clear();
        out.secret.clear();
        return false;
    }
    out.id = PQKeyId(out.pubkey);
    return true;
}

std::string PQKeyPath(const PQTypeInfo& info, uint32_t index)
{
    return std::string("pq/") + info.name + "/" + std::to_string(index);
}

PQKeyPathMatch ParsePQKeyPath(const std::string& path, const PQTypeInfo*& info, uint32_t& index)
{
    for (const auto& candidate : PQ_TYPES) {
        const std::string prefix = std::string("pq/") + candidate.name + "/";
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        // "pq/mldsa/7" gives index 7, while "pq/mldsa/x" is INVALID and leaves info as it was, so
        // a caller must not read info then.
        if (!ParseUInt32(path.substr(prefix.size()), &index)) return PQKeyPathMatch::INVALID;
        info = &candidate;
        return PQKeyPathMatch::PATH;
    }
    return PQKeyPathMatch::OTHER;
}

CTxDestination PQDestination(const PQTypeInfo& info, const uint256& id)
{
    if (info.type == OutputType::MLDSA) return WitnessV2MLDSA(id);
    return WitnessV3SLHDSA(id);
}

} // namespace wallet
