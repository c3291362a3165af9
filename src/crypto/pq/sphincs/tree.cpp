#include <crypto/pq/sphincs/tree.h>

#include <crypto/pq/sphincs/wots.h>

#include <cstring>

namespace pq::sphincs {

void TreeRootAndAuth(unsigned char root[N], unsigned char* auth, unsigned char* nodes, int height, uint32_t idx,
                     uint32_t offset, const Hasher& hasher, Address adrs)
{
    for (int z = 0; z < height; ++z) {
        std::memcpy(auth + z * N, nodes + (((idx >> z) ^ 1) * N), N);
        adrs.SetTreeHeight(uint32_t(z + 1));
        const uint32_t count = uint32_t(1) << (height - z - 1);
        for (uint32_t i = 0; i < count; ++i) {
            adrs.SetTreeIndex((offset >> (z + 1)) + i);
            hasher.Thash(nodes + i * N, adrs, nodes + 2 * i * N, 2 * N);
        }
    }
    std::memcpy(root, nodes, N);
}

void RootFromAuth(unsigned char root[N], const unsigned char leaf[N], uint32_t idx, uint32_t offset,
                  const unsigned char* auth, int height, const Hasher& hasher, Address adrs)
{
    unsigned char pair[2 * N];
    uint32_t index = offset + idx;
    std::memcpy(root, leaf, N);
    for (int z = 0; z < height; ++z, auth += N) {
        // The node is the left child when its index is even.
        const bool left = ((idx >> z) & 1) == 0;
        std::memcpy(pair + (left ? 0 : N), root, N);
        std::memcpy(pair + (left ? N : 0), auth, N);
        index >>= 1;
        adrs.SetTreeHeight(uint32_t(z + 1));
        adrs.SetTreeIndex(index);
        hasher.Thash(root, adrs, pair, 2 * N);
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

void XmssSign(unsigned char sig[XMSS_BYTES], unsigned char root[N], const unsigned char msg[N], const Hasher& hasher,
              const unsigned char sk_seed[N], uint32_t layer, uint64_t tree, uint32_t idx)
{
    WotsSign(sig, msg, hasher, sk_seed, {layer, tree, idx});
    unsigned char nodes[(size_t(1) << TREE_HEIGHT) * N];
    for (uint32_t i = 0; i < (uint32_t(1) << TREE_HEIGHT); ++i) WotsLeaf(nodes + i * N, hasher, sk_seed, {layer, tree, i});
    TreeRootAndAuth(root, sig + WOTS_BYTES, nodes, TREE_HEIGHT, idx, 0, hasher, TreeAddress(layer, tree));
}

void XmssRootFromSig(unsigned char root[N], const unsigned char sig[XMSS_BYTES], const unsigned char msg[N],
                     const Hasher& hasher, uint32_t layer, uint64_t tree, uint32_t idx)
{
    unsigned char leaf[N];
    WotsLeafFromSig(leaf, sig, msg, hasher, {layer, tree, idx});
    RootFromAuth(root, leaf, idx, 0, sig + WOTS_BYTES, TREE_HEIGHT, hasher, TreeAddress(layer, tree));
}

} // namespace pq::sphincs
