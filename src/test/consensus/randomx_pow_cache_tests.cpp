#include <randomx_hasher/pow_cache.h>

#include <chain.h>
#include <chainparamsbase.h>
#include <consensus/contextual_check.h>
#include <consensus/params.h>
#include <consensus/validation.h>
#include <pow.h>
#include <primitives/block.h>
#include <random.h>
#include <uint256.h>

#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

uint256 Filled(unsigned char byte)
{
    uint256 v;
    for (auto& b : v) b = byte;
    return v;
}

} // namespace

TEST(RandomXPoWCache, AnswersOnlyForTheTripleInserted)
{
    RandomXPoWCache cache(Filled(7), 1024);
    const uint256 block = Filled(1), seed = Filled(2), limit = Filled(3);
    EXPECT_FALSE(cache.Contains(block, seed, limit));
    cache.Insert(block, seed, limit);
    EXPECT_TRUE(cache.Contains(block, seed, limit));
    // A lookup does not use the entry up.
    EXPECT_TRUE(cache.Contains(block, seed, limit));
    // Any other block, seed or limit misses; so does a cache with another salt.
    EXPECT_FALSE(cache.Contains(Filled(4), seed, limit));
    EXPECT_FALSE(cache.Contains(block, Filled(4), limit));
    EXPECT_FALSE(cache.Contains(block, seed, Filled(4)));
    EXPECT_FALSE(cache.Contains(seed, block, limit));
    RandomXPoWCache other(Filled(8), 1024);
    EXPECT_FALSE(other.Contains(block, seed, limit));
}

// Through the contextual check on a regtest chain with RandomX from height 1: a
// header enters the process's cache only once its hash passed, under its own seed.
TEST(RandomXPoWCache, TheContextualCheckRemembersOnlyPasses)
{
    Consensus::Params params = test::NetworkConsensus(CBaseChainParams::REGTEST);
    params.nRandomXHeight = 1;
    test::BlockTree tree(params.nRandomXHeight);
    // A chain of its own, so that no other test can have checked these headers.
    CBlockIndex* genesis = tree.Add(nullptr, 1'783'555'000, 0x20000200, 0x207fffff);
    uint256 seed;
    ASSERT_TRUE(GetRandomXSeed(genesis, 1, params, seed));
    ASSERT_EQ(seed, genesis->GetBlockHash());

    CBlockHeader header;
    header.nVersion = 0x20000400;
    header.hashPrevBlock = genesis->GetBlockHash();
    // A fresh root each run: the cache is the process's, and a repeated run must
    // not find the headers an earlier one checked.
    header.hashMerkleRoot = GetRandHash();
    header.nTime = genesis->nTime + 60;
    header.nBits = GetNextWorkRequired(genesis, &header, params, ALGO_RANDOMX);
    // A nonce that passes and one that fails, found by hashing directly.
    std::optional<CBlockHeader> meets, misses;
    for (header.nNonce = 0; !meets || !misses; ++header.nNonce) {
        uint256 hash;
        ASSERT_TRUE(header.GetRandomXPoWHash(seed, hash));
        (CheckProofOfWork(hash, header.nBits, params) ? meets : misses) = header;
    }

    RandomXPoWCache& cache = GetRandomXPoWCache();
    for (const CBlockHeader& h : {*meets, *misses}) EXPECT_FALSE(cache.Contains(h.GetHash(), seed, params.targetLimit));
    for (int round = 0; round < 2; ++round) {
        BlockValidationState state;
        EXPECT_TRUE(CheckContextualRandomXProofOfWork(*meets, state, params, genesis)) << state.ToString();
        EXPECT_TRUE(cache.Contains(meets->GetHash(), seed, params.targetLimit));

        state = {};
        EXPECT_FALSE(CheckContextualRandomXProofOfWork(*misses, state, params, genesis));
        EXPECT_EQ(state.GetRejectReason(), "high-hash");
        EXPECT_FALSE(cache.Contains(misses->GetHash(), seed, params.targetLimit));
    }
    // Not under another seed or another limit.
    EXPECT_FALSE(cache.Contains(meets->GetHash(), header.hashMerkleRoot, params.targetLimit));
    EXPECT_FALSE(cache.Contains(meets->GetHash(), seed, ArithToUint256(UintToArith256(params.targetLimit) >> 1)));
}
