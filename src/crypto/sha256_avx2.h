#ifndef ZELNO_CRYPTO_SHA256_AVX2_H
#define ZELNO_CRYPTO_SHA256_AVX2_H

#include <crypto/sha256_rounds.h>

#include <immintrin.h>

// Eight SHA-256 computations side by side, one per 32-bit lane of 256-bit
// registers: moving blocks and chaining values into and out of that layout.
// Only for files built with -mavx -mavx2; internal linkage, as in sha256_rounds.h.

namespace sha256_avx2 {
namespace {

using sha256_rounds::Unroll;

typedef uint32_t v8u __attribute__((vector_size(32)));

/** Reverses the bytes of each 32-bit word. */
SHA256_INLINE __m256i Flip()
{
    return _mm256_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL, 0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
}

/** Swaps rows and columns of the 8x8 matrix of words in x. */
SHA256_INLINE void Transpose8(__m256i (&x)[8])
{
    __m256i t[8], u[8];
    Unroll<4>([&](size_t i) SHA256_ALWAYS_INLINE {
        t[2 * i] = _mm256_unpacklo_epi32(x[2 * i], x[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(x[2 * i], x[2 * i + 1]);
    });
    // u[2c] and u[2c + 1]: column c of rows 0-3 and of rows 4-7 in the low
    // 128-bit half, column c + 4 in the high half.
    Unroll<2>([&](size_t i) SHA256_ALWAYS_INLINE {
        u[i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[i + 2] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[i + 4] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[i + 6] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    });
    Unroll<4>([&](size_t c) SHA256_ALWAYS_INLINE {
        x[c] = _mm256_permute2x128_si256(u[2 * c], u[2 * c + 1], 0x20);
        x[c + 4] = _mm256_permute2x128_si256(u[2 * c], u[2 * c + 1], 0x31);
    });
}

/** The 16 big-endian words of the eight blocks at in, in + stride, ..., lane i
 *  holding block i (any alignment). */
SHA256_INLINE void LoadBlocks(const unsigned char* in, size_t stride, v8u (&w)[16])
{
    Unroll<2>([&](size_t h) SHA256_ALWAYS_INLINE {
        __m256i x[8];
        Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE {
            x[i] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + stride * i + 32 * h)), Flip());
        });
        Transpose8(x);
        Unroll<8>([&](size_t j) SHA256_ALWAYS_INLINE { w[8 * h + j] = (v8u)x[j]; });
    });
}

} // namespace
} // namespace sha256_avx2

#endif // ZELNO_CRYPTO_SHA256_AVX2_H
