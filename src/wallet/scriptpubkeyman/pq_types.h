#ifndef ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_TYPES_H
#define ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_TYPES_H

// The post-quantum keys a legacy key manager holds, plain or encrypted. A key's id
// is the SHA-256 of its public key, which is also the 32-byte witness program of
// its output (version 2 for ML-DSA, version 3 for SLH-DSA).

#include <crypto/pq/mldsa65.h>
#include <crypto/pq/sphincs128s.h>
#include <crypto/sha256.h>
#include <outputtype.h>
#include <support/allocators/secure.h>
#include <uint256.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wallet {

/** A plain post-quantum key; the secret lives in locked memory, wiped when freed. */
struct PQKeyData {
    OutputType type{OutputType::MLDSA};
    std::vector<unsigned char> pubkey;
    SecureBytes secret;
};

/** A post-quantum key whose secret is encrypted under the wallet's master key
 *  (the IV comes from the key's id). */
struct CryptedPQKeyData {
    OutputType type{OutputType::MLDSA};
    std::vector<unsigned char> pubkey;
    std::vector<unsigned char> crypted_secret;
};

/** Per post-quantum type, the lowest index of a seed not yet handed out (or, of
 *  a replaced seed, not yet seen used). */
struct PQHandOut {
    uint32_t mldsa{0};
    uint32_t slhdsa{0};

    uint32_t& At(OutputType type) { return type == OutputType::MLDSA ? mldsa : slhdsa; }
    uint32_t At(OutputType type) const { return type == OutputType::MLDSA ? mldsa : slhdsa; }
};

/** Public and secret key sizes of a post-quantum type; false for any other type. */
constexpr bool PQKeySizes(OutputType type, size_t& pubkey_size, size_t& secret_size)
{
    switch (type) {
    case OutputType::MLDSA:
        pubkey_size = pq::MLDSA65::PUBLIC_KEY_SIZE;
        secret_size = pq::MLDSA65::SECRET_KEY_SIZE;
        return true;
    case OutputType::SLHDSA:
        pubkey_size = pq::SPHINCS128s::PUBLIC_KEY_SIZE;
        secret_size = pq::SPHINCS128s::SECRET_KEY_SIZE;
        return true;
    default:
        return false;
    }
}

/** The id of a post-quantum public key: its SHA-256, in digest byte order. */
inline uint256 PQKeyId(const std::vector<unsigned char>& pubkey)
{
    uint256 id;
    CSHA256().Write(pubkey.data(), pubkey.size()).Finalize(id.begin());
    return id;
}

} // namespace wallet

#endif // ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_TYPES_H
