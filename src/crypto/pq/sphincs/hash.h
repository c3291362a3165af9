#ifndef ZELNO_CRYPTO_PQ_SPHINCS_HASH_H
#define ZELNO_CRYPTO_PQ_SPHINCS_HASH_H

#include <crypto/pq/sphincs/address.h>
#include <crypto/pq/sphincs/params.h>
#include <crypto/sha256.h>
#include <span.h>

#include <cstdint>

// The SHA-256 "simple" tweakable hash functions of SPHINCS+ 3.1 at security
// category 1 (n = 16).
namespace pq::sphincs {

/** F, H, T_l and PRF under one public seed. They all hash
 *  PK.seed || 0^48 || ADRSc || input and keep the first n bytes; the first
 *  64-byte block is the same for every call, so it is compressed once and each
 *  call continues from a copy of that state. */
class Hasher
{
public:
    explicit Hasher(const unsigned char pk_seed[N]);

    /** T_l (F and H are l = 1 and 2): out = the first n bytes of the hash of in. */
    void Thash(unsigned char out[N], const Address& adrs, const unsigned char* in, size_t len) const;
    /** PRF(PK.seed, SK.seed, ADRS); the copy of the state that saw SK.seed is wiped. */
    void Prf(unsigned char out[N], const Address& adrs, const unsigned char sk_seed[N]) const;

private:
    CSHA256 m_seeded;
};

/** PRF_msg(SK.prf, OptRand, M) = the first n bytes of HMAC-SHA-256(SK.prf, OptRand || M). */
void PrfMsg(unsigned char r[N], const unsigned char sk_prf[N], const unsigned char optrand[N], Span<const unsigned char> msg);

/** H_msg(R, PK.seed, PK.root, M) = MGF1-SHA-256(R || PK.seed || SHA-256(R || PK.seed || PK.root || M), 30),
 *  split into the FORS message (21 bytes), the tree index (54 bits) and the leaf index (9 bits). */
void HashMsg(unsigned char fors_msg[FORS_MSG_BYTES], uint64_t& tree, uint32_t& leaf, const unsigned char r[N],
             const unsigned char pk[PUBLIC_KEY_BYTES], Span<const unsigned char> msg);

} // namespace pq::sphincs

#endif // ZELNO_CRYPTO_PQ_SPHINCS_HASH_H
