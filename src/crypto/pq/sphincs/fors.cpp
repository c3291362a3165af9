#include <crypto/pq/sphincs/fors.h>

#include <crypto/pq/sphincs/tree.h>
#include <support/cleanse.h>

#include <cstring>

namespace pq::sphincs {
namespace {

constexpr uint32_t FORS_LEAVES = uint32_t(1) << FORS_HEIGHT;

Address ForsAddress(Address::Type type, uint64_t tree, uint32_t keypair)
{
    Address adrs;
    adrs.SetLayer(0);
    adrs.SetTree(tree);
    adrs.SetType(type);
    adrs.SetKeyPair(keypair);
    return adrs;
}

void RootsToPublicKey(unsigned char pk[N], const unsigned char roots[FORS_TREES * N], const Hasher& hasher, uint64_t tree,
                      uint32_t keypair)
{
    hasher.Thash(pk, ForsAddress(Address::FORS_ROOTS, tree, keypair), roots, FORS_TREES * N);
}

} // namespace

void ForsIndices(uint32_t indices[FORS_TREES], const unsigned char msg[FORS_MSG_BYTES])
{
    unsigned offset = 0;
    for (int i = 0; i < FORS_TREES; ++i) {
        indices[i] = 0;
        for (int j = 0; j < FORS_HEIGHT; ++j, ++offset) indices[i] |= uint32_t((msg[offset >> 3] >> (offset & 7)) & 1) << j;
    }
}

void ForsSign(unsigned char sig[FORS_BYTES], unsigned char pk[N], const unsigned char msg[FORS_MSG_BYTES],
              const Hasher& hasher, const unsigned char sk_seed[N], uint64_t tree, uint32_t keypair)
{
    uint32_t indices[FORS_TREES];
    ForsIndices(indices, msg);
    unsigned char roots[FORS_TREES * N];
    unsigned char secret[N];
    unsigned char nodes[FORS_LEAVES * N];
    Address prf_adrs = ForsAddress(Address::FORS_PRF, tree, keypair);
    Address leaf_adrs = ForsAddress(Address::FORS_TREE, tree, keypair);
    for (int i = 0; i < FORS_TREES; ++i, sig += (FORS_HEIGHT + 1) * N) {
        const uint32_t offset = uint32_t(i) * FORS_LEAVES;
        for (uint32_t j = 0; j < FORS_LEAVES; ++j) {
            prf_adrs.SetTreeIndex(offset + j);
            hasher.Prf(secret, prf_adrs, sk_seed);
            if (j == indices[i]) std::memcpy(sig, secret, N);
            leaf_adrs.SetTreeIndex(offset + j);
            hasher.Thash(nodes + j * N, leaf_adrs, secret, N);
        }
        TreeRootAndAuth(roots + i * N, sig + N, nodes, FORS_HEIGHT, indices[i], offset, hasher, leaf_adrs);
    }
    memory_cleanse(secret, sizeof(secret));
    RootsToPublicKey(pk, roots, hasher, tree, keypair);
}

void ForsPkFromSig(unsigned char pk[N], const unsigned char sig[FORS_BYTES], const unsigned char msg[FORS_MSG_BYTES],
                   const Hasher& hasher, uint64_t tree, uint32_t keypair)
{
    uint32_t indices[FORS_TREES];
    ForsIndices(indices, msg);
    unsigned char roots[FORS_TREES * N];
    unsigned char leaf[N];
    Address adrs = ForsAddress(Address::FORS_TREE, tree, keypair);
    for (int i = 0; i < FORS_TREES; ++i, sig += (FORS_HEIGHT + 1) * N) {
        const uint32_t offset = uint32_t(i) * FORS_LEAVES;
        adrs.SetTreeHeight(0);
        adrs.SetTreeIndex(offset + indices[i]);
        hasher.Thash(leaf, adrs, sig, N);
        RootFromAuth(roots + i * N, leaf, indices[i], offset, sig + N, FORS_HEIGHT, hasher, adrs);
    }
    RootsToPublicKey(pk, roots, hasher, tree, keypair);
}

} // namespace pq::sphincs
