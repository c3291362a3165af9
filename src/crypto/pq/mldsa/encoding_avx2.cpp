// The ML-DSA encodings signing runs on every attempt, and the secret key's packing
// and unpacking, and the public key's unpacking, over 256-bit registers: the 20-bit
// mask coefficients unpacked and the signature's z packed eight at a time, w1 and
// the 4-bit secrets 32 coefficients at a time, t0 and t1 eight at a time.
// Built with -mavx -mavx2; called only when the processor and system support AVX2.

#include <crypto/pq/mldsa/encoding.h>

#include <immintrin.h>

#include <cstring>

namespace pq::mldsa::avx2 {

void UnpackZ(Poly& z, const unsigned char in[POLY_Z_BYTES])
{
    // Coefficient k of a group of eight (20 bytes) is bits 20k..20k+19: three bytes
    // from byte 5k/2 on, shifted right by 4 when k is odd. Each 128-bit half takes
    // 16 bytes from the start of its four coefficients (bytes 0 and 10 of the group).
    const __m256i bytes = _mm256_setr_epi8(0, 1, 2, -1, 2, 3, 4, -1, 5, 6, 7, -1, 7, 8, 9, -1,
                                           0, 1, 2, -1, 2, 3, 4, -1, 5, 6, 7, -1, 7, 8, 9, -1);
    const __m256i shifts = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
    const __m256i mask = _mm256_set1_epi32((1 << 20) - 1), gamma1 = _mm256_set1_epi32(GAMMA1);
    constexpr int GROUPS = N / 8, GROUP_BYTES = 20;
    for (int g = 0; g < GROUPS; ++g) {
        const unsigned char* p = in + GROUP_BYTES * g;
        __m128i lo, hi;
        if (g + 1 < GROUPS) {
            lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 10));
        } else {
            // The last group's loads would read past the input: copy it first.
            unsigned char last[32] = {};
            std::memcpy(last, p, GROUP_BYTES);
            lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
            hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last + 10));
        }
        __m256i v = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), bytes);
        v = _mm256_and_si256(_mm256_srlv_epi32(v, shifts), mask);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(z.c + 8 * g), _mm256_sub_epi32(gamma1, v));
    }
}

namespace {

// 32 coefficients, each off - c (NEGATE) or c in [0, 15], to 16 bytes: the packs
// interleave the registers' halves, one permutation puts them back in order, then
// two nibbles per byte.
template <bool NEGATE>
inline __attribute__((always_inline)) void PackNibbles(unsigned char* out, const int32_t* c, int32_t off)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i nibbles = _mm256_set1_epi16(0x1001); // low byte + 16 * high byte
    const __m256i offset = _mm256_set1_epi32(off);
    for (int k = 0; k < N; k += 32) {
        // Four named registers: an array of them here went through the stack.
        __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k));
        __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k + 8));
        __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k + 16));
        __m256i a3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + k + 24));
        if constexpr (NEGATE) {
            a0 = _mm256_sub_epi32(offset, a0);
            a1 = _mm256_sub_epi32(offset, a1);
            a2 = _mm256_sub_epi32(offset, a2);
            a3 = _mm256_sub_epi32(offset, a3);
        }
        __m256i b = _mm256_packus_epi16(_mm256_packs_epi32(a0, a1), _mm256_packs_epi32(a2, a3));
        b = _mm256_permutevar8x32_epi32(b, order);
        const __m256i pairs = _mm256_maddubs_epi16(b, nibbles);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k / 2), _mm256_castsi256_si128(packed));
    }
}

// Eight BITS-bit values (BITS of 10 to 15), OFF - c (NEGATE) or c, to BITS bytes:
// joined in pairs within each 64-bit lane (v0 | v1 << BITS), the pairs within each
// 128-bit half, the halves in two words. Written as 8 + BITS - 8 bytes so that
// nothing past the output is touched.
template <int BITS, int32_t OFF, bool NEGATE>
inline __attribute__((always_inline)) void PackEights(unsigned char* out, const Poly& p)
{
    static_assert(BITS >= 10 && BITS <= 15);
    const __m256i offset = _mm256_set1_epi32(OFF), mask = _mm256_set1_epi32((1 << BITS) - 1);
    const __m256i low_word = _mm256_set1_epi64x(0xFFFFFFFF);
    const __m256i pair_shift = _mm256_setr_epi64x(0, 2 * BITS, 0, 2 * BITS);
    for (int g = 0; g < N / 8; ++g, out += BITS) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.c + 8 * g));
        // Cut to BITS bits as the portable build does, so that no value spills into its neighbour.
        const __m256i v = _mm256_and_si256(NEGATE ? _mm256_sub_epi32(offset, c) : c, mask);
        __m256i w = _mm256_or_si256(_mm256_and_si256(v, low_word), _mm256_srli_epi64(v, 32 - BITS));
        w = _mm256_sllv_epi64(w, pair_shift);
        w = _mm256_or_si256(w, _mm256_bsrli_epi128(w, 8));
        const uint64_t lo = uint64_t(_mm256_extract_epi64(w, 0)), hi = uint64_t(_mm256_extract_epi64(w, 2));
        const uint64_t first = lo | hi << (4 * BITS), rest = hi >> (64 - 4 * BITS);
        std::memcpy(out, &first, 8);
        std::memcpy(out + 8, &rest, BITS - 8);
    }
}

// BITS-bit values (BITS of 10 to 15) eight at a time, read as OFF - v (NEGATE) or v:
// each BITS bytes as two words, bytes 0..7 holding values 0..3 at bits k * BITS and
// bytes BITS - 8 .. BITS - 1 values 4..7 at bits 64 - 4 * BITS + k * BITS (no read
// past the group); each word shifted four ways, then the low halves of the eight
// lanes gathered into one register.
template <int BITS, int32_t OFF, bool NEGATE>
inline __attribute__((always_inline)) void UnpackEights(Poly& p, const unsigned char* in)
{
    static_assert(BITS >= 10 && BITS <= 15);
    constexpr int SECOND = BITS - 8, UP = 64 - 4 * BITS;
    const __m256i first_shifts = _mm256_setr_epi64x(0, BITS, 2 * BITS, 3 * BITS);
    const __m256i second_shifts = _mm256_setr_epi64x(UP, UP + BITS, UP + 2 * BITS, UP + 3 * BITS);
    const __m256i gather = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i mask = _mm256_set1_epi32((1 << BITS) - 1), offset = _mm256_set1_epi32(OFF);
    for (int g = 0; g < N / 8; ++g, in += BITS) {
        uint64_t w0, w1;
        std::memcpy(&w0, in, 8);
        std::memcpy(&w1, in + SECOND, 8);
        const __m256i a = _mm256_permutevar8x32_epi32(_mm256_srlv_epi64(_mm256_set1_epi64x(int64_t(w0)), first_shifts), gather);
        const __m256i b = _mm256_permutevar8x32_epi32(_mm256_srlv_epi64(_mm256_set1_epi64x(int64_t(w1)), second_shifts), gather);
        const __m256i v = _mm256_and_si256(_mm256_blend_epi32(a, b, 0xF0), mask);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.c + 8 * g), NEGATE ? _mm256_sub_epi32(offset, v) : v);
    }
}

} // namespace

void EncodeW1(unsigned char out[K * POLY_W1_BYTES], const PolyVecK& w1)
{
    for (int i = 0; i < K; ++i) PackNibbles<false>(out + i * POLY_W1_BYTES, w1[i].c, 0);
}

void PackEta(unsigned char out[POLY_ETA_BYTES], const Poly& s)
{
    PackNibbles<true>(out, s.c, ETA);
}

void PackT0(unsigned char out[POLY_T0_BYTES], const Poly& t0) { PackEights<13, 1 << (D - 1), true>(out, t0); }

void PackT1(unsigned char out[POLY_T1_BYTES], const Poly& t1) { PackEights<10, 0, false>(out, t1); }

void UnpackEta(Poly& s, const unsigned char in[POLY_ETA_BYTES])
{
    // 16 bytes, low and high nibbles interleaved back into order, 32 coefficients.
    const __m128i low = _mm_set1_epi8(15);
    const __m256i eta = _mm256_set1_epi32(ETA);
    for (int k = 0; k < N; k += 32) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k / 2));
        const __m128i lo = _mm_and_si128(b, low), hi = _mm_and_si128(_mm_srli_epi16(b, 4), low);
        const __m128i first = _mm_unpacklo_epi8(lo, hi), second = _mm_unpackhi_epi8(lo, hi);
        int32_t* c = s.c + k;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c), _mm256_sub_epi32(eta, _mm256_cvtepu8_epi32(first)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + 8), _mm256_sub_epi32(eta, _mm256_cvtepu8_epi32(_mm_srli_si128(first, 8))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + 16), _mm256_sub_epi32(eta, _mm256_cvtepu8_epi32(second)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + 24), _mm256_sub_epi32(eta, _mm256_cvtepu8_epi32(_mm_srli_si128(second, 8))));
    }
}

void UnpackT0(Poly& t0, const unsigned char in[POLY_T0_BYTES]) { UnpackEights<13, 1 << (D - 1), true>(t0, in); }

void PackZ(unsigned char out[POLY_Z_BYTES], const Poly& z)
{
    // Eight 20-bit values gamma1 - z to 20 bytes: joined in pairs within each 64-bit
    // lane (v0 | v1 << 20, five bytes), the two pairs of each 128-bit half gathered
    // into its first ten bytes. The last group's second half goes through a copy so
    // that nothing past the output is written.
    const __m256i gamma1 = _mm256_set1_epi32(GAMMA1);
    const __m256i even = _mm256_set1_epi64x(0xFFFFF), odd = _mm256_set1_epi64x(0xFFFFF00000);
    const __m256i gather = _mm256_setr_epi8(0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1,
                                            0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1);
    for (int g = 0; g < N / 8; ++g, out += 20) {
        const __m256i v = _mm256_sub_epi32(gamma1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z.c + 8 * g)));
        const __m256i p = _mm256_or_si256(_mm256_and_si256(v, even), _mm256_and_si256(_mm256_srli_epi64(v, 12), odd));
        const __m256i b = _mm256_shuffle_epi8(p, gather);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(b));
        if (g + 1 < N / 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 10), _mm256_extracti128_si256(b, 1));
        } else {
            unsigned char last[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(last), _mm256_extracti128_si256(b, 1));
            std::memcpy(out + 10, last, 10);
        }
    }
}

void UnpackT1(Poly& t1, const unsigned char in[POLY_T1_BYTES]) { UnpackEights<10, 0, false>(t1, in); }

} // namespace pq::mldsa::avx2
