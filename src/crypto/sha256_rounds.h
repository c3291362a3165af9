#ifndef ZELNO_CRYPTO_SHA256_ROUNDS_H
#define ZELNO_CRYPTO_SHA256_ROUNDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

// The SHA-256 compression written once over a word type W: uint32_t for one
// message, or a GCC vector of uint32_t holding the same word of several
// messages, one per lane. Internal to the SHA-256 code.
//
// The files that use this are compiled for different instruction sets, so
// everything here has internal linkage: each file gets its own copy, and the
// linker can never hand a caller elsewhere a copy built with wider instructions.
// (For the same reason this header does not use crypto/common.h.)

#define SHA256_ALWAYS_INLINE __attribute__((always_inline))
#define SHA256_INLINE inline SHA256_ALWAYS_INLINE

namespace sha256_rounds {
namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

/** The initial hash value. */
constexpr uint32_t INIT[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

SHA256_INLINE uint32_t LoadBE32(const unsigned char* p)
{
    uint32_t x;
    std::memcpy(&x, p, 4);
    return __builtin_bswap32(x);
}

SHA256_INLINE void StoreBE32(unsigned char* p, uint32_t x)
{
    x = __builtin_bswap32(x);
    std::memcpy(p, &x, 4);
}

/** c in every lane. */
template <typename W>
SHA256_INLINE W Splat(uint32_t c) { return W{} + c; }

template <typename W>
SHA256_INLINE constexpr W Rotr(W x, int n) { return (x >> n) | (x << (32 - n)); }
template <typename W>
SHA256_INLINE constexpr W Sigma0(W x) { return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22); }
template <typename W>
SHA256_INLINE constexpr W Sigma1(W x) { return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25); }
template <typename W>
SHA256_INLINE constexpr W SmallSigma0(W x) { return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3); }
template <typename W>
SHA256_INLINE constexpr W SmallSigma1(W x) { return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10); }
template <typename W>
SHA256_INLINE W Ch(W x, W y, W z) { return z ^ (x & (y ^ z)); }
template <typename W>
SHA256_INLINE W Maj(W x, W y, W z) { return (x & y) | (z & (x | y)); }

/** Step I with kw = K[I] + W[I]. The working variables rotate through s rather
 *  than being moved: in step I, a is s[(8 - I) % 8]. After a multiple of 8
 *  steps they are back in place. */
template <size_t I, typename W>
SHA256_INLINE void Step(W (&s)[8], W kw)
{
    constexpr size_t r = (8 - I % 8) % 8;
    W& a = s[r];
    W& b = s[(r + 1) % 8];
    W& c = s[(r + 2) % 8];
    W& d = s[(r + 3) % 8];
    W& e = s[(r + 4) % 8];
    W& f = s[(r + 5) % 8];
    W& g = s[(r + 6) % 8];
    W& h = s[(r + 7) % 8];
    const W t1 = h + Sigma1(e) + Ch(e, f, g) + kw;
    const W t2 = Sigma0(a) + Maj(a, b, c);
    d += t1;
    h = t1 + t2;
}

/** Schedule word I (I >= 16) in the 16-word window w, in place. */
template <size_t I, typename W>
SHA256_INLINE void Expand(W (&w)[16])
{
    w[I % 16] += SmallSigma1(w[(I - 2) % 16]) + w[(I - 7) % 16] + SmallSigma0(w[(I - 15) % 16]);
}

template <size_t I, typename W>
SHA256_INLINE void ScheduleAndStep(W (&s)[8], W (&w)[16])
{
    if constexpr (I >= 16) Expand<I>(w);
    Step<I>(s, w[I % 16] + K[I]);
}

template <typename W, size_t... I>
SHA256_INLINE void Steps(W (&s)[8], W (&w)[16], std::index_sequence<I...>)
{
    (ScheduleAndStep<I>(s, w), ...);
}

/** The 64 steps over message block w (16 words, overwritten by the schedule);
 *  the caller adds the previous chaining value. */
template <typename W>
SHA256_INLINE void Compress(W (&s)[8], W (&w)[16])
{
    Steps(s, w, std::make_index_sequence<64>());
}

/** K[t] + W[t] for the 64 schedule words of a constant block. (A plain array:
 *  std::array's accessors would be shared functions.) */
struct ConstantSchedule {
    uint32_t kw[64];
};

constexpr ConstantSchedule ConstantScheduleWithK(const uint32_t (&block)[16])
{
    ConstantSchedule r{};
    uint32_t* w = r.kw;
    for (size_t t = 0; t < 16; ++t) w[t] = block[t];
    for (size_t t = 16; t < 64; ++t) {
        w[t] = SmallSigma1(w[t - 2]) + w[t - 7] + SmallSigma0(w[t - 15]) + w[t - 16];
    }
    for (size_t t = 0; t < 64; ++t) w[t] += K[t];
    return r;
}

/** The second block of every 64-byte message: 0x80, zeros, the bit length 512. */
constexpr ConstantSchedule PADDING64 = ConstantScheduleWithK({0x80000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 512});

template <typename W, size_t... I>
SHA256_INLINE void ConstantSteps(W (&s)[8], const ConstantSchedule& c, std::index_sequence<I...>)
{
    (Step<I>(s, Splat<W>(c.kw[I])), ...);
}

template <typename F, size_t... I>
SHA256_INLINE void UnrollIndices(F& f, std::index_sequence<I...>)
{
    (f(I), ...);
}

/** f(0) ... f(N-1), unrolled, so that arrays indexed by the argument stay in registers. */
template <size_t N, typename F>
SHA256_INLINE void Unroll(F f)
{
    UnrollIndices(f, std::make_index_sequence<N>());
}

/** Double SHA-256 of 64-byte messages, one per lane of L::W, where L supplies
 *    Load(in, w):   the 16 big-endian words of every input, and
 *    Store(out, s): the 8 digest words of every lane, big-endian.
 *  Every input is read before any output is written. The fixed parts (the
 *  initial state of the first and third compressions, the whole second block,
 *  the padding words of the third block) are constants the compiler folds. */
template <typename L>
SHA256_INLINE void DoubleSha64(unsigned char* out, const unsigned char* in)
{
    using W = typename L::W;
    W w[16];
    L::Load(in, w);

    W s[8];
    Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE { s[i] = Splat<W>(INIT[i]); });
    Compress(s, w);
    Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE { s[i] += INIT[i]; });

    W t[8];
    Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE { t[i] = s[i]; });
    ConstantSteps(t, PADDING64, std::make_index_sequence<64>());

    // The first digest, padded to a block of its own.
    Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE { w[i] = t[i] + s[i]; });
    w[8] = Splat<W>(0x80000000);
    Unroll<6>([&](size_t i) SHA256_ALWAYS_INLINE { w[9 + i] = Splat<W>(0); });
    w[15] = Splat<W>(256);
    Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE { s[i] = Splat<W>(INIT[i]); });
    Compress(s, w);
    Unroll<8>([&](size_t i) SHA256_ALWAYS_INLINE { s[i] += INIT[i]; });
    L::Store(out, s);
}

} // namespace
} // namespace sha256_rounds

#endif // ZELNO_CRYPTO_SHA256_ROUNDS_H
