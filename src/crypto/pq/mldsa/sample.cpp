#include <crypto/pq/mldsa/sample.h>

#include <crypto/common.h>
#include <crypto/pq/mldsa/encoding.h>
#include <crypto/pq/mldsa/xof4x.h>
#include <crypto/shake.h>
#include <support/cleanse.h>

#include <algorithm>
#include <cstring>

namespace pq::mldsa {
namespace {

// Rejection sampling of up to eight polynomials from as many streams at once: FIRST
// blocks of each stream first (enough for nearly every polynomial), then one more
// block at a time for those still short. A rider goes along in a spare state. What
// comes from a public seed is not wiped.
template <typename Xof, size_t FIRST, int (*PARSE)(Poly&, int, const unsigned char*, size_t), bool SECRET>
void RejectionSampleMany(Poly* const out[], const unsigned char* const seeds[], size_t seed_len, int streams,
                         RidingShake256* rider = nullptr)
{
    constexpr size_t RATE = Xof::RATE_BYTES;
    constexpr int WAYS = Xof::MAX_STREAMS;
    static_assert(RATE % 3 == 0 || PARSE == ParseEta, "candidates must not straddle blocks");
    unsigned char buf[WAYS][FIRST * RATE];
    unsigned char* ptrs[WAYS];
    for (int j = 0; j < WAYS; ++j) ptrs[j] = buf[j];
    Xof xof(seeds, seed_len, streams, SECRET);
    xof.SqueezeBlocks(ptrs, FIRST, rider);
    int ctr[WAYS] = {};
    bool more = false;
    for (int j = 0; j < streams; ++j) {
        ctr[j] = PARSE(*out[j], 0, buf[j], FIRST * RATE);
        more |= ctr[j] < N;
    }
    while (more) {
        xof.SqueezeBlocks(ptrs, 1, rider);
        more = false;
        for (int j = 0; j < streams; ++j) {
            ctr[j] = PARSE(*out[j], ctr[j], buf[j], RATE);
            more |= ctr[j] < N;
        }
    }
    if (SECRET) memory_cleanse(buf, sizeof(buf));
}

} // namespace

namespace portable {
// Only which nibbles are rejected shows in the timing; it says nothing of the kept ones.
int ParseEta(Poly& a, int ctr, const unsigned char* buf, size_t len)
{
    for (size_t pos = 0; pos < len && ctr < N; ++pos) {
        const int32_t z0 = buf[pos] & 15, z1 = buf[pos] >> 4;
        a.c[ctr] = ETA - z0;
        ctr += int((uint32_t(z0) - 9) >> 31);
        if (ctr < N) {
            a.c[ctr] = ETA - z1;
            ctr += int((uint32_t(z1) - 9) >> 31);
        }
    }
    return ctr;
}

int ParseUniform(Poly& a, int ctr, const unsigned char* buf, size_t len)
{
    for (size_t pos = 0; pos + 3 <= len && ctr < N; pos += 3) {
        const int32_t t = int32_t(buf[pos] | uint32_t(buf[pos + 1]) << 8 | uint32_t(buf[pos + 2] & 0x7F) << 16);
        if (t < Q) a.c[ctr++] = t;
    }
    return ctr;
}
} // namespace portable

void ExpandA(Matrix& a, const unsigned char rho[SEED_BYTES], RidingShake256* rider,
             const std::function<void(int rows)>& rows_done)
{
    // Entry (r, s) comes from rho || s || r. The entries are spread evenly over the
    // fewest groups (8, 8, 7, 7), so that groups short of a full eight leave a
    // state for the rider.
    constexpr int WAYS = Shake128x8::MAX_STREAMS;
    constexpr int GROUPS = (K * L + WAYS - 1) / WAYS;
    unsigned char seeds[WAYS][SEED_BYTES + 2];
    for (int group = 0, first = 0; group < GROUPS; ++group) {
        const int streams = K * L / GROUPS + (group < K * L % GROUPS ? 1 : 0);
        Poly* out[WAYS];
        const unsigned char* in[WAYS];
        for (int j = 0; j < streams; ++j) {
            const int r = (first + j) / L, s = (first + j) % L;
            std::memcpy(seeds[j], rho, SEED_BYTES);
            seeds[j][SEED_BYTES] = uint8_t(s);
            seeds[j][SEED_BYTES + 1] = uint8_t(r);
            out[j] = &a[r][s];
            in[j] = seeds[j];
        }
        RejectionSampleMany<Shake128x8, 5, ParseUniform, false>(out, in, SEED_BYTES + 2, streams, rider);
        first += streams;
        if (rows_done) rows_done(first / L);
    }
}

void ExpandS(PolyVecL& s1, PolyVecK& s2, const unsigned char rhoprime[2 * SEED_BYTES])
{
    // Polynomial r of s1 || s2 comes from rho' || LE16(r).
    constexpr int WAYS = Shake256x8::MAX_STREAMS;
    unsigned char seeds[WAYS][2 * SEED_BYTES + 2];
    for (int first = 0; first < L + K; first += WAYS) {
        const int streams = std::min(WAYS, L + K - first);
        Poly* out[WAYS];
        const unsigned char* in[WAYS];
        for (int j = 0; j < streams; ++j) {
            const int r = first + j;
            std::memcpy(seeds[j], rhoprime, 2 * SEED_BYTES);
            WriteLE16(seeds[j] + 2 * SEED_BYTES, uint16_t(r));
            out[j] = r < L ? &s1[r] : &s2[r - L];
            in[j] = seeds[j];
        }
        RejectionSampleMany<Shake256x8, 2, ParseEta, true>(out, in, 2 * SEED_BYTES + 2, streams);
    }
    memory_cleanse(seeds, sizeof(seeds));
}

void ExpandMasks(Poly (&out)[MASKS_AT_ONCE], const unsigned char rhoprime[2 * SEED_BYTES], uint32_t kappa)
{
    // Polynomial r is the first POLY_Z_BYTES of SHAKE256(rho'' || LE16(kappa + r)).
    using Xof = Shake256x8;
    static_assert(Xof::MAX_STREAMS == MASKS_AT_ONCE);
    constexpr size_t BLOCKS = (POLY_Z_BYTES + Xof::RATE_BYTES - 1) / Xof::RATE_BYTES;
    unsigned char seeds[MASKS_AT_ONCE][2 * SEED_BYTES + 2];
    unsigned char buf[MASKS_AT_ONCE][BLOCKS * Xof::RATE_BYTES];
    unsigned char* ptrs[MASKS_AT_ONCE];
    const unsigned char* in[MASKS_AT_ONCE];
    for (int j = 0; j < MASKS_AT_ONCE; ++j) {
        std::memcpy(seeds[j], rhoprime, 2 * SEED_BYTES);
        WriteLE16(seeds[j] + 2 * SEED_BYTES, uint16_t(kappa + uint32_t(j)));
        in[j] = seeds[j];
        ptrs[j] = buf[j];
    }
    {
        Xof xof(in, sizeof(seeds[0]), MASKS_AT_ONCE);
        xof.SqueezeBlocks(ptrs, BLOCKS);
    }
    for (int j = 0; j < MASKS_AT_ONCE; ++j) UnpackZ(out[j], buf[j]);
    memory_cleanse(seeds, sizeof(seeds));
    memory_cleanse(buf, sizeof(buf));
}

void SampleInBall(Poly& c, const unsigned char ctilde[CTILDE_BYTES], bool secret)
{
    SHAKE256 xof(secret);
    xof.Write(ctilde, CTILDE_BYTES);
    unsigned char buf[SHAKE256::RATE_BYTES];
    xof.Squeeze(buf, sizeof(buf));
    uint64_t signs = ReadLE64(buf);
    size_t pos = 8;
    uint8_t positions[TAU];
    // Step i takes the first byte j <= i: each byte is written as the step's
    // position and kept when it fits, without a branch on the byte. Step k is i =
    // N - TAU + k, so only next = i + 1 is carried, and j < next, a compare whose
    // carry is added to it, is the one dependency from byte to byte.
    for (unsigned next = N - TAU + 1;;) {
        if (pos == sizeof(buf)) {
            xof.Squeeze(buf, sizeof(buf));
            pos = 0;
        }
        const unsigned j = buf[pos++];
        positions[next - (N - TAU + 1)] = uint8_t(j);
        next += unsigned(j < next);
        if (next == N + 1) break;
    }
    if (!secret) {
        // A public challenge (a signature's, being verified) is placed directly.
        std::memset(c.c, 0, sizeof(c.c));
        for (int k = 0; k < TAU; ++k) {
            c.c[N - TAU + k] = c.c[positions[k]];
            c.c[positions[k]] = 1 - 2 * int32_t((signs >> k) & 1);
        }
        return;
    }
    PlaceChallenge(c, positions, signs);
    memory_cleanse(positions, sizeof(positions));
    memory_cleanse(&signs, sizeof(signs));
    memory_cleanse(buf, sizeof(buf));
}

void portable::PlaceChallenge(Poly& c, const uint8_t positions[TAU], uint64_t signs)
{
    // c as two sets of 256 bits, nonzero and negative, in four words each that every
    // step reads and writes alike: c_i <- c_j, then c_j <- (-1)^sign. c_i is still
    // zero when step i comes, as every earlier j was below i.
    constexpr int WORDS = N / 64;
    uint64_t nonzero[WORDS] = {}, negative[WORDS] = {};
    for (int i = N - TAU; i < N; ++i) {
        const unsigned j = positions[i - (N - TAU)];
        const uint64_t negate = 0 - (signs & 1);
        signs >>= 1;
        const unsigned shift = j & 63;
        uint64_t at_j[WORDS], nonzero_j = 0, negative_j = 0;
#pragma GCC unroll 4
        for (int w = 0; w < WORDS; ++w) {
            const uint64_t in_word = 0 - uint64_t(int(j >> 6) == w);
            at_j[w] = in_word & (uint64_t(1) << shift);
            nonzero_j |= in_word & (nonzero[w] >> shift);
            negative_j |= in_word & (negative[w] >> shift);
        }
        const uint64_t at_i = uint64_t(1) << (i % 64);
#pragma GCC unroll 4
        for (int w = 0; w < WORDS; ++w) {
            const uint64_t i_here = 0 - uint64_t(i / 64 == w);
            nonzero[w] |= (at_i & i_here & (0 - (nonzero_j & 1))) | at_j[w];
            negative[w] = (negative[w] & ~at_j[w]) | (at_i & i_here & (0 - (negative_j & 1))) | (at_j[w] & negate);
        }
    }
    // Four coefficients at a time, in vector lanes where the compiler has them: -1
    // where a bit of the word is set, 0 elsewhere, so c = -nonzero + 2 * negative.
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    for (int half = 0; half < 2 * WORDS; ++half) {
        const uint32_t nz = uint32_t(nonzero[half / 2] >> (32 * (half % 2)));
        const uint32_t neg = uint32_t(negative[half / 2] >> (32 * (half % 2)));
        Lanes bit = {1, 2, 4, 8};
        for (int b = 0; b < 32; b += 4, bit <<= 4) {
            const Lanes is_nz = Lanes((Lanes{} + nz) & bit) != 0, is_neg = Lanes((Lanes{} + neg) & bit) != 0;
            const Lanes v = is_neg + is_neg - is_nz;
            std::memcpy(c.c + 32 * half + b, &v, sizeof(v));
        }
    }
    memory_cleanse(nonzero, sizeof(nonzero));
    memory_cleanse(negative, sizeof(negative));
}

} // namespace pq::mldsa
