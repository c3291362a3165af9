/*
 * Produces the ChaCha20 keystream in 64-byte blocks and XORs it into data when there is any.
 * SetKey fills the whole 16-word state and zeroes counter and nonce, so SetIV and Seek must come
 * after it. Keystream and Crypt both go through Run, which calls Block for each block begun; Block
 * advances the counter, so the next call continues with a fresh block.
 */
#include <crypto/chacha20.h>

#include <crypto/common.h>
#include <support/cleanse.h>

#include <cassert>
#include <cstring>

namespace {

// SetKey reads just the 16 characters as four words, not the terminating zero.
constexpr unsigned char SIGMA[] = "expand 32-byte k";
constexpr unsigned char TAU[] = "expand 16-byte k";

inline uint32_t Rotl32(uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

// Updates its arguments in place and names them repeatedly, so they must be plain, distinct
// variables.
#define QUARTERROUND(a, b, c, d) \
    a += b; d = Rotl32(d ^ a, 16); \
    c += d; b = Rotl32(b ^ c, 12); \
    a += b; d = Rotl32(d ^ a, 8);  \
    c += d; b = Rotl32(b ^ c, 7);

/** One 64-byte block for the current counter into out (m XOR block when m is
 *  given), then the counter is advanced. */
void Block(uint32_t* input, const unsigned char* m, unsigned char* out)
{
    uint32_t x0 = input[0], x1 = input[1], x2 = input[2], x3 = input[3];
    uint32_t x4 = input[4], x5 = input[5], x6 = input[6], x7 = input[7];
    uint32_t x8 = input[8], x9 = input[9], x10 = input[10], x11 = input[11];
    uint32_t x12 = input[12], x13 = input[13], x14 = input[14], x15 = input[15];
    // Each pass is two rounds, first the four columns and then the four diagonals, making 20 in
    // total.
    for (int i = 0; i < 10; ++i) {
        QUARTERROUND(x0, x4, x8, x12)
        QUARTERROUND(x1, x5, x9, x13)
        QUARTERROUND(x2, x6, x10, x14)
        QUARTERROUND(x3, x7, x11, x15)
        QUARTERROUND(x0, x5, x10, x15)
        QUARTERROUND(x1, x6, x11, x12)
        QUARTERROUND(x2, x7, x8, x13)
        QUARTERROUND(x3, x4, x9, x14)
    }
    // Without adding the input back, the rounds could be run in reverse from known keystream to
    // recover the key.
    const uint32_t x[16] = {
        x0 + input[0], x1 + input[1], x2 + input[2], x3 + input[3],
        x4 + input[4], x5 + input[5], x6 + input[6], x7 + input[7],
        x8 + input[8], x9 + input[9], x10 + input[10], x11 + input[11],
        x12 + input[12], x13 + input[13], x14 + input[14], x15 + input[15]};
    for (int i = 0; i < 16; ++i) {
        const uint32_t v = m ? x[i] ^ ReadLE32(m + 4 * i) : x[i];
        WriteLE32(out + 4 * i, v);
    }
    // Carries into the high word: after 0xFFFFFFFF, input[12] is 0 and input[13] grows by one. The
    // nonce words are never touched.
    if (++input[12] == 0) ++input[13];
}

#undef QUARTERROUND

/** Keystream (m null) or m XOR keystream into c, whole blocks straight to the
 *  output and a partial last block through a local buffer. */
void Run(uint32_t* input, const unsigned char* m, unsigned char* c, size_t bytes)
{
    while (bytes >= 64) {
        Block(input, m, c);
        if (m) m += 64;
        c += 64;
        bytes -= 64;
    }
    if (bytes) {
        unsigned char tmp[64];
        if (m) std::memcpy(tmp, m, bytes);
        // Block handles 64 bytes at a time, so tmp keeps it within m and c. For 100 bytes, 64 go
        // directly and 36 pass through here.
        Block(input, m ? tmp : nullptr, tmp);
        std::memcpy(c, tmp, bytes);
        memory_cleanse(tmp, sizeof(tmp));
    }
}

} // namespace

ChaCha20::ChaCha20()
{
    std::memset(input, 0, sizeof(input));
}

ChaCha20::ChaCha20(const unsigned char* key, size_t keylen)
{
    SetKey(key, keylen);
}

ChaCha20::~ChaCha20()
{
    memory_cleanse(input, sizeof(input));
}

void ChaCha20::SetKey(const unsigned char* k, size_t keylen)
{
    assert(keylen == 16 || keylen == 32);
    const unsigned char* constants = keylen == 32 ? SIGMA : TAU;
    for (int i = 0; i < 4; ++i) input[i] = ReadLE32(constants + 4 * i);
    for (int i = 0; i < 4; ++i) input[4 + i] = ReadLE32(k + 4 * i);
    if (keylen == 32) k += 16; // a 16-byte key fills both halves
    for (int i = 0; i < 4; ++i) input[8 + i] = ReadLE32(k + 4 * i);
    input[12] = 0;
    input[13] = 0;
    input[14] = 0;
    input[15] = 0;
}

void ChaCha20::SetIV(uint64_t iv)
{
    input[14] = uint32_t(iv);
    input[15] = uint32_t(iv >> 32);
}

void ChaCha20::Seek(uint64_t pos)
{
    // Block 100 starts at keystream byte 6400.
    input[12] = uint32_t(pos);
    input[13] = uint32_t(pos >> 32);
}

void ChaCha20::Keystream(unsigned char* c, size_t bytes)
{
    Run(input, nullptr, c, bytes);
}

void ChaCha20::Crypt(const unsigned char* m, unsigned char* c, size_t bytes)
{
    Run(input, m, c, bytes);
}
