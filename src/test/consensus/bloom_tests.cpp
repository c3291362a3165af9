// Connection filters (sizing, encoding, the limits, matching and the update modes)
// and rolling filters (generations, reset, false-positive rate).
#include <bloom.h>
#include <pubkey.h>
#include <random.h>
#include <streams.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encode(const CBloomFilter& filter)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << filter;
    return HexStr(Span<const unsigned char>(reinterpret_cast<const unsigned char*>(ss.data()), ss.size()));
}

std::vector<unsigned char> Key(unsigned char tag, size_t size = 20) { return std::vector<unsigned char>(size, tag); }

/** A transaction with one input (prevout, scriptSig) and the given outputs. */
CTransaction Tx(const COutPoint& prevout, const CScript& script_sig, const std::vector<CScript>& outputs)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(prevout, script_sig);
    for (const CScript& s : outputs) tx.vout.emplace_back(1000, s);
    return CTransaction(tx);
}

} // namespace

// Sizing, insertion and the encoding against a model written in Python from the
// format's description (MurmurHash3 x86 32-bit, the seed n * 0xFBA4C795 + tweak).
TEST(CBloomFilter, MatchesPythonModel)
{
    struct Case {
        unsigned int elements;
        double rate;
        unsigned int tweak;
        unsigned char flags;
    };
    const Case cases[] = {
        {3, 0.01, 0, BLOOM_UPDATE_ALL}, {3, 0.01, 2147483649u, BLOOM_UPDATE_ALL}, {1, 0.5, 7, BLOOM_UPDATE_NONE},
        {20, 0.001, 0xFFFFFFFF, BLOOM_UPDATE_P2PUBKEY_ONLY}, {100, 0.1, 12345, 0}, {1'000'000, 0.0001, 1, 0},
        {2, 1e-30, 99, 0},
    };
    const std::vector<std::string> keys = {"99108ad8ed9bb6274d3980bab5a85c048f0950c8", "b5a2c786d9ef4658287ced5914b37a1b4aa32eee",
                                           "b9300670b4c5366e95b2699e8b18bc75e5f729c5", "", "00", "0102030405"};
    std::vector<std::string> lines, expected;
    for (const Case& c : cases) {
        CBloomFilter filter(c.elements, c.rate, c.tweak, c.flags);
        for (const std::string& k : keys) filter.insert(ParseHex(k));
        std::string line = std::to_string(c.elements) + " " + strprintf("%.17g", c.rate) + " " + std::to_string(c.tweak) + " " +
                           std::to_string(c.flags);
        for (const std::string& k : keys) line += " " + (k.empty() ? std::string("-") : k);
        lines.push_back(line);
        expected.push_back(Encode(filter));
    }
    const std::vector<std::string> got = test::RunPython(R"(
import math, struct, sys
def murmur3(seed, data):
    c1, c2, h = 0xcc9e2d51, 0x1b873593, seed & 0xffffffff
    rotl = lambda x, r: ((x << r) | (x >> (32 - r))) & 0xffffffff
    n = len(data) // 4
    for i in range(n):
        k = struct.unpack_from('<I', data, 4 * i)[0]
        k = rotl((k * c1) & 0xffffffff, 15) * c2 & 0xffffffff
        h = (rotl(h ^ k, 13) * 5 + 0xe6546b64) & 0xffffffff
    tail, k = data[4 * n:], 0
    for i, b in enumerate(tail):
        k |= b << (8 * i)
    if tail:
        k = rotl((k * c1) & 0xffffffff, 15) * c2 & 0xffffffff
        h ^= k
    h ^= len(data)
    h = (h ^ (h >> 16)) * 0x85ebca6b & 0xffffffff
    h = (h ^ (h >> 13)) * 0xc2b2ae35 & 0xffffffff
    return h ^ (h >> 16)
def compact(n):
    return bytes([n]) if n < 253 else b'\xfd' + struct.pack('<H', n)
for line in sys.stdin:
    f = line.split()
    n, rate, tweak, flags = int(f[0]), float(f[1]), int(f[2]), int(f[3])
    bits = min(-1 / (math.log(2) ** 2) * n * math.log(rate), 36000 * 8)
    size = int(bits) // 8
    funcs = min(int(size * 8 // n * math.log(2)), 50) if size else 0
    data = bytearray(size)
    for key in f[4:]:
        key = b'' if key == '-' else bytes.fromhex(key)
        for i in range(funcs if size else 0):
            bit = murmur3((i * 0xFBA4C795 + tweak) & 0xffffffff, key) % (size * 8)
            data[bit >> 3] |= 1 << (bit & 7)
    print((compact(size) + bytes(data) + struct.pack('<IIB', funcs, tweak, flags)).hex())
)",
                                                         lines);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(expected[i], got[i]) << lines[i];
}

TEST(CBloomFilter, SizeLimitsAndTheEmptyFilter)
{
    // 1,000,000 elements at 0.0001 hit the size cap and leave 0 hash functions, so
    // every key tests present.
    const CBloomFilter capped(1'000'000, 0.0001, 0, 0);
    EXPECT_EQ(Encode(capped).substr(0, 6), "fda08c");
    EXPECT_EQ(Encode(capped).substr(6 + 72'000), "000000000000000000");
    EXPECT_TRUE(capped.IsWithinSizeConstraints());
    EXPECT_TRUE(capped.contains(Key(1)));

    const auto filter_of = [](size_t bytes, uint32_t funcs) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << std::vector<unsigned char>(bytes, 0) << funcs << uint32_t{0} << uint8_t{0};
        CBloomFilter f;
        ss >> f;
        return f;
    };
    EXPECT_TRUE(filter_of(36'000, 50).IsWithinSizeConstraints());
    EXPECT_FALSE(filter_of(36'001, 50).IsWithinSizeConstraints());
    EXPECT_FALSE(filter_of(36'000, 51).IsWithinSizeConstraints());

    // An empty filter matches everything and stays empty.
    CBloomFilter empty;
    const std::string before = Encode(empty);
    empty.insert(Key(2));
    empty.insert(COutPoint(uint256::ONE, 3));
    EXPECT_EQ(Encode(empty), before);
    EXPECT_TRUE(empty.contains(Key(9)));
    EXPECT_TRUE(empty.IsRelevantAndUpdate(Tx(COutPoint(uint256::ONE, 0), CScript(), {CScript() << OP_1})));
    EXPECT_EQ(Encode(empty), before);
}

TEST(CBloomFilter, MatchingAndUpdateModes)
{
    const std::vector<unsigned char> keyhash = Key(0x42);
    // A valid compressed key, so that the bare public-key output is recognised.
    const std::vector<unsigned char> pubkey = ParseHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    const CScript p2pkh = CScript() << OP_DUP << OP_HASH160 << keyhash << OP_EQUALVERIFY << OP_CHECKSIG;
    const CScript p2pk = CScript() << pubkey << OP_CHECKSIG;
    const CScript multisig = CScript() << OP_1 << pubkey << OP_1 << OP_CHECKMULTISIG;
    const CScript other = CScript() << OP_2;
    const COutPoint unrelated(uint256::ONE, 77);

    struct Case {
        unsigned char flags;
        CScript output; // paying to the filter's key
        bool outpoint_added;
    };
    const Case cases[] = {
        {BLOOM_UPDATE_NONE, p2pkh, false},
        {BLOOM_UPDATE_ALL, p2pkh, true},
        {BLOOM_UPDATE_ALL, p2pk, true},
        {BLOOM_UPDATE_P2PUBKEY_ONLY, p2pkh, false},
        {BLOOM_UPDATE_P2PUBKEY_ONLY, p2pk, true},
        {BLOOM_UPDATE_P2PUBKEY_ONLY, multisig, true},
        {BLOOM_UPDATE_MASK, p2pk, false}, // the unassigned value adds nothing
        {BLOOM_UPDATE_ALL | 0x04, p2pkh, true}, // only the low two bits count
    };
    for (const Case& c : cases) {
        CBloomFilter filter(10, 0.000001, 0, c.flags);
        filter.insert(c.output == p2pkh ? keyhash : pubkey);
        // The match is in the second output; the first is unrelated.
        const CTransaction pay = Tx(unrelated, CScript(), {other, c.output});
        EXPECT_TRUE(filter.IsRelevantAndUpdate(pay)) << int(c.flags);
        EXPECT_EQ(filter.contains(COutPoint(pay.GetHash(), 1)), c.outpoint_added) << int(c.flags);
        EXPECT_FALSE(filter.contains(COutPoint(pay.GetHash(), 0)));
        // A later spend of it matches through its prevout only when it was added.
        const CTransaction spend = Tx(COutPoint(pay.GetHash(), 1), CScript() << OP_0, {other});
        EXPECT_EQ(filter.IsRelevantAndUpdate(spend), c.outpoint_added) << int(c.flags);
    }

    // A txid match does not stop the outputs from being added.
    CBloomFilter both(10, 0.000001, 0, BLOOM_UPDATE_ALL);
    const CTransaction paid = Tx(unrelated, CScript(), {p2pkh});
    both.insert(paid.GetHash());
    both.insert(keyhash);
    EXPECT_TRUE(both.IsRelevantAndUpdate(paid));
    EXPECT_TRUE(both.contains(COutPoint(paid.GetHash(), 0)));

    // Inputs: a prevout or a scriptSig push in the filter matches; a witness item
    // never does. A txid in the filter matches the transaction.
    CBloomFilter filter(10, 0.000001, 0, BLOOM_UPDATE_NONE);
    filter.insert(keyhash);
    filter.insert(COutPoint(uint256::ONE, 5));
    EXPECT_TRUE(filter.IsRelevantAndUpdate(Tx(COutPoint(uint256::ONE, 5), CScript(), {other})));
    EXPECT_TRUE(filter.IsRelevantAndUpdate(Tx(unrelated, CScript() << OP_0 << keyhash, {other})));
    EXPECT_FALSE(filter.IsRelevantAndUpdate(Tx(unrelated, CScript() << OP_0, {other})));
    CMutableTransaction witness;
    witness.vin.emplace_back(unrelated);
    witness.vin[0].scriptWitness.stack = {keyhash};
    witness.vout.emplace_back(1, other);
    EXPECT_FALSE(filter.IsRelevantAndUpdate(CTransaction(witness)));
    const CTransaction by_id = Tx(unrelated, CScript(), {other});
    filter.insert(by_id.GetHash());
    EXPECT_TRUE(filter.IsRelevantAndUpdate(by_id));
    // A push after an unparsable opcode is not seen.
    CScript cut_then_key = CScript() << OP_0;
    cut_then_key.push_back(OP_PUSHDATA2); // a push of 65,535 bytes that are not there
    cut_then_key.push_back(0xff);
    cut_then_key.push_back(0xff);
    cut_then_key << keyhash;
    EXPECT_FALSE(filter.IsRelevantAndUpdate(Tx(unrelated, CScript(), {cut_then_key})));
}

TEST(CRollingBloomFilter, GenerationsAndReset)
{
    // 10 elements: generations of 5; at least the last 10 insertions are kept.
    CRollingBloomFilter rolling(10, 0.000001);
    const auto key = [](int i) {
        uint256 h;
        h.begin()[0] = static_cast<unsigned char>(i);
        h.begin()[1] = 0x5a;
        return h;
    };
    for (int i = 1; i <= 15; ++i) {
        rolling.insert(key(i));
        for (int j = std::max(1, i - 9); j <= i; ++j) ASSERT_TRUE(rolling.contains(key(j))) << i << " " << j;
    }
    for (int i = 1; i <= 15; ++i) EXPECT_TRUE(rolling.contains(key(i)));
    // The 16th starts the first generation again and forgets its five keys.
    rolling.insert(key(16));
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(rolling.contains(key(i))) << i;
    for (int i = 6; i <= 16; ++i) EXPECT_TRUE(rolling.contains(key(i))) << i;

    rolling.reset();
    for (int i = 1; i <= 16; ++i) EXPECT_FALSE(rolling.contains(key(i))) << i;
    rolling.insert(Span<const unsigned char>(Key(3, 7)));
    EXPECT_TRUE(rolling.contains(Span<const unsigned char>(Key(3, 7))));
}

TEST(CRollingBloomFilter, FalsePositiveRateIsNearTheTarget)
{
    CRollingBloomFilter rolling(1000, 0.01);
    FastRandomContext rng(uint256::ONE);
    std::vector<uint256> inserted;
    for (int i = 0; i < 3000; ++i) {
        inserted.push_back(rng.rand256());
        rolling.insert(inserted.back());
    }
    // The last 1,000 are certainly there; of fresh keys, about 1% test present.
    for (size_t i = inserted.size() - 1000; i < inserted.size(); ++i) ASSERT_TRUE(rolling.contains(inserted[i]));
    int false_positives = 0;
    for (int i = 0; i < 20'000; ++i) false_positives += rolling.contains(rng.rand256());
    EXPECT_LT(false_positives, 20'000 * 3 / 100);
}
