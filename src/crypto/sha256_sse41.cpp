// Double SHA-256 of four 64-byte inputs at once, one per 32-bit lane of 128-bit
// registers. Built with -msse4.1.

#include <crypto/sha256_rounds.h>
#include <crypto/sha256_transforms.h>
#include <crypto/sha256_x86.h>

namespace {

using sha256_rounds::Unroll;
using sha256_x86::LoadBE;
using sha256_x86::StoreBE;

typedef uint32_t v4u __attribute__((vector_size(16)));

/** Swaps rows and columns of the 4x4 matrix of words in x. */
SHA256_INLINE void Transpose4(__m128i (&x)[4])
{
    const __m128i t0 = _mm_unpacklo_epi32(x[0], x[1]), t1 = _mm_unpacklo_epi32(x[2], x[3]);
    const __m128i t2 = _mm_unpackhi_epi32(x[0], x[1]), t3 = _mm_unpackhi_epi32(x[2], x[3]);
    x[0] = _mm_unpacklo_epi64(t0, t1);
    x[1] = _mm_unpackhi_epi64(t0, t1);
    x[2] = _mm_unpacklo_epi64(t2, t3);
    x[3] = _mm_unpackhi_epi64(t2, t3);
}

struct FourLanes {
    using W = v4u;
    static SHA256_INLINE void Load(const unsigned char* in, W (&w)[16])
    {
        Unroll<4>([&](size_t g) SHA256_ALWAYS_INLINE {
            __m128i x[4];
            Unroll<4>([&](size_t i) SHA256_ALWAYS_INLINE { x[i] = LoadBE(in + 64 * i + 16 * g); });
            Transpose4(x);
            Unroll<4>([&](size_t j) SHA256_ALWAYS_INLINE { w[4 * g + j] = (W)x[j]; });
        });
    }
    /** The four digests, each word big-endian. */
    static SHA256_INLINE void Store(unsigned char* out, const W (&s)[8])
    {
        Unroll<2>([&](size_t g) SHA256_ALWAYS_INLINE {
            __m128i x[4];
            Unroll<4>([&](size_t j) SHA256_ALWAYS_INLINE { x[j] = (__m128i)s[4 * g + j]; });
            Transpose4(x);
            Unroll<4>([&](size_t i) SHA256_ALWAYS_INLINE { StoreBE(out + 32 * i + 16 * g, x[i]); });
        });
    }
};

} // namespace

namespace sha256d64_sse41 {

void Transform_4way(unsigned char* out, const unsigned char* in)
{
    sha256_rounds::DoubleSha64<FourLanes>(out, in);
}

} // namespace sha256d64_sse41
