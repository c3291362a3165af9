// The rejection sampling of A and of the secret vectors over eight candidates per
// 256-bit register: the kept ones are moved together with one permutation from a
// table indexed by the mask of those kept. Built with -mavx -mavx2; called only
// when the processor and system support AVX2. A is public: the timing may depend on
// what is kept. For the secrets the mask says only which nibbles were rejected, which
// the portable parsing shows as well.

#include <crypto/pq/mldsa/sample.h>
#include <crypto/pq/mldsa/xof4x.h>
#include <support/cleanse.h>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace pq::mldsa {
namespace {

// Entry m: the positions of the set bits of m in order, the lane indices of one
// permutation, a byte each: 2 KB, where whole registers of indices took 8 KB, most of
// which the rejections of the secrets' nibbles, whose masks are random, read from
// beyond the first-level cache in every key generation.
struct alignas(8) Compaction {
    uint8_t lanes[8];
};
constexpr std::array<Compaction, 256> MakeCompaction()
{
    std::array<Compaction, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((m >> bit) & 1) t[m].lanes[n++] = uint8_t(bit);
        }
    }
    return t;
}
alignas(64) constexpr std::array<Compaction, 256> COMPACTION = MakeCompaction();

__m256i CompactionFor(unsigned mask)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(COMPACTION[mask].lanes)));
}

/** Stores the first lanes of kept at a.c[ctr], as many as a has room for: all eight
 *  while it has, with a masked store (which writes no lane masked off) once fewer
 *  remain. Returns the count after the n kept, at most N. */
int StoreKept(Poly& a, int ctr, __m256i kept, int n)
{
    if (ctr <= N - 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.c + ctr), kept);
    } else {
        const __m256i room = _mm256_cmpgt_epi32(_mm256_set1_epi32(N - ctr), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_maskstore_epi32(a.c + ctr, room, kept);
    }
    return std::min(ctr + n, N);
}

/** The nibbles of BYTES (8 or 16) bytes, low nibble first, in groups of eight: in
 *  each, those below 9 as eta - nibble moved to its first lanes, and their count.
 *  The subtraction is made on the bytes, sixteen at once. */
template <int BYTES>
struct KeptNibbles {
    static constexpr int GROUPS = BYTES / 4;
    __m256i v[GROUPS];
    unsigned n[GROUPS];

    explicit KeptNibbles(const unsigned char* p)
    {
        static_assert(BYTES == 8 || BYTES == 16);
        const __m128i low = _mm_set1_epi8(15), nine = _mm_set1_epi8(9), eta = _mm_set1_epi8(ETA);
        __m128i b;
        if constexpr (BYTES == 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof(word));
            b = _mm_cvtsi64_si128(int64_t(word));
        } else {
            b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        }
        const __m128i lo = _mm_and_si128(b, low), hi = _mm_and_si128(_mm_srli_epi16(b, 4), low);
        const __m128i z[2] = {_mm_unpacklo_epi8(lo, hi), _mm_unpackhi_epi8(lo, hi)};
#pragma GCC unroll 2
        for (int h = 0; h < BYTES / 8; ++h) {
            // Kept where nibble - 9 is negative (see ParseUniform).
            const unsigned keep = unsigned(_mm_movemask_epi8(_mm_sub_epi8(z[h], nine)));
            const __m128i values = _mm_sub_epi8(eta, z[h]);
#pragma GCC unroll 2
            for (int half = 0; half < 2; ++half) {
                const unsigned m = (keep >> (8 * half)) & 0xFF;
                const __m256i v32 = _mm256_cvtepi8_epi32(half ? _mm_srli_si128(values, 8) : values);
                v[2 * h + half] = _mm256_permutevar8x32_epi32(v32, CompactionFor(m));
                n[2 * h + half] = unsigned(__builtin_popcount(m));
            }
        }
    }
};

} // namespace

namespace avx2 {

int ParseUniform(Poly& a, int ctr, const unsigned char* buf, size_t len)
{
    // Candidate k of eight at bytes 3k..3k+2: the low 128 bits are loaded from bytes
    // 0..15 and the high ones from bytes 12..27, so that each half shuffles its four
    // out of its first twelve bytes (a cross-lane permutation would be slower).
    const __m256i bytes = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i mask = _mm256_set1_epi32(0x7FFFFF), q = _mm256_set1_epi32(Q);
    const auto kept = [&](size_t pos, unsigned& n) __attribute__((always_inline)) {
        __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(buf + pos + 12),
                                        reinterpret_cast<const __m128i*>(buf + pos));
        v = _mm256_and_si256(_mm256_shuffle_epi8(v, bytes), mask);
        // Kept where v - q is negative (v < 2^23), read from the sign bits: a compare
        // with q, which GCC turns into a minimum and an equality, costs one more.
        const unsigned keep = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_sub_epi32(v, q))));
        n = unsigned(__builtin_popcount(keep));
        return _mm256_permutevar8x32_epi32(v, CompactionFor(keep));
    };
    size_t pos = 0;
    unsigned n;
    // Loads within the buffer. While eight places remain the count only adds up, so
    // that the next store's address waits on one addition; two registers a step
    // while sixteen remain.
    for (; pos + 52 <= len && ctr <= N - 16; pos += 48) {
        unsigned n2;
        const __m256i v = kept(pos, n), v2 = kept(pos + 24, n2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.c + ctr), v);
        ctr += int(n);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.c + ctr), v2);
        ctr += int(n2);
    }
    for (; pos + 28 <= len && ctr <= N - 8; pos += 24) {
        const __m256i v = kept(pos, n);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.c + ctr), v);
        ctr += int(n);
    }
    for (; pos + 28 <= len && ctr < N; pos += 24) {
        const __m256i v = kept(pos, n);
        ctr = StoreKept(a, ctr, v, int(n));
    }
    return ctr < N ? portable::ParseUniform(a, ctr, buf + pos, len - pos) : ctr;
}

int ParseEta(Poly& a, int ctr, const unsigned char* buf, size_t len)
{
    size_t pos = 0;
    // While thirty-two places remain the count only adds up (see ParseUniform).
    for (; pos + 16 <= len && ctr <= N - 32; pos += 16) {
        const KeptNibbles<16> k(buf + pos);
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.c + ctr), k.v[g]);
            ctr += int(k.n[g]);
        }
    }
    for (; pos + 8 <= len && ctr < N; pos += 8) {
        const KeptNibbles<8> k(buf + pos);
        ctr = StoreKept(a, ctr, k.v[0], int(k.n[0]));
        ctr = StoreKept(a, ctr, k.v[1], int(k.n[1]));
    }
    return ctr < N ? portable::ParseEta(a, ctr, buf + pos, len - pos) : ctr;
}

void ExtractLanes8x(const KeccakState8x& s, int states, size_t lanes, unsigned char* const out[], size_t offset)
{
    // Four lanes of four states are a 4x4 matrix of words: transposed, each row is
    // 32 consecutive output bytes of one state.
    for (int half = 0; 4 * half < states; ++half) {
        const int first = 4 * half, here = std::min(4, states - first);
        size_t i = 0;
        for (; i + 4 <= lanes; i += 4) {
            const auto row = [&](size_t k) {
                return _mm256_load_si256(reinterpret_cast<const __m256i*>(&s.lanes[i + k][first]));
            };
            const __m256i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
            const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
            const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
            const auto store = [&](int j, __m256i w) __attribute__((always_inline)) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[first + j] + offset + 8 * i), w);
            };
            // One branch per state rather than a loop over the four, which kept the
            // rows on the stack.
            store(0, _mm256_permute2x128_si256(t0, t2, 0x20));
            if (here > 1) store(1, _mm256_permute2x128_si256(t1, t3, 0x20));
            if (here > 2) store(2, _mm256_permute2x128_si256(t0, t2, 0x31));
            if (here > 3) store(3, _mm256_permute2x128_si256(t1, t3, 0x31));
        }
        for (; i < lanes; ++i) {
            for (int j = 0; j < here; ++j) std::memcpy(out[first + j] + offset + 8 * i, &s.lanes[i][first + j], 8);
        }
    }
}

// Each coefficient the placing sets to +-1 is one of TAU tokens: step k puts token k
// at j = positions[k], and a later step m whose j is where a token sits moves it to
// i = N - TAU + m, still empty then. The tokens' last places are found for all of
// them at once, one byte lane each, by a compare and a select per step; then each
// token's place and sign go into two 256-bit sets, nonzero and negative, in one
// register each: bit p of a set is 1 << (p - 32 * lane) in its lane, as shift counts
// out of range give 0.
void PlaceChallenge(Poly& c, const uint8_t positions[TAU], uint64_t signs)
{
    static_assert(TAU <= 64 && N == 256 && N - TAU >= 32);
    alignas(32) uint8_t place[32] = {};
    std::memcpy(place, positions + 32, TAU - 32);
    __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions)); // tokens 0..31
    __m256i second = _mm256_load_si256(reinterpret_cast<const __m256i*>(place));      // tokens 32..63
    const __m256i token = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i token_second = _mm256_add_epi8(token, _mm256_set1_epi8(32));
    // Step m moves the tokens before it that sit at its j; the second register holds
    // none of those before step 33. Step m's i and m are the last step's plus one.
    const __m256i step = _mm256_set1_epi8(1);
    __m256i i = _mm256_set1_epi8(char(N - TAU)), before = _mm256_setzero_si256();
    for (int m = 1; m < TAU; ++m) {
        const __m256i j = _mm256_set1_epi8(char(positions[m]));
        i = _mm256_add_epi8(i, step);
        before = _mm256_add_epi8(before, step);
        first = _mm256_blendv_epi8(first, i, _mm256_and_si256(_mm256_cmpeq_epi8(first, j), _mm256_cmpgt_epi8(before, token)));
        if (m > 32) {
            second = _mm256_blendv_epi8(second, i,
                                        _mm256_and_si256(_mm256_cmpeq_epi8(second, j), _mm256_cmpgt_epi8(before, token_second)));
        }
    }
    // Eight tokens at a time: their places, and -1 where their sign bits are set, one
    // 32-bit word each, every token's moved to all lanes in turn.
    const __m256i sign_to_top = _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24);
    const __m256i lane_base = _mm256_setr_epi32(0, 32, 64, 96, 128, 160, 192, 224), one = _mm256_set1_epi32(1);
    // Two accumulators of each set, so that no one chain of ors runs through every token.
    __m256i nonzero0 = _mm256_setzero_si256(), nonzero1 = nonzero0, negative0 = nonzero0, negative1 = nonzero0;
    for (int g = 0; 8 * g < TAU; ++g) {
        const __m256i bytes = g < 4 ? first : second;
        const __m128i half = (g % 4) < 2 ? _mm256_castsi256_si128(bytes) : _mm256_extracti128_si256(bytes, 1);
        const __m256i places = _mm256_cvtepu8_epi32(g % 2 ? _mm_srli_si128(half, 8) : half);
        const __m256i word = _mm256_set1_epi32(int(uint32_t(signs >> (32 * (g / 4)))));
        const __m256i shift = _mm256_sub_epi32(sign_to_top, _mm256_set1_epi32(8 * (g % 4)));
        const __m256i negate = _mm256_srai_epi32(_mm256_sllv_epi32(word, shift), 31);
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l) {
            if (8 * g + l == TAU) break;
            const __m256i at = _mm256_set1_epi32(l);
            const __m256i bit = _mm256_sllv_epi32(one, _mm256_sub_epi32(_mm256_permutevar8x32_epi32(places, at), lane_base));
            const __m256i neg = _mm256_and_si256(bit, _mm256_permutevar8x32_epi32(negate, at));
            if (l % 2) {
                nonzero1 = _mm256_or_si256(nonzero1, bit);
                negative1 = _mm256_or_si256(negative1, neg);
            } else {
                nonzero0 = _mm256_or_si256(nonzero0, bit);
                negative0 = _mm256_or_si256(negative0, neg);
            }
        }
    }
    const __m256i all_nonzero = _mm256_or_si256(nonzero0, nonzero1);
    const __m256i all_negative = _mm256_or_si256(negative0, negative1);
    memory_cleanse(place, sizeof(place));
    // Eight coefficients at a time: bit 8g + l of a set to the top of lane l, whose
    // sign fills it (-1 where set), so c = -nonzero + 2 * negative.
    const __m256i first_to_top = _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24);
    for (int w = 0; w < N / 32; ++w) {
        const __m256i word = _mm256_set1_epi32(w);
        const __m256i nz = _mm256_permutevar8x32_epi32(all_nonzero, word), neg = _mm256_permutevar8x32_epi32(all_negative, word);
#pragma GCC unroll 4
        for (int b = 0; b < 4; ++b) {
            const __m256i to_top = _mm256_sub_epi32(first_to_top, _mm256_set1_epi32(8 * b));
            const __m256i is_nz = _mm256_srai_epi32(_mm256_sllv_epi32(nz, to_top), 31);
            const __m256i is_neg = _mm256_srai_epi32(_mm256_sllv_epi32(neg, to_top), 31);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.c + 32 * w + 8 * b),
                                _mm256_sub_epi32(_mm256_add_epi32(is_neg, is_neg), is_nz));
        }
    }
}

} // namespace avx2
} // namespace pq::mldsa
