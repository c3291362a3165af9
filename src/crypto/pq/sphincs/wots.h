#ifndef ZELNO_CRYPTO_PQ_SPHINCS_WOTS_H
#define ZELNO_CRYPTO_PQ_SPHINCS_WOTS_H

#include <crypto/pq/sphincs/hash.h>

// WOTS+ one-time signatures, each identified by its layer, tree and key pair
// index within the hypertree.
namespace pq::sphincs {

/** The WOTS+ key pair `keypair` of the XMSS tree at (layer, tree). */
struct WotsKey {
    uint32_t layer;
    uint64_t tree;
    uint32_t keypair;
};

/** Leaves computed together by WotsLeaves: their chains all run the whole length,
 *  so every step is one batch of independent hashes, wide enough for the 8-way
 *  transform. */
constexpr uint32_t WOTS_LEAF_BATCH = 8;

/** The leaves of the key pairs first .. first + count - 1 (count <= WOTS_LEAF_BATCH)
 *  of the XMSS tree at (layer, tree), n bytes each to leaves: T_len of each key
 *  pair's chain ends (wots_PKgen). */
void WotsLeaves(unsigned char* leaves, const Hasher& hasher, const unsigned char sk_seed[N], uint32_t layer, uint64_t tree,
                uint32_t first, uint32_t count);

/** wots_sign of the n-byte message msg. */
void WotsSign(unsigned char sig[WOTS_BYTES], const unsigned char msg[N], const Hasher& hasher,
              const unsigned char sk_seed[N], const WotsKey& key);

/** The leaf that the signature of msg implies (wots_pkFromSig, compressed). */
void WotsLeafFromSig(unsigned char leaf[N], const unsigned char sig[WOTS_BYTES], const unsigned char msg[N],
                     const Hasher& hasher, const WotsKey& key);

} // namespace pq::sphincs

#endif // ZELNO_CRYPTO_PQ_SPHINCS_WOTS_H
