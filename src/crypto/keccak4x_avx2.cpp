// The four-state Keccak permutation over 256-bit registers, one lane of each
// state per register. Built with -mavx -mavx2; called only when the processor
// and system support AVX2.
//
// The sixteen registers cannot hold the 25 lanes, so each round streams the state
// through them one output plane at a time: the five lanes a plane's chi needs are
// loaded (xored with theta's column terms and rotated), chi and iota give the
// plane, which is stored to the other buffer and folded into the next round's
// column parities. Every lane is loaded and stored once per round and nothing
// else spills, where whole-state code spills about three times as much.

#include <crypto/keccak4x.h>
#include <crypto/keccak8x.h>
#include <crypto/keccak_rounds.h>

#include <immintrin.h>

#include <cstddef>

#define KECCAK_INLINE inline __attribute__((always_inline))

namespace {

template <int R>
KECCAK_INLINE __m256i Rol(__m256i x)
{
    if constexpr (R == 0) {
        return x;
    } else if constexpr (R == 8) {
        // Whole-byte rotations are one byte shuffle.
        return _mm256_shuffle_epi8(x, _mm256_setr_epi8(7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14,
                                                       7, 0, 1, 2, 3, 4, 5, 6, 15, 8, 9, 10, 11, 12, 13, 14));
    } else if constexpr (R == 56) {
        return _mm256_shuffle_epi8(x, _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                                       1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8));
    } else {
        return _mm256_or_si256(_mm256_slli_epi64(x, R), _mm256_srli_epi64(x, 64 - R));
    }
}

/** Lane i of the four states at p + i * S (uint64_t units; p 32-byte aligned, as
 *  both state types and their halves are). */
template <int S>
KECCAK_INLINE __m256i Load(const uint64_t* p, int i)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p + size_t(i) * S));
}
template <int S>
KECCAK_INLINE void Store(uint64_t* p, int i, __m256i v)
{
    _mm256_store_si256(reinterpret_cast<__m256i*>(p + size_t(i) * S), v);
}

/** The five lanes of one plane, or the five column parities. */
struct Row {
    __m256i x0, x1, x2, x3, x4;
};

/** rho and pi of lane SRC: its theta term added, rotated by its offset. */
template <int S, int SRC, int ROT>
KECCAK_INLINE __m256i Moved(const uint64_t* a, const Row& d)
{
    const __m256i dx = SRC % 5 == 0 ? d.x0 : SRC % 5 == 1 ? d.x1 : SRC % 5 == 2 ? d.x2 : SRC % 5 == 3 ? d.x3 : d.x4;
    return Rol<ROT>(_mm256_xor_si256(Load<S>(a, SRC), dx));
}

/** chi (and iota on plane 0) of output plane Y from its five moved lanes; the plane
 *  goes to e and into the column parities c of the next round. */
template <int S, int Y>
KECCAK_INLINE void Chi(uint64_t* e, __m256i b0, __m256i b1, __m256i b2, __m256i b3, __m256i b4, Row& c, __m256i rc)
{
    __m256i e0 = _mm256_xor_si256(b0, _mm256_andnot_si256(b1, b2));
    const __m256i e1 = _mm256_xor_si256(b1, _mm256_andnot_si256(b2, b3));
    const __m256i e2 = _mm256_xor_si256(b2, _mm256_andnot_si256(b3, b4));
    const __m256i e3 = _mm256_xor_si256(b3, _mm256_andnot_si256(b4, b0));
    const __m256i e4 = _mm256_xor_si256(b4, _mm256_andnot_si256(b0, b1));
    if constexpr (Y == 0) {
        e0 = _mm256_xor_si256(e0, rc);
        c = {e0, e1, e2, e3, e4};
    } else {
        c = {_mm256_xor_si256(c.x0, e0), _mm256_xor_si256(c.x1, e1), _mm256_xor_si256(c.x2, e2),
             _mm256_xor_si256(c.x3, e3), _mm256_xor_si256(c.x4, e4)};
    }
    Store<S>(e, 5 * Y, e0);
    Store<S>(e, 5 * Y + 1, e1);
    Store<S>(e, 5 * Y + 2, e2);
    Store<S>(e, 5 * Y + 3, e3);
    Store<S>(e, 5 * Y + 4, e4);
}

/** One round from the states at a (stride SA) to e (stride SE); c holds the column
 *  parities of a and is left holding those of e. */
template <int SA, int SE>
KECCAK_INLINE void Round(const uint64_t* a, uint64_t* e, Row& c, uint64_t rc)
{
    const Row d = {_mm256_xor_si256(c.x4, Rol<1>(c.x1)), _mm256_xor_si256(c.x0, Rol<1>(c.x2)),
                   _mm256_xor_si256(c.x1, Rol<1>(c.x3)), _mm256_xor_si256(c.x2, Rol<1>(c.x4)),
                   _mm256_xor_si256(c.x3, Rol<1>(c.x0))};
    const __m256i r = _mm256_set1_epi64x(int64_t(rc));
    Chi<SE, 0>(e, Moved<SA, 0, 0>(a, d), Moved<SA, 6, 44>(a, d), Moved<SA, 12, 43>(a, d), Moved<SA, 18, 21>(a, d),
               Moved<SA, 24, 14>(a, d), c, r);
    Chi<SE, 1>(e, Moved<SA, 3, 28>(a, d), Moved<SA, 9, 20>(a, d), Moved<SA, 10, 3>(a, d), Moved<SA, 16, 45>(a, d),
               Moved<SA, 22, 61>(a, d), c, r);
    Chi<SE, 2>(e, Moved<SA, 1, 1>(a, d), Moved<SA, 7, 6>(a, d), Moved<SA, 13, 25>(a, d), Moved<SA, 19, 8>(a, d),
               Moved<SA, 20, 18>(a, d), c, r);
    Chi<SE, 3>(e, Moved<SA, 4, 27>(a, d), Moved<SA, 5, 36>(a, d), Moved<SA, 11, 10>(a, d), Moved<SA, 17, 15>(a, d),
               Moved<SA, 23, 56>(a, d), c, r);
    Chi<SE, 4>(e, Moved<SA, 2, 62>(a, d), Moved<SA, 8, 55>(a, d), Moved<SA, 14, 39>(a, d), Moved<SA, 15, 41>(a, d),
               Moved<SA, 21, 2>(a, d), c, r);
}

/** The parity of column x. */
template <int S>
KECCAK_INLINE __m256i Column(const uint64_t* a, int x)
{
    return _mm256_xor_si256(_mm256_xor_si256(Load<S>(a, x), Load<S>(a, x + 5)),
                            _mm256_xor_si256(_mm256_xor_si256(Load<S>(a, x + 10), Load<S>(a, x + 15)), Load<S>(a, x + 20)));
}

/** The 24 rounds on four states whose lane i is at lanes + i * S, in place: the odd
 *  rounds write a local buffer, the even ones back to the states. */
template <int S>
void Permute(uint64_t* lanes)
{
    alignas(32) uint64_t other[25 * 4];
    Row c = {Column<S>(lanes, 0), Column<S>(lanes, 1), Column<S>(lanes, 2), Column<S>(lanes, 3),
             Column<S>(lanes, 4)};
    for (int round = 0; round < 24; round += 2) {
        Round<S, 4>(lanes, other, c, RNDC[round]);
        Round<4, S>(other, lanes, c, RNDC[round + 1]);
    }
}

} // namespace

namespace keccak4x {

void Avx2(KeccakState4x& s) { Permute<4>(&s.lanes[0][0]); }

} // namespace keccak4x

namespace keccak8x {

void Avx2Half(KeccakState8x& s, int half) { Permute<8>(&s.lanes[0][4 * half]); }

} // namespace keccak8x
