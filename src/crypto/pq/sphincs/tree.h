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

/** Most paths RootsFromAuth follows at once: the FORS trees of one signature. */
constexpr size_t MAX_AUTH_PATHS = FORS_TREES;

/** For t < count (at most MAX_AUTH_PATHS): the root implied by the leaf at
 *  leaves + t * n, index idx[t] of a tree whose leaves start at offsets[t], and its
 *  authentication path auth[t] (height nodes), to roots + t * n. The paths share
 *  adrs and are followed together, a level at a time. */
void RootsFromAuth(unsigned char* roots, const unsigned char* leaves, const uint32_t* idx, const uint32_t* offsets,
                   const unsigned char* const* auth, size_t count, int height, const Hasher& hasher, Address adrs);

constexpr uint32_t XMSS_LEAVES = uint32_t(1) << TREE_HEIGHT;

/** The WOTS+ leaves of every key pair of the XMSS tree at (layer, tree). */
void XmssLeaves(unsigned char nodes[XMSS_LEAVES * N], const Hasher& hasher, const unsigned char sk_seed[N], uint32_t layer,
                uint64_t tree);

/** XMSS signing of the n-byte msg with leaf idx of the tree at (layer, tree):
 *  writes the WOTS+ signature and the authentication path, and the tree's root. */
void XmssSign(unsigned char sig[XMSS_BYTES], unsigned char root[N], const unsigned char msg[N], const Hasher& hasher,
              const unsigned char sk_seed[N], uint32_t layer, uint64_t tree, uint32_t idx);

/** The root of the tree at (layer, tree) that an XMSS signature of msg implies. */
void XmssRootFromSig(unsigned char root[N], const unsigned char sig[XMSS_BYTES], const unsigned char msg[N],
                     const Hasher& hasher, uint32_t layer, uint64_t tree, uint32_t idx);

} // namespace pq::sphincs

#endif // ZELNO_CRYPTO_PQ_SPHINCS_TREE_H
