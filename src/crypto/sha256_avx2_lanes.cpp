// One block into each of eight independent SHA-256 chaining values, one per
// 32-bit lane of 256-bit registers. Built with -mavx -mavx2.

#include <crypto/sha256_avx2.h>
#include <crypto/sha256_rounds.h>
#include <crypto/sha256_transforms.h>

#include <immintrin.h>

namespace sha256_avx2 {

void TransformLanes8(uint32_t* s, const unsigned char* in, size_t stride)
{
    v8u w[16];
    LoadBlocks(in, stride, w);
    // Lane i's chaining value is row i of s; word j of every lane goes to st[j].
    __m256i x[8];
    Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE { x[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8 * i)); });
    Transpose8(x);
    v8u st[8], prev[8];
    Unroll<8>([&](size_t j) SHA256_ALWAYS_INLINE { st[j] = prev[j] = (v8u)x[j]; });
    sha256_rounds::Compress(st, w);
    Unroll<8>([&](size_t j) SHA256_ALWAYS_INLINE { x[j] = (__m256i)(st[j] + prev[j]); });
    Transpose8(x);
    Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE { _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 8 * i), x[i]); });
}

} // namespace sha256_avx2
