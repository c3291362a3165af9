#include <crypto/pq/randombytes.h>
#include <crypto/pq/sphincs/fors.h>
#include <crypto/pq/sphincs/sphincs.h>
#include <crypto/pq/sphincs128s.h>
#include <crypto/sha256.h>
#include <test/crypto/pq_test_util.h>
#include <test/crypto/sha256_sets.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace test::pqvec;
using Bytes = std::vector<unsigned char>;
using pq::SPHINCS128s;

namespace {

class SPHINCS128sTest : public ::testing::Test
{
protected:
    ScopedTestRandomSource m_random{7};
    void SetUp() override { SHA256AutoDetect(); }
};

struct KeyPair {
    Bytes pk = Bytes(SPHINCS128s::PUBLIC_KEY_SIZE), sk = Bytes(SPHINCS128s::SECRET_KEY_SIZE);
};

KeyPair KeysFromSeed(const Bytes& seed)
{
    KeyPair kp;
    EXPECT_TRUE(SPHINCS128s::keygen_from_seed(kp.pk.data(), kp.sk.data(), seed.data()));
    return kp;
}

bool VerifyWrapped(const Bytes& sig, const Bytes& msg, const Bytes& pk)
{
    return SPHINCS128s::verify(sig.data(), sig.size(), msg.data(), msg.size(), pk.data());
}

} // namespace

TEST_F(SPHINCS128sTest, VectorsKeyGenSignVerify)
{
    const UniValue file = Load("sphincs-sha2-128s-simple-v3.1.json");
    const UniValue& cases = file["cases"];
    ASSERT_EQ(cases.size(), 5u);
    for (size_t i = 0; i < cases.size(); ++i) {
        const UniValue& c = cases[i];
        const int id = c["id"].get_int();
        const Bytes seed = Field(c, "seed48"), msg = Field(c, "msg"), optrand = Field(c, "optrand");
        const Bytes expected_sig = Field(c, "sig");
        ASSERT_EQ(msg.size(), size_t(c["mlen"].get_int())) << id;

        const KeyPair kp = KeysFromSeed(seed);
        EXPECT_EQ(kp.pk, Field(c, "pk")) << id;
        EXPECT_EQ(kp.sk, Field(c, "sk")) << id;
        EXPECT_EQ(KeysFromSeed(seed).sk, kp.sk) << id;

        Bytes sig(SPHINCS128s::SIGNATURE_SIZE);
        pq::sphincs::Sign(sig, msg, kp.sk, optrand);
        EXPECT_EQ(sig, expected_sig) << id;
        EXPECT_TRUE(VerifyWrapped(expected_sig, msg, kp.pk)) << id;

        // One flipped bit in R, in the FORS part, in the hypertree part, or in the message.
        for (size_t bit : {size_t(3), size_t(8 * 16 + 5), size_t(8 * 3000 + 1), size_t(8 * 7855 + 7)}) {
            Bytes bad = expected_sig;
            bad[bit / 8] ^= uint8_t(1 << (bit % 8));
            EXPECT_FALSE(VerifyWrapped(bad, msg, kp.pk)) << id << " bit " << bit;
        }
        Bytes other = msg;
        other.push_back(0);
        EXPECT_FALSE(VerifyWrapped(expected_sig, other, kp.pk)) << id;
    }
}

TEST_F(SPHINCS128sTest, RandomSeedRoundTripAndRandomisedSigning)
{
    KeyPair kp;
    ASSERT_TRUE(SPHINCS128s::keygen(kp.pk.data(), kp.sk.data()));
    // The secret key carries the public key; keygen is keygen_from_seed of 48 drawn bytes.
    EXPECT_TRUE(std::equal(kp.pk.begin(), kp.pk.end(), kp.sk.begin() + 32));
    ScopedTestRandomSource::Reseed(7);
    Bytes seed(48);
    pq::randombytes(seed.data(), seed.size());
    EXPECT_EQ(KeysFromSeed(seed).sk, kp.sk);

    const Bytes msg(32, 0xD1);
    Bytes sig1(SPHINCS128s::SIGNATURE_SIZE), sig2(SPHINCS128s::SIGNATURE_SIZE);
    uint64_t len = 0;
    ASSERT_TRUE(SPHINCS128s::sign(sig1.data(), &len, msg.data(), msg.size(), kp.sk.data()));
    EXPECT_EQ(len, SPHINCS128s::SIGNATURE_SIZE);
    ASSERT_TRUE(SPHINCS128s::sign(sig2.data(), &len, msg.data(), msg.size(), kp.sk.data()));
    EXPECT_NE(sig1, sig2) << "OptRand must be fresh for every signature";
    EXPECT_TRUE(VerifyWrapped(sig1, msg, kp.pk));
    EXPECT_TRUE(VerifyWrapped(sig2, msg, kp.pk));

    // Another key, or a changed public key, refuses it.
    Bytes other_seed = seed;
    other_seed[0] ^= 1;
    EXPECT_FALSE(VerifyWrapped(sig1, msg, KeysFromSeed(other_seed).pk));
    for (size_t byte : {size_t(0), size_t(31)}) {
        Bytes pk = kp.pk;
        pk[byte] ^= 0x80;
        EXPECT_FALSE(VerifyWrapped(sig1, msg, pk)) << byte;
    }
}

TEST_F(SPHINCS128sTest, WrongLengthsAreRefused)
{
    const UniValue file = Load("sphincs-sha2-128s-simple-v3.1.json");
    const UniValue& c = file["cases"][size_t(1)];
    const Bytes pk = Field(c, "pk"), msg = Field(c, "msg");
    Bytes sig = Field(c, "sig");
    ASSERT_TRUE(VerifyWrapped(sig, msg, pk));
    for (size_t len : {size_t(0), size_t(16), size_t(7855), size_t(7857), size_t(2 * 7856)}) {
        Bytes resized = sig;
        resized.resize(len, 0);
        EXPECT_FALSE(VerifyWrapped(resized, msg, pk)) << len;
    }
    sig.push_back(0);
    EXPECT_FALSE(SPHINCS128s::verify(sig.data(), sig.size(), msg.data(), msg.size(), pk.data()));
    EXPECT_TRUE(SPHINCS128s::verify(sig.data(), sig.size() - 1, msg.data(), msg.size(), pk.data()));
}

TEST(SPHINCSForsIndices, ReadLeastSignificantBitFirst)
{
    // Version 3.1 order; FIPS 205 reads the same digest most significant bit first
    // (which would give 0x100 and 0x001 for the first two indices here).
    unsigned char digest[pq::sphincs::FORS_MSG_BYTES] = {};
    digest[0] = 0x01;            // bit 0 of index 0
    digest[2] = 0x80;            // bit 23 overall: bit 11 of index 1
    digest[20] = 0x80;           // the last bit: bit 11 of index 13
    uint32_t indices[pq::sphincs::FORS_TREES];
    pq::sphincs::ForsIndices(indices, digest);
    EXPECT_EQ(indices[0], 0x001u);
    EXPECT_EQ(indices[1], 0x800u);
    EXPECT_EQ(indices[13], 0x800u);
    for (int i = 2; i < 13; ++i) EXPECT_EQ(indices[i], 0u) << i;
}

namespace {

// One random key, message and OptRand, signed on the portable transforms: the
// oracle for every other transform set.
struct RandomSigning {
    Bytes seed, msg, optrand;
    KeyPair keys;
    Bytes sig = Bytes(SPHINCS128s::SIGNATURE_SIZE);

    RandomSigning()
    {
        std::mt19937 rng(31);
        auto bytes = [&](size_t n) {
            Bytes b(n);
            for (auto& x : b) x = static_cast<unsigned char>(rng());
            return b;
        };
        seed = bytes(SPHINCS128s::SEED_SIZE);
        msg = bytes(1 + rng() % 100);
        optrand = bytes(16);
        SHA256UseImplementation(SHA256Implementation::STANDARD);
        keys = KeysFromSeed(seed);
        pq::sphincs::Sign(sig, msg, keys.sk, optrand);
        SHA256AutoDetect();
    }
};

const RandomSigning& PortableSigning()
{
    static const RandomSigning signing;
    return signing;
}

// Every SHA-256 transform set forced in turn, the ones without the SHA extensions
// included even where the processor has them.
class SPHINCS128sTransformsTest : public ::testing::TestWithParam<SHA256Implementation>
{
protected:
    void SetUp() override
    {
        PortableSigning();
        if (!SHA256ImplementationSupported(GetParam())) GTEST_SKIP() << "this processor lacks " << SHA256SetName(GetParam());
        SHA256UseImplementation(GetParam());
    }
    void TearDown() override { SHA256AutoDetect(); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Transforms, SPHINCS128sTransformsTest, ALL_SHA256_SETS, SHA256SetParamName);

TEST_P(SPHINCS128sTransformsTest, SameKeysAndSignatureAsPortableTransforms)
{
    const RandomSigning& want = PortableSigning();
    const KeyPair kp = KeysFromSeed(want.seed);
    EXPECT_EQ(kp.pk, want.keys.pk);
    EXPECT_EQ(kp.sk, want.keys.sk);
    Bytes sig(SPHINCS128s::SIGNATURE_SIZE);
    pq::sphincs::Sign(sig, want.msg, want.keys.sk, want.optrand);
    EXPECT_EQ(sig, want.sig);

    EXPECT_TRUE(VerifyWrapped(want.sig, want.msg, want.keys.pk));
    // A flipped bit in a FORS secret, in a FORS path, in the first WOTS+ signature
    // and in the top layer's path: each goes through a different batched path.
    for (size_t byte : {size_t(16 + 3), size_t(16 + 13 * 16 + 40), size_t(16 + 2912 + 5), size_t(7856 - 1)}) {
        Bytes bad = want.sig;
        bad[byte] ^= 0x10;
        EXPECT_FALSE(VerifyWrapped(bad, want.msg, want.keys.pk)) << "byte " << byte;
    }
}
