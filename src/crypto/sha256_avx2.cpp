// Double SHA-256 of eight 64-byte inputs at once, one per 32-bit lane of 256-bit
// registers. Built with -mavx -mavx2.

#include <crypto/sha256_rounds.h>
#include <crypto/sha256_transforms.h>

#include <immintrin.h>

namespace {

using sha256_rounds::Unroll;

typedef uint32_t v8u __attribute__((vector_size(32)));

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

struct EightLanes {
    using W = v8u;
    static SHA256_INLINE void Load(const unsigned char* in, W (&w)[16])
    {
        Unroll<2>([&](size_t h) SHA256_ALWAYS_INLINE {
            __m256i x[8];
            Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE {
                x[i] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 64 * i + 32 * h)), Flip());
            });
            Transpose8(x);
            Unroll<8>([&](size_t j) SHA256_ALWAYS_INLINE { w[8 * h + j] = (W)x[j]; });
        });
    }
    /** The eight digests, each word big-endian. */
    static SHA256_INLINE void Store(unsigned char* out, const W (&s)[8])
    {
        __m256i x[8];
        Unroll<8>([&](size_t j) SHA256_ALWAYS_INLINE { x[j] = (__m256i)s[j]; });
        Transpose8(x);
        Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), _mm256_shuffle_epi8(x[i], Flip()));
        });
    }
};

} // namespace

namespace sha256d64_avx2 {

void Transform_8way(unsigned char* out, const unsigned char* in)
{
    sha256_rounds::DoubleSha64<EightLanes>(out, in);
}

} // namespace sha256d64_avx2
