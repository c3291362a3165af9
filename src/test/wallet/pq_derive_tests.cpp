// Post-quantum key derivation against an independent model in Python (hashlib and
// hmac only): the HMAC-SHA512 output of the 19-byte message, the parts of each
// key pair that the standards fix as plain functions of the seed material, and the
// key id as SHA-256 of the public key.

#include <key.h>
#include <test/consensus/ecc_fixture.h>
#include <test/wallet/pq_keyman_test_util.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>
#include <wallet/scriptpubkeyman/pq_derive.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace wallet;

namespace {

// One line per key: seed hex, witness version, index, public key hex. Prints the
// HMAC output, the expected public-key prefix, the expected secret-key prefix and
// the SHA-256 of the public key.
// ML-DSA-65 key generation (FIPS 204, k = 6, l = 5) starts with
// (rho, rho', K) = SHAKE256(xi || k || l, 128 bytes): pk = rho || t1, sk = rho || K || ...
// SPHINCS+ takes SK.seed || SK.prf || PK.seed: sk = those 48 bytes || PK.root,
// pk = PK.seed || PK.root.
const char* const DERIVE_MODEL = R"(import hashlib, hmac, sys
for line in sys.stdin:
    seed, version, index, pk = line.split()
    version, index = int(version), int(index)
    msg = b"Zelno-PQ-HD-v1" + bytes([version]) + index.to_bytes(4, "big")
    assert len(msg) == 19
    out = hmac.new(bytes.fromhex(seed), msg, hashlib.sha512).digest()
    if version == 2:
        stream = hashlib.shake_256(out[:32] + bytes([6, 5])).digest(128)
        pk_prefix, sk_prefix = stream[:32], stream[:32] + stream[96:128]
    else:
        pk_prefix, sk_prefix = out[32:48], out[:48]
    print(out.hex(), pk_prefix.hex(), sk_prefix.hex(), hashlib.sha256(bytes.fromhex(pk)).hexdigest())
)";

using PostQuantumKeys = test::PQKeymanTest;

std::string HexOf(const SecureBytes& bytes) { return HexStr(std::vector<unsigned char>(bytes.begin(), bytes.end())); }

TEST_F(PostQuantumKeys, MatchesTheIndependentModel)
{
    const std::vector<std::string> seeds{
        "0000000000000000000000000000000000000000000000000000000000000001",
        "e9873d79c6d87dc0fb6a5778633389f4453213303da61f20bd67fc233aa33262",
    };
    const std::vector<uint32_t> indexes{0, 1, 255, 256, 0x01020304, 4294967294u};
    struct Row {
        std::string seed;
        const PQTypeInfo* info;
        uint32_t index;
        std::array<unsigned char, PQ_DERIVATION_OUTPUT_SIZE> out;
        PQDerivedKey key;
    };
    std::vector<Row> rows;
    std::vector<std::string> input;
    for (const auto& seed_hex : seeds) {
        const CKey seed = test::KeyFromHex(seed_hex, true);
        ASSERT_TRUE(seed.IsValid());
        for (OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
            for (uint32_t index : indexes) {
                Row row{seed_hex, GetPQTypeInfo(type), index, {}, {}};
                ASSERT_NE(row.info, nullptr);
                PQDerivationOutput(seed, *row.info, index, row.out);
                ASSERT_TRUE(DerivePQKey(seed, type, index, row.key));
                input.push_back(seed_hex + " " + std::to_string(row.info->witness_version) + " " +
                                std::to_string(index) + " " + HexStr(row.key.pubkey));
                rows.push_back(std::move(row));
            }
        }
    }
    const auto lines = test::RunPython(DERIVE_MODEL, input);
    ASSERT_EQ(lines.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.seed + " " + row.info->name + " " + std::to_string(row.index));
        std::istringstream ss(lines[i]);
        std::string out, pk_prefix, sk_prefix, id;
        ss >> out >> pk_prefix >> sk_prefix >> id;
        EXPECT_EQ(HexStr(row.out), out);
        ASSERT_EQ(row.key.pubkey.size(), row.info->pubkey_size);
        ASSERT_EQ(row.key.secret.size(), row.info->secret_size);
        EXPECT_EQ(HexStr(row.key.pubkey).substr(0, pk_prefix.size()), pk_prefix);
        EXPECT_EQ(HexOf(row.key.secret).substr(0, sk_prefix.size()), sk_prefix);
        // The id is the digest in byte order; GetHex would show it reversed.
        EXPECT_EQ(HexStr(row.key.id), id);
        EXPECT_EQ(row.key.id, PQKeyId(row.key.pubkey));
    }
}

TEST_F(PostQuantumKeys, MessageLayoutPathsAndDestinations)
{
    const PQTypeInfo& mldsa = *GetPQTypeInfo(OutputType::MLDSA);
    const PQTypeInfo& slhdsa = *GetPQTypeInfo(OutputType::SLHDSA);
    EXPECT_EQ(HexStr(PQDerivationMessage(mldsa, 0x01020304)), "5a656c6e6f2d50512d48442d7631" "0201020304");
    EXPECT_EQ(HexStr(PQDerivationMessage(slhdsa, 0)), "5a656c6e6f2d50512d48442d7631" "0300000000");
    EXPECT_EQ(PQKeyPath(mldsa, 7), "pq/mldsa/7");
    EXPECT_EQ(PQKeyPath(slhdsa, 4294967294u), "pq/slhdsa/4294967294");

    const uint256 id = uint256::ONE;
    EXPECT_EQ(PQDestination(mldsa, id), CTxDestination(WitnessV2MLDSA(id)));
    EXPECT_EQ(PQDestination(slhdsa, id), CTxDestination(WitnessV3SLHDSA(id)));

    for (OutputType type : {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32, OutputType::BECH32M}) {
        EXPECT_EQ(GetPQTypeInfo(type), nullptr);
        EXPECT_FALSE(IsPQTypeByte(static_cast<uint8_t>(type)));
    }
    EXPECT_TRUE(IsPQTypeByte(4));
    EXPECT_TRUE(IsPQTypeByte(5));
    EXPECT_FALSE(IsPQTypeByte(6));
}

TEST_F(PostQuantumKeys, RefusesWhatCannotBeDerived)
{
    PQDerivedKey key;
    EXPECT_FALSE(DerivePQKey(CKey(), OutputType::MLDSA, 0, key));
    const CKey seed = test::KeyFromHex("0000000000000000000000000000000000000000000000000000000000000001", true);
    EXPECT_FALSE(DerivePQKey(seed, OutputType::BECH32, 0, key));
    EXPECT_TRUE(key.pubkey.empty());

    // The two types and neighbouring indexes never share a key.
    PQDerivedKey a, b, c;
    ASSERT_TRUE(DerivePQKey(seed, OutputType::SLHDSA, 0, a));
    ASSERT_TRUE(DerivePQKey(seed, OutputType::SLHDSA, 1, b));
    ASSERT_TRUE(DerivePQKey(seed, OutputType::SLHDSA, 0, c));
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.id, c.id);
    EXPECT_EQ(a.secret, c.secret);
}

} // namespace

namespace {

TEST_F(PostQuantumKeys, KeyPathsReadBack)
{
    const struct {
        const char* path;
        PQKeyPathMatch match;
        OutputType type;
        uint32_t index;
    } cases[] = {
        {"pq/mldsa/7", PQKeyPathMatch::PATH, OutputType::MLDSA, 7},
        {"pq/slhdsa/4294967295", PQKeyPathMatch::PATH, OutputType::SLHDSA, 4294967295u},
        {"pq/mldsa/12a", PQKeyPathMatch::INVALID, {}, 0},
        {"pq/slhdsa/4294967296", PQKeyPathMatch::INVALID, {}, 0},
        {"pq/mldsa/", PQKeyPathMatch::INVALID, {}, 0},
        {"pq/mldsa/ 1", PQKeyPathMatch::INVALID, {}, 0},
        {"pq/mldsax/1", PQKeyPathMatch::OTHER, {}, 0},
        {"pq/other/1", PQKeyPathMatch::OTHER, {}, 0},
        {"m/0'/0'/1'", PQKeyPathMatch::OTHER, {}, 0},
        {"s", PQKeyPathMatch::OTHER, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const PQTypeInfo* info = nullptr;
        uint32_t index = 0;
        ASSERT_EQ(ParsePQKeyPath(c.path, info, index), c.match);
        if (c.match != PQKeyPathMatch::PATH) continue;
        EXPECT_EQ(info->type, c.type);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(PQKeyPath(*info, index), c.path);
    }
}

} // namespace
