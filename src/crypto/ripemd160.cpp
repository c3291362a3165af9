/*
 * Hashes a message given in pieces with RIPEMD-160. Write lets WriteToBlocks gather bytes in buf
 * and pass full blocks to Transform, which runs two separate lines over the same block and then
 * crosses their results into the state s. Finalize sends the padding through Write as well, so it
 * alters the state it reads the digest from.
 */
#include <crypto/ripemd160.h>

#include <crypto/block_buffer.h>
#include <crypto/common.h>

#include <cstring>

namespace ripemd160 {
namespace {

constexpr uint32_t INIT[5] = {0x67452301ul, 0xEFCDAB89ul, 0x98BADCFEul, 0x10325476ul, 0xC3D2E1F0ul};

// Message word order and rotation amounts of the left and right lines, 80 steps each.
constexpr uint8_t RL[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
constexpr uint8_t RR[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
constexpr uint8_t SL[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
constexpr uint8_t SR[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
constexpr uint32_t KL[5] = {0x00000000ul, 0x5A827999ul, 0x6ED9EBA1ul, 0x8F1BBCDCul, 0xA953FD4Eul};
constexpr uint32_t KR[5] = {0x50A28BE6ul, 0x5C4DD124ul, 0x6D703EF3ul, 0x7A6D76E9ul, 0x00000000ul};

// n must lie in 1..31, because a shift by 32 is undefined; the tables hold 5 to 15 and the fixed
// rotation is 10.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

/** The five Boolean functions; the left line uses them in order 0..4, the right in 4..0. */
template <int J>
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z)
{
    if constexpr (J == 0) return x ^ y ^ z;
    // Takes the bits of y where x has a 1 and the bits of z elsewhere: x = 1100, y = 1010, z =
    // 0110 gives 1010.
    if constexpr (J == 1) return (x & y) | (~x & z);
    if constexpr (J == 2) return (x | ~y) ^ z;
    if constexpr (J == 3) return (x & z) | (y & ~z);
    if constexpr (J == 4) return x ^ (y | ~z);
}

struct Line {
    uint32_t a, b, c, d, e;
};

/** Sixteen steps of both lines; the round fixes each line's function and constant. */
template <int R>
inline void Round(Line& l, Line& r, const uint32_t* w)
{
    for (int i = 16 * R; i < 16 * R + 16; ++i) {
        uint32_t t = Rotl(l.a + F<R>(l.b, l.c, l.d) + w[RL[i]] + KL[R], SL[i]) + l.e;
        // t is computed first, as it needs all five old words; after that each word is read before
        // it is overwritten.
        l.a = l.e; l.e = l.d; l.d = Rotl(l.c, 10); l.c = l.b; l.b = t;
        t = Rotl(r.a + F<4 - R>(r.b, r.c, r.d) + w[RR[i]] + KR[R], SR[i]) + r.e;
        r.a = r.e; r.e = r.d; r.d = Rotl(r.c, 10); r.c = r.b; r.b = t;
    }
}

/** One 64-byte block into the chaining state. */
void Transform(uint32_t* s, const unsigned char* chunk)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = ReadLE32(chunk + 4 * i);

    Line l{s[0], s[1], s[2], s[3], s[4]};
    Line r = l;
    Round<0>(l, r, w);
    Round<1>(l, r, w);
    Round<2>(l, r, w);
    Round<3>(l, r, w);
    Round<4>(l, r, w);
    // t holds the new s[0] back until the s[4] line has read the old one.
    const uint32_t t = s[1] + l.c + r.d;
    s[1] = s[2] + l.d + r.e;
    s[2] = s[3] + l.e + r.a;
    s[3] = s[4] + l.a + r.b;
    s[4] = s[0] + l.b + r.c;
    s[0] = t;
}

} // namespace
} // namespace ripemd160

CRIPEMD160::CRIPEMD160()
{
    Reset();
}

CRIPEMD160& CRIPEMD160::Write(const unsigned char* data, size_t len)
{
    WriteToBlocks(buf, bytes, data, len, [this](const unsigned char* block) { ripemd160::Transform(s, block); });
    return *this;
}

void CRIPEMD160::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    static const unsigned char pad[64] = {0x80};
    unsigned char sizedesc[8];
    // Taken before padding, since Write advances bytes. The shift turns bytes into bits, modulo
    // 2^64.
    WriteLE64(sizedesc, bytes << 3);
    // Pads to 56 mod 64, leaving room for the length: 3 waiting bytes get 53 more, while 56
    // waiting bytes get 64 and spill into another block.
    Write(pad, 1 + ((119 - (bytes % 64)) % 64));
    Write(sizedesc, 8);
    for (int i = 0; i < 5; ++i) WriteLE32(hash + 4 * i, s[i]);
}

CRIPEMD160& CRIPEMD160::Reset()
{
    // buf keeps its old contents, which a zero byte count makes irrelevant.
    bytes = 0;
    std::memcpy(s, ripemd160::INIT, sizeof(s));
    return *this;
}
