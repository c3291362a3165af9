#include <random.h>

#include <crypto/common.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <test/lib/python_oracle.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The first `blocks` 64-byte keystream blocks of ChaCha20 under key_hex with a zero
// counter and nonce, from OpenSSL (its 16-byte IV is the counter and the nonce).
std::vector<unsigned char> OracleKeystream(const std::string& key_hex, int blocks)
{
    const auto out = test::RunPython(
        "import subprocess, sys\n"
        "k, n = sys.stdin.read().split()\n"
        "r = subprocess.run(['openssl', 'enc', '-chacha20', '-K', k, '-iv', '00' * 16], input=bytes(int(n)),\n"
        "                   capture_output=True, check=True)\n"
        "print(r.stdout.hex())\n",
        {key_hex + " " + std::to_string(64 * blocks)});
    std::vector<unsigned char> ks = out.empty() ? std::vector<unsigned char>{} : ParseHex(out[0]);
    EXPECT_EQ(ks.size(), 64u * blocks);
    ks.resize(64u * blocks);
    return ks;
}

uint64_t Word(const std::vector<unsigned char>& ks, size_t offset) { return ReadLE64(ks.data() + offset); }

const std::string ZERO_KEY(64, '0');

} // namespace

TEST(FastRandomContextTest, DeterministicStreamIsTheZeroKeyKeystream)
{
    const std::vector<unsigned char> ks = OracleKeystream(ZERO_KEY, 4);
    // The oracle itself: the well-known first bytes of the zero-key keystream.
    ASSERT_EQ(HexStr(Span<const unsigned char>(ks.data(), 8)), "76b8e0ada0f13d90");

    FastRandomContext ctx(true);
    // Block 0: one word, then 32 bytes from byte 8 on; 24 bytes are left.
    EXPECT_EQ(ctx.rand64(), Word(ks, 0));
    uint256 r = ctx.rand256();
    EXPECT_EQ(0, std::memcmp(r.data(), ks.data() + 8, 32));
    // Too few left for another 32: block 1 is drawn and starts afresh.
    r = ctx.rand256();
    EXPECT_EQ(0, std::memcmp(r.data(), ks.data() + 64, 32));
    // Eight draws of 8 bits use one word, least significant byte first.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ctx.randbits(8), ks[96 + i]) << i;
    // A new word for the bit buffer; a wide draw takes the next word's top bits
    // without disturbing the bits still waiting in the buffer.
    EXPECT_EQ(ctx.randbits(8), ks[104]);
    EXPECT_EQ(ctx.randbits(40), Word(ks, 112) >> 24);
    EXPECT_EQ(ctx.randbits(16), ReadLE64(ks.data() + 104) >> 8 & 0xffff);
    EXPECT_EQ(ctx.randbits(0), 0u);
    EXPECT_EQ(ctx.rand64(), Word(ks, 120));
    // randbytes goes straight to the keystream (block 2) and skips the rest of its
    // last block; the byte buffer continues with block 3.
    const std::vector<unsigned char> bytes = ctx.randbytes(10);
    EXPECT_EQ(bytes, std::vector<unsigned char>(ks.begin() + 128, ks.begin() + 138));
    EXPECT_TRUE(ctx.randbytes(0).empty());
    EXPECT_EQ(ctx.rand64(), Word(ks, 192));
    // The bit buffer still holds 40 bits of the word at 104. When a draw needs more
    // than are left, the leftovers are dropped and a fresh word (at 200) is taken.
    EXPECT_EQ(ctx.randbits(24), (Word(ks, 104) >> 24) & 0xffffff);
    EXPECT_EQ(ctx.randbits(20), Word(ks, 200) & 0xfffff);
    EXPECT_EQ(ctx.randbits(8), (Word(ks, 200) >> 20) & 0xff);
}

TEST(FastRandomContextTest, SeededStreamIsThatKeysKeystream)
{
    const std::string key_hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    const std::vector<unsigned char> ks = OracleKeystream(key_hex, 2);
    uint256 seed;
    const std::vector<unsigned char> key = ParseHex(key_hex);
    std::memcpy(seed.data(), key.data(), 32);
    FastRandomContext ctx(seed);
    EXPECT_EQ(ctx.randbytes(128), ks);
}

TEST(FastRandomContextTest, MovedFromContextReseedsInsteadOfRepeating)
{
    const std::vector<unsigned char> ks = OracleKeystream(ZERO_KEY, 1);
    FastRandomContext a(true);
    EXPECT_EQ(a.rand64(), Word(ks, 0));
    EXPECT_EQ(a.randbits(4), Word(ks, 8) & 0xf);
    FastRandomContext b(true);
    b = std::move(a);
    // b carries on exactly where a was, bit buffer included.
    EXPECT_EQ(b.randbits(4), (Word(ks, 8) >> 4) & 0xf);
    EXPECT_EQ(b.rand64(), Word(ks, 16));
    // a is keyed from the pool now: none of the zero-key words come back.
    std::set<uint64_t> zero_key_words;
    for (size_t i = 0; i < 64; i += 8) zero_key_words.insert(Word(ks, i));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(zero_key_words.count(a.rand64()), 0u);

    // Two fresh non-deterministic contexts differ.
    FastRandomContext c, d;
    EXPECT_NE(c.rand256(), d.rand256());
}

TEST(FastRandomContextTest, RangesAreBoundedAndUniform)
{
    FastRandomContext ctx(true);
    const std::vector<uint64_t> ranges{1, 2, 3, 5, 7, 10, 1000, (uint64_t{1} << 32) + 1, (uint64_t{1} << 63) + 1, ~uint64_t{0}};
    for (uint64_t range : ranges) {
        for (int i = 0; i < 2000; ++i) ASSERT_LT(ctx.randrange(range), range) << range;
    }

    // A range just above a power of two rejects almost half of its draws: a biased
    // reduction (such as a modulo) shows up as a skew between the two halves.
    for (uint64_t range : {uint64_t{10}, uint64_t{17}}) {
        std::vector<int> counts(range, 0);
        const int n = 200'000;
        for (int i = 0; i < n; ++i) ++counts[ctx.randrange(range)];
        const double expected = double(n) / range;
        double chi2 = 0;
        for (int c : counts) chi2 += (c - expected) * (c - expected) / expected;
        // 99.99th percentile of chi-square with 9 and 16 degrees of freedom: 33.7, 46.3.
        EXPECT_LT(chi2, range == 10 ? 33.7 : 46.3) << range;
    }

    // Bits: each of the 64 positions of rand64 and of randbits(32) is set about half the time.
    std::vector<int> set64(64, 0), set32(32, 0);
    const int n = 20'000;
    for (int i = 0; i < n; ++i) {
        const uint64_t w = ctx.rand64();
        const uint64_t v = ctx.randbits(32);
        ASSERT_LT(v, uint64_t{1} << 32);
        for (int b = 0; b < 64; ++b) set64[b] += (w >> b) & 1;
        for (int b = 0; b < 32; ++b) set32[b] += (v >> b) & 1;
    }
    for (int c : set64) EXPECT_NEAR(c, n / 2, 600); // ~8.5 standard deviations
    for (int c : set32) EXPECT_NEAR(c, n / 2, 600);
    for (int bits = 1; bits <= 64; ++bits) {
        const uint64_t limit = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        for (int i = 0; i < 50; ++i) ASSERT_LE(ctx.randbits(bits), limit) << bits;
    }
}

TEST(FastRandomContextTest, DrawsOnlyWhatItNeeds)
{
    const std::vector<unsigned char> ks = OracleKeystream(ZERO_KEY, 1);
    {
        // randrange(1) draws nothing.
        FastRandomContext ctx(true);
        EXPECT_EQ(ctx.randrange(1), 0u);
        EXPECT_EQ(ctx.rand64(), Word(ks, 0));
    }
    {
        // Shuffling one element draws nothing; two elements draw one bit.
        FastRandomContext ctx(true);
        std::vector<int> one{7};
        Shuffle(one.begin(), one.end(), ctx);
        std::vector<int> two{1, 2};
        Shuffle(two.begin(), two.end(), ctx);
        const uint64_t word = Word(ks, 0);
        const std::vector<int> expected = (word & 1) ? std::vector<int>{2, 1} : std::vector<int>{1, 2};
        EXPECT_EQ(two, expected);
        EXPECT_EQ(ctx.randbits(8), (word >> 1) & 0xff);
    }
}

TEST(FastRandomContextTest, ShufflesAreUniformPermutations)
{
    FastRandomContext ctx(true);
    // All 24 orders of four elements, each about equally often.
    std::vector<int> counts(24, 0);
    const int n = 48'000;
    for (int i = 0; i < n; ++i) {
        std::vector<int> v{0, 1, 2, 3};
        Shuffle(v.begin(), v.end(), ctx);
        int rank = 0;
        std::vector<int> sorted{0, 1, 2, 3};
        while (sorted != v) {
            std::next_permutation(sorted.begin(), sorted.end());
            ++rank;
        }
        ++counts[rank];
    }
    for (int c : counts) EXPECT_NEAR(c, n / 24, 300); // ~6.7 standard deviations

    // As a standard bit generator it drives the library's own algorithms.
    std::vector<int> v(100);
    std::iota(v.begin(), v.end(), 0);
    std::shuffle(v.begin(), v.end(), ctx);
    EXPECT_TRUE(std::is_permutation(v.begin(), v.end(), std::vector<int>(v).begin()));
    std::uniform_int_distribution<int> dist(-5, 5);
    for (int i = 0; i < 100; ++i) {
        const int x = dist(ctx);
        EXPECT_TRUE(x >= -5 && x <= 5);
    }
}

TEST(RandomTest, FirstRequestOfTheProcessStrengthensForAtLeast100ms)
{
    // Run in a fresh process: in this one, an earlier test may have seeded the pool.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto start = std::chrono::steady_clock::now();
            unsigned char buf[32];
            GetRandBytes(buf, 32);
            const auto first = std::chrono::steady_clock::now() - start;
            std::_Exit(first >= std::chrono::milliseconds{100} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RandomTest, PeriodicReseedStrengthensForAtLeast10ms)
{
    RandomInit();
    const auto start = std::chrono::steady_clock::now();
    RandAddPeriodic();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{10});
}

TEST(RandomTest, ProcessWideDrawsDiffer)
{
    EXPECT_TRUE(Random_SanityCheck());
    std::set<std::vector<unsigned char>> seen;
    for (int i = 0; i < 50; ++i) {
        std::vector<unsigned char> fast(32), strong(32), os(32);
        GetRandBytes(fast.data(), 32);
        GetStrongRandBytes(strong.data(), 32);
        GetOSRand(os.data());
        seen.insert(fast);
        seen.insert(strong);
        seen.insert(os);
        const uint256 h = GetRandHash();
        seen.insert(std::vector<unsigned char>(h.begin(), h.end()));
    }
    EXPECT_EQ(seen.size(), 200u);

    // Short requests write exactly num bytes.
    unsigned char buf[32];
    std::memset(buf, 0xAA, sizeof(buf));
    GetRandBytes(buf, 0);
    GetStrongRandBytes(buf, 0);
    EXPECT_EQ(buf[0], 0xAA);
    int changed = 0;
    for (int i = 0; i < 20; ++i) {
        GetStrongRandBytes(buf, 5);
        changed += buf[4] != 0xAA;
        for (int j = 5; j < 32; ++j) ASSERT_EQ(buf[j], 0xAA);
    }
    EXPECT_GT(changed, 0);

    EXPECT_EQ(GetRand(1), 0u);
    EXPECT_EQ(GetRandInt(1), 0);
    for (int i = 0; i < 100; ++i) {
        EXPECT_LT(GetRand(3), 3u);
        const int x = GetRandInt(7);
        EXPECT_TRUE(x >= 0 && x < 7);
    }
}

TEST(RandomTest, ProgrammingErrorsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsigned char buf[40];
    EXPECT_DEATH(GetRandBytes(buf, 33), "num <= 32");
    EXPECT_DEATH(GetStrongRandBytes(buf, 33), "num <= 32");
    EXPECT_DEATH(GetRandBytes(nullptr, 1), "out != nullptr");
    EXPECT_DEATH(GetRand(0), "range");
    EXPECT_DEATH(FastRandomContext(true).randrange(0), "range");
}

TEST(RandomTest, ConcurrentRequestsAndEvents)
{
    // Every draw, from whichever thread, must be fresh: a request that skipped
    // the shared state, or two requests reading the same state, would repeat
    // output; a request that wrote nothing would leave the zeroed buffer.
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 200;
    std::vector<std::vector<std::array<unsigned char, 32>>> draws(THREADS);
    std::vector<bool> ranges_ok(THREADS, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &draws, &ranges_ok] {
            for (int i = 0; i < ROUNDS; ++i) {
                std::array<unsigned char, 32> buf{};
                GetRandBytes(buf.data(), 32);
                draws[t].push_back(buf);
                if (i % 10 == 0) {
                    std::array<unsigned char, 32> strong{};
                    GetStrongRandBytes(strong.data(), 16);
                    draws[t].push_back(strong);
                }
                RandAddEvent(static_cast<uint32_t>(t * 1000 + i));
                if (GetRand(1000) >= 1000) ranges_ok[t] = false;
            }
            if (t == 0) RandAddPeriodic();
        });
    }
    for (auto& th : threads) th.join();

    std::set<std::array<unsigned char, 32>> seen;
    size_t total = 0;
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_TRUE(ranges_ok[t]) << "thread " << t;
        ASSERT_EQ(draws[t].size(), size_t{ROUNDS + ROUNDS / 10}) << "thread " << t;
        for (const auto& d : draws[t]) {
            EXPECT_NE(d, (std::array<unsigned char, 32>{})) << "thread " << t << " got no bytes";
            seen.insert(d);
            ++total;
        }
    }
    EXPECT_EQ(seen.size(), total) << "a draw repeated";
}
