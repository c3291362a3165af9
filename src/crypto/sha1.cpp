/*
 * Hashes a message given in pieces with SHA-1. Write has WriteToBlocks collect bytes in buf and
 * hand full blocks to Transform, which folds them into s; Finalize pads through the same route and
 * then writes s out big-endian.
 */
#include <crypto/sha1.h>

#include <crypto/block_buffer.h>
#include <crypto/common.h>

#include <cstring>

namespace sha1 {
namespace {

constexpr uint32_t INIT[5] = {0x67452301ul, 0xEFCDAB89ul, 0x98BADCFEul, 0x10325476ul, 0xC3D2E1F0ul};

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

/** One 64-byte block into the chaining state. */
void Transform(uint32_t* s, const unsigned char* chunk)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = ReadBE32(chunk + 4 * i);

    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t wi;
        if (i < 16) {
            wi = w[i];
        } else {
            // w is a ring of the last 16 schedule words, so i + 13 stands for i - 3: step 16 mixes
            // words 13, 8, 2 and 0, then replaces word 0.
            wi = w[i & 15] = Rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
        }
        uint32_t f, k;
        if (i < 20) {
            f = d ^ (b & (c ^ d));
            k = 0x5A827999ul;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1ul;
        } else if (i < 60) {
            // Majority: a bit is set when at least two of b, c and d have it.
            f = (b & c) | (d & (b | c));
            k = 0x8F1BBCDCul;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6ul;
        }
        uint32_t t = Rotl(a, 5) + f + e + k + wi;
        e = d; d = c; c = Rotl(b, 30); b = a; a = t;
    }
    s[0] += a; s[1] += b; s[2] += c; s[3] += d; s[4] += e;
}

} // namespace
} // namespace sha1

CSHA1::CSHA1()
{
    Reset();
}

CSHA1& CSHA1::Write(const unsigned char* data, size_t len)
{
    WriteToBlocks(buf, bytes, data, len, [this](const unsigned char* block) { sha1::Transform(s, block); });
    return *this;
}

void CSHA1::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    static const unsigned char pad[64] = {0x80};
    unsigned char sizedesc[8];
    WriteBE64(sizedesc, bytes << 3);
    // Between 1 and 64 bytes, ending at 56 mod 64: 60 waiting bytes get 60 more, reaching 120.
    Write(pad, 1 + ((119 - (bytes % 64)) % 64));
    Write(sizedesc, 8);
    for (int i = 0; i < 5; ++i) WriteBE32(hash + 4 * i, s[i]);
}

CSHA1& CSHA1::Reset()
{
    bytes = 0;
    std::memcpy(s, sha1::INIT, sizeof(s));
    return *this;
}
