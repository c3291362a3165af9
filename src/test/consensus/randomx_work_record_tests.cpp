#include <randomx_hasher/work_record.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparamsbase.h>
#include <clientversion.h>
#include <consensus/contextual_check.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <pow.h>
#include <primitives/block.h>
#include <random.h>
#include <streams.h>
#include <uint256.h>

#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

uint256 Filled(unsigned char byte)
{
    uint256 v;
    for (auto& b : v) b = byte;
    return v;
}

} // namespace

// A record answers only for the header, seed and limit it was made for, and any
// change to its bytes makes it bind to nothing.
TEST(RandomXWorkRecord, BindsOnlyToWhatItWasMadeFor)
{
    const uint256 block = Filled(1), seed = Filled(2), limit = Filled(3), pow = Filled(4);
    const RandomXWorkRecord record = RandomXWorkRecord::Make(block, seed, limit, pow);
    EXPECT_EQ(record.pow_hash, pow);
    EXPECT_TRUE(record.Binds(block, seed, limit));

    struct Case {
        std::string name;
        std::function<bool(RandomXWorkRecord&)> binds;
    };
    const std::vector<Case> cases{
        {"another header", [&](RandomXWorkRecord& r) { return r.Binds(Filled(5), seed, limit); }},
        {"another seed", [&](RandomXWorkRecord& r) { return r.Binds(block, Filled(5), limit); }},
        {"another limit", [&](RandomXWorkRecord& r) { return r.Binds(block, seed, Filled(5)); }},
        {"values swapped", [&](RandomXWorkRecord& r) { return r.Binds(seed, block, limit); }},
        {"hash changed", [&](RandomXWorkRecord& r) { r.pow_hash.begin()[31] ^= 1; return r.Binds(block, seed, limit); }},
        {"check changed", [&](RandomXWorkRecord& r) { r.check.begin()[0] ^= 0x80; return r.Binds(block, seed, limit); }},
        {"zeroed", [&](RandomXWorkRecord& r) { r = RandomXWorkRecord{}; return r.Binds(block, seed, limit); }},
    };
    for (const Case& c : cases) {
        RandomXWorkRecord copy = record;
        EXPECT_FALSE(c.binds(copy)) << c.name;
    }

    // Stored as the hash then the check value, and read back the same.
    CDataStream stream(SER_STORAGE, CLIENT_VERSION);
    stream << record;
    ASSERT_EQ(stream.size(), 64u);
    EXPECT_TRUE(std::equal(pow.begin(), pow.end(), reinterpret_cast<const unsigned char*>(stream.data())));
    RandomXWorkRecord read;
    stream >> read;
    EXPECT_TRUE(read.Binds(block, seed, limit));
    EXPECT_EQ(read.pow_hash, pow);
}

// Through the contextual check on a regtest chain with RandomX from height 1: a
// recorded hash may let a header pass without a hash, never fail it, and the
// check hands out the hash only when it hashed and the work passed.
TEST(RandomXWorkRecord, ARecordedHashOnlyEverLetsAHeaderPass)
{
    Consensus::Params params = test::NetworkConsensus(CBaseChainParams::REGTEST);
    params.nRandomXHeight = 1;
    test::BlockTree tree(params.nRandomXHeight);
    CBlockIndex* genesis = tree.Add(nullptr, 1'783'555'000, 0x20000200, 0x207fffff);
    const uint256 seed = genesis->GetBlockHash();

    CBlockHeader header;
    header.nVersion = 0x20000400;
    header.hashPrevBlock = genesis->GetBlockHash();
    // A fresh root each run: the process's cache of passes must not know them.
    header.hashMerkleRoot = GetRandHash();
    header.nTime = genesis->nTime + 60;
    header.nBits = GetNextWorkRequired(genesis, &header, params, ALGO_RANDOMX);
    std::optional<CBlockHeader> meets, misses;
    uint256 meets_hash, misses_hash;
    for (header.nNonce = 0; !meets || !misses; ++header.nNonce) {
        uint256 hash;
        ASSERT_TRUE(header.GetRandomXPoWHash(seed, hash));
        if (CheckProofOfWork(hash, header.nBits, params)) {
            meets = header;
            meets_hash = hash;
        } else {
            misses = header;
            misses_hash = hash;
        }
    }

    const auto check = [&](const CBlockHeader& h, const uint256* recorded, uint256& computed) {
        BlockValidationState state;
        computed = uint256();
        const bool ok = CheckContextualRandomXProofOfWork(h, state, params, genesis, true, recorded, &computed);
        return ok ? std::string("pass") : state.GetRejectReason();
    };
    uint256 computed;
    // A recorded passing hash stands for the hash, even of a header whose real one fails.
    EXPECT_EQ(check(*misses, &meets_hash, computed), "pass");
    EXPECT_TRUE(computed.IsNull());
    // A recorded hash that misses is no verdict: the real one decides.
    EXPECT_EQ(check(*misses, &misses_hash, computed), "high-hash");
    EXPECT_EQ(check(*meets, &misses_hash, computed), "pass");
    EXPECT_EQ(computed, meets_hash);
    // Now the process remembers the pass: no hash, so nothing to hand out.
    EXPECT_EQ(check(*meets, nullptr, computed), "pass");
    EXPECT_TRUE(computed.IsNull());
    // Without a record a failing header fails as always.
    EXPECT_EQ(check(*misses, nullptr, computed), "high-hash");
    EXPECT_TRUE(computed.IsNull());
    // The cheap rules come first, record or not.
    CBlockHeader easier = *misses;
    easier.nBits ^= 1;
    EXPECT_EQ(check(easier, &meets_hash, computed), "bad-diffbits");
}
