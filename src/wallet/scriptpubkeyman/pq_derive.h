#ifndef ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_DERIVE_H
#define ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_DERIVE_H

// Deterministic post-quantum keys: key n of a type is the key pair generated from
// HMAC-SHA512, keyed with an HD seed's secret, over "Zelno-PQ-HD-v1" followed by
// the type's witness version and n (big-endian). Pure functions: no storage, no
// locks. The same seed always gives the same keys at the same indexes, and the two
// types never share a message.

#include <outputtype.h>
#include <script/standard.h>
#include <support/allocators/secure.h>
#include <wallet/scriptpubkeyman/pq_types.h>
#include <uint256.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

class CKey;

namespace wallet {

/** The message prefix, 14 ASCII bytes, no terminator. */
inline constexpr std::string_view PQ_DERIVATION_PREFIX{"Zelno-PQ-HD-v1"};
inline constexpr size_t PQ_DERIVATION_MESSAGE_SIZE = PQ_DERIVATION_PREFIX.size() + 1 + 4;
inline constexpr size_t PQ_DERIVATION_OUTPUT_SIZE = 64;

/** What a post-quantum output type is made of. */
struct PQTypeInfo {
    OutputType type;
    const char* name;        //!< "mldsa" or "slhdsa", also the key-path element
    unsigned char witness_version;
    size_t pubkey_size;
    size_t secret_size;
    size_t signature_size;
};

/** The entry of an "mldsa" or "slhdsa" type; null for every other type. */
const PQTypeInfo* GetPQTypeInfo(OutputType type);
/** Whether type is one of the two post-quantum types. */
inline bool IsPQOutputType(OutputType type) { return GetPQTypeInfo(type) != nullptr; }
/** Whether a type byte read from a record is one of the two post-quantum types. */
bool IsPQTypeByte(uint8_t byte);

/** The 19-byte message of key index of info's type. */
std::array<unsigned char, PQ_DERIVATION_MESSAGE_SIZE> PQDerivationMessage(const PQTypeInfo& info, uint32_t index);

/** HMAC-SHA512 keyed with seed's 32 secret bytes over the message, into out. */
void PQDerivationOutput(const CKey& seed, const PQTypeInfo& info, uint32_t index,
                        std::array<unsigned char, PQ_DERIVATION_OUTPUT_SIZE>& out);

/** A generated key pair and its id. */
struct PQDerivedKey {
    std::vector<unsigned char> pubkey;
    SecureBytes secret;
    uint256 id;
};

/** Key index of type from seed: the whole 64-byte HMAC output goes to the
 *  scheme's seeded key generation, which reads its 32 (ML-DSA-65) or 48
 *  (SPHINCS+) first bytes. False when seed is not valid, type is not
 *  post-quantum, or the key generation reports failure. */
bool DerivePQKey(const CKey& seed, OutputType type, uint32_t index, PQDerivedKey& out);

/** The highest index, never derived: a chain counter at it is exhausted, and a
 *  key path naming it is no derived key's. */
inline constexpr uint32_t PQ_INDEX_EXHAUSTED = std::numeric_limits<uint32_t>::max();

/** The metadata key path "pq/<type>/<index>". */
std::string PQKeyPath(const PQTypeInfo& info, uint32_t index);

/** How a metadata key path reads as a post-quantum derivation path. */
enum class PQKeyPathMatch {
    OTHER,   //!< not "pq/mldsa/" or "pq/slhdsa/" followed by anything
    INVALID, //!< one of those prefixes, but the rest is no unsigned 32-bit decimal
    PATH,    //!< info and index are set
};
PQKeyPathMatch ParsePQKeyPath(const std::string& path, const PQTypeInfo*& info, uint32_t& index);

/** The witness version 2 or 3 destination of a key id. */
CTxDestination PQDestination(const PQTypeInfo& info, const uint256& id);

} // namespace wallet

#endif // ZELNO_WALLET_SCRIPTPUBKEYMAN_PQ_DERIVE_H
