/*
 * Makes key pairs, signs and verifies by chaining a FORS signature with seven layers of hash
 * trees. The message digest selects a bottom tree and a leaf; FORS signs the digest, and each
 * layer then signs the root handed up from below. Verify climbs the same path, recomputing each
 * root from the signature, and compares just the last one with the public key. Sign and Verify
 * must therefore read the signature in the same order and step tree and leaf alike.
 */
#include <crypto/pq/sphincs/sphincs.h>

#include <crypto/pq/sphincs/fors.h>
#include <crypto/pq/sphincs/hash.h>
#include <crypto/pq/sphincs/tree.h>
#include <crypto/pq/sphincs/wots.h>
#include <support/cleanse.h>

#include <cassert>
#include <cstring>

namespace pq::sphincs {

void SeedKeyPair(Span<unsigned char> pk, Span<unsigned char> sk, Span<const unsigned char> seed)
{
    assert(pk.size() == PUBLIC_KEY_BYTES && sk.size() == SECRET_KEY_BYTES && seed.size() == SEED_BYTES);
    unsigned char copy[SEED_BYTES]; // the outputs may share memory with the seed
    std::memcpy(copy, seed.data(), SEED_BYTES);
    const unsigned char* sk_seed = copy;
    const unsigned char* pk_seed = copy + 2 * N;
    const Hasher hasher(pk_seed);

    // The root of the single tree of the top layer.
    unsigned char nodes[XMSS_LEAVES * N];
    XmssLeaves(nodes, hasher, sk_seed, LAYERS - 1, 0);
    Address adrs;
    adrs.SetLayer(LAYERS - 1);
    adrs.SetType(Address::TREE);
    unsigned char auth[TREE_HEIGHT * N], root[N];
    // Only the root is wanted, so leaf 0 is an arbitrary choice and its authentication path is
    // discarded.
    TreeRootAndAuth(root, auth, nodes, TREE_HEIGHT, 0, 0, hasher, adrs);

    std::memcpy(sk.data(), copy, SEED_BYTES);
    // With the root behind PK.seed, the second half of sk is the complete public key, which Sign
    // uses directly.
    std::memcpy(sk.data() + SEED_BYTES, root, N);
    std::memcpy(pk.data(), pk_seed, N);
    std::memcpy(pk.data() + N, root, N);
    memory_cleanse(copy, sizeof(copy));
}

void Sign(Span<unsigned char> sig, Span<const unsigned char> msg, Span<const unsigned char> sk,
          Span<const unsigned char> optrand)
{
    assert(sig.size() == SIGNATURE_BYTES && sk.size() == SECRET_KEY_BYTES && optrand.size() == N);
    const unsigned char* sk_seed = sk.data();
    const unsigned char* sk_prf = sk.data() + N;
    const unsigned char* pk = sk.data() + 2 * N; // PK.seed || PK.root
    const Hasher hasher(pk);

    unsigned char* out = sig.data();
    // R goes straight into the signature's first 16 bytes, and HashMsg reads it back from there.
    PrfMsg(out, sk_prf, optrand.data(), msg);
    unsigned char fors_msg[FORS_MSG_BYTES];
    uint64_t tree;
    uint32_t leaf;
    HashMsg(fors_msg, tree, leaf, out, pk, msg);
    out += N;

    unsigned char root[N], next[N];
    ForsSign(out, root, fors_msg, hasher, sk_seed, tree, leaf);
    out += FORS_BYTES;
    for (uint32_t layer = 0; layer < LAYERS; ++layer, out += XMSS_BYTES) {
        // The root from below is the message while the new root is being written, hence two
        // buffers.
        XmssSign(out, next, root, hasher, sk_seed, layer, tree, leaf);
        std::memcpy(root, next, N);
        // The low 9 bits of the tree index name the leaf one layer up and the rest its tree: tree
        // 1000 becomes leaf 488 of tree 1. After six steps all 54 bits are used, so the top layer
        // is tree 0, the one SeedKeyPair built.
        leaf = uint32_t(tree & ((uint32_t(1) << TREE_HEIGHT) - 1));
        tree >>= TREE_HEIGHT;
    }
}

bool Verify(Span<const unsigned char> sig, Span<const unsigned char> msg, Span<const unsigned char> pk)
{
    assert(pk.size() == PUBLIC_KEY_BYTES);
    // Everything below reads at fixed offsets, so the length must be settled first. A wrong
    // signature length is ordinary bad input and returns false, while a wrong key size is a
    // caller's error and asserts.
    if (sig.size() != SIGNATURE_BYTES) return false;
    const Hasher hasher(pk.data());
    const unsigned char* in = sig.data();

    unsigned char fors_msg[FORS_MSG_BYTES];
    uint64_t tree;
    uint32_t leaf;
    HashMsg(fors_msg, tree, leaf, in, pk.data(), msg);
    in += N;

    unsigned char root[N], next[N];
    ForsPkFromSig(root, in, fors_msg, hasher, tree, leaf);
    in += FORS_BYTES;
    // No layer reports failure by itself; a wrong signature part changes the root and every later
    // step carries that on to the final comparison.
    for (uint32_t layer = 0; layer < LAYERS; ++layer, in += XMSS_BYTES) {
        XmssRootFromSig(next, in, root, hasher, layer, tree, leaf);
        std::memcpy(root, next, N);
        leaf = uint32_t(tree & ((uint32_t(1) << TREE_HEIGHT) - 1));
        tree >>= TREE_HEIGHT;
    }
    // Both roots are public values, so a comparison that stops early reveals no secret.
    return std::memcmp(root, pk.data() + N, N) == 0;
}

} // namespace pq::sphincs
