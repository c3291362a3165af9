#include <crypto/pq/mldsa/mldsa.h>
#include <crypto/pq/mldsa/poly.h>
#include <crypto/pq/mldsa/sample.h>
#include <crypto/pq/mldsa/xof4x.h>
#include <crypto/shake.h>
#include <test/crypto/mldsa_paths.h>
#include <test/crypto/pq_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The AVX2 build of the ML-DSA arithmetic and sampling against the portable one:
// the same output for every input; and every path the processor runs (portable,
// AVX2, AVX-512) in one process, with the same known answers and expansions.
using namespace pq::mldsa;
using Bytes = std::vector<unsigned char>;

namespace {

using test::mldsa::ScopedPath;
using test::mldsa::SupportedPaths;

Poly RandomPoly(std::mt19937& rng, int32_t lo, int32_t hi)
{
    std::uniform_int_distribution<int32_t> coeff(lo, hi);
    Poly p;
    for (auto& c : p.c) c = coeff(rng);
    return p;
}

bool Same(const Poly& a, const Poly& b) { return std::memcmp(a.c, b.c, sizeof(a.c)) == 0; }

// A polynomial with the words after its end marked, to catch a parsing that writes
// past it when it fills up.
struct Fenced {
    static constexpr int32_t MARK = 0x5A5A5A5A;
    Poly p{};
    int32_t after[16];
    Fenced() { std::fill(std::begin(after), std::end(after), MARK); }
    bool Intact() const { return std::all_of(std::begin(after), std::end(after), [](int32_t w) { return w == MARK; }); }
};

// Four streams, each the SHAKE class's output for its own input.
template <typename Xof, typename Shake>
void CheckStreams()
{
    constexpr size_t RATE = Xof::RATE_BYTES, BLOCKS = 3;
    for (size_t len : {size_t(0), size_t(34), size_t(66), RATE - 1}) {
        for (int streams = 1; streams <= 4; ++streams) {
            unsigned char in[4][RATE], out[4][BLOCKS * RATE];
            for (int j = 0; j < 4; ++j) {
                for (size_t b = 0; b < RATE; ++b) in[j][b] = uint8_t(31 * j + 7 * b + len);
            }
            const unsigned char* ins[4] = {in[0], in[1], in[2], in[3]};
            unsigned char* const outs[4] = {out[0], out[1], out[2], out[3]};
            Xof xof(ins, len, streams);
            xof.SqueezeBlocks(outs, 1);
            xof.SqueezeBlocks(outs, 0);
            xof.SqueezeBlocks(outs, BLOCKS - 1);
            for (int j = 0; j < streams; ++j) {
                // Each call writes from out[j] on: out now holds the stream's blocks 1 and 2.
                unsigned char expected[(BLOCKS + 1) * RATE];
                Shake shake;
                shake.Write(in[j], len);
                shake.Squeeze(expected, sizeof(expected));
                EXPECT_EQ(0, std::memcmp(out[j], expected + RATE, (BLOCKS - 1) * RATE))
                    << "rate " << RATE << " len " << len << " streams " << streams << " stream " << j;
            }
        }
    }
}

} // namespace

TEST(MLDSABuilds, FourStreamsMatchTheShakeClass)
{
    for (CpuPath path : SupportedPaths()) {
        SCOPED_TRACE(PathName(path));
        ScopedPath scope(path);
        CheckStreams<Shake128x4, SHAKE128>();
        CheckStreams<Shake256x4, SHAKE256>();
    }
}

TEST(MLDSABuilds, CoefficientFunctionsAgree)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    std::mt19937 rng(5150);
    for (int round = 0; round < 64; ++round) {
        // Sums over their whole range, reductions over all they accept.
        const Poly a = RandomPoly(rng, -(1 << 30), 1 << 30), b = RandomPoly(rng, -(1 << 30), 1 << 30);
        Poly p, q;
        portable::AddPoly(p, a, b);
        avx2::AddPoly(q, a, b);
        EXPECT_TRUE(Same(p, q));
        portable::SubPoly(p, a, b);
        avx2::SubPoly(q, a, b);
        EXPECT_TRUE(Same(p, q));
        p = q = RandomPoly(rng, -(1 << 18) + 1, (1 << 18) - 1);
        portable::ShiftLeftD(p);
        avx2::ShiftLeftD(q);
        EXPECT_TRUE(Same(p, q));
        const Poly wide = RandomPoly(rng, INT32_MIN, INT32_MAX - (1 << 22));
        p = q = wide;
        portable::FreezePoly(p);
        avx2::FreezePoly(q);
        EXPECT_TRUE(Same(p, q));
        p = q = wide;
        portable::CenterPoly(p);
        avx2::CenterPoly(q);
        EXPECT_TRUE(Same(p, q));
        const Poly frozen = RandomPoly(rng, 0, Q - 1);
        Poly p0, q0;
        portable::Power2Round(p, p0, frozen);
        avx2::Power2Round(q, q0, frozen);
        EXPECT_TRUE(Same(p, q) && Same(p0, q0));
        // MakeHint on r and a nearby r + z, the way signing calls it.
        Poly s = RandomPoly(rng, -GAMMA2, GAMMA2);
        for (int i = 0; i < N; ++i) s.c[i] = (frozen.c[i] + s.c[i] + Q) % Q;
        EXPECT_EQ(portable::MakeHint(p, frozen, s), avx2::MakeHint(q, frozen, s));
        EXPECT_TRUE(Same(p, q));
    }
}

TEST(MLDSABuilds, NormChecksAgreeAtTheBound)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    std::mt19937 rng(77);
    for (int32_t bound : {GAMMA1 - BETA, GAMMA2 - BETA, GAMMA2, int32_t(1)}) {
        for (int32_t worst : {bound - 1, bound, -(bound - 1), -bound, bound + 1000, -(Q - 1) / 2}) {
            Poly p = RandomPoly(rng, -(bound - 1), bound - 1);
            p.c[rng() % N] = worst;
            EXPECT_EQ(portable::NormBelow(p, bound), avx2::NormBelow(p, bound)) << bound << " " << worst;
            EXPECT_EQ(portable::NormBelow(p, bound), worst > -bound && worst < bound) << bound << " " << worst;
        }
    }
}

// Candidates of A from random bytes, as from a fresh polynomial or resuming one
// nearly full, from whole stream prefixes and from single blocks.
TEST(MLDSABuilds, UniformParsingAgrees)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    std::mt19937 rng(31337);
    for (int round = 0; round < 16; ++round) {
        unsigned char buf[5 * 168];
        for (auto& b : buf) b = uint8_t(rng());
        if (round % 2) {
            for (size_t i = 2; i < sizeof(buf); i += 3) buf[i] |= 0x7F; // most candidates at or above q
        }
        for (int start : {0, 100, 249, 255}) {
            for (size_t len : {sizeof(buf), size_t(168), size_t(3), size_t(0)}) {
                Poly p{};
                Fenced q;
                for (int i = 0; i < start; ++i) p.c[i] = q.p.c[i] = i;
                const int pc = portable::ParseUniform(p, start, buf, len), qc = avx2::ParseUniform(q.p, start, buf, len);
                ASSERT_EQ(pc, qc) << round << " " << start << " " << len;
                EXPECT_EQ(0, std::memcmp(p.c, q.p.c, pc * sizeof(int32_t))) << round << " " << start << " " << len;
                EXPECT_TRUE(q.Intact()) << round << " " << start << " " << len;
            }
        }
    }
}

// The secrets' nibbles: random streams and streams of one byte over and over at the
// edges of the rejection (nibbles 8 kept, 9 and over rejected: 0x89, 0x98, 0x0F,
// 0xF0, 0xFF), from a fresh polynomial or resuming one nearly full, from two blocks,
// one, a few bytes, and a stream taken block by block to its last block.
TEST(MLDSABuilds, EtaParsingAgrees)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    constexpr size_t RATE = SHAKE256::RATE_BYTES;
    std::mt19937 rng(4444);
    std::vector<std::vector<unsigned char>> streams;
    for (int fill : {-1, -1, -1, 0x00, 0x88, 0x89, 0x98, 0x0F, 0xF0, 0xFF, 0x9F}) {
        std::vector<unsigned char> buf(4 * RATE);
        for (size_t i = 0; i < buf.size(); ++i) {
            // Random bytes, bytes of the fill, or the fill with one random byte in eight.
            buf[i] = fill < 0 || (fill > 0x88 && i % 8 == 7) ? uint8_t(rng()) : uint8_t(fill);
        }
        streams.push_back(buf);
    }
    for (size_t s = 0; s < streams.size(); ++s) {
        const auto& buf = streams[s];
        for (int start : {0, 100, 240, 241, 249, 255}) {
            for (size_t len : {2 * RATE, RATE, size_t(17), size_t(8), size_t(7), size_t(1), size_t(0)}) {
                Poly p{};
                Fenced q;
                const int pc = portable::ParseEta(p, start, buf.data(), len), qc = avx2::ParseEta(q.p, start, buf.data(), len);
                ASSERT_EQ(pc, qc) << s << " " << start << " " << len;
                EXPECT_EQ(0, std::memcmp(p.c, q.p.c, pc * sizeof(int32_t))) << s << " " << start << " " << len;
                EXPECT_TRUE(q.Intact()) << s << " " << start << " " << len;
                for (int i = start; i < pc; ++i) ASSERT_TRUE(p.c[i] >= -ETA && p.c[i] <= ETA) << s;
            }
            // Block after block, as the sampling squeezes, until full or the stream's last block.
            Poly p{}, q{};
            int pc = start, qc = start;
            for (size_t b = 0; b < buf.size() / RATE && pc < N; ++b) {
                pc = portable::ParseEta(p, pc, buf.data() + b * RATE, RATE);
                qc = avx2::ParseEta(q, qc, buf.data() + b * RATE, RATE);
                ASSERT_EQ(pc, qc) << s << " " << start << " block " << b;
            }
            EXPECT_EQ(0, std::memcmp(p.c, q.c, pc * sizeof(int32_t))) << s << " " << start;
        }
    }
}

// The challenge's placing from drawn positions: random ones, every j = i, every j =
// 0, and one position drawn over and over, with random signs; against the portable
// build and against the plain swap of the definition.
TEST(MLDSABuilds, ChallengePlacingAgrees)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    std::mt19937_64 rng(4904);
    for (int round = 0; round < 200; ++round) {
        uint8_t positions[TAU];
        for (int k = 0; k < TAU; ++k) {
            const int i = N - TAU + k;
            switch (round % 4) {
            case 0: positions[k] = uint8_t(rng() % (i + 1)); break;
            case 1: positions[k] = uint8_t(i); break;
            case 2: positions[k] = 0; break;
            default: positions[k] = uint8_t(k % 3 ? 100 : i - 1); break;
            }
        }
        const uint64_t signs = rng();
        int32_t expected[N] = {};
        for (int k = 0; k < TAU; ++k) {
            const int i = N - TAU + k, j = positions[k];
            expected[i] = expected[j];
            expected[j] = (signs >> k) & 1 ? -1 : 1;
        }
        Poly p, q;
        portable::PlaceChallenge(p, positions, signs);
        avx2::PlaceChallenge(q, positions, signs);
        EXPECT_EQ(0, std::memcmp(p.c, expected, sizeof(expected))) << round;
        EXPECT_TRUE(Same(p, q)) << round;
    }
}

// A public challenge, placed directly, is the secret one placed in constant time,
// on every path.
TEST(MLDSABuilds, PublicAndSecretChallengesAgree)
{
    std::mt19937 rng(1717);
    for (CpuPath path : SupportedPaths()) {
        ScopedPath scope(path);
        for (int round = 0; round < 200; ++round) {
            unsigned char ctilde[CTILDE_BYTES];
            for (auto& b : ctilde) b = uint8_t(rng());
            Poly secret, public_c;
            SampleInBall(secret, ctilde, true);
            SampleInBall(public_c, ctilde, false);
            int nonzero = 0;
            for (int32_t x : public_c.c) nonzero += x != 0;
            EXPECT_EQ(nonzero, TAU) << PathName(path);
            EXPECT_TRUE(Same(secret, public_c)) << PathName(path) << " " << round;
        }
    }
}

// The whole expansion of the secrets, of A and of a batch of masks, on every path,
// from random seeds, against the portable path's.
TEST(MLDSABuilds, ExpansionAgrees)
{
    std::mt19937 rng(2718);
    for (int round = 0; round < 8; ++round) {
        unsigned char seed[2 * SEED_BYTES];
        for (auto& b : seed) b = uint8_t(rng());
        PolyVecL s1[3];
        PolyVecK s2[3];
        Matrix a[3];
        Poly masks[3][MASKS_AT_ONCE];
        for (CpuPath path : SupportedPaths()) {
            const int i = int(path);
            ScopedPath scope(path);
            ASSERT_TRUE(scope.Selected());
            ASSERT_EQ(SelectedPath(), path);
            ExpandS(s1[i], s2[i], seed);
            ExpandA(a[i], seed);
            ExpandMasks(masks[i], seed, uint32_t(round * 7));
            EXPECT_EQ(0, std::memcmp(&s1[0], &s1[i], sizeof(s1[0]))) << PathName(path) << " " << round;
            EXPECT_EQ(0, std::memcmp(&s2[0], &s2[i], sizeof(s2[0]))) << PathName(path) << " " << round;
            EXPECT_EQ(0, std::memcmp(&a[0], &a[i], sizeof(a[0]))) << PathName(path) << " " << round;
            EXPECT_EQ(0, std::memcmp(masks[0], masks[i], sizeof(masks[0]))) << PathName(path) << " " << round;
        }
    }
}

// Every r in [0, q), since the AVX2 Decompose divides by a multiplication.
TEST(MLDSABuilds, RoundingAgreesForEveryCoefficient)
{
    SKIP_UNLESS_PATH_RUNS(CpuPath::AVX2);
    Poly hint0{}, hint1;
    for (auto& c : hint1.c) c = 1;
    for (int32_t start = 0; start < Q; start += N) {
        Poly r;
        for (int i = 0; i < N; ++i) r.c[i] = std::min(start + i, Q - 1);
        Poly p1, p0, q1, q0;
        portable::DecomposePoly(p1, p0, r);
        avx2::DecomposePoly(q1, q0, r);
        ASSERT_TRUE(Same(p1, q1) && Same(p0, q0)) << "from " << start;
        avx2::HighBits(q0, r);
        ASSERT_TRUE(Same(p1, q0)) << "from " << start;
        for (const Poly* h : {&hint0, &hint1}) {
            portable::UseHint(p1, r, *h);
            avx2::UseHint(q1, r, *h);
            ASSERT_TRUE(Same(p1, q1)) << "from " << start;
        }
    }
}

// The known answers of mldsa_tests.cpp, once on every path the processor runs:
// byte-equal keys and signatures, and the same verdicts.
TEST(MLDSABuilds, KnownAnswersInEveryBuild)
{
    using test::pqvec::Field;
    const UniValue keygen = test::pqvec::Load("mldsa65-keygen.json");
    const UniValue siggen = test::pqvec::Load("mldsa65-siggen.json");
    const UniValue sigver = test::pqvec::Load("mldsa65-sigver.json");
    ASSERT_GT(keygen["tests"].size() * siggen["tests"].size() * sigver["tests"].size(), 0u);
    for (CpuPath path : SupportedPaths()) {
        ScopedPath scope(path);
        ASSERT_TRUE(scope.Selected());
        ASSERT_EQ(SelectedPath(), path);
        const std::string name = PathName(path);
        for (const UniValue& t : keygen["tests"].getValues()) {
            Bytes pk(PUBLIC_KEY_BYTES), sk(SECRET_KEY_BYTES);
            KeyGenInternal(pk, sk, Field(t, "seed"));
            EXPECT_EQ(pk, Field(t, "pk")) << name;
            EXPECT_EQ(sk, Field(t, "sk")) << name;
        }
        for (const UniValue& t : siggen["tests"].getValues()) {
            const Bytes sk = Field(siggen["keys"][t["key"].get_str()], "sk");
            Bytes sig(SIGNATURE_BYTES);
            const Bytes mprime = Field(t, t["interface"].get_str() == "internal" ? "message" : "mPrime");
            SignInternal(sig, sk, mprime, Field(t, "rnd"));
            EXPECT_EQ(sig, Field(t, "signature")) << name << " " << t["id"].get_str();
        }
        for (const UniValue& t : sigver["tests"].getValues()) {
            const Bytes pk = Field(sigver["keys"][t["key"].get_str()], "pk");
            const Bytes msg = Field(t, "message"), sig = Field(t, "signature");
            const bool ok = t["interface"].get_str() == "internal" ? VerifyInternal(pk, msg, sig)
                                                                    : Verify(pk, msg, sig, Field(t, "context"));
            EXPECT_EQ(ok, t["testPassed"].get_bool()) << name << " " << t["id"].get_str();
        }
    }
}
