#include <crypto/pq/sphincs/wots.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace pq::sphincs {
namespace {

// The base-w digits of the message, most significant nibble first, then those of
// the checksum sum(w - 1 - digit), shifted left to fill whole bytes.
void ChainLengths(int lengths[WOTS_LEN], const unsigned char msg[N])
{
    int csum = 0;
    for (size_t i = 0; i < N; ++i) {
        lengths[2 * i] = msg[i] >> 4;
        lengths[2 * i + 1] = msg[i] & 15;
    }
    for (int i = 0; i < WOTS_LEN1; ++i) csum += WOTS_W - 1 - lengths[i];
    csum <<= (8 - (WOTS_LEN2 * WOTS_LOGW) % 8) % 8;
    // The checksum's 12 significant bits are the top of a 16-bit big-endian value.
    for (int i = 0; i < WOTS_LEN2; ++i) lengths[WOTS_LEN1 + i] = (csum >> (12 - 4 * i)) & 15;
}

Address ChainAddress(const WotsKey& key, int chain)
{
    Address adrs;
    adrs.SetLayer(key.layer);
    adrs.SetTree(key.tree);
    adrs.SetType(Address::WOTS_HASH);
    adrs.SetKeyPair(key.keypair);
    adrs.SetChain(uint32_t(chain));
    return adrs;
}

/** Chain x, to be advanced `steps` positions from position `start`. */
struct ChainRun {
    unsigned char* x;
    Address adrs; //!< WOTS_HASH address of the chain
    int start;
    int steps;
};

constexpr size_t MAX_CHAINS = size_t{WOTS_LEN} * WOTS_LEAF_BATCH;

// Every chain at once, one position at a time, each position one batch of
// independent F calls on blocks kept from step to step (only the input and the
// hash word change). The chains are ordered by start, then by end last first, so
// that those still running at each position are the first ones: every chain
// starts at 0 (signing, key generation) or ends at w - 1 (verification).
void RunChains(ChainRun* runs, size_t count, const Hasher& hasher)
{
    assert(count <= MAX_CHAINS);
    size_t order[MAX_CHAINS];
    for (size_t c = 0; c < count; ++c) order[c] = c;
    const auto before = [runs](size_t a, size_t b) {
        const ChainRun &x = runs[a], &y = runs[b];
        return x.start != y.start ? x.start < y.start : x.start + x.steps > y.start + y.steps;
    };
    if (!std::is_sorted(order, order + count, before)) std::sort(order, order + count, before);
    alignas(64) unsigned char blocks[MAX_CHAINS][64];
    for (size_t k = 0; k < count; ++k) Hasher::FBlock(blocks[k], runs[order[k]].adrs, runs[order[k]].x);
    for (int j = 0; j < WOTS_W - 1; ++j) {
        size_t n = 0;
        while (n < count && runs[order[n]].start <= j && j < runs[order[n]].start + runs[order[n]].steps) {
            WriteBE32(Hasher::FBlockHashWord(blocks[n]), uint32_t(j));
            ++n;
        }
        for (size_t k = n; k < count; ++k) {
            assert(j < runs[order[k]].start || j >= runs[order[k]].start + runs[order[k]].steps);
        }
        hasher.Step(&blocks[0][0], n);
    }
    for (size_t k = 0; k < count; ++k) std::memcpy(runs[order[k]].x, Hasher::FBlockInput(blocks[k]), N);
}

// The secret starts of the chains: PRF over each chain's WOTS_PRF address.
void ChainSecrets(const ChainRun* runs, size_t count, const Hasher& hasher, const unsigned char sk_seed[N])
{
    assert(count <= MAX_CHAINS);
    unsigned char* x[MAX_CHAINS];
    Address adrs[MAX_CHAINS];
    for (size_t c = 0; c < count; ++c) {
        x[c] = runs[c].x;
        adrs[c] = runs[c].adrs;
        adrs[c].SetTypeKeepWords(Address::WOTS_PRF);
        adrs[c].SetHash(0);
    }
    hasher.PrfMany(x, adrs, sk_seed, count);
}

void CompressPublicKey(unsigned char leaf[N], const unsigned char ends[WOTS_BYTES], const Hasher& hasher, const WotsKey& key)
{
    Address adrs;
    adrs.SetLayer(key.layer);
    adrs.SetTree(key.tree);
    adrs.SetType(Address::WOTS_PK);
    adrs.SetKeyPair(key.keypair);
    hasher.Thash(leaf, adrs, ends, WOTS_BYTES);
}

} // namespace

void WotsLeaves(unsigned char* leaves, const Hasher& hasher, const unsigned char sk_seed[N], uint32_t layer, uint64_t tree,
                uint32_t first, uint32_t count)
{
    assert(count <= WOTS_LEAF_BATCH);
    unsigned char ends[WOTS_LEAF_BATCH][WOTS_BYTES];
    ChainRun runs[MAX_CHAINS];
    size_t n = 0;
    for (uint32_t l = 0; l < count; ++l) {
        for (int i = 0; i < WOTS_LEN; ++i) runs[n++] = {ends[l] + i * N, ChainAddress({layer, tree, first + l}, i), 0, WOTS_W - 1};
    }
    ChainSecrets(runs, n, hasher, sk_seed);
    RunChains(runs, n, hasher);
    for (uint32_t l = 0; l < count; ++l) CompressPublicKey(leaves + l * N, ends[l], hasher, {layer, tree, first + l});
}

void WotsSign(unsigned char sig[WOTS_BYTES], const unsigned char msg[N], const Hasher& hasher,
              const unsigned char sk_seed[N], const WotsKey& key)
{
    int lengths[WOTS_LEN];
    ChainLengths(lengths, msg);
    ChainRun runs[WOTS_LEN];
    for (int i = 0; i < WOTS_LEN; ++i) runs[i] = {sig + i * N, ChainAddress(key, i), 0, lengths[i]};
    ChainSecrets(runs, WOTS_LEN, hasher, sk_seed);
    RunChains(runs, WOTS_LEN, hasher);
}

void WotsLeafFromSig(unsigned char leaf[N], const unsigned char sig[WOTS_BYTES], const unsigned char msg[N],
                     const Hasher& hasher, const WotsKey& key)
{
    int lengths[WOTS_LEN];
    ChainLengths(lengths, msg);
    unsigned char ends[WOTS_BYTES];
    std::memcpy(ends, sig, WOTS_BYTES);
    ChainRun runs[WOTS_LEN];
    for (int i = 0; i < WOTS_LEN; ++i) runs[i] = {ends + i * N, ChainAddress(key, i), lengths[i], WOTS_W - 1 - lengths[i]};
    RunChains(runs, WOTS_LEN, hasher);
    CompressPublicKey(leaf, ends, hasher, key);
}

} // namespace pq::sphincs
