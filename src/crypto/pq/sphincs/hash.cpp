/*
 * Computes the scheme's hashes with SHA-256. Short inputs are padded by hand into one block and
 * compressed in groups from a saved midstate; longer ones continue from a copy of a CSHA256 that
 * has absorbed the same first block. The constructor prepares both starting points and the other
 * methods only read them. Step runs the one-block scheme on blocks the caller keeps, while PrfMsg
 * and HashMsg process the message itself and need no Hasher.
 */
#include <crypto/pq/sphincs/hash.h>

#include <crypto/common.h>
#include <crypto/hmac_sha256.h>
#include <crypto/sha256_lanes.h>
#include <support/cleanse.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace pq::sphincs {

namespace {

// ADRSc, the input, the 0x80 byte and the 8-byte bit length in the second block.
constexpr size_t ONE_BLOCK_INPUT = 64 - Address::SIZE - 1 - 8;
// The limit works out at 64 - 22 - 1 - 8 = 33 bytes, just above the 32 that H needs.
static_assert(2 * N <= ONE_BLOCK_INPUT, "F and H take one block after the seed's");

// Blocks handed to the transforms per call: enough for every multi-way group.
constexpr size_t BATCH = 16;

// Requires len <= 33, or the zero count below would wrap around. With len = 16 the 0x80 lands at
// byte 38, bytes 39 to 55 become zero and the length field holds (64 + 22 + 16) * 8 = 816 bits,
// since the seed block counts too.
void PadBlock(unsigned char block[64], const Address& adrs, const unsigned char* in, size_t len)
{
    std::memcpy(block, adrs.data(), Address::SIZE);
    std::memcpy(block + Address::SIZE, in, len);
    block[Address::SIZE + len] = 0x80;
    std::memset(block + Address::SIZE + len + 1, 0, 56 - (Address::SIZE + len + 1));
    WriteBE64(block + 56, uint64_t{64 + Address::SIZE + len} * 8);
}

} // namespace

Hasher::Hasher(const unsigned char pk_seed[N])
{
    unsigned char block[64] = {};
    std::memcpy(block, pk_seed, N);
    // The streaming hasher and the midstate must absorb the same block, because Thash chooses
    // between them by input length alone.
    m_seeded.Write(block, sizeof(block));
    std::memcpy(m_midstate, SHA256_INITIAL_STATE, sizeof(m_midstate));
    SHA256TransformLanes(m_midstate, block, 64, 1);
}

// input(i) returns the input pointer of call i, which lets PRF repeat one seed and ThashMany walk
// an array. Work goes in groups of up to 16, so 20 calls run as 16 and then 4; output 3 may
// overwrite input 2, but overwriting input 17 would corrupt the second group.
template <typename Input>
void Hasher::OneBlockHashes(unsigned char* const out[], const Address adrs[], Input input, size_t len, size_t count,
                            bool secret) const
{
    unsigned char blocks[BATCH * 64];
    uint32_t states[BATCH * 8];
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(BATCH, count - done);
        // Every input of the batch is read before any output is written.
        for (size_t i = 0; i < n; ++i) {
            PadBlock(blocks + 64 * i, adrs[done + i], input(done + i), len);
            // The transform updates states in place, so every lane needs its own copy of the
            // midstate.
            std::memcpy(states + 8 * i, m_midstate, sizeof(m_midstate));
        }
        SHA256TransformLanes(states, blocks, 64, n);
        for (size_t i = 0; i < n; ++i) {
            // Keeps the first four of the eight state words, 16 bytes, in SHA-256's big-endian
            // order.
            for (size_t j = 0; j < N / 4; ++j) WriteBE32(out[done + i] + 4 * j, states[8 * i + j]);
        }
        // For PRF the blocks contain SK.seed and the states the derived secrets. Clearing n
        // entries is enough, as each earlier group cleared its own.
        if (secret) {
            memory_cleanse(blocks, 64 * n);
            memory_cleanse(states, sizeof(uint32_t) * 8 * n);
        }
        done += n;
    }
}

void Hasher::Thash(unsigned char out[N], const Address& adrs, const unsigned char* in, size_t len) const
{
    if (len <= ONE_BLOCK_INPUT) {
        OneBlockHashes(&out, &adrs, [in](size_t) { return in; }, len, 1, /*secret=*/false);
        return;
    }
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    // Finalize changes the hasher it runs on, so a copy keeps m_seeded reusable.
    CSHA256 h = m_seeded;
    h.Write(adrs.data(), Address::SIZE).Write(in, len).Finalize(digest);
    std::memcpy(out, digest, N);
}

void Hasher::Prf(unsigned char out[N], const Address& adrs, const unsigned char sk_seed[N]) const
{
    PrfMany(&out, &adrs, sk_seed, 1);
}

void Hasher::ThashMany(unsigned char* const out[], const Address adrs[], const unsigned char* const in[], size_t len,
                       size_t count) const
{
    // A longer input would leave PadBlock no room for the padding; unlike Thash, the batch form
    // has no streaming path.
    assert(len <= ONE_BLOCK_INPUT);
    OneBlockHashes(out, adrs, [in](size_t i) { return in[i]; }, len, count, /*secret=*/false);
}

void Hasher::PrfMany(unsigned char* const out[], const Address adrs[], const unsigned char sk_seed[N], size_t count) const
{
    OneBlockHashes(out, adrs, [sk_seed](size_t) { return sk_seed; }, N, count, /*secret=*/true);
}


void Hasher::FBlock(unsigned char block[64], const Address& adrs, const unsigned char in[N])
{
    PadBlock(block, adrs, in, N);
}

void Hasher::Step(unsigned char* blocks, size_t count) const
{
    uint32_t states[BATCH * 8];
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(BATCH, count - done);
        unsigned char* const batch = blocks + 64 * done;
        for (size_t i = 0; i < n; ++i) std::memcpy(states + 8 * i, m_midstate, sizeof(m_midstate));
        SHA256TransformLanes(states, batch, 64, n);
        for (size_t i = 0; i < n; ++i) {
            // The result lands on bytes 22 to 37 of the block, directly behind the hash word, so
            // the address and padding are left alone.
            for (size_t j = 0; j < N / 4; ++j) WriteBE32(FBlockInput(batch + 64 * i) + 4 * j, states[8 * i + j]);
        }
        done += n;
    }
}

void PrfMsg(unsigned char r[N], const unsigned char sk_prf[N], const unsigned char optrand[N], Span<const unsigned char> msg)
{
    unsigned char mac[CHMAC_SHA256::OUTPUT_SIZE];
    CHMAC_SHA256(sk_prf, N).Write(optrand, N).Write(msg.data(), msg.size()).Finalize(mac);
    std::memcpy(r, mac, N);
    // Only the first half of the MAC is handed out; the rest is wiped.
    memory_cleanse(mac, sizeof(mac));
}

void HashMsg(unsigned char fors_msg[FORS_MSG_BYTES], uint64_t& tree, uint32_t& leaf, const unsigned char r[N],
             const unsigned char pk[PUBLIC_KEY_BYTES], Span<const unsigned char> msg)
{
    // MGF1 seed: R || PK.seed || SHA-256(R || PK.seed || PK.root || M), then a 4-byte counter.
    unsigned char seed[2 * N + CSHA256::OUTPUT_SIZE + 4];
    std::memcpy(seed, r, N);
    std::memcpy(seed + N, pk, N);
    CSHA256().Write(r, N).Write(pk, PUBLIC_KEY_BYTES).Write(msg.data(), msg.size()).Finalize(seed + 2 * N);
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    static_assert(DIGEST_BYTES <= sizeof(digest), "one MGF1 block suffices");
    // DIGEST_BYTES is 30 and one SHA-256 output has 32, so counter 0 is the only one needed.
    WriteBE32(seed + 2 * N + CSHA256::OUTPUT_SIZE, 0);
    CSHA256().Write(seed, sizeof(seed)).Finalize(digest);

    std::memcpy(fors_msg, digest, FORS_MSG_BYTES);
    uint64_t t = 0;
    for (size_t i = 0; i < TREE_BYTES; ++i) t = t << 8 | digest[FORS_MSG_BYTES + i];
    // Seven bytes give 56 bits; the mask drops the top two and leaves 54.
    tree = t & (~uint64_t{0} >> (64 - TREE_BITS));
    uint32_t l = 0;
    for (size_t i = 0; i < LEAF_BYTES; ++i) l = l << 8 | digest[FORS_MSG_BYTES + TREE_BYTES + i];
    // Keeps the low 9 of 16 bits: bytes 0x03 0x05 read as 773 and give leaf 261.
    leaf = l & ((1u << TREE_HEIGHT) - 1);
}

} // namespace pq::sphincs
