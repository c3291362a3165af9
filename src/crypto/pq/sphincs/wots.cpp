#include <crypto/pq/sphincs/wots.h>

#include <support/cleanse.h>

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

Address ChainAddress(const WotsKey& key)
{
    Address adrs;
    adrs.SetLayer(key.layer);
    adrs.SetTree(key.tree);
    adrs.SetType(Address::WOTS_HASH);
    adrs.SetKeyPair(key.keypair);
    return adrs;
}

// Applies F to x steps times, starting at chain position start.
void Chain(unsigned char x[N], int start, int steps, const Hasher& hasher, Address& adrs)
{
    for (int j = start; j < start + steps; ++j) {
        adrs.SetHash(uint32_t(j));
        hasher.Thash(x, adrs, x, N);
    }
}

// The secret start of chain i: PRF over the WOTS_PRF address of the same chain.
void ChainSecret(unsigned char x[N], const Hasher& hasher, const unsigned char sk_seed[N], Address& adrs, int i)
{
    adrs.SetTypeKeepWords(Address::WOTS_PRF);
    adrs.SetChain(uint32_t(i));
    adrs.SetHash(0);
    hasher.Prf(x, adrs, sk_seed);
    adrs.SetTypeKeepWords(Address::WOTS_HASH);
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

void WotsLeaf(unsigned char leaf[N], const Hasher& hasher, const unsigned char sk_seed[N], const WotsKey& key)
{
    unsigned char ends[WOTS_BYTES];
    Address adrs = ChainAddress(key);
    for (int i = 0; i < WOTS_LEN; ++i) {
        ChainSecret(ends + i * N, hasher, sk_seed, adrs, i);
        Chain(ends + i * N, 0, WOTS_W - 1, hasher, adrs);
    }
    CompressPublicKey(leaf, ends, hasher, key);
}

void WotsSign(unsigned char sig[WOTS_BYTES], const unsigned char msg[N], const Hasher& hasher,
              const unsigned char sk_seed[N], const WotsKey& key)
{
    int lengths[WOTS_LEN];
    ChainLengths(lengths, msg);
    Address adrs = ChainAddress(key);
    for (int i = 0; i < WOTS_LEN; ++i) {
        ChainSecret(sig + i * N, hasher, sk_seed, adrs, i);
        Chain(sig + i * N, 0, lengths[i], hasher, adrs);
    }
}

void WotsLeafFromSig(unsigned char leaf[N], const unsigned char sig[WOTS_BYTES], const unsigned char msg[N],
                     const Hasher& hasher, const WotsKey& key)
{
    int lengths[WOTS_LEN];
    ChainLengths(lengths, msg);
    unsigned char ends[WOTS_BYTES];
    std::memcpy(ends, sig, WOTS_BYTES);
    Address adrs = ChainAddress(key);
    for (int i = 0; i < WOTS_LEN; ++i) {
        adrs.SetChain(uint32_t(i));
        Chain(ends + i * N, lengths[i], WOTS_W - 1 - lengths[i], hasher, adrs);
    }
    CompressPublicKey(leaf, ends, hasher, key);
}

} // namespace pq::sphincs
