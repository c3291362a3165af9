#include <crypto/pq/sphincs/hash.h>

#include <crypto/common.h>
#include <support/cleanse.h>

#include <cstring>

namespace pq::sphincs {

Hasher::Hasher(const unsigned char pk_seed[N])
{
    unsigned char block[64] = {};
    std::memcpy(block, pk_seed, N);
    m_seeded.Write(block, sizeof(block));
}

void Hasher::Thash(unsigned char out[N], const Address& adrs, const unsigned char* in, size_t len) const
{
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    CSHA256 h = m_seeded;
    h.Write(adrs.data(), Address::SIZE).Write(in, len).Finalize(digest);
    std::memcpy(out, digest, N);
}

void Hasher::Prf(unsigned char out[N], const Address& adrs, const unsigned char sk_seed[N]) const
{
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    CSHA256 h = m_seeded;
    h.Write(adrs.data(), Address::SIZE).Write(sk_seed, N).Finalize(digest);
    std::memcpy(out, digest, N);
    memory_cleanse(&h, sizeof(h));
    memory_cleanse(digest, sizeof(digest));
}

namespace {
// HMAC-SHA-256 (RFC 2104) over CSHA256 for a key of at most one block, written
// here until the shared HMAC class exists; fold into it then.
class LocalHmacSha256
{
public:
    LocalHmacSha256(const unsigned char* key, size_t keylen)
    {
        unsigned char pad[64] = {};
        std::memcpy(pad, key, keylen);
        for (auto& b : pad) b ^= 0x36;
        m_inner.Write(pad, sizeof(pad));
        for (auto& b : pad) b ^= 0x36 ^ 0x5c;
        m_outer.Write(pad, sizeof(pad));
        memory_cleanse(pad, sizeof(pad));
    }
    ~LocalHmacSha256()
    {
        memory_cleanse(&m_inner, sizeof(m_inner));
        memory_cleanse(&m_outer, sizeof(m_outer));
    }
    LocalHmacSha256& Write(const unsigned char* data, size_t len)
    {
        m_inner.Write(data, len);
        return *this;
    }
    void Finalize(unsigned char out[CSHA256::OUTPUT_SIZE])
    {
        unsigned char inner[CSHA256::OUTPUT_SIZE];
        m_inner.Finalize(inner);
        m_outer.Write(inner, sizeof(inner)).Finalize(out);
    }

private:
    CSHA256 m_inner, m_outer;
};
} // namespace

void PrfMsg(unsigned char r[N], const unsigned char sk_prf[N], const unsigned char optrand[N], Span<const unsigned char> msg)
{
    static_assert(N <= 64);
    unsigned char mac[CSHA256::OUTPUT_SIZE];
    LocalHmacSha256 hmac(sk_prf, N);
    hmac.Write(optrand, N).Write(msg.data(), msg.size()).Finalize(mac);
    std::memcpy(r, mac, N);
    memory_cleanse(mac, sizeof(mac));
}

void HashMsg(unsigned char fors_msg[FORS_MSG_BYTES], uint64_t& tree, uint32_t& leaf, const unsigned char r[N],
             const unsigned char pk[PUBLIC_KEY_BYTES], Span<const unsigned char> msg)
{
    // MGF1 seed: R || PK.seed || SHA-256(R || PK.seed || PK.root || M), then a 4-byte counter.
    unsigned char seed[2 * N + CSHA256::OUTPUT_SIZE + 4];
    std::memcpy(seed, r, N);
    std::memcpy(seed + N, pk, N);
    CSHA256().Write(r, N).Write(pk, PUBLIC_KEY_BYTES).Write(msg.data(), msg.size()).Finalize(seed + 2 * N);
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    static_assert(DIGEST_BYTES <= sizeof(digest), "one MGF1 block suffices");
    WriteBE32(seed + 2 * N + CSHA256::OUTPUT_SIZE, 0);
    CSHA256().Write(seed, sizeof(seed)).Finalize(digest);

    std::memcpy(fors_msg, digest, FORS_MSG_BYTES);
    uint64_t t = 0;
    for (size_t i = 0; i < TREE_BYTES; ++i) t = t << 8 | digest[FORS_MSG_BYTES + i];
    tree = t & (~uint64_t{0} >> (64 - TREE_BITS));
    uint32_t l = 0;
    for (size_t i = 0; i < LEAF_BYTES; ++i) l = l << 8 | digest[FORS_MSG_BYTES + TREE_BYTES + i];
    leaf = l & ((1u << TREE_HEIGHT) - 1);
}

} // namespace pq::sphincs
