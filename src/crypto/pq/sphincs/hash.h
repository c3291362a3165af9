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
 *  call continues from that midstate. F, H and PRF (inputs of at most 2n bytes)
 *  then need one more block, which is padded here and compressed directly; the
 *  batch forms hand many such blocks to the multi-way SHA-256 transforms. */
class Hasher
{
public:
    explicit Hasher(const unsigned char pk_seed[N]);

    /** T_l (F and H are l = 1 and 2): out = the first n bytes of the hash of in.
     *  out may be the memory of in. */
    void Thash(unsigned char out[N], const Address& adrs, const unsigned char* in, size_t len) const;
    /** PRF(PK.seed, SK.seed, ADRS); the buffers that saw SK.seed are wiped. */
    void Prf(unsigned char out[N], const Address& adrs, const unsigned char sk_seed[N]) const;

    /** count independent F or H calls (len n or 2n): out[i] = Thash(adrs[i], in[i], len).
     *  out[i] may be the memory of in[j] only for j <= i (a chain step in place,
     *  a tree level into the lower half of its row). */
    void ThashMany(unsigned char* const out[], const Address adrs[], const unsigned char* const in[], size_t len,
                   size_t count) const;
    /** count PRF calls: out[i] = Prf(adrs[i], sk_seed). */
    void PrfMany(unsigned char* const out[], const Address adrs[], const unsigned char sk_seed[N], size_t count) const;

    /** F over input blocks the caller keeps between calls, for chains advanced in
     *  place: FBlock lays out the block of F(adrs, in) (ADRSc, in, padding) at
     *  block; Step replaces the input of each of the count blocks at blocks (64
     *  bytes apart) by F of that block, the chain one position on. The caller sets
     *  the next position in the block's hash word (FBlockHashWord) between steps;
     *  the padding stays. */
    static void FBlock(unsigned char block[64], const Address& adrs, const unsigned char in[N]);
    static unsigned char* FBlockInput(unsigned char* block) { return block + Address::SIZE; }
    static unsigned char* FBlockHashWord(unsigned char* block) { return block + Address::HASH_WORD; }
    void Step(unsigned char* blocks, size_t count) const;

private:
    template <typename Input>
    void OneBlockHashes(unsigned char* const out[], const Address adrs[], Input input, size_t len, size_t count,
                        bool secret) const;

    uint32_t m_midstate[8]; //!< after PK.seed || 0^48
    CSHA256 m_seeded;       //!< the same, for T_l over several blocks
};

/** PRF_msg(SK.prf, OptRand, M) = the first n bytes of HMAC-SHA-256(SK.prf, OptRand || M). */
void PrfMsg(unsigned char r[N], const unsigned char sk_prf[N], const unsigned char optrand[N], Span<const unsigned char> msg);

/** H_msg(R, PK.seed, PK.root, M) = MGF1-SHA-256(R || PK.seed || SHA-256(R || PK.seed || PK.root || M), 30),
 *  split into the FORS message (21 bytes), the tree index (54 bits) and the leaf index (9 bits). */
void HashMsg(unsigned char fors_msg[FORS_MSG_BYTES], uint64_t& tree, uint32_t& leaf, const unsigned char r[N],
             const unsigned char pk[PUBLIC_KEY_BYTES], Span<const unsigned char> msg);

} // namespace pq::sphincs

#endif // ZELNO_CRYPTO_PQ_SPHINCS_HASH_H
