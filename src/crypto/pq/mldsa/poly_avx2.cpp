// The NTT code of ML-DSA over eight coefficients per 256-bit register, the last
// levels with the lanes shuffled so that every butterfly stays in registers. Built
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
    /** MontgomeryMul of ntt_impl.h, lane by lane. */
    static MLDSA_INLINE T MontMul(T a, T b, T bqinv)
    {
        // Even and odd lanes as 64-bit products: t = a * bqinv keeps its low word,
        // and the high word of a * b - t * q is the result (the low words cancel).
        const T q = Set(Q);
        const T a_odd = _mm256_srli_epi64(a, 32);
        const T t_even = _mm256_mul_epi32(_mm256_mul_epi32(a, bqinv), q);
        const T t_odd = _mm256_mul_epi32(_mm256_mul_epi32(a_odd, _mm256_srli_epi64(bqinv, 32)), q);
        const T even = _mm256_sub_epi64(_mm256_mul_epi32(a, b), t_even);
        const T odd = _mm256_sub_epi64(_mm256_mul_epi32(a_odd, _mm256_srli_epi64(b, 32)), t_odd);
        return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    }
    static MLDSA_INLINE T MontMul(T a, T b) { return MontMul(a, b, _mm256_mullo_epi32(b, Set(int32_t(QINV)))); }
    static MLDSA_INLINE T Reduce(T a)
    {
        const T t = _mm256_srai_epi32(_mm256_add_epi32(a, Set(1 << 22)), 23);
        return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, Set(Q)));
    }

    /** The butterflies of NttLevel and InvNttLevel, zetas and their q^-1 multiples per lane. */
    static MLDSA_INLINE void Butterfly(T& lo, T& hi, T zeta, T zqinv)
    {
        const T t = MontMul(hi, zeta, zqinv);
        hi = Sub(lo, t);
        lo = Add(lo, t);
    }
    static MLDSA_INLINE void InvButterfly(T& lo, T& hi, T zeta, T zqinv)
    {
        const T x = lo;
        lo = Add(x, hi);
        hi = MontMul(Sub(hi, x), zeta, zqinv);
    }

    // Levels 8 to 1 in one pass over blocks of 16 coefficients, two registers x, y.
    // The pairs of each level are put into two registers (lo, hi) by the shuffles
    // below; position p of the block is written [p]:
    //   level 4: lo = [0..3 | 8..11], hi = [4..7 | 12..15]            (Halves of x, y)
    //   level 2: lo = [0 1 4 5 | 8 9 12 13], hi = [2 3 6 7 | 10 11 14 15] (Quads of level 4's)
    //   level 1: lo = [0 2 4 6 | 8 10 12 14], hi = [1 3 5 7 | 9 11 13 15] (Pairs of level 2's)
    // Each of the three shuffles is its own inverse.
    static MLDSA_INLINE void Halves(T& x, T& y)
    {
        const T lo = _mm256_permute2x128_si256(x, y, 0x20);
        y = _mm256_permute2x128_si256(x, y, 0x31);
        x = lo;
    }
    static MLDSA_INLINE void Quads(T& x, T& y)
    {
        const T lo = _mm256_unpacklo_epi64(x, y);
        y = _mm256_unpackhi_epi64(x, y);
        x = lo;
    }
    static MLDSA_INLINE void Pairs(T& x, T& y)
    {
        const T lo = _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0xAA);
        y = _mm256_blend_epi32(_mm256_srli_epi64(x, 32), y, 0xAA);
        x = lo;
    }

    static void NttLevels8To1(int32_t* a)
    {
        for (int b = 0; b < N / 16; ++b) {
            int32_t* p = a + 16 * b;
            T x = Load(p), y = Load(p + 8);
            Butterfly(x, y, Set(ZETAS[16 + b]), Set(ZETAS_QINV[16 + b]));
            Halves(x, y);
            Butterfly(x, y, Load(FWD4.data() + 8 * b), Load(FWD4_QINV.data() + 8 * b));
            Quads(x, y);
            Butterfly(x, y, Load(FWD2.data() + 8 * b), Load(FWD2_QINV.data() + 8 * b));
            Pairs(x, y);
            Butterfly(x, y, Load(FWD1.data() + 8 * b), Load(FWD1_QINV.data() + 8 * b));
            // Interleaved words give level 4's order, then the halves the block's.
            const T lo = _mm256_unpacklo_epi32(x, y), hi = _mm256_unpackhi_epi32(x, y);
            Store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
            Store(p + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
    }

    static void InvNttLevels1To8(int32_t* a)
    {
        for (int b = 0; b < N / 16; ++b) {
            int32_t* p = a + 16 * b;
            T x = Load(p), y = Load(p + 8);
            // From the block's order to level 1's: [0 2 1 3 | 8 10 9 11] and so on, then Quads.
            Halves(x, y);
            x = _mm256_shuffle_epi32(x, 0xD8);
            y = _mm256_shuffle_epi32(y, 0xD8);
            Quads(x, y);
            InvButterfly(x, y, Load(INV1.data() + 8 * b), Load(INV1_QINV.data() + 8 * b));
            Pairs(x, y);
            InvButterfly(x, y, Load(INV2.data() + 8 * b), Load(INV2_QINV.data() + 8 * b));
            Quads(x, y);
            InvButterfly(x, y, Load(INV4.data() + 8 * b), Load(INV4_QINV.data() + 8 * b));
            Halves(x, y);
            InvButterfly(x, y, Set(ZETAS[31 - b]), Set(ZETAS_QINV[31 - b]));
            Store(p, x);
            Store(p + 8, y);
        }
    }

    static constexpr auto FWD4 = LaneZetas(ZETAS, 32, 1, 4), FWD4_QINV = LaneZetas(ZETAS_QINV, 32, 1, 4);
    static constexpr auto FWD2 = LaneZetas(ZETAS, 64, 1, 2), FWD2_QINV = LaneZetas(ZETAS_QINV, 64, 1, 2);
    static constexpr auto FWD1 = LaneZetas(ZETAS, 128, 1, 1), FWD1_QINV = LaneZetas(ZETAS_QINV, 128, 1, 1);
    static constexpr auto INV1 = LaneZetas(ZETAS, 255, -1, 1), INV1_QINV = LaneZetas(ZETAS_QINV, 255, -1, 1);
    static constexpr auto INV2 = LaneZetas(ZETAS, 127, -1, 2), INV2_QINV = LaneZetas(ZETAS_QINV, 127, -1, 2);
    static constexpr auto INV4 = LaneZetas(ZETAS, 63, -1, 4), INV4_QINV = LaneZetas(ZETAS_QINV, 63, -1, 4);
};

} // namespace

MLDSA_DEFINE_NTT_BUILD(avx2, Avx2Lanes)

} // namespace pq::mldsa
