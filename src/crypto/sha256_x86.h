#ifndef ZELNO_CRYPTO_SHA256_X86_H
#define ZELNO_CRYPTO_SHA256_X86_H

#include <crypto/sha256_rounds.h>

#include <immintrin.h>

// 128-bit loads and stores of big-endian words for the SHA-256 transforms built
// with SSE4.1 (they use SSSE3's byte shuffle). Internal linkage, as in
// sha256_rounds.h.

namespace sha256_x86 {
namespace {

/** Reverses the bytes of each 32-bit word. */
SHA256_INLINE __m128i FlipMask()
{
    return _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
}

/** Four big-endian words from p (any alignment). */
SHA256_INLINE __m128i LoadBE(const unsigned char* p)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), FlipMask());
}

/** Four words to p, big-endian (any alignment). */
SHA256_INLINE void StoreBE(unsigned char* p, __m128i x)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(x, FlipMask()));
}

} // namespace
} // namespace sha256_x86

#endif // ZELNO_CRYPTO_SHA256_X86_H
