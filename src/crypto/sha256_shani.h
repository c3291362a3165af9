#ifndef ZELNO_CRYPTO_SHA256_SHANI_H
#define ZELNO_CRYPTO_SHA256_SHANI_H

#include <crypto/sha256_rounds.h>
#include <crypto/sha256_x86.h>

#include <immintrin.h>

// The SHA-256 compression with the SHA extensions, over one or several blocks in
// lockstep. Only for files built with -msse4.1 -msha; internal linkage, as in
// sha256_rounds.h.

namespace sha256_shani {
namespace {

using sha256_rounds::INIT;
using sha256_rounds::K;
using sha256_rounds::PADDING64;
using sha256_rounds::Unroll;
using sha256_x86::LoadBE;
using sha256_x86::StoreBE;

SHA256_INLINE __m128i LoadWords(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

/** The chaining value in the register order of the SHA instructions: abef holds
 *  (from the top lane down) A, B, E, F and cdgh holds C, D, G, H. */
struct State {
    __m128i abef;
    __m128i cdgh;
};

/** From the words A..D and E..H (lane 0 = A, resp. E). */
SHA256_INLINE State ToShaOrder(__m128i abcd, __m128i efgh)
{
    const __m128i badc = _mm_shuffle_epi32(abcd, 0xb1);
    const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1b);
    return {_mm_alignr_epi8(badc, hgfe, 8), _mm_blend_epi16(hgfe, badc, 0xf0)};
}

SHA256_INLINE void FromShaOrder(const State& st, __m128i& abcd, __m128i& efgh)
{
    const __m128i abef = _mm_shuffle_epi32(st.abef, 0x1b);
    const __m128i ghcd = _mm_shuffle_epi32(st.cdgh, 0xb1);
    abcd = _mm_blend_epi16(abef, ghcd, 0xf0);
    efgh = _mm_alignr_epi8(ghcd, abef, 8);
}

SHA256_INLINE State Add(const State& x, const State& y)
{
    return {_mm_add_epi32(x.abef, y.abef), _mm_add_epi32(x.cdgh, y.cdgh)};
}

/** Four steps; wk holds K + W for them. */
SHA256_INLINE void QuadRound(State& st, __m128i wk)
{
    st.cdgh = _mm_sha256rnds2_epu32(st.cdgh, st.abef, wk);
    st.abef = _mm_sha256rnds2_epu32(st.abef, st.cdgh, _mm_shuffle_epi32(wk, 0x0e));
}

/** Quad Q of N blocks in lockstep; m[i] is the 16-word schedule window of block i. */
template <size_t Q, size_t N>
SHA256_INLINE void Quad(State (&st)[N], __m128i (&m)[N][4])
{
    const __m128i k = LoadWords(&K[4 * Q]);
    Unroll<N>([&](size_t i) SHA256_ALWAYS_INLINE {
        const __m128i wk = _mm_add_epi32(m[i][Q % 4], k);
        if constexpr (Q < 12) {
            // Words 4Q+16.. from the four groups before them.
            __m128i t = _mm_sha256msg1_epu32(m[i][Q % 4], m[i][(Q + 1) % 4]);
            t = _mm_add_epi32(t, _mm_alignr_epi8(m[i][(Q + 3) % 4], m[i][(Q + 2) % 4], 4));
            m[i][Q % 4] = _mm_sha256msg2_epu32(t, m[i][(Q + 3) % 4]);
        }
        QuadRound(st[i], wk);
    });
}

template <size_t N, size_t... Q>
SHA256_INLINE void Quads(State (&st)[N], __m128i (&m)[N][4], std::index_sequence<Q...>)
{
    (Quad<Q>(st, m), ...);
}

/** Compresses one block per state, without the final addition. */
template <size_t N>
SHA256_INLINE void Compress(State (&st)[N], __m128i (&m)[N][4])
{
    Quads(st, m, std::make_index_sequence<16>());
}

template <size_t Q, size_t N>
SHA256_INLINE void PaddingQuad(State (&st)[N])
{
    const __m128i wk = LoadWords(&PADDING64.kw[4 * Q]);
    Unroll<N>([&](size_t i) SHA256_ALWAYS_INLINE { QuadRound(st[i], wk); });
}

/** Compresses the fixed second block of a 64-byte message, whose K + W are constants. */
template <size_t N, size_t... Q>
SHA256_INLINE void CompressPadding64(State (&st)[N], std::index_sequence<Q...>)
{
    (PaddingQuad<Q>(st), ...);
}

SHA256_INLINE State InitialState()
{
    return ToShaOrder(LoadWords(INIT), LoadWords(INIT + 4));
}

} // namespace
} // namespace sha256_shani

#endif // ZELNO_CRYPTO_SHA256_SHANI_H
