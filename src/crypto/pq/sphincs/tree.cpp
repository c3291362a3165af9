/*
 * Builds the binary hash trees that sit over one-time keys and follows authentication paths back
 * up to a root. Signing makes the leaves with XmssLeaves and folds them in TreeRootAndAuth, which
 * yields the root and the path together; verification recovers one leaf from the signature and
 * climbs with RootsFromAuth. The two directions must give a node the same height and index in its
 * address, or their roots differ. No state is kept between calls.
 */
#include <crypto/pq/sphincs/tree.h>

#include <crypto/pq/sphincs/wots.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace pq::sphincs {
namespace {

// Nodes of one level hashed per batch call.
constexpr uint32_t LEVEL_BATCH = 64;

} // namespace

// Halves the row in place until one node is left. For height 3 and idx 5 the path holds node 4 of
// the leaves, node 3 of the level above and node 0 of the next.
void TreeRootAndAuth(unsigned char root[N], unsigned char* auth, unsigned char* nodes, int height, uint32_t idx,
                     uint32_t offset, const Hasher& hasher, Address adrs)
{
    unsigned char* out[LEVEL_BATCH];
    const unsigned char* in[LEVEL_BATCH];
    Address adrses[LEVEL_BATCH];
    for (int z = 0; z < height; ++z) {
        // The sibling is saved before this level is hashed, since the hashing overwrites the row.
        std::memcpy(auth + z * N, nodes + (((idx >> z) ^ 1) * N), N);
        adrs.SetTreeHeight(uint32_t(z + 1));
        const uint32_t count = uint32_t(1) << (height - z - 1);
        // Node i of the level above goes where node i of this level was: batches
        // run in order and read all their inputs first, so none is overwritten early.
        for (uint32_t done = 0; done < count; done += LEVEL_BATCH) {
            const uint32_t n = std::min(LEVEL_BATCH, count - done);
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t i = done + k;
                out[k] = nodes + i * N;
                in[k] = nodes + 2 * i * N;
                adrses[k] = adrs;
                // The shifted offset keeps the numbering continuous along the row: for height 3
                // and offset 8 the nodes count from 4, then 2, then 1.
                adrses[k].SetTreeIndex((offset >> (z + 1)) + i);
            }
            hasher.ThashMany(out, adrses, in, 2 * N, n);
        }
    }
    std::memcpy(root, nodes, N);
}

void RootsFromAuth(unsigned char* roots, const unsigned char* leaves, const uint32_t* idx, const uint32_t* offsets,
                   const unsigned char* const* auth, size_t count, int height, const Hasher& hasher, Address adrs)
{
    assert(count <= MAX_AUTH_PATHS);
    unsigned char pairs[MAX_AUTH_PATHS][2 * N];
    unsigned char* out[MAX_AUTH_PATHS];
    const unsigned char* in[MAX_AUTH_PATHS];
    Address adrses[MAX_AUTH_PATHS];
    std::memcpy(roots, leaves, count * N);
    for (size_t t = 0; t < count; ++t) {
        out[t] = roots + t * N;
        in[t] = pairs[t];
        adrses[t] = adrs;
    }
    for (int z = 0; z < height; ++z) {
        for (size_t t = 0; t < count; ++t) {
            // The node is the left child when its index is even.
            const bool left = ((idx[t] >> z) & 1) == 0;
            // Both halves are copied before ThashMany overwrites roots, which holds the current
            // node of each path. For index 5 the node goes right, left, right.
            std::memcpy(pairs[t] + (left ? 0 : N), roots + t * N, N);
            std::memcpy(pairs[t] + (left ? N : 0), auth[t] + z * N, N);
            adrses[t].SetTreeHeight(uint32_t(z + 1));
            adrses[t].SetTreeIndex((offsets[t] + idx[t]) >> (z + 1));
        }
        hasher.ThashMany(out, adrses, in, 2 * N, count);
    }
}

namespace {
Address TreeAddress(uint32_t layer, uint64_t tree)
{
    Address adrs;
    adrs.SetLayer(layer);
    adrs.SetTree(tree);
    adrs.SetType(Address::TREE);
    return adrs;
}
} // namespace

void XmssLeaves(unsigned char nodes[XMSS_LEAVES * N], const Hasher& hasher, const unsigned char sk_seed[N], uint32_t layer,
                uint64_t tree)
{
    for (uint32_t i = 0; i < XMSS_LEAVES; i += WOTS_LEAF_BATCH) {
        WotsLeaves(nodes + i * N, hasher, sk_seed, layer, tree, i, std::min(WOTS_LEAF_BATCH, XMSS_LEAVES - i));
    }
}

// Rebuilds all leaves although only idx signs, because the path needs nodes from the rest of the
// tree.
void XmssSign(unsigned char sig[XMSS_BYTES], unsigned char root[N], const unsigned char msg[N], const Hasher& hasher,
              const unsigned char sk_seed[N], uint32_t layer, uint64_t tree, uint32_t idx)
{
    WotsSign(sig, msg, hasher, sk_seed, {layer, tree, idx});
    unsigned char nodes[XMSS_LEAVES * N];
    XmssLeaves(nodes, hasher, sk_seed, layer, tree);
    TreeRootAndAuth(root, sig + WOTS_BYTES, nodes, TREE_HEIGHT, idx, 0, hasher, TreeAddress(layer, tree));
}

// A wrong signature also gives some root, so the verdict comes only from comparing the result with
// the expected one.
void XmssRootFromSig(unsigned char root[N], const unsigned char sig[XMSS_BYTES], const unsigned char msg[N],
                     const Hasher& hasher, uint32_t layer, uint64_t tree, uint32_t idx)
{
    unsigned char leaf[N];
    WotsLeafFromSig(leaf, sig, msg, hasher, {layer, tree, idx});
    const uint32_t offset = 0;
    const unsigned char* auth = sig + WOTS_BYTES;
    RootsFromAuth(root, leaf, &idx, &offset, &auth, 1, TREE_HEIGHT, hasher, TreeAddress(layer, tree));
}

} // namespace pq::sphincs
