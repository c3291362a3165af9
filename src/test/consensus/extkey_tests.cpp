#include <extkey.h>
#include <key.h>
#include <pubkey.h>
#include <test/consensus/ecc_fixture.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using CExtKeyTest = test::EccTest;
using CExtKeyDeathTest = test::EccTest;

constexpr uint32_t H = 0x80000000;

// The published test vectors 1 to 3 of the standard hierarchical deterministic key
// scheme, as their base58 texts (public, then private). Their master keys come from
// a different master-key text than this network's, so the chains start from the
// published master keys; each following entry is the child number taken from the
// entry before it.
struct Step {
    uint32_t child;
    const char* pub;
    const char* prv;
};
const std::vector<std::vector<Step>> PUBLISHED_CHAINS = {
    {
        {0, "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8",
         "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHi"},
        {0 | H, "xpub68Gmy5EdvgibQVfPdqkBBCHxA5htiqg55crXYuXoQRKfDBFA1WEjWgP6LHhwBZeNK1VTsfTFUHCdrfp1bgwQ9xv5ski8PX9rL2dZXvgGDnw",
         "xprv9uHRZZhk6KAJC1avXpDAp4MDc3sQKNxDiPvvkX8Br5ngLNv1TxvUxt4cV1rGL5hj6KCesnDYUhd7oWgT11eZG7XnxHrnYeSvkzY7d2bhkJ7"},
        {1, "xpub6ASuArnXKPbfEwhqN6e3mwBcDTgzisQN1wXN9BJcM47sSikHjJf3UFHKkNAWbWMiGj7Wf5uMash7SyYq527Hqck2AxYysAA7xmALppuCkwQ",
         "xprv9wTYmMFdV23N2TdNG573QoEsfRrWKQgWeibmLntzniatZvR9BmLnvSxqu53Kw1UmYPxLgboyZQaXwTCg8MSY3H2EU4pWcQDnRnrVA1xe8fs"},
        {2 | H, "xpub6D4BDPcP2GT577Vvch3R8wDkScZWzQzMMUm3PWbmWvVJrZwQY4VUNgqFJPMM3No2dFDFGTsxxpG5uJh7n7epu4trkrX7x7DogT5Uv6fcLW5",
         "xprv9z4pot5VBttmtdRTWfWQmoH1taj2axGVzFqSb8C9xaxKymcFzXBDptWmT7FwuEzG3ryjH4ktypQSAewRiNMjANTtpgP4mLTj34bhnZX7UiM"},
        {2, "xpub6FHa3pjLCk84BayeJxFW2SP4XRrFd1JYnxeLeU8EqN3vDfZmbqBqaGJAyiLjTAwm6ZLRQUMv1ZACTj37sR62cfN7fe5JnJ7dh8zL4fiyLHV",
         "xprvA2JDeKCSNNZky6uBCviVfJSKyQ1mDYahRjijr5idH2WwLsEd4Hsb2Tyh8RfQMuPh7f7RtyzTtdrbdqqsunu5Mm3wDvUAKRHSC34sJ7in334"},
        {1000000000, "xpub6H1LXWLaKsWFhvm6RVpEL9P4KfRZSW7abD2ttkWP3SSQvnyA8FSVqNTEcYFgJS2UaFcxupHiYkro49S8yGasTvXEYBVPamhGW6cFJodrTHy",
         "xprvA41z7zogVVwxVSgdKUHDy1SKmdb533PjDz7J6N6mV6uS3ze1ai8FHa8kmHScGpWmj4WggLyQjgPie1rFSruoUihUZREPSL39UNdE3BBDu76"},
    },
    {
        {0, "xpub661MyMwAqRbcFW31YEwpkMuc5THy2PSt5bDMsktWQcFF8syAmRUapSCGu8ED9W6oDMSgv6Zz8idoc4a6mr8BDzTJY47LJhkJ8UB7WEGuduB",
         "xprv9s21ZrQH143K31xYSDQpPDxsXRTUcvj2iNHm5NUtrGiGG5e2DtALGdso3pGz6ssrdK4PFmM8NSpSBHNqPqm55Qn3LqFtT2emdEXVYsCzC2U"},
        {0, "xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3ZuxV27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap6r1D3tgFxHmwMkQTPH",
         "xprv9vHkqa6EV4sPZHYqZznhT2NPtPCjKuDKGY38FBWLvgaDx45zo9WQRUT3dKYnjwih2yJD9mkrocEZXo1ex8G81dwSM1fwqWpWkeS3v86pgKt"},
        {2147483647 | H, "xpub6ASAVgeehLbnwdqV6UKMHVzgqAG8Gr6riv3Fxxpj8ksbH9ebxaEyBLZ85ySDhKiLDBrQSARLq1uNRts8RuJiHjaDMBU4Zn9h8LZNnBC5y4a",
         "xprv9wSp6B7kry3Vj9m1zSnLvN3xH8RdsPP1Mh7fAaR7aRLcQMKTR2vidYEeEg2mUCTAwCd6vnxVrcjfy2kRgVsFawNzmjuHc2YmYRmagcEPdU9"},
        {1, "xpub6DF8uhdarytz3FWdA8TvFSvvAh8dP3283MY7p2V4SeE2wyWmG5mg5EwVvmdMVCQcoNJxGoWaU9DCWh89LojfZ537wTfunKau47EL2dhHKon",
         "xprv9zFnWC6h2cLgpmSA46vutJzBcfJ8yaJGg8cX1e5StJh45BBciYTRXSd25UEPVuesF9yog62tGAQtHjXajPPdbRCHuWS6T8XA2ECKADdw4Ef"},
        {2147483646 | H, "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGRjaDMzQLcgJvLJuZZvRcEL",
         "xprvA1RpRA33e1JQ7ifknakTFpgNXPmW2YvmhqLQYMmrj4xJXXWYpDPS3xz7iAxn8L39njGVyuoseXzU6rcxFLJ8HFsTjSyQbLYnMpCqE2VbFWc"},
        {2, "xpub6FnCn6nSzZAw5Tw7cgR9bi15UV96gLZhjDstkXXxvCLsUXBGXPdSnLFbdpq8p9HmGsApME5hQTZ3emM2rnY5agb9rXpVGyy3bdW6EEgAtqt",
         "xprvA2nrNbFZABcdryreWet9Ea4LvTJcGsqrMzxHx98MMrotbir7yrKCEXw7nadnHM8Dq38EGfSh6dqA9QWTyefMLEcBYJUuekgW4BYPJcr9E7j"},
    },
    {
        {0, "xpub661MyMwAqRbcEZVB4dScxMAdx6d4nFc9nvyvH3v4gJL378CSRZiYmhRoP7mBy6gSPSCYk6SzXPTf3ND1cZAceL7SfJ1Z3GC8vBgp2epUt13",
         "xprv9s21ZrQH143K25QhxbucbDDuQ4naNntJRi4KUfWT7xo4EKsHt2QJDu7KXp1A3u7Bi1j8ph3EGsZ9Xvz9dGuVrtHHs7pXeTzjuxBrCmmhgC6"},
        {0 | H, "xpub68NZiKmJWnxxS6aaHmn81bvJeTESw724CRDs6HbuccFQN9Ku14VQrADWgqbhhTHBaohPX4CjNLf9fq9MYo6oDaPPLPxSb7gwQN3ih19Zm4Y",
         "xprv9uPDJpEQgRQfDcW7BkF7eTya6RPxXeJCqCJGHuCJ4GiRVLzkTXBAJMu2qaMWPrS7AANYqdq6vcBcBUdJCVVFceUvJFjaPdGZ2y9WACViL4L"},
    },
};

// Base58Check decoding in Python: the checksum must hold, the 4 version bytes go.
std::vector<Bytes> DecodePayloads(const std::vector<std::string>& texts)
{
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
    EXPECT_EQ(payloads.size(), texts.size());
    for (const Bytes& p : payloads) EXPECT_EQ(p.size(), ZLP32_EXTKEY_SIZE);
    return payloads;
}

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
    for (const auto& chain : PUBLISHED_CHAINS) {
        for (const Step& s : chain) {
            texts.emplace_back(s.pub);
            texts.emplace_back(s.prv);
        }
    }
    const std::vector<Bytes> payloads = DecodePayloads(texts);
    ASSERT_EQ(payloads.size(), texts.size());
    size_t at = 0;
    for (size_t c = 0; c < PUBLISHED_CHAINS.size(); ++c) {
        const auto& chain = PUBLISHED_CHAINS[c];
        CExtKey key;
        CExtPubKey pub;
        for (size_t i = 0; i < chain.size(); ++i, at += 2) {
            const Bytes& want_pub = payloads[at];
            const Bytes& want_prv = payloads[at + 1];
            if (i == 0) {
                key.Decode(want_prv.data());
                ASSERT_TRUE(key.key.IsValid());
                pub.Decode(want_pub.data());
                ASSERT_TRUE(pub.pubkey.IsValid());
            } else {
                CExtKey child;
                ASSERT_TRUE(key.Derive(child, chain[i].child)) << c << "/" << i;
                EXPECT_TRUE(child.key.IsCompressed());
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

// Master keys on this network: HMAC-SHA512 keyed with "Zelno master", computed
// independently by Python's hmac module.
TEST_F(CExtKeyTest, SetSeedIsHmacSha512UnderThisNetworksMasterText)
{
    const std::vector<std::string> seeds = {
        "000102030405060708090a0b0c0d0e0f",
        "fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875726f6c696663605d5a5754514e4b484542",
        "4b381541583be4423346c643850da4b320e46a87ae3d2a4e6da11eba819cd4acba45d239319ac14f863b8d5ab5a0d0c64d2e8a1e7d1457df2e5a3c51c73235be",
        "",
    };
    std::string script = "import hmac, hashlib\nfor s in [";
    for (const std::string& s : seeds) script += "'" + s + "',";
    script += "]:\n    print(hmac.new(b'Zelno master', bytes.fromhex(s), hashlib.sha512).hexdigest())\n";
    const std::vector<std::string> lines = test::RunPython(script);
    ASSERT_EQ(lines.size(), seeds.size());
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string& seed_hex = seeds[i];
        const std::string& want = lines[i];
        ASSERT_EQ(want.size(), 128u);
        const Bytes seed = ParseHex(seed_hex);
        CExtKey master;
        master.nDepth = 9;
        master.nChild = 9;
        master.vchFingerprint[0] = 9;
        master.SetSeed(seed.data(), static_cast<unsigned int>(seed.size()));
        ASSERT_TRUE(master.key.IsValid());
        EXPECT_TRUE(master.key.IsCompressed());
        EXPECT_EQ(HexStr(Span<const unsigned char>(master.key.data(), 32)) + HexStr(master.chaincode), want);
        EXPECT_EQ(HexStr(Span<const unsigned char>(Encoded(master).data(), 9)), "000000000000000000");
    }
}

TEST_F(CExtKeyTest, DecodeReportsBadKeysThroughTheirValidity)
{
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
    key.nDepth = 255;
    CExtKey child;
    ASSERT_TRUE(key.Derive(child, 5));
    EXPECT_EQ(child.nDepth, 0);
    CExtPubKey pub = key.Neuter(), pub_child;
    ASSERT_TRUE(pub.Derive(pub_child, 5));
    EXPECT_EQ(pub_child.nDepth, 0);
    EXPECT_EQ(pub_child, child.Neuter());
    const CKeyID id = key.key.GetPubKey().GetID();
    EXPECT_EQ(std::memcmp(child.vchFingerprint, id.data(), 4), 0);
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
    ASSERT_TRUE(full.pubkey.Decompress());
    EXPECT_DEATH(full.Derive(child, 1), "COMPRESSED_SIZE");
    unsigned char code[ZLP32_EXTKEY_SIZE];
    EXPECT_DEATH(full.Encode(code), "COMPRESSED_SIZE");
    CExtKey invalid, out;
    EXPECT_DEATH(invalid.Derive(out, 1), "Valid");
    EXPECT_DEATH(invalid.Encode(code), "key.size\\(\\) == 32");
}

} // namespace
