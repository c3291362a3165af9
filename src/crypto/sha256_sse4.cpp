// One-way SHA-256 transform: the message schedule four words at a time in
// 128-bit registers, the steps in general registers. Built with -msse4.1.

#include <crypto/sha256_rounds.h>
#include <crypto/sha256_transforms.h>
#include <crypto/sha256_x86.h>

namespace {

using namespace sha256_rounds;
using sha256_x86::LoadBE;

typedef uint32_t v4u __attribute__((vector_size(16)));

/** Schedule words t..t+3 from x0 = W[t-16..t-13], ..., x3 = W[t-4..t-1]. */
SHA256_INLINE v4u Schedule4(v4u x0, v4u x1, v4u x2, v4u x3)
{
    const v4u w15 = (v4u)_mm_alignr_epi8((__m128i)x1, (__m128i)x0, 4); // W[t-15..t-12]
    const v4u w7 = (v4u)_mm_alignr_epi8((__m128i)x3, (__m128i)x2, 4);  // W[t-7..t-4]
    v4u t = x0 + SmallSigma0(w15) + w7;
    // W[t] and W[t+1] need W[t-2] and W[t-1]; W[t+2] and W[t+3] need the two just
    // made. The other lanes are shifted in as zeros, and sigma1(0) = 0.
    t += SmallSigma1((v4u)_mm_srli_si128((__m128i)x3, 8));
    t += SmallSigma1((v4u)_mm_slli_si128((__m128i)t, 8));
    return t;
}

/** Steps 4G..4G+3, and the schedule words that come 16 later. */
template <size_t G>
SHA256_INLINE void Group(uint32_t (&st)[8], v4u (&x)[4])
{
    const v4u kw = x[G % 4] + v4u{K[4 * G], K[4 * G + 1], K[4 * G + 2], K[4 * G + 3]};
    if constexpr (G < 12) x[G % 4] = Schedule4(x[G % 4], x[(G + 1) % 4], x[(G + 2) % 4], x[(G + 3) % 4]);
    Step<4 * G>(st, kw[0]);
    Step<4 * G + 1>(st, kw[1]);
    Step<4 * G + 2>(st, kw[2]);
    Step<4 * G + 3>(st, kw[3]);
}

template <size_t... G>
SHA256_INLINE void Groups(uint32_t (&st)[8], v4u (&x)[4], std::index_sequence<G...>)
{
    (Group<G>(st, x), ...);
}

} // namespace

namespace sha256_sse4 {

void Transform(uint32_t* s, const unsigned char* chunk, size_t blocks)
{
    uint32_t st[8];
    std::memcpy(st, s, sizeof(st));
    for (; blocks; --blocks, chunk += 64) {
        v4u x[4] = {(v4u)LoadBE(chunk), (v4u)LoadBE(chunk + 16), (v4u)LoadBE(chunk + 32), (v4u)LoadBE(chunk + 48)};
        uint32_t prev[8];
        std::memcpy(prev, st, sizeof(st));
        Groups(st, x, std::make_index_sequence<16>());
        for (size_t i = 0; i < 8; ++i) st[i] += prev[i];
    }
    std::memcpy(s, st, sizeof(st));
}

} // namespace sha256_sse4
