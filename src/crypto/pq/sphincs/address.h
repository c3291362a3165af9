#ifndef ZELNO_CRYPTO_PQ_SPHINCS_ADDRESS_H
#define ZELNO_CRYPTO_PQ_SPHINCS_ADDRESS_H

#include <crypto/common.h>

#include <cstdint>
#include <cstring>

namespace pq::sphincs {

/** A hash address (ADRS) in the 22-byte compressed form that the SHA-256
 *  instantiation hashes: layer (1 byte), tree (8), type (1), then three 32-bit
 *  big-endian words whose meaning depends on the type. */
class Address
{
public:
    static constexpr size_t SIZE = 22;
    /** Where the big-endian hash address word (SetHash) sits. */
    static constexpr size_t HASH_WORD = 18;
    enum Type : uint8_t {
        WOTS_HASH = 0,
        WOTS_PK = 1,
        TREE = 2,
        FORS_TREE = 3,
        FORS_ROOTS = 4,
        WOTS_PRF = 5,
        FORS_PRF = 6,
    };

    Address() { std::memset(m_bytes, 0, SIZE); }

    void SetLayer(uint32_t layer) { m_bytes[0] = uint8_t(layer); }
    void SetTree(uint64_t tree) { WriteBE64(m_bytes + 1, tree); }
    /** Sets the type and clears the three type-specific words. */
    void SetType(Type type)
    {
        m_bytes[9] = type;
        std::memset(m_bytes + 10, 0, 12);
    }
    /** Changes the type and keeps the words (a WOTS_PRF address becoming WOTS_HASH). */
    void SetTypeKeepWords(Type type) { m_bytes[9] = type; }
    void SetKeyPair(uint32_t keypair) { WriteBE32(m_bytes + 10, keypair); }
    void SetChain(uint32_t chain) { WriteBE32(m_bytes + 14, chain); }
    void SetHash(uint32_t hash) { WriteBE32(m_bytes + HASH_WORD, hash); }
    void SetTreeHeight(uint32_t height) { WriteBE32(m_bytes + 14, height); }
    void SetTreeIndex(uint32_t index) { WriteBE32(m_bytes + 18, index); }

    const unsigned char* data() const { return m_bytes; }

private:
    unsigned char m_bytes[SIZE];
};

} // namespace pq::sphincs

#endif // ZELNO_CRYPTO_PQ_SPHINCS_ADDRESS_H
