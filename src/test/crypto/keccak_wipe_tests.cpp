#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/xof4x.h>
#include <crypto/shake.h>
#include <test/crypto/mldsa_paths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A hash of secret input leaves no state of its last rounds on the stack: the hash
// object's state is cleansed, and the stack under the hash's caller, where the
// permutations' frames were, is wiped when it is done. The check looks below the
// stack pointer, where the frames of the hash's callees were, for the lanes the
// standard's rounds give after 23 and 24 rounds.
#if defined(__x86_64__) && defined(__GNUC__)
namespace {
constexpr size_t BELOW = 64 * 1024;

/** Copies the BELOW bytes under the caller's stack pointer, with instructions of its
 *  own: no C++ object is read there. */
__attribute__((noinline)) void CopyBelowStack(unsigned char* out)
{
    size_t n = BELOW;
    asm volatile("lea -%c[below](%%rsp), %%rsi\n\trep movsb"
                 : "+D"(out), "+c"(n)
                 : [below] "i"(BELOW)
                 : "rsi", "memory");
}

/** Keccak-f[1600] rounds 0..rounds-1 as the standard writes them, one lane at a time. */
void Rounds(uint64_t (&a)[25], int rounds)
{
    static const int rho[25] = {0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14};
    uint64_t rc = 0, lfsr = 1;
    for (int r = 0; r < rounds; ++r) {
        uint64_t c[5], b[25];
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int i = 0; i < 25; ++i) {
            const int x = i % 5, y = i / 5;
            const uint64_t v = a[i] ^ c[(x + 4) % 5] ^ (c[(x + 1) % 5] << 1 | c[(x + 1) % 5] >> 63);
            b[y + 5 * ((2 * x + 3 * y) % 5)] = rho[i] ? (v << rho[i] | v >> (64 - rho[i])) : v;
        }
        for (int i = 0; i < 25; ++i) a[i] = b[i] ^ (~b[5 * (i / 5) + (i + 1) % 5] & b[5 * (i / 5) + (i + 2) % 5]);
        rc = 0;
        for (int j = 0; j < 7; ++j) {
            if (lfsr & 1) rc |= uint64_t(1) << ((1 << j) - 1);
            lfsr = (lfsr << 1) ^ ((lfsr & 0x80) ? 0x171 : 0);
        }
        a[0] ^= rc;
    }
}

/** The lanes of the one-block SHAKE256 state of in after 23 and after 24 rounds. */
std::vector<uint64_t> LastRoundLanes(const unsigned char* in, size_t len)
{
    uint64_t st[25] = {};
    unsigned char block[136] = {};
    std::memcpy(block, in, len);
    block[len] ^= 0x1F;
    block[135] ^= 0x80;
    std::memcpy(st, block, sizeof(block));
    std::vector<uint64_t> lanes;
    uint64_t after23[25];
    std::memcpy(after23, st, sizeof(st));
    Rounds(after23, 23);
    Rounds(st, 24);
    lanes.insert(lanes.end(), after23, after23 + 25);
    lanes.insert(lanes.end(), st, st + 25);
    return lanes;
}

/** How many words of the stack below the caller are one of lanes. */
__attribute__((noinline)) int LanesLeftBelow(const std::vector<uint64_t>& lanes)
{
    static unsigned char copy[BELOW]; // not on the heap: allocating would overwrite the stack
    CopyBelowStack(copy);
    int found = 0;
    for (size_t at = 0; at + 8 <= BELOW; at += 8) {
        uint64_t word;
        std::memcpy(&word, copy + at, 8);
        for (uint64_t lane : lanes) found += word == lane;
    }
    return found;
}

// The secrets differ by stream, like the seeds of the sampling.
unsigned char g_secret[8][34];

__attribute__((noinline)) void HashOne(unsigned char* out)
{
    SHAKE256().Write(g_secret[0], 32).Squeeze(out, 32);
}

template <int WAYS>
__attribute__((noinline)) void HashMany(unsigned char* out)
{
    const unsigned char* in[WAYS];
    unsigned char* outs[WAYS];
    for (int j = 0; j < WAYS; ++j) {
        in[j] = g_secret[j];
        outs[j] = out + 136 * j;
    }
    pq::mldsa::MultiXof<136, WAYS> xof(in, 34, WAYS);
    xof.SqueezeBlocks(outs, 1);
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELNO_STACK_INSTRUMENTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELNO_STACK_INSTRUMENTED 1
#endif
#endif

TEST(KeccakWipe, NoStateOfTheLastRoundsIsLeftOnTheStack)
{
#ifdef ZELNO_STACK_INSTRUMENTED
    GTEST_SKIP() << "the sanitizers move locals off the stack and grow the frames the wipe is sized for";
#endif
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 34; ++i) g_secret[j][i] = uint8_t(0xA5 ^ (17 * i + 101 * j));
    }
    std::vector<uint64_t> one = LastRoundLanes(g_secret[0], 32), many;
    for (int j = 0; j < 8; ++j) {
        const auto lanes = LastRoundLanes(g_secret[j], 34);
        many.insert(many.end(), lanes.begin(), lanes.end());
    }
    // Every path in turn: portable, then AVX2 and AVX-512 where the processor has them.
    for (pq::mldsa::CpuPath path : test::mldsa::SupportedPaths()) {
        test::mldsa::ScopedPath scope(path);
        SCOPED_TRACE(pq::mldsa::PathName(path));
        static unsigned char out[8 * 136];
        HashOne(out);
        EXPECT_EQ(LanesLeftBelow(one), 0) << "one stream";
        HashMany<4>(out);
        EXPECT_EQ(LanesLeftBelow(many), 0) << "four streams";
        HashMany<8>(out);
        EXPECT_EQ(LanesLeftBelow(many), 0) << "eight streams";
    }
}
#endif
