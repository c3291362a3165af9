// The NTT code of ML-DSA over eight coefficients per 256-bit register. Built
// with -mavx -mavx2; called only when the processor and system support AVX2.

#include <crypto/pq/mldsa/ntt_impl.h>

#include <immintrin.h>

namespace pq::mldsa {
namespace {

struct Avx2Lanes {
    using T = __m256i;
    static constexpr int W = 8;
    static MLDSA_INLINE T Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static MLDSA_INLINE void Store(int32_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static MLDSA_INLINE T Set(int32_t x) { return _mm256_set1_epi32(x); }
    static MLDSA_INLINE T Add(T a, T b) { return _mm256_add_epi32(a, b); }
    static MLDSA_INLINE T Sub(T a, T b) { return _mm256_sub_epi32(a, b); }
    /** The signed high words of the eight 32x32-bit products. */
    static MLDSA_INLINE T MulHi(T a, T b)
    {
        const T even = _mm256_mul_epi32(a, b);
        const T odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
        return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    }
    /** MontgomeryMul of ntt_impl.h, lane by lane. */
    static MLDSA_INLINE T MontMul(T a, T b, T bqinv)
    {
        const T t = _mm256_mullo_epi32(a, bqinv);
        return _mm256_sub_epi32(MulHi(a, b), MulHi(t, Set(Q)));
    }
    static MLDSA_INLINE T MontMul(T a, T b) { return MontMul(a, b, _mm256_mullo_epi32(b, Set(int32_t(QINV)))); }
    static MLDSA_INLINE T Reduce(T a)
    {
        const T t = _mm256_srai_epi32(_mm256_add_epi32(a, Set(1 << 22)), 23);
        return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, Set(Q)));
    }
};

} // namespace

MLDSA_DEFINE_NTT_BUILD(avx2, Avx2Lanes)

} // namespace pq::mldsa
