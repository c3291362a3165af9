// The NTT code of ML-DSA over sixteen coefficients per 512-bit register: the
// levels of 16 coefficients and more straight from ntt_impl.h, the last four on
// blocks of 32 coefficients whose lanes are regrouped by one two-register
// permutation per level. Built with -mavx512f -mavx512vl; called only when the
// processor and system support AVX-512F and AVX-512VL.

#include <crypto/pq/mldsa/ntt_impl.h>

#include <immintrin.h>

namespace pq::mldsa {
namespace {

constexpr int BLOCK = 32, HALF = 16; //!< coefficients per block of the last levels, and per register

/** Which positions of a block two registers hold, lane by lane. */
struct Lanes2 {
    std::array<int, HALF> lo{}, hi{};
};

/** The pairs of the butterflies of level len: lo[l] + len = hi[l]. */
constexpr Lanes2 PairsOf(int len)
{
    Lanes2 s;
    int n = 0;
    for (int p = 0; p < BLOCK; ++p) {
        if (!(p & len)) {
            s.lo[n] = p;
            s.hi[n] = p + len;
            ++n;
        }
    }
    return s;
}

/** The block in its own order: positions 0..15, then 16..31. */
constexpr Lanes2 InOrder()
{
    Lanes2 s;
    for (int l = 0; l < HALF; ++l) {
        s.lo[l] = l;
        s.hi[l] = HALF + l;
    }
    return s;
}

/** The indices of _mm512_permutex2var_epi32(lo, idx, hi) that turn registers laid
 *  out as from into the register of positions want. */
constexpr std::array<int32_t, HALF> Regroup(const Lanes2& from, const std::array<int, HALF>& want)
{
    std::array<int32_t, HALF> idx{};
    for (int l = 0; l < HALF; ++l) {
        for (int m = 0; m < HALF; ++m) {
            if (from.lo[m] == want[l]) idx[l] = m;
            if (from.hi[m] == want[l]) idx[l] = HALF + m;
        }
    }
    return idx;
}

/** Both registers' regrouping from one layout to another. */
struct Move {
    std::array<int32_t, HALF> lo, hi;
};
constexpr Move Between(const Lanes2& from, const Lanes2& to) { return {Regroup(from, to.lo), Regroup(from, to.hi)}; }

/** The zeta of every lane of level len, block after block: forward, zetas[N/(2 len) + g],
 *  inverse, zetas[N/len - 1 - g], for the group g of the lane's coefficient. */
constexpr std::array<int32_t, N / 2> LevelZetas(const std::array<int32_t, N>& zetas, int len, bool inverse)
{
    std::array<int32_t, N / 2> z{};
    const Lanes2 pairs = PairsOf(len);
    for (int b = 0; b < N / BLOCK; ++b) {
        for (int l = 0; l < HALF; ++l) {
            const int g = (BLOCK * b + pairs.lo[l]) / (2 * len);
            z[HALF * b + l] = zetas[inverse ? N / len - 1 - g : N / (2 * len) + g];
        }
    }
    return z;
}

struct Avx512Lanes {
    using T = __m512i;
    static constexpr int W = HALF;
    static MLDSA_INLINE T Load(const int32_t* p) { return _mm512_loadu_si512(p); }
    static MLDSA_INLINE void Store(int32_t* p, T v) { _mm512_storeu_si512(p, v); }
    static MLDSA_INLINE T Set(int32_t x) { return _mm512_set1_epi32(x); }
    static MLDSA_INLINE T Add(T a, T b) { return _mm512_add_epi32(a, b); }
    static MLDSA_INLINE T Sub(T a, T b) { return _mm512_sub_epi32(a, b); }
    /** MontgomeryMul of ntt_impl.h, lane by lane, as the AVX2 build computes it. */
    static MLDSA_INLINE T MontMul(T a, T b, T bqinv)
    {
        const T q = Set(Q);
        const T a_odd = _mm512_srli_epi64(a, 32);
        const T t_even = _mm512_mul_epi32(_mm512_mul_epi32(a, bqinv), q);
        const T t_odd = _mm512_mul_epi32(_mm512_mul_epi32(a_odd, _mm512_srli_epi64(bqinv, 32)), q);
        const T even = _mm512_sub_epi64(_mm512_mul_epi32(a, b), t_even);
        const T odd = _mm512_sub_epi64(_mm512_mul_epi32(a_odd, _mm512_srli_epi64(b, 32)), t_odd);
        return _mm512_mask_blend_epi32(__mmask16(0xAAAA), _mm512_srli_epi64(even, 32), odd);
    }
    static MLDSA_INLINE T MontMul(T a, T b) { return MontMul(a, b, _mm512_mullo_epi32(b, Set(int32_t(QINV)))); }
    /** ShoupMultiply of ntt_impl.h, lane by lane. */
    static MLDSA_INLINE T ShoupMul(T a, T b, T bshoup)
    {
        const T even = _mm512_mul_epi32(a, bshoup);
        const T odd = _mm512_mul_epi32(_mm512_srli_epi64(a, 32), _mm512_srli_epi64(bshoup, 32));
        const T quotient = _mm512_mask_blend_epi32(__mmask16(0xAAAA), _mm512_srli_epi64(even, 32), odd);
        // q hidden from the compiler, which would multiply by it with shifts and sums.
        T q = Set(Q);
        asm("" : "+v"(q));
        return _mm512_sub_epi32(_mm512_mullo_epi32(a, b), _mm512_mullo_epi32(quotient, q));
    }
    static MLDSA_INLINE T Reduce(T a)
    {
        const T t = _mm512_srai_epi32(_mm512_add_epi32(a, Set(1 << 22)), 23);
        return _mm512_sub_epi32(a, _mm512_mullo_epi32(t, Set(Q)));
    }
    /** The products of even and of odd lanes, exact in 64 bits (ScalarLanes::Wide). */
    struct Wide {
        T even, odd;
    };
    static MLDSA_INLINE Wide MulWide(T a, T b)
    {
        // The odd lanes of one operand moved by a shift, of the other by a shuffle:
        // the two run on different units.
        return {_mm512_mul_epi32(a, b), _mm512_mul_epi32(_mm512_srli_epi64(a, 32), _mm512_shuffle_epi32(b, _MM_PERM_DDBB))};
    }
    static MLDSA_INLINE Wide AddWide(Wide x, Wide y) { return {_mm512_add_epi64(x.even, y.even), _mm512_add_epi64(x.odd, y.odd)}; }
    static MLDSA_INLINE Wide SubWide(Wide x, Wide y) { return {_mm512_sub_epi64(x.even, y.even), _mm512_sub_epi64(x.odd, y.odd)}; }
    /** ScalarLanes::MontReduce lane by lane. */
    static MLDSA_INLINE T MontReduce(Wide x)
    {
        const T q = Set(Q), qinv = Set(int32_t(QINV));
        const T even = _mm512_sub_epi64(x.even, _mm512_mul_epi32(_mm512_mul_epi32(x.even, qinv), q));
        const T odd = _mm512_sub_epi64(x.odd, _mm512_mul_epi32(_mm512_mul_epi32(x.odd, qinv), q));
        return _mm512_mask_blend_epi32(__mmask16(0xAAAA), _mm512_srli_epi64(even, 32), odd);
    }

    static MLDSA_INLINE void Regroup(T& lo, T& hi, const Move& m)
    {
        const T idx_lo = _mm512_loadu_si512(m.lo.data()), idx_hi = _mm512_loadu_si512(m.hi.data());
        const T new_lo = _mm512_permutex2var_epi32(lo, idx_lo, hi);
        hi = _mm512_permutex2var_epi32(lo, idx_hi, hi);
        lo = new_lo;
    }

    using Table = std::array<int32_t, N / 2>;
    /** One level of the last four: the regrouping into its pairs, then its butterflies
     *  by zetas and their q^-1 multiples (forward) or their Shoup companions (inverse). */
    struct Level {
        Move into;
        const Table& zetas;
        const Table& companions;
    };

    // Levels 8 to 1 (or 1 to 8 inverse) on each block of 32: into the pairs of the
    // first level, its butterflies, into the pairs of the next, and so on; then back
    // into order.
    template <bool INVERSE>
    static MLDSA_INLINE void LastLevels(int32_t* a, const Level (&levels)[4], const Move& back)
    {
        for (int b = 0; b < N / BLOCK; ++b) {
            int32_t* p = a + BLOCK * b;
            T lo = Load(p), hi = Load(p + HALF);
            for (const Level& level : levels) {
                Regroup(lo, hi, level.into);
                const T zeta = Load(level.zetas.data() + HALF * b), companion = Load(level.companions.data() + HALF * b);
                if constexpr (INVERSE) {
                    const T x = lo;
                    lo = Add(x, hi);
                    hi = ShoupMul(Sub(hi, x), zeta, companion);
                } else {
                    const T t = MontMul(hi, zeta, companion);
                    hi = Sub(lo, t);
                    lo = Add(lo, t);
                }
            }
            Regroup(lo, hi, back);
            Store(p, lo);
            Store(p + HALF, hi);
        }
    }

    static void NttLevels8To1(int32_t* a)
    {
        static constexpr Level LEVELS[4] = {{Between(InOrder(), PairsOf(8)), FWD8, FWD8_QINV},
                                            {Between(PairsOf(8), PairsOf(4)), FWD4, FWD4_QINV},
                                            {Between(PairsOf(4), PairsOf(2)), FWD2, FWD2_QINV},
                                            {Between(PairsOf(2), PairsOf(1)), FWD1, FWD1_QINV}};
        static constexpr Move BACK = Between(PairsOf(1), InOrder());
        LastLevels<false>(a, LEVELS, BACK);
    }

    static void InvNttLevels1To8(int32_t* a)
    {
        static constexpr Level LEVELS[4] = {{Between(InOrder(), PairsOf(1)), INV1, INV1_SHOUP},
                                            {Between(PairsOf(1), PairsOf(2)), INV2, INV2_SHOUP},
                                            {Between(PairsOf(2), PairsOf(4)), INV4, INV4_SHOUP},
                                            {Between(PairsOf(4), PairsOf(8)), INV8, INV8_SHOUP}};
        static constexpr Move BACK = Between(PairsOf(8), InOrder());
        LastLevels<true>(a, LEVELS, BACK);
    }

    static constexpr Table FWD8 = LevelZetas(ZETAS, 8, false), FWD8_QINV = LevelZetas(ZETAS_QINV, 8, false);
    static constexpr Table FWD4 = LevelZetas(ZETAS, 4, false), FWD4_QINV = LevelZetas(ZETAS_QINV, 4, false);
    static constexpr Table FWD2 = LevelZetas(ZETAS, 2, false), FWD2_QINV = LevelZetas(ZETAS_QINV, 2, false);
    static constexpr Table FWD1 = LevelZetas(ZETAS, 1, false), FWD1_QINV = LevelZetas(ZETAS_QINV, 1, false);
    static constexpr Table INV1 = LevelZetas(ZETAS_PLAIN, 1, true), INV1_SHOUP = LevelZetas(ZETAS_SHOUP, 1, true);
    static constexpr Table INV2 = LevelZetas(ZETAS_PLAIN, 2, true), INV2_SHOUP = LevelZetas(ZETAS_SHOUP, 2, true);
    static constexpr Table INV4 = LevelZetas(ZETAS_PLAIN, 4, true), INV4_SHOUP = LevelZetas(ZETAS_SHOUP, 4, true);
    static constexpr Table INV8 = LevelZetas(ZETAS_PLAIN, 8, true), INV8_SHOUP = LevelZetas(ZETAS_SHOUP, 8, true);
};

} // namespace

MLDSA_DEFINE_NTT_BUILD(avx512, Avx512Lanes)

} // namespace pq::mldsa
