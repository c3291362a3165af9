/*
 * Computes the keyed 64-bit hash SipHash-2-4, as a stream and in two fixed-length forms. All of
 * them mix the key in with InitState, absorb 64-bit words with Compress and end with Finish. The
 * last word absorbed carries the byte count in its top byte and any leftover bytes below it, so
 * the fixed forms agree with the stream only because they build that same word by hand.
 */
#include <crypto/siphash.h>

#include <crypto/common.h>

#include <cassert>

namespace {

inline uint64_t Rotl64(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void SipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3)
{
    v0 += v1; v1 = Rotl64(v1, 13); v1 ^= v0; v0 = Rotl64(v0, 32);
    v2 += v3; v3 = Rotl64(v3, 16); v3 ^= v2;
    v0 += v3; v3 = Rotl64(v3, 21); v3 ^= v0;
    v2 += v1; v1 = Rotl64(v1, 17); v1 ^= v2; v2 = Rotl64(v2, 32);
}

/** Two compression rounds for one 64-bit message word. */
inline void Compress(uint64_t* v, uint64_t m)
{
    v[3] ^= m;
    SipRound(v[0], v[1], v[2], v[3]);
    SipRound(v[0], v[1], v[2], v[3]);
    v[0] ^= m;
}

inline void InitState(uint64_t* v, uint64_t k0, uint64_t k1)
{
    v[0] = 0x736f6d6570736575ULL ^ k0;
    v[1] = 0x646f72616e646f6dULL ^ k1;
    v[2] = 0x6c7967656e657261ULL ^ k0;
    v[3] = 0x7465646279746573ULL ^ k1;
}

/** The finalisation: four rounds, then the XOR of the state words. */
inline uint64_t Finish(uint64_t* v)
{
    v[2] ^= 0xFF;
    for (int i = 0; i < 4; ++i) SipRound(v[0], v[1], v[2], v[3]);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

/** The four message words of a 256-bit value. */
inline void CompressUint256(uint64_t* v, const uint256& val)
{
    const unsigned char* p = val.data();
    Compress(v, ReadLE64(p));
    Compress(v, ReadLE64(p + 8));
    Compress(v, ReadLE64(p + 16));
    Compress(v, ReadLE64(p + 24));
}

} // namespace

CSipHasher::CSipHasher(uint64_t k0, uint64_t k1)
{
    InitState(v, k0, k1);
}

CSipHasher& CSipHasher::Write(uint64_t data)
{
    // At a multiple of 8 tmp is zero, so data can be compressed as a whole word. The wrap of count
    // at 256 does not disturb this test.
    assert(count % 8 == 0);
    Compress(v, data);
    count += 8;
    return *this;
}

CSipHasher& CSipHasher::Write(const unsigned char* data, size_t size)
{
    uint64_t t = tmp;
    uint8_t c = count;
    while (size--) {
        // Bytes fill the word from the low end: with c % 8 equal to 3, the next one goes to bits
        // 24 to 31.
        t |= uint64_t(*(data++)) << (8 * (c % 8));
        ++c;
        if ((c & 7) == 0) {
            Compress(v, t);
            t = 0;
        }
    }
    count = c;
    tmp = t;
    return *this;
}

uint64_t CSipHasher::Finalize() const
{
    uint64_t w[4] = {v[0], v[1], v[2], v[3]};
    // tmp holds at most 7 bytes, which leaves the top byte free for count. After 260 bytes count
    // is 4.
    Compress(w, tmp | (uint64_t(count) << 56));
    return Finish(w);
}

uint64_t SipHashUint256(uint64_t k0, uint64_t k1, const uint256& val)
{
    uint64_t v[4];
    InitState(v, k0, k1);
    CompressUint256(v, val);
    Compress(v, uint64_t{32} << 56);
    return Finish(v);
}

uint64_t SipHashUint256Extra(uint64_t k0, uint64_t k1, const uint256& val, uint32_t extra)
{
    uint64_t v[4];
    InitState(v, k0, k1);
    CompressUint256(v, val);
    Compress(v, (uint64_t{36} << 56) | extra);
    return Finish(v);
}
