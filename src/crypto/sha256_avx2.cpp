// Double SHA-256 of eight 64-byte inputs at once, one per 32-bit lane of 256-bit
// registers. Built with -mavx -mavx2.

#include <crypto/sha256_avx2.h>
#include <crypto/sha256_rounds.h>
#include <crypto/sha256_transforms.h>

#include <immintrin.h>

namespace {

using sha256_avx2::Flip;
using sha256_avx2::Transpose8;
using sha256_avx2::v8u;
using sha256_rounds::Unroll;

struct EightLanes {
    using W = v8u;
    static SHA256_INLINE void Load(const unsigned char* in, W (&w)[16]) { sha256_avx2::LoadBlocks(in, 64, w); }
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
