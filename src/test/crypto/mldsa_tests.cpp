/*
 * Checks ML-DSA-65 key generation, signing and verification against stored JSON vectors, and then
 * by round trips, damaged input and comparison of two ways to sign. The vector tests hand seeds
 * and randomness straight to the pq::mldsa functions. The wrapper tests go through pq::MLDSA65,
 * whose signing and keygen draw from the process-wide random source, so their fixture first
 * installs a seeded one. Small helpers pass a key pair, a message and a signature between those
 * calls. The randombytes tests swap that same source themselves and must put the previous one
 * back, or later tests would draw from the wrong one.
 */
#include <crypto/pq/mldsa/mldsa.h>
#include <crypto/pq/mldsa65.h>
#include <crypto/pq/randombytes.h>
#include <test/crypto/mldsa_paths.h>
#include <test/crypto/pq_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace test::pqvec;
using Bytes = std::vector<unsigned char>;

namespace {

// GoogleTest builds a new fixture object for each test, so the random stream restarts every time
// and a test's draws do not depend on which tests ran before it.
class MLDSA65Wrapper : public ::testing::Test
{
protected:
    // RandomKeygenDrawsItsSeed reseeds with the same 42 to replay the first draw, so the two
    // numbers have to change together.
    ScopedTestRandomSource m_random{42};
};

// Fills 32 bytes in steps of 7 modulo 256: Seed(3) is 3, 10, 17 and so on up to 220. Different
// values of first differ already in byte 0, so they give different seeds.
Bytes Seed(uint8_t first)
{
    Bytes seed(32);
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = uint8_t(first + 7 * i);
    return seed;
}

// The buffers get their full size on construction because the wrapper writes through bare pointers
// and is given no length.
struct KeyPair {
    Bytes pk = Bytes(pq::MLDSA65::PUBLIC_KEY_SIZE), sk = Bytes(pq::MLDSA65::SECRET_KEY_SIZE);
};

KeyPair KeysFromSeed(const Bytes& seed)
{
    KeyPair kp;
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(pq::MLDSA65::keygen_from_seed(kp.pk.data(), kp.sk.data(), seed.data()));
    return kp;
}

// Signs with fresh bytes from the random source, so calling it twice on one message gives two
// signatures and moves the source on.
Bytes SignWrapped(const KeyPair& kp, const Bytes& msg)
{
    Bytes sig(pq::MLDSA65::SIGNATURE_SIZE);
    // Starts at 0 so that the length check below shows that sign wrote it.
    uint64_t siglen = 0;
    EXPECT_TRUE(pq::MLDSA65::sign(sig.data(), &siglen, msg.data(), msg.size(), kp.sk.data()));
    EXPECT_EQ(siglen, pq::MLDSA65::SIGNATURE_SIZE);
    return sig;
}

bool VerifyWrapped(const KeyPair& kp, const Bytes& msg, const Bytes& sig)
{
    return pq::MLDSA65::verify(sig.data(), sig.size(), msg.data(), msg.size(), kp.pk.data());
}

} // namespace

TEST(MLDSA65Vectors, KeyGenFromSeed)
{
    const UniValue file = Load("mldsa65-keygen.json");
    const UniValue& tests = file["tests"];
    // Pins the number of vectors; with an empty list the loop would check nothing and still pass.
    ASSERT_EQ(tests.size(), 6u);
    for (size_t i = 0; i < tests.size(); ++i) {
        const UniValue& t = tests[i];
        const Bytes seed = Field(t, "seed");
        Bytes pk(pq::mldsa::PUBLIC_KEY_BYTES), sk(pq::mldsa::SECRET_KEY_BYTES);
        pq::mldsa::KeyGenInternal(pk, sk, seed);
        EXPECT_EQ(pk, Field(t, "pk")) << "tcId " << t["tcId"].get_int();
        EXPECT_EQ(sk, Field(t, "sk")) << "tcId " << t["tcId"].get_int();
        // The wrapper gives the same pair, every time.
        const KeyPair kp = KeysFromSeed(seed);
        EXPECT_EQ(kp.pk, pk);
        EXPECT_EQ(kp.sk, sk);
        // A second call from the same seed shows that no state is carried over from the first.
        EXPECT_EQ(KeysFromSeed(seed).sk, sk);
    }
}

namespace {
/** Signs each vector's message and checks the signature and its verification. */
void SignEachVector(const UniValue& keys, const UniValue& tests)
{
    // The two interfaces take different paths here: internal vectors sign the message as it
    // stands, external ones sign it together with a context. The id goes into the messages because
    // one loop covers all the vectors.
    for (size_t i = 0; i < tests.size(); ++i) {
        const UniValue& t = tests[i];
        const std::string id = t["id"].get_str();
        const UniValue& key = keys[t["key"].get_str()];
        const Bytes sk = Field(key, "sk"), pk = Field(key, "pk");
        const Bytes msg = Field(t, "message"), rnd = Field(t, "rnd"), expected = Field(t, "signature");
        if (t["deterministic"].get_bool()) {
            EXPECT_EQ(rnd, Bytes(32, 0)) << id;
        }
        Bytes sig(pq::mldsa::SIGNATURE_BYTES);
        if (t["interface"].get_str() == "internal") {
            pq::mldsa::SignInternal(sig, sk, msg, rnd);
            EXPECT_EQ(sig, expected) << id;
            EXPECT_TRUE(pq::mldsa::VerifyInternal(pk, msg, sig)) << id;
        } else {
            // An unknown interface name ends this function, and the vectors after it are not run.
            ASSERT_EQ(t["interface"].get_str(), "external");
            const Bytes ctx = Field(t, "context");
            ASSERT_TRUE(pq::mldsa::Sign(sig, sk, msg, ctx, rnd));
            EXPECT_EQ(sig, expected) << id;
            EXPECT_TRUE(pq::mldsa::Verify(pk, msg, sig, ctx)) << id;
            // The external interface is the internal one over 00 || len(ctx) || ctx || M.
            Bytes sig2(pq::mldsa::SIGNATURE_BYTES);
            pq::mldsa::SignInternal(sig2, sk, Field(t, "mPrime"), rnd);
            EXPECT_EQ(sig2, expected) << id;
        }
    }
}
} // namespace

TEST(MLDSA65Vectors, SignDeterministicAndHedged)
{
    const UniValue file = Load("mldsa65-siggen.json");
    const UniValue& keys = file["keys"];
    const UniValue& tests = file["tests"];
    ASSERT_EQ(tests.size(), 10u);
    // A broken transform makes every attempt fail: bounded, it is a failure, not a hang.
    WithinTime("signing the ML-DSA-65 vectors", std::chrono::seconds{60}, [&] { SignEachVector(keys, tests); });
}

// Compares the verdict with the one stored in the vector, so a signature wrongly accepted fails as
// surely as one wrongly refused. The stored reason is printed to tell which defect went unnoticed.
TEST(MLDSA65Vectors, VerifyIncludingMustFail)
{
    const UniValue file = Load("mldsa65-sigver.json");
    const UniValue& keys = file["keys"];
    const UniValue& tests = file["tests"];
    ASSERT_EQ(tests.size(), 15u);
    for (size_t i = 0; i < tests.size(); ++i) {
        const UniValue& t = tests[i];
        const Bytes pk = Field(keys[t["key"].get_str()], "pk");
        const Bytes msg = Field(t, "message"), sig = Field(t, "signature");
        // The context is read for external vectors alone, as VerifyInternal has no parameter for
        // it.
        const bool ok = t["interface"].get_str() == "internal" ? pq::mldsa::VerifyInternal(pk, msg, sig)
                                                                : pq::mldsa::Verify(pk, msg, sig, Field(t, "context"));
        EXPECT_EQ(ok, t["testPassed"].get_bool()) << t["id"].get_str() << ": " << t["reason"].get_str();
    }
}

TEST_F(MLDSA65Wrapper, RoundTripsFromSeeds)
{
    for (uint8_t s = 0; s < 4; ++s) {
        const KeyPair kp = KeysFromSeed(Seed(s));
        // Lengths 0, 40, 80 and 120.
        const Bytes msg(s * 40, uint8_t(s)); // includes the empty message
        const Bytes sig1 = SignWrapped(kp, msg), sig2 = SignWrapped(kp, msg);
        EXPECT_NE(sig1, sig2) << "hedged signatures of one message must differ";
        EXPECT_TRUE(VerifyWrapped(kp, msg, sig1));
        EXPECT_TRUE(VerifyWrapped(kp, msg, sig2));
        // The wrapper signs pure ML-DSA with an empty context and nothing else.
        EXPECT_TRUE(pq::mldsa::Verify(kp.pk, msg, sig1, {}));
        // The context is part of what gets signed, so even one byte of it must make the signature
        // fail.
        const Bytes ctx{'z'};
        EXPECT_FALSE(pq::mldsa::Verify(kp.pk, msg, sig1, ctx));
        // The internal interface takes the bare message without the 00 and length bytes in front,
        // so it sees a different input.
        EXPECT_FALSE(pq::mldsa::VerifyInternal(kp.pk, msg, sig1));
        // Another key does not accept it.
        EXPECT_FALSE(VerifyWrapped(KeysFromSeed(Seed(s + 100)), msg, sig1));
    }
}

TEST_F(MLDSA65Wrapper, RandomKeygenDrawsItsSeed)
{
    KeyPair a, b;
    // This has to be the first draw after the fixture seeds the source: the replay below starts
    // from the same point and is compared with a, not with b.
    EXPECT_TRUE(pq::MLDSA65::keygen(a.pk.data(), a.sk.data()));
    EXPECT_TRUE(pq::MLDSA65::keygen(b.pk.data(), b.sk.data()));
    EXPECT_NE(a.pk, b.pk);
    // keygen is keygen_from_seed of 32 bytes from the source.
    ScopedTestRandomSource::Reseed(42);
    Bytes seed(32);
    pq::randombytes(seed.data(), seed.size());
    EXPECT_EQ(KeysFromSeed(seed).sk, a.sk);
    const Bytes msg{1, 2, 3};
    EXPECT_TRUE(VerifyWrapped(a, msg, SignWrapped(a, msg)));
}

TEST_F(MLDSA65Wrapper, FlippedBitsAreRejected)
{
    const KeyPair kp = KeysFromSeed(Seed(9));
    const Bytes msg{'p', 'q', 'r'};
    const Bytes sig = SignWrapped(kp, msg);
    ASSERT_TRUE(VerifyWrapped(kp, msg, sig));
    // A spread of bits over c~, every z polynomial, the hint positions and the counts.
    for (size_t bit = 0; bit < sig.size() * 8; bit += 11) {
        Bytes bad = sig;
        // Bit 11, for example, is byte 1 with mask 8. The step of 11 is odd, so the flips go
        // through all eight bit positions of a byte.
        bad[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_FALSE(VerifyWrapped(kp, msg, bad)) << "signature bit " << bit;
    }
    for (size_t bit = 0; bit < msg.size() * 8; ++bit) {
        Bytes bad = msg;
        bad[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_FALSE(VerifyWrapped(kp, bad, sig)) << "message bit " << bit;
    }
    // A coarser step keeps the number of verifications down over the longer loop; 97 is odd too,
    // so again no bit position is left out.
    for (size_t bit = 0; bit < kp.pk.size() * 8; bit += 97) {
        KeyPair bad = kp;
        bad.pk[bit / 8] ^= uint8_t(1 << (bit % 8));
        EXPECT_FALSE(VerifyWrapped(bad, msg, sig)) << "public key bit " << bit;
    }
}

TEST_F(MLDSA65Wrapper, WrongLengthsAreRefused)
{
    const KeyPair kp = KeysFromSeed(Seed(3));
    const Bytes msg{7};
    Bytes sig = SignWrapped(kp, msg);
    // The signature is 3309 bytes: these are nothing, one byte, one short, one over and twice the
    // length.
    for (size_t len : {size_t(0), size_t(1), size_t(3308), size_t(3310), size_t(6618)}) {
        Bytes resized = sig;
        // Growing pads with zeros and keeps the whole valid signature in front, so the longer
        // inputs can be refused for their length alone.
        resized.resize(len, 0);
        EXPECT_FALSE(VerifyWrapped(kp, msg, resized)) << len;
    }
    // A valid signature followed by junk, read through a longer length, is refused too.
    sig.push_back(0);
    EXPECT_FALSE(pq::MLDSA65::verify(sig.data(), sig.size(), msg.data(), msg.size(), kp.pk.data()));
    // The same buffer passes once the length leaves out the added byte, which shows that the
    // length was the reason for the refusal.
    EXPECT_TRUE(pq::MLDSA65::verify(sig.data(), sig.size() - 1, msg.data(), msg.size(), kp.pk.data()));
}

TEST_F(MLDSA65Wrapper, MalformedHintsAreRejected)
{
    // Hint section: OMEGA = 55 position bytes, then K = 6 cumulative counts.
    constexpr size_t HINTS = 48 + 5 * 640, COUNTS = HINTS + 55;
    const KeyPair kp = KeysFromSeed(Seed(5));
    const Bytes msg{'h'};
    Bytes sig;
    size_t total = 0;
    // A signature with at least two hints in its first polynomial and room left.
    do {
        // Every attempt draws new randomness, so the loop sees a different signature each time
        // until one has the shape the cases need.
        sig = SignWrapped(kp, msg);
        // The counts are cumulative, so the sixth and last one is the total number of hints.
        total = sig[COUNTS + 5];
    } while (sig[COUNTS] < 2 || total >= 55);
    ASSERT_TRUE(VerifyWrapped(kp, msg, sig));
    // The hints of the first polynomial fill positions 0 to first - 1.
    const size_t first = sig[COUNTS];

    struct Case {
        const char* what;
        void (*mutate)(Bytes& s, size_t first, size_t total);
    };
    // Each case edits the hint section and leaves the rest of the signature alone. The loop above
    // makes the edits valid: with first = 3, position 2 is overwritten by position 1 of the same
    // polynomial, which needs at least two hints. With total below 55, HINTS + total is a padding
    // byte; at 55 it would be the first count.
    const Case cases[] = {
        {"count above omega", [](Bytes& s, size_t, size_t) { s[COUNTS + 5] = 56; }},
        {"counts decreasing", [](Bytes& s, size_t, size_t) { s[COUNTS + 1] = uint8_t(s[COUNTS] - 1); }},
        {"positions not increasing", [](Bytes& s, size_t first, size_t) { s[HINTS + first - 1] = s[HINTS + first - 2]; }},
        {"nonzero padding", [](Bytes& s, size_t, size_t total) { s[HINTS + total] = 1; }},
        {"last padding byte set", [](Bytes& s, size_t, size_t) { s[HINTS + 54] = 0xFF; }},
    };
    for (const auto& c : cases) {
        Bytes bad = sig;
        c.mutate(bad, first, total);
        // An edit that changed nothing would leave a valid signature, and the check below would
        // then blame the verifier.
        ASSERT_NE(bad, sig) << c.what;
        EXPECT_FALSE(VerifyWrapped(kp, msg, bad)) << c.what;
    }
}

TEST(MLDSA65Context, LongContextIsRefused)
{
    const KeyPair kp = KeysFromSeed(Seed(1));
    // The context length is stored in one byte, so 255 is the longest that fits and 256 the first
    // that does not.
    const Bytes msg{1}, rnd(32, 0), ctx255(255, 0xAB), ctx256(256, 0xAB);
    Bytes sig(pq::mldsa::SIGNATURE_BYTES, 0x5A);
    ASSERT_TRUE(pq::mldsa::Sign(sig, kp.sk, msg, ctx255, rnd));
    EXPECT_TRUE(pq::mldsa::Verify(kp.pk, msg, sig, ctx255));
    const Bytes before = sig;
    EXPECT_FALSE(pq::mldsa::Sign(sig, kp.sk, msg, ctx256, rnd));
    // A refused call must leave the caller's buffer as it was, here still holding the earlier
    // signature.
    EXPECT_EQ(sig, before);
    EXPECT_FALSE(pq::mldsa::Verify(kp.pk, msg, sig, ctx256));
}

namespace {
// Lives outside the test because RecordingSource is a plain function with no captures; the test
// clears it between measurements.
std::vector<size_t> g_draws;
void RecordingSource(Span<unsigned char> out)
{
    g_draws.push_back(out.size());
    for (auto& b : out) b = 0xA5;
}
} // namespace

TEST(PQRandomBytes, DrawsInChunksOfAtMost32)
{
    // The checks below are all EXPECT, so no failure returns early and skips putting this source
    // back.
    const pq::RandomSource previous = pq::SetRandomSource(RecordingSource);
    unsigned char buf[100] = {};
    g_draws.clear();
    pq::randombytes(buf, 100);
    EXPECT_EQ(g_draws, (std::vector<size_t>{32, 32, 32, 4}));
    for (unsigned char b : buf) EXPECT_EQ(b, 0xA5);
    g_draws.clear();
    // An empty request must not call the source at all.
    pq::randombytes(buf, 0);
    EXPECT_TRUE(g_draws.empty());
    // The record is still empty here. 64 is an exact multiple of 32, so no further draw of zero
    // bytes may follow.
    pq::randombytes(buf, 64);
    EXPECT_EQ(g_draws, (std::vector<size_t>{32, 32}));
    pq::SetRandomSource(previous);
}

TEST(PQRandomBytesDeathTest, NoSourceEndsTheProcess)
{
    // EXPECT_DEATH runs its statement in a child process, so the parent lives on to restore the
    // source.
    const pq::RandomSource previous = pq::SetRandomSource(nullptr);
    unsigned char buf[8];
    EXPECT_DEATH(pq::randombytes(buf, sizeof(buf)), "no random source");
    pq::SetRandomSource(previous);
}

// A prepared key signs as its secret key does, message after message, on every
// path: the internal interface with given randomness and contexts, and the scheme's
// hedged signing with the same random bytes drawn.
TEST(MLDSA65PreparedKey, SignsAsTheSecretKeyDoes)
{
    // One generator runs through all paths, so each path gets keys and messages of its own. The
    // comparison is between two ways of signing on one path, not between paths.
    std::mt19937 rng(6502);
    for (pq::mldsa::CpuPath path : test::mldsa::SupportedPaths()) {
        // Its destructor selects the start-up path again at the end of each round.
        test::mldsa::ScopedPath scope(path);
        for (int key = 0; key < 3; ++key) {
            std::vector<unsigned char> seed(32), pk(pq::MLDSA65::PUBLIC_KEY_SIZE), sk(pq::MLDSA65::SECRET_KEY_SIZE);
            for (auto& b : seed) b = uint8_t(rng());
            pq::MLDSA65::keygen_from_seed(pk.data(), sk.data(), seed.data());
            auto prepared = std::make_unique<pq::mldsa::SigningKey>();
            pq::mldsa::PrepareSigningKey(*prepared, sk);
            const auto signer = std::make_unique<pq::MLDSA65SigningKey>(sk.data());
            for (int m = 0; m < 6; ++m) {
                // Messages have 0 to 79 bytes; the context is empty for messages 0 and 3 and has
                // up to 39 bytes otherwise.
                std::vector<unsigned char> msg(size_t(rng() % 80)), ctx(size_t(m % 3 == 0 ? 0 : rng() % 40));
                unsigned char rnd[32];
                for (auto& b : msg) b = uint8_t(rng());
                for (auto& b : ctx) b = uint8_t(rng());
                // Even messages use zero randomness, the deterministic variant, and odd ones use
                // random bytes.
                for (auto& b : rnd) b = m % 2 ? uint8_t(rng()) : 0;
                std::vector<unsigned char> cold(pq::MLDSA65::SIGNATURE_SIZE), kept(pq::MLDSA65::SIGNATURE_SIZE);
                ASSERT_TRUE(pq::mldsa::Sign(cold, sk, msg, ctx, rnd));
                ASSERT_TRUE(pq::mldsa::SignPrepared(kept, *prepared, msg, ctx, rnd));
                EXPECT_EQ(cold, kept) << pq::mldsa::PathName(path) << " key " << key << " message " << m;

                uint64_t cold_len = 0, kept_len = 0;
                // Key 2 and message 5, say, seed the source with 2005. Reseeding with the same
                // number before the second call replays the draws; without it the two hedged
                // signatures would differ.
                test::ScopedTestRandomSource source(uint64_t(1000 * key + m));
                ASSERT_TRUE(pq::MLDSA65::sign(cold.data(), &cold_len, msg.data(), msg.size(), sk.data()));
                test::ScopedTestRandomSource::Reseed(uint64_t(1000 * key + m));
                ASSERT_TRUE(signer->sign(kept.data(), &kept_len, msg.data(), msg.size()));
                EXPECT_EQ(kept_len, pq::MLDSA65::SIGNATURE_SIZE);
                EXPECT_EQ(cold, kept) << pq::mldsa::PathName(path) << " key " << key << " message " << m;
                EXPECT_TRUE(pq::MLDSA65::verify(kept.data(), kept_len, msg.data(), msg.size(), pk.data()));
            }
            // Wiping leaves none of the secret vectors, K or tr.
            pq::mldsa::WipeSigningKey(*prepared);
            const auto* bytes = reinterpret_cast<const unsigned char*>(prepared.get());
            // Covers the bytes in front of member a, padding included, so a secret member has to
            // be declared ahead of a to be checked here.
            const size_t secret_bytes = offsetof(pq::mldsa::SigningKey, a);
            EXPECT_TRUE(std::all_of(bytes, bytes + secret_bytes, [](unsigned char b) { return b == 0; }));
        }
    }
}
