/*
 * Signs a digest by revealing one secret leaf in each of 14 hash trees, and recomputes the public
 * key from such a signature. Signer and verifier take the same leaf indices from the digest and
 * both finish by hashing the 14 roots together, so a genuine signature leads both to the same key.
 * No comparison happens here: a wrong signature merely yields another key, which the caller has to
 * detect.
 */
#include <crypto/pq/sphincs/fors.h>

#include <crypto/pq/sphincs/tree.h>

#include <algorithm>
#include <cstring>

namespace pq::sphincs {
namespace {

constexpr uint32_t FORS_LEAVES = uint32_t(1) << FORS_HEIGHT;

// Leaves of one tree hashed per batch call.
constexpr uint32_t LEAF_BATCH = 64;

Address ForsAddress(Address::Type type, uint64_t tree, uint32_t keypair)
{
    Address adrs;
    adrs.SetLayer(0);
    adrs.SetTree(tree);
    // SetType clears the key pair word, so it has to come before SetKeyPair.
    adrs.SetType(type);
    adrs.SetKeyPair(keypair);
    return adrs;
}

void RootsToPublicKey(unsigned char pk[N], const unsigned char roots[FORS_TREES * N], const Hasher& hasher, uint64_t tree,
                      uint32_t keypair)
{
    // The roots are 14 * 16 = 224 bytes, too long for one block, so Thash takes its streaming
    // path.
    hasher.Thash(pk, ForsAddress(Address::FORS_ROOTS, tree, keypair), roots, FORS_TREES * N);
}

} // namespace

void ForsIndices(uint32_t indices[FORS_TREES], const unsigned char msg[FORS_MSG_BYTES])
{
    unsigned offset = 0;
    for (int i = 0; i < FORS_TREES; ++i) {
        indices[i] = 0;
        // Bytes 0x01 0x02 give index 0 the bits at offsets 0 and 9, so 1 + 512 = 513; the upper
        // half of the second byte already belongs to index 1. The 14 * 12 = 168 bits use up the 21
        // bytes exactly.
        for (int j = 0; j < FORS_HEIGHT; ++j, ++offset) indices[i] |= uint32_t((msg[offset >> 3] >> (offset & 7)) & 1) << j;
    }
}

void ForsSign(unsigned char sig[FORS_BYTES], unsigned char pk[N], const unsigned char msg[FORS_MSG_BYTES],
              const Hasher& hasher, const unsigned char sk_seed[N], uint64_t tree, uint32_t keypair)
{
    uint32_t indices[FORS_TREES];
    ForsIndices(indices, msg);
    unsigned char roots[FORS_TREES * N];
    // 4096 nodes of 16 bytes: 64 KiB of stack.
    unsigned char nodes[FORS_LEAVES * N];
    const Address prf_adrs = ForsAddress(Address::FORS_PRF, tree, keypair);
    const Address leaf_adrs = ForsAddress(Address::FORS_TREE, tree, keypair);
    unsigned char* out[LEAF_BATCH];
    Address adrses[LEAF_BATCH];
    // Each tree fills 13 * 16 = 208 signature bytes: the revealed secret, then 12 authentication
    // nodes.
    for (int i = 0; i < FORS_TREES; ++i, sig += (FORS_HEIGHT + 1) * N) {
        const uint32_t offset = uint32_t(i) * FORS_LEAVES;
        for (uint32_t done = 0; done < FORS_LEAVES; done += LEAF_BATCH) {
            const uint32_t n = std::min(LEAF_BATCH, FORS_LEAVES - done);
            // The secrets, then their leaves in their place: no secret outlives its batch.
            for (uint32_t k = 0; k < n; ++k) {
                out[k] = nodes + (done + k) * N;
                adrses[k] = prf_adrs;
                // Leaves are numbered across all trees, so no two share an address: leaf 5 of tree
                // 2 is 2 * 4096 + 5 = 8197.
                adrses[k].SetTreeIndex(offset + done + k);
            }
            hasher.PrfMany(out, adrses, sk_seed, n);
            // The chosen secret exists only between PrfMany and ThashMany, so it must be copied
            // now. Index 100 is caught in the batch with done = 64.
            if (indices[i] >= done && indices[i] < done + n) std::memcpy(sig, nodes + indices[i] * N, N);
            for (uint32_t k = 0; k < n; ++k) {
                adrses[k] = leaf_adrs;
                adrses[k].SetTreeIndex(offset + done + k);
            }
            hasher.ThashMany(out, adrses, out, N, n);
        }
        TreeRootAndAuth(roots + i * N, sig + N, nodes, FORS_HEIGHT, indices[i], offset, hasher, leaf_adrs);
    }
    RootsToPublicKey(pk, roots, hasher, tree, keypair);
}

void ForsPkFromSig(unsigned char pk[N], const unsigned char sig[FORS_BYTES], const unsigned char msg[FORS_MSG_BYTES],
                   const Hasher& hasher, uint64_t tree, uint32_t keypair)
{
    uint32_t indices[FORS_TREES], offsets[FORS_TREES];
    ForsIndices(indices, msg);
    unsigned char leaves[FORS_TREES * N], roots[FORS_TREES * N];
    unsigned char* out[FORS_TREES];
    const unsigned char* secrets[FORS_TREES];
    const unsigned char* auth[FORS_TREES];
    Address adrses[FORS_TREES];
    const Address adrs = ForsAddress(Address::FORS_TREE, tree, keypair);
    // Gathers one leaf per tree before hashing, so that all 14 leaf hashes go out as a single
    // batch.
    for (int i = 0; i < FORS_TREES; ++i, sig += (FORS_HEIGHT + 1) * N) {
        offsets[i] = uint32_t(i) * FORS_LEAVES;
        out[i] = leaves + i * N;
        secrets[i] = sig;
        auth[i] = sig + N;
        adrses[i] = adrs;
        adrses[i].SetTreeHeight(0);
        adrses[i].SetTreeIndex(offsets[i] + indices[i]);
    }
    hasher.ThashMany(out, adrses, secrets, N, FORS_TREES);
    RootsFromAuth(roots, leaves, indices, offsets, auth, FORS_TREES, FORS_HEIGHT, hasher, adrs);
    RootsToPublicKey(pk, roots, hasher, tree, keypair);
}

} // namespace pq::sphincs
