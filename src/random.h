#ifndef ZELNO_RANDOM_H
#define ZELNO_RANDOM_H

#include <crypto/chacha20.h>
#include <crypto/common.h>
#include <uint256.h>

#include <cassert>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

/** The process's random number generator.
 *
 *  One 32-byte pool in locked memory answers every request: fresh inputs are hashed
 *  together with the pool under SHA-512, the first half of the digest is the answer
 *  and the second half the new pool. The inputs depend on the request's level:
 *  - fast: a stack address, one RDRAND word when the processor has it, the
 *    time-stamp counter. For nonces, salts, random hashes, seeding FastRandomContext.
 *  - strong: the fast inputs plus 32 bytes from the operating system and the hash
 *    of the events fed with RandAddEvent. For key material.
 *  - periodic (RandAddPeriodic): the fast inputs, the event hash, the changing
 *    environment and 10 ms of hash strengthening.
 *  The first request of any level in the life of the process first seeds the pool
 *  strongly (256 bits from RDSEED or RDRAND when present, the strong inputs, the
 *  whole environment, 100 ms of strengthening); RandomInit makes that happen at
 *  start-up rather than at some later caller's request.
 *
 *  Every function here may be called from any thread. A failing operating-system
 *  source ends the process: there is no fallback to weaker randomness.
 */

/** num (0 to 32) random bytes at the fast level. Enough for nonces, salts and ids,
 *  but not meant for secrets that must withstand an observer of the process's other
 *  outputs: key material, seeds and authentication secrets (such as the RPC cookie)
 *  come from GetStrongRandBytes. num above 32 is a programming error (assertion). */
void GetRandBytes(unsigned char* buf, int num) noexcept;

/** num (0 to 32) random bytes at the strong level, for key material and secrets. */
void GetStrongRandBytes(unsigned char* buf, int num) noexcept;

/** 32 random bytes at the fast level. */
uint256 GetRandHash() noexcept;

/** A uniform integer in [0, bound); bound must be at least 1 (assertion). Draws from
 *  a private FastRandomContext; GetRand(1) touches nothing. */
uint64_t GetRand(uint64_t bound) noexcept;

/** GetRand for a positive int bound. */
int GetRandInt(int bound) noexcept;

/** Mixes the changing environment into the pool with 10 ms of strengthening. The
 *  node runs it from its scheduler once a minute. */
void RandAddPeriodic() noexcept;

/** Mixes one event (with the time-stamp counter) into the event hash that strong and
 *  periodic requests consume. Cheap enough for the network's hot path. */
void RandAddEvent(uint32_t event_info) noexcept;

/** A fast request without output, so the process's first, slow request (the strong
 *  seeding) happens now; then logs which hardware sources are in use. Call once at
 *  start-up. */
void RandomInit();

/** Whether the operating system's source and the time-stamp counter look sane: up to
 *  1,024 draws of 32 bytes turn every byte position non-zero at least once, and the
 *  counter advances across a 1 ms sleep. Start-up refuses to go on when false. */
bool Random_SanityCheck();

/** 32 bytes from the operating system's cryptographic source; ends the process
 *  (after logging) when the source fails. */
void GetOSRand(unsigned char* out);

/** A fast generator for the node's many non-secret random choices (peer and
 *  address selection, shuffles, delays): a ChaCha20 keystream keyed once with 32
 *  bytes of the pool (fast level), drawn from in 64-byte blocks. A plain value owned by one user
 *  at a time; it takes no lock, so never share one between threads.
 *
 *  Deterministic contexts (constructor argument true) are keyed with 32 zero bytes:
 *  their output is the fixed keystream of the zero key and zero nonce, for tests
 *  that need repeatable choices. */
class FastRandomContext
{
private:
    bool m_needs_seed;
    ChaCha20 m_cipher;
    unsigned char m_byte_buffer[64];
    int m_byte_count;
    uint64_t m_bit_buffer;
    int m_bit_count;

    void RandomSeed();

    void FillByteBuffer()
    {
        if (m_needs_seed) RandomSeed();
        m_cipher.Keystream(m_byte_buffer, sizeof(m_byte_buffer));
        m_byte_count = sizeof(m_byte_buffer);
    }

    void FillBitBuffer()
    {
        m_bit_buffer = rand64();
        m_bit_count = 64;
    }

public:
    explicit FastRandomContext(bool deterministic = false) noexcept;
    /** Keyed with seed: the same seed gives the same stream. */
    explicit FastRandomContext(const uint256& seed) noexcept;

    FastRandomContext(const FastRandomContext&) = delete;
    FastRandomContext(FastRandomContext&&) = delete;
    FastRandomContext& operator=(const FastRandomContext&) = delete;

    /** Takes over from's stream and state; from reseeds from the pool on its next
     *  draw, so it never repeats what it gave away. */
    FastRandomContext& operator=(FastRandomContext&& from) noexcept;

    /** The next 64-bit word of the buffer (little-endian). */
    uint64_t rand64() noexcept
    {
        if (m_byte_count < 8) FillByteBuffer();
        const uint64_t ret = ReadLE64(m_byte_buffer + 64 - m_byte_count);
        m_byte_count -= 8;
        return ret;
    }

    /** bits (0 to 64) random bits. Up to 32 bits come from a bit buffer refilled one
     *  rand64 at a time (leftover bits are dropped when too few remain); more than 32
     *  take the top bits of a fresh rand64 and leave the bit buffer alone. */
    uint64_t randbits(int bits) noexcept
    {
        if (bits == 0) return 0;
        if (bits > 32) return rand64() >> (64 - bits);
        if (m_bit_count < bits) FillBitBuffer();
        const uint64_t ret = m_bit_buffer & (~uint64_t{0} >> (64 - bits));
        m_bit_buffer >>= bits;
        m_bit_count -= bits;
        return ret;
    }

    /** A uniform integer in [0, range) by rejection sampling over the fewest bits
     *  that hold range - 1; range must be at least 1 (assertion). */
    uint64_t randrange(uint64_t range) noexcept
    {
        assert(range);
        --range;
        const int bits = CountBits(range);
        while (true) {
            const uint64_t ret = randbits(bits);
            if (ret <= range) return ret;
        }
    }

    /** The next 32 bytes of the buffer. */
    uint256 rand256() noexcept;

    /** len bytes straight from the keystream; the buffers are left alone, and the
     *  rest of the last 64-byte block begun is skipped. */
    std::vector<unsigned char> randbytes(size_t len);

    // A standard uniform random bit generator, for <random> and std::shuffle.
    using result_type = uint64_t;
    static constexpr uint64_t min() { return 0; }
    static constexpr uint64_t max() { return std::numeric_limits<uint64_t>::max(); }
    uint64_t operator()() noexcept { return rand64(); }
};

/** Shuffles [first, last) uniformly (Fisher-Yates from the front), drawing
 *  randrange(last - first) per position. Cheaper in draws than std::shuffle. */
template <typename I, typename R>
void Shuffle(I first, I last, R&& rng)
{
    while (first != last) {
        const size_t j = rng.randrange(last - first);
        if (j) {
            using std::swap;
            swap(*first, *(first + j));
        }
        ++first;
    }
}

#endif // ZELNO_RANDOM_H
