#ifndef ZELNO_CRYPTO_PQ_SPHINCS_TREE_H
#define ZELNO_CRYPTO_PQ_SPHINCS_TREE_H

#include <crypto/pq/sphincs/hash.h>

// The binary hash trees of XMSS and FORS. A node at height z with index i is
// H(PK.seed, ADRS, left || right) with ADRS = adrs carrying tree height z and
// tree index i; adrs supplies layer, tree, type and key pair. A tree whose
// leaves start at leaf index `offset` of a larger row (the FORS trees of one key
// pair share one row) numbers its nodes at height z from offset >> z.
namespace pq::sphincs {

/** Reduces the 2^height leaves in nodes (n bytes each, overwritten) to the root,
 *  writing the authentication path of leaf idx (height nodes) to auth. */
void TreeRootAndAuth(unsigned char root[N], unsigned char* auth, unsigned char* nodes, int height, uint32_t idx,
                     uint32_t offset, const Hasher& hasher, Address adrs);

/** The root implied by a leaf at index idx and its authentication path. */
void RootFromAuth(unsigned char root[N], const unsigned char leaf[N], uint32_t idx, uint32_t offset,
                  const unsigned char* auth, int height, const Hasher& hasher, Address adrs);

/** XMSS signing of the n-byte msg with leaf idx of the tree at (layer, tree):
 *  writes the WOTS+ signature and the authentication path, and the tree's root. */
void XmssSign(unsigned char sig[XMSS_BYTES], unsigned char root[N], const unsigned char msg[N], const Hasher& hasher,
              const unsigned char sk_seed[N], uint32_t layer, uint64_t tree, uint32_t idx);

/** The root of the tree at (layer, tree) that an XMSS signature of msg implies. */
void XmssRootFromSig(unsigned char root[N], const unsigned char sig[XMSS_BYTES], const unsigned char msg[N],
                     const Hasher& hasher, uint32_t layer, uint64_t tree, uint32_t idx);

} // namespace pq::sphincs

#endif // ZELNO_CRYPTO_PQ_SPHINCS_TREE_H
