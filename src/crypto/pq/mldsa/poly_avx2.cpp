// The NTT code of ML-DSA over eight coefficients per 256-bit register, in two
// passes over memory, the last levels with the lanes shuffled so that every
// butterfly stays in registers. Built
// with -mavx -mavx2; called only when the processor and system support AVX2.

#include <crypto/pq/mldsa/ntt_impl.h>
#include <crypto/pq/mldsa/rounding_avx2.h>

#include <immintrin.h>

#include <algorithm>

namespace pq::mldsa {
namespace {

using LaneTable = std::array<int32_t, N / 2>;

/** Where a 16-coefficient block's positions sit in two registers x, y: the bit of
 *  the position (0..3) that selects the register (x for 0), and those that the
 *  lane's bits 2 (its 128-bit half), 1 and 0 are. */
struct Layout {
    int reg, l2, l1, l0;
};
constexpr int PositionAt(Layout layout, int reg, int lane)
{
    return (reg << layout.reg) | (((lane >> 2) & 1) << layout.l2) | (((lane >> 1) & 1) << layout.l1) | ((lane & 1) << layout.l0);
}

/** The zetas of a butterfly level of pairs len apart (len < 16) whose pairs sit in x
 *  and y as layout says: entry 8 * block + lane is the zeta of x's lane in that
 *  block, zetas[N / (2 len) + group] forward and zetas[N / len - 1 - group] for the
 *  inverse, which takes them last first. With odd, the even lanes hold the odd
 *  lanes' zetas, where MontMul reads them. */
constexpr LaneTable LevelZetas(const std::array<int32_t, N>& zetas, Layout layout, int len, bool inverse, bool odd = false)
{
    LaneTable z{};
    for (int b = 0; b < N / 16; ++b) {
        for (int l = 0; l < 8; ++l) {
            const int group = (16 * b + PositionAt(layout, 0, odd ? l | 1 : l)) / (2 * len);
            z[8 * b + l] = zetas[inverse ? N / len - 1 - group : N / (2 * len) + group];
        }
    }
    return z;
}

// The layouts of the levels within a block (see Blocks8To1): each level's bit in reg.
constexpr Layout IN_ORDER{3, 2, 1, 0};
constexpr Layout FWD4_LAYOUT{2, 3, 1, 0}, FWD2_LAYOUT{1, 2, 0, 3}, FWD1_LAYOUT{0, 2, 3, 1};
constexpr Layout INV1_LAYOUT{0, 3, 2, 1}, INV2_LAYOUT{1, 3, 0, 2}, INV4_LAYOUT{2, 3, 1, 0};
// What the shuffles of Avx2Lanes do to a layout.
constexpr Layout AfterHalves(Layout a) { return {a.l2, a.reg, a.l1, a.l0}; }
constexpr Layout AfterWords(Layout a) { return {a.l0, a.l2, a.reg, a.l1}; }
constexpr Layout AfterInterleave(Layout a) { return {a.l1, a.l2, a.l0, a.reg}; }
constexpr bool operator==(Layout a, Layout b) { return a.reg == b.reg && a.l2 == b.l2 && a.l1 == b.l1 && a.l0 == b.l0; }
static_assert(AfterHalves(IN_ORDER) == FWD4_LAYOUT && AfterInterleave(AfterHalves(FWD4_LAYOUT)) == FWD2_LAYOUT &&
              AfterInterleave(FWD2_LAYOUT) == FWD1_LAYOUT && AfterInterleave(FWD1_LAYOUT) == IN_ORDER);
static_assert(AfterWords(AfterHalves(IN_ORDER)) == INV1_LAYOUT && AfterWords(INV1_LAYOUT) == INV2_LAYOUT &&
              AfterWords(INV2_LAYOUT) == INV4_LAYOUT && AfterHalves(INV4_LAYOUT) == IN_ORDER);
static_assert(FWD4_LAYOUT.reg == 2 && FWD2_LAYOUT.reg == 1 && FWD1_LAYOUT.reg == 0 && INV1_LAYOUT.reg == 0 &&
              INV2_LAYOUT.reg == 1 && INV4_LAYOUT.reg == 2);

/** The broadcast factors as whole registers in memory: zetas[m] at m, its q^-1
 *  multiple at SPLAT_QINV + m (m < SPLAT_QINV), the plain zetas and their Shoup
 *  companions at SPLAT_PLAIN + m and SPLAT_SHOUP + m, then the inverse's scale and
 *  ZETA1_SCALED with their q^-1 multiples. The multiplies read them as operands; a
 *  compiler that sees the values would rebuild each from an immediate where
 *  registers run out. */
struct alignas(32) Splat {
    int32_t v[8];
};
constexpr int SPLAT_QINV = 32, SPLAT_PLAIN = 2 * SPLAT_QINV, SPLAT_SHOUP = 3 * SPLAT_QINV,
              SPLAT_SCALE = 4 * SPLAT_QINV, SPLAT_ZETA1 = SPLAT_SCALE + 2;
constexpr std::array<Splat, SPLAT_ZETA1 + 2> MakeSplats()
{
    std::array<Splat, SPLAT_ZETA1 + 2> t{};
    const auto fill = [&](int at, int32_t x) {
        for (int32_t& v : t[at].v) v = x;
    };
    for (int m = 0; m < SPLAT_QINV; ++m) {
        fill(m, ZETAS[m]);
        fill(SPLAT_QINV + m, ZETAS_QINV[m]);
        fill(SPLAT_PLAIN + m, ZETAS_PLAIN[m]);
        fill(SPLAT_SHOUP + m, ZETAS_SHOUP[m]);
    }
    fill(SPLAT_SCALE, INV_NTT_SCALE);
    fill(SPLAT_SCALE + 1, int32_t(uint32_t(INV_NTT_SCALE) * QINV));
    fill(SPLAT_ZETA1, ZETA1_SCALED);
    fill(SPLAT_ZETA1 + 1, int32_t(uint32_t(ZETA1_SCALED) * QINV));
    return t;
}
constexpr std::array<Splat, SPLAT_ZETA1 + 2> SPLATS = MakeSplats();

struct Avx2Lanes {
    using T = __m256i;
    static constexpr int W = 8;
    static MLDSA_INLINE T Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static MLDSA_INLINE void Store(int32_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static MLDSA_INLINE T Set(int32_t x) { return _mm256_set1_epi32(x); }
    static MLDSA_INLINE T Add(T a, T b) { return _mm256_add_epi32(a, b); }
    static MLDSA_INLINE T Sub(T a, T b) { return _mm256_sub_epi32(a, b); }
    /** MontgomeryMul of ntt_impl.h, lane by lane. */
    /** The same with the odd lanes of b given in the even lanes of b_odd, which is b
     *  itself where lanes pair up on one multiplier (a broadcast zeta, for one). */
    static MLDSA_INLINE T MontMul(T a, T b, T b_odd, T bqinv)
    {
        // t = a * bqinv keeps its low words, one multiply for all eight; then even
        // and odd lanes as 64-bit products, whose high words of a * b - t * q are
        // the result (the low words cancel).
        const T q = Set(Q);
        const T t = _mm256_mullo_epi32(a, bqinv);
        const T even = _mm256_sub_epi64(_mm256_mul_epi32(a, b), _mm256_mul_epi32(t, q));
        // The odd lanes moved down by a shuffle, which runs beside the shifts.
        const T odd = _mm256_sub_epi64(_mm256_mul_epi32(_mm256_shuffle_epi32(a, 0xF5), b_odd),
                                       _mm256_mul_epi32(_mm256_shuffle_epi32(t, 0xF5), q));
        return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    }
    /** ShoupMultiply of ntt_impl.h, lane by lane, the odd lanes of bshoup given in the
     *  even lanes of bshoup_odd (bshoup itself where lanes pair up on one factor). */
    static MLDSA_INLINE T ShoupMul(T a, T b, T bshoup, T bshoup_odd)
    {
        // The quotients are the high words of the 64-bit products, the result the
        // difference of two low words.
        const T even = _mm256_mul_epi32(a, bshoup), odd = _mm256_mul_epi32(_mm256_shuffle_epi32(a, 0xF5), bshoup_odd);
        const T quotient = _mm256_blend_epi32(_mm256_castps_si256(_mm256_movehdup_ps(_mm256_castsi256_ps(even))), odd, 0xAA);
        return _mm256_sub_epi32(_mm256_mullo_epi32(a, b), _mm256_mullo_epi32(quotient, OpaqueQ()));
    }
    /** q in every lane, hidden from the compiler, which would otherwise multiply by it
     *  with four shifts and sums instead of one multiply. */
    static MLDSA_INLINE T OpaqueQ()
    {
        T q = Set(Q);
        asm("" : "+x"(q));
        return q;
    }
    static MLDSA_INLINE T ShoupMul(T a, T b, T bshoup) { return ShoupMul(a, b, bshoup, _mm256_srli_epi64(bshoup, 32)); }
    static MLDSA_INLINE T MontMul(T a, T b, T bqinv) { return MontMul(a, b, _mm256_srli_epi64(b, 32), bqinv); }
    static MLDSA_INLINE T MontMul(T a, T b) { return MontMul(a, b, _mm256_mullo_epi32(b, Set(int32_t(QINV)))); }
    static MLDSA_INLINE T Reduce(T a)
    {
        const T t = _mm256_srai_epi32(_mm256_add_epi32(a, Set(1 << 22)), 23);
        return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, Set(Q)));
    }
    /** The products of even and of odd lanes, exact in 64 bits (ScalarLanes::Wide). */
    struct Wide {
        T even, odd;
    };
    static MLDSA_INLINE Wide MulWide(T a, T b)
    {
        // The odd lanes moved down by shuffles, which run beside the multiplies.
        return {_mm256_mul_epi32(a, b), _mm256_mul_epi32(_mm256_shuffle_epi32(a, 0xF5), _mm256_shuffle_epi32(b, 0xF5))};
    }
    /** MulWide for a product reduced alone (PointwiseMontgomery), the odd lanes moved
     *  down by 64-bit shifts: beside that pass's multiplies they run faster than the
     *  shuffles, which the sums of RowTimesVector run faster with. */
    static MLDSA_INLINE Wide MulWideAlone(T a, T b)
    {
        return {_mm256_mul_epi32(a, b), _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32))};
    }
    /** MulWideAlone of the registers at a and b, their odd lanes loaded one word
     *  further on: with the multiplies busy, a load costs less than a shift. Reads
     *  a[W] and b[W], so never for an array's last register. */
    static MLDSA_INLINE Wide MulWideAt(const int32_t* a, const int32_t* b)
    {
        return {_mm256_mul_epi32(Load(a), Load(b)), _mm256_mul_epi32(Load(a + 1), Load(b + 1))};
    }
    static MLDSA_INLINE Wide AddWide(Wide x, Wide y) { return {_mm256_add_epi64(x.even, y.even), _mm256_add_epi64(x.odd, y.odd)}; }
    static MLDSA_INLINE Wide SubWide(Wide x, Wide y) { return {_mm256_sub_epi64(x.even, y.even), _mm256_sub_epi64(x.odd, y.odd)}; }
    /** ScalarLanes::MontReduce lane by lane: the low word of x * q^-1 is t's. */
    static MLDSA_INLINE T MontReduce(Wide x)
    {
        const T q = Set(Q), qinv = Set(int32_t(QINV));
        const T even = _mm256_sub_epi64(x.even, _mm256_mul_epi32(_mm256_mul_epi32(x.even, qinv), q));
        const T odd = _mm256_sub_epi64(x.odd, _mm256_mul_epi32(_mm256_mul_epi32(x.odd, qinv), q));
        return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
    }

    /** The butterflies of NttLevel and InvNttLevel, zetas (odd lanes as MontMul
     *  takes them) and their q^-1 multiples per lane. */
    static MLDSA_INLINE void Butterfly(T& lo, T& hi, T zeta, T zeta_odd, T zqinv)
    {
        const T t = MontMul(hi, zeta, zeta_odd, zqinv);
        hi = Sub(lo, t);
        lo = Add(lo, t);
    }
    /** The inverse's butterflies before its last level: plain zetas and their Shoup
     *  companions (odd lanes as ShoupMul takes them). */
    static MLDSA_INLINE void InvButterfly(T& lo, T& hi, T zeta, T zshoup, T zshoup_odd)
    {
        const T x = lo;
        lo = Add(x, hi);
        hi = ShoupMul(Sub(hi, x), zeta, zshoup, zshoup_odd);
    }

    // Levels 8 to 1 on blocks of 16 coefficients, two registers x, y each (see
    // Layout). A level needs its pairs in x and y, lane for lane: bit 3, 2, 1 or 0 of
    // the position in reg for level 8, 4, 2 or 1. Three shuffles of two instructions
    // move the bits: Halves swaps reg and l2; Words (the even, then the odd words of
    // each 128-bit half of x and y) takes reg from l0, l1 from reg and l0 from l1;
    // Interleave (the low, then the high words of each half interleaved) takes reg
    // from l1, l0 from reg and l1 from l0. The sequences below are the shortest
    // from the block's order through the four levels back to it.
    static MLDSA_INLINE void Halves(T& x, T& y)
    {
        const T lo = _mm256_permute2x128_si256(x, y, 0x20);
        y = _mm256_permute2x128_si256(x, y, 0x31);
        x = lo;
    }
    static MLDSA_INLINE void Words(T& x, T& y)
    {
        const __m256 px = _mm256_castsi256_ps(x), py = _mm256_castsi256_ps(y);
        x = _mm256_castps_si256(_mm256_shuffle_ps(px, py, 0x88));
        y = _mm256_castps_si256(_mm256_shuffle_ps(px, py, 0xDD));
    }
    static MLDSA_INLINE void Interleave(T& x, T& y)
    {
        const T lo = _mm256_unpacklo_epi32(x, y);
        y = _mm256_unpackhi_epi32(x, y);
        x = lo;
    }

    // Each level runs over P blocks before the next, so that P independent chains
    // of butterflies overlap and hide the multiplies' latency.
#define MLDSA_EACH for (int i = 0; i < P; ++i)

    /** Levels 8 to 1 of the 16-coefficient blocks blk..blk+P-1, block i in x[i] and y[i]:
     *  in order, Halves to FWD4_LAYOUT, Halves and Interleave to FWD2_LAYOUT,
     *  Interleave to FWD1_LAYOUT, Interleave to the block's order. */
    template <int P>
    static MLDSA_INLINE void Blocks8To1(T (&x)[P], T (&y)[P], int blk)
    {
#pragma GCC unroll 4
        MLDSA_EACH Butterfly(x[i], y[i], 16 + blk + i);
#pragma GCC unroll 4
        MLDSA_EACH Halves(x[i], y[i]);
#pragma GCC unroll 4
        MLDSA_EACH Butterfly(x[i], y[i], FWD4, FWD4, FWD4_QINV, blk + i);
#pragma GCC unroll 4
        MLDSA_EACH
        {
            Halves(x[i], y[i]);
            Interleave(x[i], y[i]);
        }
#pragma GCC unroll 4
        MLDSA_EACH Butterfly(x[i], y[i], FWD2, FWD2_ODD, FWD2_QINV, blk + i);
#pragma GCC unroll 4
        MLDSA_EACH Interleave(x[i], y[i]);
#pragma GCC unroll 4
        MLDSA_EACH Butterfly(x[i], y[i], FWD1, FWD1_ODD, FWD1_QINV, blk + i);
#pragma GCC unroll 4
        MLDSA_EACH Interleave(x[i], y[i]);
    }

    /** Levels 1 to 8 of the inverse on the 16-coefficient blocks blk..blk+P-1: Halves
     *  and Words to INV1_LAYOUT, Words to INV2_LAYOUT, Words to INV4_LAYOUT, Halves
     *  to the block's order. */
    template <int P>
    static MLDSA_INLINE void InvBlocks1To8(T (&x)[P], T (&y)[P], int blk)
    {
#pragma GCC unroll 4
        MLDSA_EACH
        {
            Halves(x[i], y[i]);
            Words(x[i], y[i]);
        }
#pragma GCC unroll 4
        MLDSA_EACH InvButterfly(x[i], y[i], INV1, INV1_SHOUP, INV1_SHOUP_ODD, blk + i);
#pragma GCC unroll 4
        MLDSA_EACH Words(x[i], y[i]);
#pragma GCC unroll 4
        MLDSA_EACH InvButterfly(x[i], y[i], INV2, INV2_SHOUP, INV2_SHOUP_ODD, blk + i);
#pragma GCC unroll 4
        MLDSA_EACH Words(x[i], y[i]);
#pragma GCC unroll 4
        MLDSA_EACH InvButterfly(x[i], y[i], INV4, INV4_SHOUP, INV4_SHOUP, blk + i);
#pragma GCC unroll 4
        MLDSA_EACH Halves(x[i], y[i]);
#pragma GCC unroll 4
        MLDSA_EACH InvButterfly(x[i], y[i], 31 - blk - i);
    }
#undef MLDSA_EACH

    /** Butterflies by the zetas of block blk of level tables (see LevelZetas). */
    static MLDSA_INLINE void Butterfly(T& lo, T& hi, const LaneTable& z, const LaneTable& z_odd, const LaneTable& zqinv,
                                        int blk)
    {
        Butterfly(lo, hi, Load(z.data() + 8 * blk), Load(z_odd.data() + 8 * blk), Load(zqinv.data() + 8 * blk));
    }
    static MLDSA_INLINE void InvButterfly(T& lo, T& hi, const LaneTable& z, const LaneTable& zshoup,
                                           const LaneTable& zshoup_odd, int blk)
    {
        InvButterfly(lo, hi, Load(z.data() + 8 * blk), Load(zshoup.data() + 8 * blk), Load(zshoup_odd.data() + 8 * blk));
    }
    /** Register at of SPLATS, read from memory (the empty asm hides the values). */
    static MLDSA_INLINE T Splatted(int at)
    {
        const Splat* p = SPLATS.data();
        asm("" : "+r"(p));
        return Load(p[at].v);
    }
    /** Butterflies by zetas[m] in every lane (the levels 16 and up, and 8). */
    static MLDSA_INLINE void Butterfly(T& lo, T& hi, int m)
    {
        const T zeta = Splatted(m);
        Butterfly(lo, hi, zeta, zeta, Splatted(SPLAT_QINV + m));
    }
    static MLDSA_INLINE void InvButterfly(T& lo, T& hi, int m)
    {
        const T zshoup = Splatted(SPLAT_SHOUP + m);
        InvButterfly(lo, hi, Splatted(SPLAT_PLAIN + m), zshoup, zshoup);
    }

    // The whole transform in two passes over memory, with the butterflies of
    // NttLevel and InvNttLevel in the same order per coefficient (the results are
    // bit for bit theirs): levels 128, 64 and 32 on eight registers holding
    // coefficients j + 32k (k = 0..7) for eight consecutive j, and levels 16 to 1 on
    // two blocks of 32 coefficients in eight registers. The inverse runs the other
    // way, its last level fused with the scaling. No level reduces: the bounds of
    // the header hold without it.
    static void NttPasses(int32_t* a)
    {
        for (int j = 0; j < 32; j += 8) {
            T r0 = Load(a + j), r1 = Load(a + j + 32), r2 = Load(a + j + 64), r3 = Load(a + j + 96);
            T r4 = Load(a + j + 128), r5 = Load(a + j + 160), r6 = Load(a + j + 192), r7 = Load(a + j + 224);
            Butterfly(r0, r4, 1); Butterfly(r1, r5, 1); Butterfly(r2, r6, 1); Butterfly(r3, r7, 1);
            Butterfly(r0, r2, 2); Butterfly(r1, r3, 2); Butterfly(r4, r6, 3); Butterfly(r5, r7, 3);
            Butterfly(r0, r1, 4); Butterfly(r2, r3, 5); Butterfly(r4, r5, 6); Butterfly(r6, r7, 7);
            Store(a + j, r0); Store(a + j + 32, r1); Store(a + j + 64, r2); Store(a + j + 96, r3);
            Store(a + j + 128, r4); Store(a + j + 160, r5); Store(a + j + 192, r6); Store(a + j + 224, r7);
        }
        for (int b = 0; b < N / 32; b += 2) {
            int32_t* p = a + 32 * b;
            T x[4] = {Load(p), Load(p + 16), Load(p + 32), Load(p + 48)};
            T y[4] = {Load(p + 8), Load(p + 24), Load(p + 40), Load(p + 56)};
            Butterfly(x[0], x[1], 8 + b);
            Butterfly(y[0], y[1], 8 + b);
            Butterfly(x[2], x[3], 9 + b);
            Butterfly(y[2], y[3], 9 + b);
            Blocks8To1(x, y, 2 * b);
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                Store(p + 16 * i, x[i]);
                Store(p + 16 * i + 8, y[i]);
            }
        }
    }

    static void InvNttPasses(int32_t* a)
    {
        InvNttPasses(a, [a](int i, T v) __attribute__((always_inline)) { Store(a + i, v); });
    }

    /** The inverse with its results handed to out(i, v), coefficients i..i+7 in v,
     *  instead of stored: a pass that follows the transform runs in its last one. a is
     *  left holding what the first pass made of it. */
    template <typename Out>
    static MLDSA_INLINE void InvNttPasses(int32_t* a, Out&& out)
    {
        for (int b = 0; b < N / 32; b += 2) {
            int32_t* p = a + 32 * b;
            T x[4] = {Load(p), Load(p + 16), Load(p + 32), Load(p + 48)};
            T y[4] = {Load(p + 8), Load(p + 24), Load(p + 40), Load(p + 56)};
            InvBlocks1To8(x, y, 2 * b);
            InvButterfly(x[0], x[1], 15 - b);
            InvButterfly(y[0], y[1], 15 - b);
            InvButterfly(x[2], x[3], 14 - b);
            InvButterfly(y[2], y[3], 14 - b);
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                Store(p + 16 * i, x[i]);
                Store(p + 16 * i + 8, y[i]);
            }
        }
        for (int j = 0; j < 32; j += 8) {
            const T scale = Splatted(SPLAT_SCALE), scale_qinv = Splatted(SPLAT_SCALE + 1);
            const T zeta = Splatted(SPLAT_ZETA1), zqinv = Splatted(SPLAT_ZETA1 + 1);
            T r0 = Load(a + j), r1 = Load(a + j + 32), r2 = Load(a + j + 64), r3 = Load(a + j + 96);
            T r4 = Load(a + j + 128), r5 = Load(a + j + 160), r6 = Load(a + j + 192), r7 = Load(a + j + 224);
            InvButterfly(r0, r1, 7); InvButterfly(r2, r3, 6); InvButterfly(r4, r5, 5); InvButterfly(r6, r7, 4);
            InvButterfly(r0, r2, 3); InvButterfly(r1, r3, 3); InvButterfly(r4, r6, 2); InvButterfly(r5, r7, 2);
            const auto last = [&](T& lo, T& hi) __attribute__((always_inline)) {
                const T x = lo;
                lo = MontMul(Add(x, hi), scale, scale, scale_qinv);
                hi = MontMul(Sub(hi, x), zeta, zeta, zqinv);
            };
            last(r0, r4); last(r1, r5); last(r2, r6); last(r3, r7);
            out(j, r0); out(j + 32, r1); out(j + 64, r2); out(j + 96, r3);
            out(j + 128, r4); out(j + 160, r5); out(j + 192, r6); out(j + 224, r7);
        }
    }

    static constexpr auto FWD4 = LevelZetas(ZETAS, FWD4_LAYOUT, 4, false), FWD4_QINV = LevelZetas(ZETAS_QINV, FWD4_LAYOUT, 4, false);
    static constexpr auto FWD2 = LevelZetas(ZETAS, FWD2_LAYOUT, 2, false), FWD2_QINV = LevelZetas(ZETAS_QINV, FWD2_LAYOUT, 2, false);
    static constexpr auto FWD1 = LevelZetas(ZETAS, FWD1_LAYOUT, 1, false), FWD1_QINV = LevelZetas(ZETAS_QINV, FWD1_LAYOUT, 1, false);
    static constexpr auto INV1 = LevelZetas(ZETAS_PLAIN, INV1_LAYOUT, 1, true), INV1_SHOUP = LevelZetas(ZETAS_SHOUP, INV1_LAYOUT, 1, true);
    static constexpr auto INV2 = LevelZetas(ZETAS_PLAIN, INV2_LAYOUT, 2, true), INV2_SHOUP = LevelZetas(ZETAS_SHOUP, INV2_LAYOUT, 2, true);
    static constexpr auto INV4 = LevelZetas(ZETAS_PLAIN, INV4_LAYOUT, 4, true), INV4_SHOUP = LevelZetas(ZETAS_SHOUP, INV4_LAYOUT, 4, true);
    // Where adjacent lanes of x are in different groups, so that their zetas differ.
    static constexpr auto FWD2_ODD = LevelZetas(ZETAS, FWD2_LAYOUT, 2, false, true);
    static constexpr auto FWD1_ODD = LevelZetas(ZETAS, FWD1_LAYOUT, 1, false, true);
    static constexpr auto INV1_SHOUP_ODD = LevelZetas(ZETAS_SHOUP, INV1_LAYOUT, 1, true, true);
    static constexpr auto INV2_SHOUP_ODD = LevelZetas(ZETAS_SHOUP, INV2_LAYOUT, 2, true, true);
};

} // namespace

MLDSA_DEFINE_NTT_BUILD(avx2, Avx2Lanes)

// The inverse NTT with the passes after it in its last pass, the same operations on
// each coefficient as the passes one after the other.
void avx2::InvNTTFreezeHighBits(Poly& r, Poly& r1)
{
    Avx2Lanes::InvNttPasses(r.c, [&](int i, V v) __attribute__((always_inline)) {
        const V f = FreezeSmallV(v);
        Store(r.c + i, f);
        Store(r1.c + i, HighBitsV(f));
    });
}

void avx2::InvNTTPower2Round(Poly& t1, Poly& t0, Poly& a, const Poly& s)
{
    Avx2Lanes::InvNttPasses(a.c, [&](int i, V v) __attribute__((always_inline)) {
        V hi, lo;
        // |v| < 3q/4 and |s| <= eta: the sum is within (-q, q).
        Power2RoundV(hi, lo, FreezeSmallV(_mm256_add_epi32(v, Load(s.c + i))));
        Store(t1.c + i, hi);
        Store(t0.c + i, lo);
    });
}

void avx2::InvNTTUseHint(Poly& r1, Poly& a, const Poly& h)
{
    Avx2Lanes::InvNttPasses(a.c, [&](int i, V v) __attribute__((always_inline)) {
        Store(r1.c + i, UseHintV(FreezeSmallV(v), Load(h.c + i)));
    });
}

bool avx2::InvNTTCenteredSumBelow(Poly& r, const Poly& a, Poly& b, int32_t bound)
{
    V largest = _mm256_setzero_si256();
    Avx2Lanes::InvNttPasses(b.c, [&](int i, V v) __attribute__((always_inline)) {
        const V c = CenteredNearV(_mm256_add_epi32(Load(a.c + i), v));
        Store(r.c + i, c);
        largest = MaxMagnitudeV(largest, c);
    });
    return AllBelow(largest, bound);
}

bool avx2::InvNTTFrozenDifferenceLowBitsBelow(Poly& r, const Poly& a, Poly& b, int32_t bound)
{
    V largest = _mm256_setzero_si256();
    Avx2Lanes::InvNttPasses(b.c, [&](int i, V v) __attribute__((always_inline)) {
        const V f = FreezeDoubleV(_mm256_sub_epi32(Load(a.c + i), v));
        Store(r.c + i, f);
        largest = MaxMagnitudeV(largest, LowBitsV(f, UnwrappedHighBitsV(f)));
    });
    return AllBelow(largest, bound);
}

bool avx2::InvNTTHintBelow(Poly& h, int& hints, const Poly& r, Poly& b, int32_t bound)
{
    // |v| < q. Its centered value is below bound in magnitude where |v| < bound or
    // |v| > q - bound: where |v| - bound, unsigned, wraps or is above q - 2 bound
    // (every value is, for a bound above (q - 1) / 2). And r + v, within (-q, 2q),
    // freezes to what r plus the centered value does.
    V nearest = _mm256_set1_epi32(-1), count = _mm256_setzero_si256();
    Avx2Lanes::InvNttPasses(b.c, [&](int i, V v) __attribute__((always_inline)) {
        nearest = _mm256_min_epu32(nearest, _mm256_sub_epi32(_mm256_abs_epi32(v), Set(bound)));
        const V frozen_r = Load(r.c + i);
        const V hint = HintV(FreezeDoubleV(_mm256_add_epi32(frozen_r, v)), frozen_r);
        Store(h.c + i, hint);
        count = _mm256_add_epi32(count, hint);
    });
    hints += SumLanes(count);
    const V above = Set(int32_t(std::max<int64_t>(0, Q - 2 * int64_t(bound) + 1)));
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_max_epu32(nearest, above), nearest))) == 0xFF;
}

} // namespace pq::mldsa
