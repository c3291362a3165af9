/*
 * Checks extended-key derivation, encoding and neutering, first against known chains and then by
 * comparing the private and public routes with each other. Python turns the vectors' Base58Check
 * text into raw payloads, so the expected bytes do not depend on the C++ Base58 code. Derived keys
 * are encoded and compared with those payloads byte for byte. The later tests cover malformed
 * payloads, depth overflow, parents interleaved in several orders and on several threads, and
 * calls that must abort. Both suite names alias the fixture that holds the signing context.
 */
#include <extkey.h>
#include <key.h>
#include <pubkey.h>
#include <test/consensus/ecc_fixture.h>
#include <test/consensus/zlp32_vectors.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using CExtKeyTest = test::EccTest;
using CExtKeyDeathTest = test::EccTest;

constexpr uint32_t H = test::ZLP32_HARDENED;

// Base58Check decoding in Python: the checksum must hold, the 4 version bytes go.
std::vector<Bytes> DecodePayloads(const std::vector<std::string>& texts)
{
    // The texts are pasted straight into a Python string literal and split on spaces, which works
    // because the Base58 alphabet has neither quotes nor spaces. The 82 bytes are 4 of version, 74
    // of payload and 4 of checksum; a text whose number needs more makes to_bytes raise.
    std::string script = R"(
import hashlib
A = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
for s in ")";
    for (const std::string& t : texts) script += t + " ";
    script += R"(".split():
    n = 0
    for c in s: n = n * 58 + A.index(c)
    b = n.to_bytes(82, "big")
    assert hashlib.sha256(hashlib.sha256(b[:-4]).digest()).digest()[:4] == b[-4:], s
    print(b[4:-4].hex())
)";
    std::vector<Bytes> payloads;
    for (const std::string& line : test::RunPython(script)) payloads.push_back(ParseHex(line));
    // These are EXPECTs because gtest's ASSERT macros need a function returning void. The caller
    // therefore asserts the count again before it indexes the result.
    EXPECT_EQ(payloads.size(), texts.size());
    for (const Bytes& p : payloads) EXPECT_EQ(p.size(), ZLP32_EXTKEY_SIZE);
    return payloads;
}

// Encode writes through a raw pointer, so the buffer must already have its full size. The result
// carries no version bytes or checksum and compares directly with a decoded payload.
Bytes Encoded(const CExtKey& key)
{
    Bytes code(ZLP32_EXTKEY_SIZE);
    key.Encode(code.data());
    return code;
}
Bytes Encoded(const CExtPubKey& key)
{
    Bytes code(ZLP32_EXTKEY_SIZE);
    key.Encode(code.data());
    return code;
}

TEST_F(CExtKeyTest, PublishedChainsDeriveEncodeAndNeuter)
{
    std::vector<std::string> texts;
    for (const test::Zlp32Vector& vector : test::Zlp32Vectors()) {
        for (const test::Zlp32Step& s : vector.chain) {
            texts.emplace_back(s.pub);
            texts.emplace_back(s.prv);
        }
    }
    const std::vector<Bytes> payloads = DecodePayloads(texts);
    ASSERT_EQ(payloads.size(), texts.size());
    // Runs on across chains without a reset: the public payload of a step sits at an even index
    // and its private one right after it, in the order texts was filled.
    size_t at = 0;
    for (size_t c = 0; c < test::Zlp32Vectors().size(); ++c) {
        const std::vector<test::Zlp32Step>& chain = test::Zlp32Vectors()[c].chain;
        CExtKey key;
        CExtPubKey pub;
        for (size_t i = 0; i < chain.size(); ++i, at += 2) {
            const Bytes& want_pub = payloads[at];
            const Bytes& want_prv = payloads[at + 1];
            // The first step has no parent, so both keys are loaded from the vector; later steps
            // derive from the keys of the step before.
            if (i == 0) {
                key.Decode(want_prv.data());
                ASSERT_TRUE(key.key.IsValid());
                pub.Decode(want_pub.data());
                ASSERT_TRUE(pub.pubkey.IsValid());
            } else {
                CExtKey child;
                ASSERT_TRUE(key.Derive(child, chain[i].child)) << c << "/" << i;
                EXPECT_TRUE(child.key.IsCompressed());
                // A hardened child cannot be derived from a public parent, so the public route is
                // compared for normal indices only. Taking pub from the private child below lets
                // the public side go on after a hardened step.
                if ((chain[i].child & H) == 0) {
                    CExtPubKey pub_child;
                    ASSERT_TRUE(pub.Derive(pub_child, chain[i].child));
                    EXPECT_EQ(Encoded(pub_child), want_pub) << c << "/" << i;
                }
                key = child;
                pub = key.Neuter();
            }
            EXPECT_EQ(Encoded(key), want_prv) << c << "/" << i;
            EXPECT_EQ(Encoded(key.Neuter()), want_pub) << c << "/" << i;

            CExtKey decoded;
            decoded.Decode(want_prv.data());
            EXPECT_EQ(decoded, key);
            CExtPubKey decoded_pub;
            decoded_pub.Decode(want_pub.data());
            EXPECT_EQ(decoded_pub, key.Neuter());
        }
    }
}

TEST_F(CExtKeyTest, DecodeReportsBadKeysThroughTheirValidity)
{
    // The offsets used here follow the payload layout: depth at 0, parent fingerprint at 1 to 4,
    // big-endian child number at 5 to 8, chain code at 9 to 40 and key data at 41 to 73.
    Bytes code(ZLP32_EXTKEY_SIZE, 0x00);
    code[0] = 3;
    code[8] = 7;
    code[9] = 0xcc;
    CExtKey key;
    key.Decode(code.data()); // secret of zero
    EXPECT_FALSE(key.key.IsValid());
    EXPECT_EQ(key.nDepth, 3);
    EXPECT_EQ(key.nChild, 7u);
    EXPECT_EQ(key.chaincode.data()[0], 0xcc);

    // Prefix 04 announces a 65-byte key, which the 33-byte field cannot hold, so the key becomes
    // invalid while the chain code is still read.
    code[41] = 0x04;
    CExtPubKey pub;
    pub.Decode(code.data());
    EXPECT_FALSE(pub.pubkey.IsValid());
    EXPECT_EQ(pub.chaincode.data()[0], 0xcc);
    code[41] = 0x03; // taken as it is: the point is not checked
    pub.Decode(code.data());
    EXPECT_TRUE(pub.pubkey.IsValid());
    EXPECT_FALSE(pub.pubkey.IsFullyValid());
}

TEST_F(CExtKeyTest, DepthWrapsAfter255)
{
    const Bytes seed(32, 0x01);
    CExtKey key;
    key.SetSeed(seed.data(), static_cast<unsigned int>(seed.size()));
    // Set directly to avoid 255 derivations. The depth is one byte, so 255 + 1 becomes 0 and
    // derivation still succeeds.
    key.nDepth = 255;
    CExtKey child;
    ASSERT_TRUE(key.Derive(child, 5));
    EXPECT_EQ(child.nDepth, 0);
    CExtPubKey pub = key.Neuter(), pub_child;
    ASSERT_TRUE(pub.Derive(pub_child, 5));
    EXPECT_EQ(pub_child.nDepth, 0);
    EXPECT_EQ(pub_child, child.Neuter());
    // A child stores the first four bytes of its parent's key id, not of its own.
    const CKeyID id = key.key.GetPubKey().GetID();
    EXPECT_EQ(std::memcmp(child.vchFingerprint, id.data(), 4), 0);
}

// A public child is its private twin's public key however the parents come:
// one after another, alternating at each step, an undecodable parent between
// them (refused, also right after its valid neighbour), and on threads at once.
TEST_F(CExtKeyTest, APublicChildIsItsPrivateTwinsKeyWhicheverParentCameBefore)
{
    std::vector<CExtKey> parents(3);
    for (size_t p = 0; p < parents.size(); ++p) {
        const Bytes seed(32, static_cast<unsigned char>(0x31 + p));
        parents[p].SetSeed(seed.data(), static_cast<unsigned int>(seed.size()));
    }
    CExtPubKey off_curve = parents[0].Neuter();
    Bytes code(ZLP32_EXTKEY_SIZE);
    off_curve.Encode(code.data());
    // Clears the x coordinate. No curve point has x = 0, so the key keeps a valid prefix and
    // length but cannot be decoded as a point.
    std::fill(code.begin() + 42, code.end(), 0x00);
    code[41] = 0x03;
    off_curve.Decode(code.data());
    ASSERT_TRUE(off_curve.pubkey.IsValid());
    ASSERT_FALSE(off_curve.pubkey.IsFullyValid());

    // Each order as a list of (parent, index); parent -1 is the undecodable one.
    const auto derive_all = [&](const std::vector<std::pair<int, unsigned int>>& order) {
        // Mismatches are counted locally and returned, so concurrent callers share only objects
        // they read.
        int wrong = 0;
        for (const auto& [p, index] : order) {
            CExtPubKey pub_child;
            if (p < 0) {
                if (off_curve.Derive(pub_child, index)) ++wrong;
                continue;
            }
            CExtKey child;
            // The short circuit matters: the public child is compared only once both derivations
            // have succeeded.
            if (!parents[p].Derive(child, index) || !parents[p].Neuter().Derive(pub_child, index) ||
                pub_child != child.Neuter()) {
                ++wrong;
            }
        }
        return wrong;
    };
    std::vector<std::pair<int, unsigned int>> runs, alternating, with_refused;
    // For i = 23, runs takes parent 1 with index 3, an index parent 0 has already used;
    // alternating takes parent 2; with_refused takes the undecodable parent, between two uses of
    // parent 1.
    for (unsigned int i = 0; i < 40; ++i) {
        runs.emplace_back(i / 20, i % 20);
        alternating.emplace_back(i % 3, i);
        with_refused.emplace_back(i % 2 ? -1 : 1, i);
    }
    EXPECT_EQ(derive_all(runs), 0);
    EXPECT_EQ(derive_all(alternating), 0);
    EXPECT_EQ(derive_all(with_refused), 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference and outlives the threads, which are joined before the total is
        // read.
        threads.emplace_back([&, t] {
            std::vector<std::pair<int, unsigned int>> own;
            for (unsigned int i = 0; i < 200; ++i) own.emplace_back((i + t) % 3, i);
            wrong += derive_all(own);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

// Preconditions of derivation and encoding stop the process.
TEST_F(CExtKeyDeathTest, PreconditionsStop)
{
    const Bytes seed(16, 0x02);
    CExtKey key;
    key.SetSeed(seed.data(), static_cast<unsigned int>(seed.size()));
    const CExtPubKey pub = key.Neuter();
    CExtPubKey child;
    EXPECT_DEATH(pub.Derive(child, H), "nChild >> 31");
    CExtPubKey full = pub;
    // Only the copy grows to the 65-byte form; the fixed-size encoding has room for a compressed
    // key alone.
    ASSERT_TRUE(full.pubkey.Decompress());
    EXPECT_DEATH(full.Derive(child, 1), "COMPRESSED_SIZE");
    unsigned char code[ZLP32_EXTKEY_SIZE];
    EXPECT_DEATH(full.Encode(code), "COMPRESSED_SIZE");
    CExtKey invalid, out;
    EXPECT_DEATH(invalid.Derive(out, 1), "Valid");
    // The pattern is a regular expression matched against the dying process's error output, hence
    // the escaped parentheses.
    EXPECT_DEATH(invalid.Encode(code), "key.size\\(\\) == 32");
}

} // namespace
