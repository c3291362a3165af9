#include <crypto/pq/sphincs/hash.h>

#include <crypto/common.h>
#include <crypto/hmac_sha256.h>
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


void PrfMsg(unsigned char r[N], const unsigned char sk_prf[N], const unsigned char optrand[N], Span<const unsigned char> msg)
{
    unsigned char mac[CHMAC_SHA256::OUTPUT_SIZE];
    CHMAC_SHA256(sk_prf, N).Write(optrand, N).Write(msg.data(), msg.size()).Finalize(mac);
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
