#include <crypto/keccak.h>
#include <crypto/keccak4x.h>
#include <crypto/keccak8x.h>
#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/xof4x.h>
#include <crypto/shake.h>
#include <test/crypto/mldsa_paths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

// The eight-state permutations against the one-state KeccakF, and the eight-stream
// SHAKE of the ML-DSA sampling against the SHAKE class.
namespace {
KeccakState8x RandomStates(std::mt19937_64& rng)
{
    KeccakState8x s;
    for (auto& lane : s.lanes) {
        for (auto& word : lane) word = rng();
    }
    return s;
}

// in with KeccakF applied to the states from..to-1 alone.
KeccakState8x Expected(const KeccakState8x& in, int from, int to)
{
    KeccakState8x out = in;
    for (int j = from; j < to; ++j) {
        uint64_t st[25];
        for (int i = 0; i < 25; ++i) st[i] = in.lanes[i][j];
        KeccakF(st);
        for (int i = 0; i < 25; ++i) out.lanes[i][j] = st[i];
    }
    return out;
}

bool Same(const KeccakState8x& a, const KeccakState8x& b) { return std::memcmp(a.lanes, b.lanes, sizeof(a.lanes)) == 0; }
} // namespace

TEST(Keccak8x, EveryStateIsPermutedAsAlone)
{
    std::mt19937_64 rng(808);
    for (int round = 0; round < 3; ++round) {
        const KeccakState8x in = RandomStates(rng);
        for (int states = 1; states <= 8; ++states) {
            KeccakState8x out = in;
            keccak8x::Portable(out, states);
            EXPECT_TRUE(Same(out, Expected(in, 0, states))) << "states " << states;
        }
    }
}

// Each vector build against the one-state KeccakF, where this process runs its path:
// each half of the states in 256-bit registers, and with AVX-512 all eight at once.
class Keccak8xBuild : public ::testing::TestWithParam<pq::mldsa::CpuPath>
{
};

TEST_P(Keccak8xBuild, EveryStateIsPermutedAsAlone)
{
    SKIP_UNLESS_PATH_RUNS(GetParam());
    const bool avx512 = GetParam() == pq::mldsa::CpuPath::AVX512;
    std::mt19937_64 rng(808);
    for (int round = 0; round < 3; ++round) {
        const KeccakState8x in = RandomStates(rng);
        for (int half = 0; half < 2; ++half) {
            KeccakState8x out = in;
            (avx512 ? keccak8x::Avx512Half : keccak8x::Avx2Half)(out, half);
            EXPECT_TRUE(Same(out, Expected(in, 4 * half, 4 * half + 4))) << "half " << half;
        }
        if (avx512) {
            KeccakState8x out = in;
            keccak8x::Avx512(out);
            EXPECT_TRUE(Same(out, Expected(in, 0, 8)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Keccak8xBuild, ::testing::Values(pq::mldsa::CpuPath::AVX2, pq::mldsa::CpuPath::AVX512),
                         test::mldsa::PathParamName<::testing::TestParamInfo<pq::mldsa::CpuPath>>);

// Every count of streams through each build of the permutation: each stream is the
// SHAKE class's output for its own input, blocks after blocks.
template <typename Xof, typename Shake>
void CheckEightStreams()
{
    constexpr size_t RATE = Xof::RATE_BYTES, BLOCKS = 3;
    for (size_t len : {size_t(0), size_t(34), size_t(66), RATE - 1}) {
        for (int streams = 1; streams <= 8; ++streams) {
            unsigned char in[8][RATE], out[8][2 * RATE];
            for (int j = 0; j < 8; ++j) {
                for (size_t b = 0; b < RATE; ++b) in[j][b] = uint8_t(29 * j + 5 * b + len);
            }
            const unsigned char* ins[8];
            unsigned char* outs[8];
            for (int j = 0; j < 8; ++j) {
                ins[j] = in[j];
                outs[j] = out[j];
            }
            Xof xof(ins, len, streams);
            xof.SqueezeBlocks(outs, 1);
            xof.SqueezeBlocks(outs, BLOCKS - 1); // writes from out[j] on again: blocks 1 and 2
            for (int j = 0; j < streams; ++j) {
                unsigned char expected[BLOCKS * RATE];
                Shake shake;
                shake.Write(in[j], len);
                shake.Squeeze(expected, sizeof(expected));
                EXPECT_EQ(0, std::memcmp(out[j], expected + RATE, (BLOCKS - 1) * RATE))
                    << "rate " << RATE << " len " << len << " streams " << streams << " stream " << j;
            }
        }
    }
}

TEST(Keccak8x, EightStreamsMatchTheShakeClassInEveryBuild)
{
    for (pq::mldsa::CpuPath path : test::mldsa::SupportedPaths()) {
        test::mldsa::ScopedPath scope(path);
        SCOPED_TRACE(pq::mldsa::PathName(path));
        CheckEightStreams<pq::mldsa::Shake128x8, SHAKE128>();
        CheckEightStreams<pq::mldsa::Shake256x8, SHAKE256>();
    }
}

// A hash riding in the spare state of eight-stream squeezes gives SHAKE256's output,
// whether all, some or none of its permutations ride, and leaves the streams theirs:
// input lengths around the block boundaries, and the public key's.
TEST(Keccak8x, RidingHashMatchesTheShakeClassInEveryBuild)
{
    using pq::mldsa::RidingShake256;
    constexpr size_t RATE = RidingShake256::RATE;
    std::vector<unsigned char> input(2000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i * 131 + 7);
    unsigned char seeds[8][34];
    const unsigned char* ins[8];
    for (int j = 0; j < 8; ++j) {
        for (size_t b = 0; b < sizeof(seeds[j]); ++b) seeds[j][b] = uint8_t(17 * j + b);
        ins[j] = seeds[j];
    }
    for (pq::mldsa::CpuPath path : test::mldsa::SupportedPaths()) {
        test::mldsa::ScopedPath scope(path);
        SCOPED_TRACE(pq::mldsa::PathName(path));
        for (size_t len : {size_t(0), size_t(1), RATE - 1, RATE, RATE + 1, 2 * RATE, size_t(1952)}) {
            for (int streams : {7, 8}) {
                for (size_t blocks : {size_t(0), size_t(1), size_t(5), size_t(20)}) {
                    unsigned char expected[RATE], got[RATE];
                    SHAKE256().Write(input.data(), len).Squeeze(expected, sizeof(expected));
                    RidingShake256 rider(input.data(), len);
                    unsigned char out[8][20 * 168];
                    unsigned char* outs[8];
                    for (int j = 0; j < 8; ++j) outs[j] = out[j];
                    {
                        pq::mldsa::Shake128x8 xof(ins, sizeof(seeds[0]), streams);
                        if (blocks) xof.SqueezeBlocks(outs, blocks, &rider);
                    }
                    rider.Squeeze(got, sizeof(got));
                    EXPECT_EQ(0, std::memcmp(got, expected, sizeof(got)))
                        << "len " << len << " streams " << streams << " blocks " << blocks;
                    for (int j = 0; j < streams && blocks; ++j) {
                        std::vector<unsigned char> stream(blocks * 168);
                        SHAKE128 shake;
                        shake.Write(seeds[j], sizeof(seeds[j]));
                        shake.Squeeze(stream.data(), stream.size());
                        EXPECT_EQ(0, std::memcmp(out[j], stream.data(), stream.size())) << "stream " << j;
                    }
                }
            }
        }
    }
}

// A rider whose input is still being written boards only with blocks whose bytes
// are ready: what lies beyond them while the streams are squeezed is not hashed.
TEST(Keccak8x, RidingHashWaitsForTheBytesMadeReady)
{
    using pq::mldsa::RidingShake256;
    constexpr size_t LEN = 1952, RATE = RidingShake256::RATE;
    std::vector<unsigned char> final_input(LEN);
    for (size_t i = 0; i < LEN; ++i) final_input[i] = uint8_t(i * 29 + 3);
    unsigned char expected[64], got[64];
    SHAKE256().Write(final_input.data(), LEN).Squeeze(expected, sizeof(expected));
    unsigned char seeds[7][34] = {};
    const unsigned char* ins[7];
    for (int j = 0; j < 7; ++j) ins[j] = seeds[j];
    for (pq::mldsa::CpuPath path : test::mldsa::SupportedPaths()) {
        test::mldsa::ScopedPath scope(path);
        SCOPED_TRACE(pq::mldsa::PathName(path));
        // Ready in steps that fall inside blocks, on their ends and past the end.
        for (size_t step : {size_t(100), RATE, size_t(320), size_t(1000), LEN}) {
            std::vector<unsigned char> input(LEN, 0xEE); // not yet written
            RidingShake256 rider(input.data(), LEN, 0);
            unsigned char out[7][5 * 168];
            unsigned char* outs[7];
            for (int j = 0; j < 7; ++j) outs[j] = out[j];
            for (size_t ready = 0; ready < LEN;) {
                ready = std::min(LEN, ready + step);
                std::copy(final_input.begin(), final_input.begin() + ready, input.begin());
                rider.Ready(ready);
                pq::mldsa::Shake128x8 xof(ins, sizeof(seeds[0]), 7);
                xof.SqueezeBlocks(outs, 2, &rider);
            }
            rider.Squeeze(got, sizeof(got));
            EXPECT_EQ(0, std::memcmp(got, expected, sizeof(got))) << "step " << step;
        }
    }
}
