#include <pow.h>

#include <arith_uint256.h>
#include <chain.h>
#include <chainparamsbase.h>
#include <primitives/block.h>
#include <uint256.h>

#include <test/lib/block_tree.h>
#include <test/lib/network_params.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr int32_t V_SHA = 0x20000200;
constexpr int32_t V_RX = 0x20000400;
constexpr int NEVER = std::numeric_limits<int>::max();

arith_uint256 Decode(uint32_t bits) { return arith_uint256().SetCompact(bits); }
uint32_t Encode(const arith_uint256& target) { return target.GetCompact(); }
arith_uint256 Pow2(unsigned int n) { return arith_uint256(1) << n; }
/** A target as it is after travelling in compact form. */
arith_uint256 Rounded(const arith_uint256& target) { return Decode(Encode(target)); }

/** A chain from a genesis block: block h has the time and version the functions
 *  give and the target bits_of gives, by default the one GetNextWorkRequired asks
 *  of it (below the RandomX height that of algorithm 0, whatever the version),
 *  so that the chain is the one honest miners would build. */
struct ChainSpec {
    int count;
    std::function<uint32_t(int)> time_of = [](int h) { return 1'700'000'000u + 600u * h; };
    std::function<int32_t(int)> version_of = [](int) { return V_SHA; };
    std::function<uint32_t(int, uint32_t)> bits_of = [](int, uint32_t required) { return required; };
};

std::vector<CBlockIndex*> BuildChain(test::BlockTree& tree, const Consensus::Params& params, const ChainSpec& spec)
{
    std::vector<CBlockIndex*> blocks;
    CBlockIndex* prev = nullptr;
    for (int h = 0; h < spec.count; ++h) {
        const int32_t version = spec.version_of(h);
        const int algo = h < params.nRandomXHeight ? ALGO_SHA256D : GetVersionAlgo(version);
        const uint32_t required = GetNextWorkRequired(prev, nullptr, params, algo);
        prev = tree.Add(prev, spec.time_of(h), version, spec.bits_of(h, required));
        blocks.push_back(prev);
    }
    return blocks;
}

TEST(RandomXSeed, HeightsByEpochAndLag)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    const Consensus::Params regtest = test::NetworkConsensus(CBaseChainParams::REGTEST);
    Consensus::Params no_epoch = main;
    no_epoch.nRandomXEpoch = 0;
    Consensus::Params negative_lag = main;
    negative_lag.nRandomXLag = -1;
    Consensus::Params lag_is_epoch = regtest;
    lag_is_epoch.nRandomXLag = 64;

    const struct {
        const Consensus::Params& params;
        int height;
        int seed_height;
    } cases[] = {
        {main, -5, 0},     {main, 0, 0},         {main, 1, 0},        {main, 2047, 0},     {main, 2048, 1984},
        {main, 4095, 1984}, {main, 4096, 4032},  {main, 6143, 4032},  {regtest, 63, 0},    {regtest, 64, 56},
        {regtest, 127, 56}, {regtest, 128, 120}, {regtest, 191, 120}, {no_epoch, 5000, 0}, {negative_lag, 5000, 0},
        {lag_is_epoch, 64, 0}, {lag_is_epoch, 128, 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetRandomXSeedHeight(c.height, c.params), c.seed_height) << c.height;
    }
}

TEST(RandomXSeed, HashOfTheAncestorAtTheSeedHeight)
{
    const Consensus::Params regtest = test::NetworkConsensus(CBaseChainParams::REGTEST);
    test::BlockTree tree(NEVER);
    const std::vector<CBlockIndex*> chain = BuildChain(tree, regtest, {.count = 130});

    uint256 seed;
    EXPECT_FALSE(GetRandomXSeed(nullptr, 1, regtest, seed));
    ASSERT_TRUE(GetRandomXSeed(chain[100], 101, regtest, seed));
    EXPECT_EQ(seed, chain[56]->GetBlockHash());
    ASSERT_TRUE(GetRandomXSeed(chain[63], 64, regtest, seed));
    EXPECT_EQ(seed, chain[56]->GetBlockHash());
    ASSERT_TRUE(GetRandomXSeed(chain[10], 11, regtest, seed));
    EXPECT_EQ(seed, chain[0]->GetBlockHash());

    // A parent below the seed height has no seed; the output stays as it was.
    const uint256 before = seed;
    EXPECT_FALSE(GetRandomXSeed(chain[100], 200, regtest, seed));
    EXPECT_EQ(seed, before);
}

TEST(RandomXSeed, SeedsAheadComeWithinTheLagOfTheirFirstUse)
{
    // Epoch 64, lag 8: the seed of heights 128..191 is block 120.
    Consensus::Params regtest = test::NetworkConsensus(CBaseChainParams::REGTEST);
    test::BlockTree tree(NEVER);
    const std::vector<CBlockIndex*> chain = BuildChain(tree, regtest, {.count = 200});
    const struct {
        int randomx_height;
        int tip;
        std::vector<int> seeds; // heights, the next block's first
    } cases[] = {
        {1, 55, {0}},
        {1, 56, {0, 56}}, // the next seed exists: prefetched 8 blocks ahead of its use
        {1, 63, {56}},
        {1, 119, {56}},
        {1, 120, {56, 120}},
        {1, 127, {120}},
        {200, 120, {}},    // RandomX not active within the lag
        {195, 187, {184}}, // active from the 8th block on: only the seed it needs
        {128, 121, {120}}, // not active at the next block, but 8 above
    };
    for (const auto& c : cases) {
        regtest.nRandomXHeight = c.randomx_height;
        std::vector<uint256> expected;
        for (const int h : c.seeds) expected.push_back(chain[h]->GetBlockHash());
        EXPECT_EQ(RandomXSeedsAhead(chain[c.tip], regtest), expected) << c.randomx_height << " " << c.tip;
    }
    EXPECT_TRUE(RandomXSeedsAhead(nullptr, regtest).empty());
}

TEST(ProofOfWork, TargetEncodingsAndLimit)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    const arith_uint256 limit = UintToArith256(main.targetLimit);
    ASSERT_EQ(Encode(limit), 0x1e0fffffu);
    ASSERT_EQ(Decode(0x1e100000), limit + 1);

    const uint256 zero_hash;
    const struct {
        uint32_t bits;
        uint256 hash;
        bool ok;
    } cases[] = {
        {0, zero_hash, false},                         // zero target
        {0x1d800001, zero_hash, false},                // sign bit with a mantissa
        {0xff123456, zero_hash, false},                // overflow
        {0x1e100000, zero_hash, false},                // one above the limit
        {0x1e0fffff, ArithToUint256(Decode(0x1e0fffff)), true},     // hash equal to the target
        {0x1e0fffff, ArithToUint256(Decode(0x1e0fffff) + 1), false}, // one above it
        {0x1d00ffff, ArithToUint256(Decode(0x1d00ffff)), true},
        {0x1d00ffff, ArithToUint256(Decode(0x1d00ffff) + 1), false},
        {0x03000001, zero_hash, true},                 // smallest targets
        {0x03000001, uint256::ONE, true},
        {0x03000001, ArithToUint256(arith_uint256(2)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckProofOfWork(c.hash, c.bits, main), c.ok) << std::hex << c.bits << " " << c.hash.ToString();
    }
}

TEST(ProofOfWork, RandomXHeaderAtTheRegtestLimit)
{
    // Mined over the regtest genesis seed; the hashes were computed with the
    // RandomX library's own interface over these 80 bytes.
    const Consensus::Params regtest = test::NetworkConsensus(CBaseChainParams::REGTEST);
    CBlockHeader header;
    header.nVersion = V_RX;
    header.hashPrevBlock = regtest.hashGenesisBlock;
    header.hashMerkleRoot = uint256S("4ba841f47abb90e346e7cd45e25de48a986c73adbe46ebdd885ec89becf3f8a4");
    header.nTime = 1783555261;
    header.nBits = 0x207fffff;
    ASSERT_EQ(regtest.hashGenesisBlock, uint256S("05454d346456b01277aa2ecd50c392238b70199599166ec87e9d93144b8a78c6"));
    const uint256& seed = regtest.hashGenesisBlock;

    uint256 hash;
    header.nNonce = 0;
    ASSERT_TRUE(header.GetRandomXPoWHash(seed, hash));
    EXPECT_EQ(hash.ToString(), "10d68cf41c17ba15053970045f8c2e5f82855051cdebd2345dc78c05108a03bb");
    EXPECT_TRUE(CheckProofOfWork(hash, header.nBits, regtest));
    // The double SHA-256 hash is not what is tested.
    EXPECT_NE(hash, header.GetHash());

    header.nNonce = 4;
    ASSERT_TRUE(header.GetRandomXPoWHash(seed, hash));
    EXPECT_EQ(hash.ToString(), "ccac3d5a6b87f842e897858e004ba8961bd2b9573d5e0754b0ae50b13b1e543b");
    EXPECT_FALSE(CheckProofOfWork(hash, header.nBits, regtest));
}

TEST(NextWorkRequired, WithoutHistoryOrAlgorithm)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    const uint32_t limit = InitialDifficulty(main);
    const uint32_t limit_rx = RandomXInitialDifficulty(main);
    EXPECT_EQ(limit, 0x1e0fffffu);
    EXPECT_EQ(Decode(limit_rx), UintToArith256(main.targetLimitRandomX));
    EXPECT_NE(limit, limit_rx);

    EXPECT_EQ(GetNextWorkRequired(nullptr, nullptr, main, ALGO_SHA256D), limit);
    EXPECT_EQ(GetNextWorkRequired(nullptr, nullptr, main, ALGO_RANDOMX), limit_rx);
    test::BlockTree tree(main.nRandomXHeight);
    const std::vector<CBlockIndex*> chain = BuildChain(tree, main, {.count = 30});
    for (const int algo : {2, -1, 1000}) {
        EXPECT_EQ(GetNextWorkRequired(nullptr, nullptr, main, algo), limit);
        EXPECT_EQ(GetNextWorkRequired(chain.back(), nullptr, main, algo), limit);
    }
    EXPECT_EQ(GetLastBlockIndexForAlgoFast(chain.back(), 2), nullptr);
    EXPECT_EQ(GetLastBlockIndexForAlgoFast(nullptr, ALGO_SHA256D), nullptr);
}

TEST(NextWorkRequired, MainNetworkEras)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    ASSERT_EQ(main.nASERTHeight, 6500);
    ASSERT_EQ(main.nRandomXHeight, 8099);
    const uint32_t limit = InitialDifficulty(main);

    // Blocks 1 to 30 all at one instant: the averaged target falls as far as
    // the bound allows, from block 11 on.
    {
        test::BlockTree tree(main.nRandomXHeight);
        const auto chain = BuildChain(tree, main, {.count = 30, .time_of = [](int) { return 1'700'000'000u; }});
        for (int h = 1; h <= 10; ++h) EXPECT_EQ(chain[h]->nBits, limit) << h;
        EXPECT_EQ(chain[11]->nBits, Encode(Decode(limit) * 5520 / 6000));
        EXPECT_EQ(chain[12]->nBits, Encode(Decode(chain[11]->nBits) * 5520 / 6000));
    }

    // On schedule every target stays (once the median times are 600 s apart,
    // from block 21 on); a target that is not the limit shows which rule
    // computed the next one.
    const uint32_t start = Encode(Pow2(200));
    const ChainSpec on_schedule{.count = 8105, .bits_of = [&](int h, uint32_t required) {
                                    return h <= 20 ? start : required;
                                }};
    test::BlockTree tree(main.nRandomXHeight);
    const auto chain = BuildChain(tree, main, on_schedule);
    EXPECT_EQ(chain[6499]->nBits, start);
    EXPECT_EQ(chain[6500]->nBits, start); // ASERT: on schedule, the anchor's target
    EXPECT_EQ(chain[8098]->nBits, start);
    // Block 8099 is the first of the per-algorithm rule: after a block of its own
    // algorithm the target is made harder, and RandomX starts at its own limit.
    EXPECT_EQ(chain[8099]->nBits, Encode(Pow2(200) * 100 / 104));
    EXPECT_EQ(GetNextWorkRequired(chain[8098], nullptr, main, ALGO_RANDOMX), RandomXInitialDifficulty(main));
    EXPECT_EQ(GetNextWorkRequired(chain[8097], nullptr, main, ALGO_RANDOMX), RandomXInitialDifficulty(main));
}

TEST(NextWorkRequired, ASERTHalfLifeBehindAndAhead)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    const arith_uint256 anchor_target = Pow2(220);
    const arith_uint256 limit = UintToArith256(main.targetLimit);
    const uint32_t base = 2'000'000'000u;

    // The last block's time decides: the anchor is block 6499, the reference
    // time that of block 6498.
    const auto next_with_last_time = [&](int last_height, int64_t offset) {
        test::BlockTree tree(main.nRandomXHeight);
        const auto chain = BuildChain(tree, main,
                                      {.count = last_height + 1,
                                       .time_of = [&](int h) {
                                           const int64_t t = base + 600 * int64_t{h};
                                           return static_cast<uint32_t>(h == last_height ? t + offset : t);
                                       },
                                       .bits_of = [&](int h, uint32_t required) {
                                           return h == 6499 ? Encode(anchor_target) : required;
                                       }});
        EXPECT_EQ(GetNextWorkRequired(chain.back(), nullptr, main, ALGO_SHA256D), CalculateASERT(chain.back(), main));
        return Decode(GetNextWorkRequired(chain.back(), nullptr, main, ALGO_SHA256D));
    };
    for (const int last : {6499, 6510}) {
        EXPECT_EQ(next_with_last_time(last, 0), anchor_target) << last;
        EXPECT_EQ(next_with_last_time(last, 172800), anchor_target * 2) << last;
        EXPECT_EQ(next_with_last_time(last, -172800), anchor_target / 2) << last;
        EXPECT_EQ(next_with_last_time(last, 2 * 172800), anchor_target * 4) << last;
        // Saturation: far behind gives the limit, far ahead the smallest target.
        EXPECT_EQ(next_with_last_time(last, 1'000'000'000), Rounded(limit)) << last;
        EXPECT_EQ(next_with_last_time(last, -1'999'000'000), arith_uint256(1)) << last;
    }
}

TEST(NextWorkRequired, EmergencyRuleHalvesAfterFastBlocks)
{
    Consensus::Params params = test::NetworkConsensus(CBaseChainParams::MAIN);
    params.nASERTHeight = 20;
    params.nEmergencyHeight = 30;
    params.nRandomXHeight = NEVER;
    const arith_uint256 target = Pow2(220);

    // Gaps of 600 s, then the last `fast` gaps of 10 s (below 600 / 5).
    const auto next = [&](int last_height, int fast) {
        test::BlockTree tree(NEVER);
        int64_t t = 1'700'000'000;
        const auto chain = BuildChain(tree, params,
                                      {.count = last_height + 1,
                                       .time_of = [&](int h) {
                                           if (h > 0) t += h > last_height - fast ? 10 : 600;
                                           return static_cast<uint32_t>(t);
                                       },
                                       .bits_of = [&](int, uint32_t) { return Encode(target); }});
        return std::pair{GetNextWorkRequired(chain.back(), nullptr, params, ALGO_SHA256D),
                         CalculateASERT(chain.back(), params)};
    };
    // Below the emergency height, and with two fast gaps, ASERT alone.
    for (const auto& [last, fast] : {std::pair{28, 4}, std::pair{40, 2}}) {
        const auto [result, asert] = next(last, fast);
        EXPECT_EQ(result, asert) << last << " " << fast;
    }
    // Three or four fast gaps: half the last target, unless ASERT is harder still.
    for (const int fast : {3, 4}) {
        const auto [result, asert] = next(40, fast);
        ASSERT_GE(Decode(asert), target / 2);
        EXPECT_EQ(result, Encode(target / 2)) << fast;
    }
}

TEST(NextWorkRequired, PerAlgorithmRules)
{
    Consensus::Params params = test::NetworkConsensus(CBaseChainParams::MAIN);
    params.nASERTHeight = 10;
    params.nRandomXHeight = 30;
    const arith_uint256 limit = UintToArith256(params.targetLimit);
    const arith_uint256 target = Pow2(200);

    // Times on schedule, so the averaged target is the latest one of the algorithm.
    // From block 40 on, `run` blocks of RandomX follow one another.
    const auto next_after_rx_run = [&](int run, int algo) {
        test::BlockTree tree(params.nRandomXHeight);
        const auto chain = BuildChain(tree, params,
                                      {.count = 40 + run,
                                       .version_of = [](int h) { return h >= 40 ? V_RX : V_SHA; },
                                       .bits_of = [&](int, uint32_t) { return Encode(target); }});
        return Decode(GetNextWorkRequired(chain.back(), nullptr, params, algo));
    };
    // The latest block is of the algorithm asked for: harder by 100/104.
    EXPECT_EQ(next_after_rx_run(0, ALGO_SHA256D), Rounded(target * 100 / 104));
    EXPECT_EQ(next_after_rx_run(1, ALGO_RANDOMX), Rounded(target * 100 / 104));
    // One block of the other algorithm since: unchanged.
    EXPECT_EQ(next_after_rx_run(1, ALGO_SHA256D), target);
    // j blocks of the other one: easier by 104/100, j - 1 times.
    arith_uint256 eased = target;
    for (int j = 2; j <= 6; ++j) {
        eased = eased * 104 / 100;
        EXPECT_EQ(next_after_rx_run(j, ALGO_SHA256D), Rounded(eased)) << j;
    }
    // Never beyond the limit, however long the run.
    {
        test::BlockTree tree(params.nRandomXHeight);
        const auto chain = BuildChain(tree, params,
                                      {.count = 200,
                                       .version_of = [](int h) { return h >= 40 ? V_RX : V_SHA; },
                                       .bits_of = [&](int h, uint32_t required) {
                                           return h < 40 ? Encode(limit / 2) : Encode(target);
                                       }});
        EXPECT_EQ(Decode(GetNextWorkRequired(chain.back(), nullptr, params, ALGO_SHA256D)), Rounded(limit));
    }
    // The first RandomX block needs targetLimitRandomX.
    {
        test::BlockTree tree(params.nRandomXHeight);
        const auto chain = BuildChain(tree, params, {.count = 45});
        EXPECT_EQ(GetNextWorkRequired(chain.back(), nullptr, params, ALGO_RANDOMX), RandomXInitialDifficulty(params));
    }
    // With fewer than 20 ancestors, the latest target of the algorithm.
    {
        Consensus::Params early = params;
        early.nASERTHeight = NEVER;
        early.nRandomXHeight = 5;
        test::BlockTree tree(early.nRandomXHeight);
        const auto chain = BuildChain(tree, early,
                                      {.count = 15,
                                       .version_of = [](int h) { return h % 2 ? V_RX : V_SHA; },
                                       .bits_of = [](int h, uint32_t) { return Encode(Pow2(180 + h)); }});
        EXPECT_EQ(GetNextWorkRequired(chain[14], nullptr, early, ALGO_SHA256D), chain[14]->nBits);
        EXPECT_EQ(GetNextWorkRequired(chain[14], nullptr, early, ALGO_RANDOMX), chain[13]->nBits);
    }
}

TEST(NextWorkRequired, FixedDifficultyNetworks)
{
    for (const auto& chain_name : {CBaseChainParams::TESTNET, CBaseChainParams::REGTEST}) {
        const Consensus::Params params = test::NetworkConsensus(chain_name);
        ASSERT_TRUE(params.fNoRetargeting);
        test::BlockTree tree(params.nRandomXHeight);
        const auto chain = BuildChain(tree, params,
                                      {.count = 12, .time_of = [](int) { return 1'700'000'000u; },
                                       .bits_of = [](int h, uint32_t) { return 0x1d00ffffu + h; }});
        EXPECT_EQ(GetNextWorkRequired(chain[9], nullptr, params, ALGO_SHA256D), InitialDifficulty(params));
        EXPECT_EQ(GetNextWorkRequired(chain[10], nullptr, params, ALGO_SHA256D), chain[10]->nBits);
        EXPECT_EQ(GetNextWorkRequired(chain[11], nullptr, params, ALGO_SHA256D), chain[11]->nBits);
    }
}

// Below the RandomX height every block is recorded as algorithm 0, whatever its
// version selects. The links of such a block point at itself for algorithm 0;
// walking by the version's algorithm never left it.
TEST(NextWorkRequired, BlocksOfOtherVersionsBelowRandomXHeight)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    const int last_sha_only = main.nRandomXHeight - 1;

    // Block 8098 with the usual version, and with three others; then a few
    // blocks of both algorithms.
    const auto build = [&](test::BlockTree& tree, int32_t version_8098) {
        return BuildChain(tree, main,
                          {.count = main.nRandomXHeight + 6,
                           .version_of = [&](int h) {
                               if (h == last_sha_only) return version_8098;
                               return h > main.nRandomXHeight && h % 2 ? V_RX : V_SHA;
                           }});
    };
    test::BlockTree reference_tree(main.nRandomXHeight);
    const auto reference = build(reference_tree, V_SHA);
    EXPECT_EQ(GetNextWorkRequired(reference[last_sha_only], nullptr, main, ALGO_RANDOMX),
              RandomXInitialDifficulty(main));

    for (const int32_t version : {1, V_RX, 0x20000600, 0x20000000}) {
        test::BlockTree tree(main.nRandomXHeight);
        const auto chain = build(tree, version);
        const CBlockIndex* odd = chain[last_sha_only];
        EXPECT_EQ(GetLastBlockIndexForAlgoFast(odd, ALGO_SHA256D), odd) << version;
        EXPECT_EQ(GetLastBlockIndexForAlgoFast(odd, ALGO_RANDOMX), nullptr) << version;
        for (size_t h = last_sha_only; h < chain.size(); ++h) {
            for (const int algo : {ALGO_SHA256D, ALGO_RANDOMX}) {
                EXPECT_EQ(GetNextWorkRequired(chain[h], nullptr, main, algo),
                          GetNextWorkRequired(reference[h], nullptr, main, algo))
                    << version << " " << h << " " << algo;
                const CBlockIndex* last = GetLastBlockIndexForAlgoFast(chain[h], algo);
                const CBlockIndex* expected = GetLastBlockIndexForAlgoFast(reference[h], algo);
                EXPECT_EQ(last ? last->nHeight : -1, expected ? expected->nHeight : -1);
            }
            EXPECT_EQ(chain[h]->nBits, reference[h]->nBits) << version << " " << h;
            if (h > static_cast<size_t>(last_sha_only)) {
                EXPECT_EQ(GetBlockProof(*chain[h], main), GetBlockProof(*reference[h], main)) << version << " " << h;
            }
        }
    }
}

TEST(NextWorkRequired, RegtestWithRandomXFromBlockOne)
{
    // As with -testactivationheight=randomx@1: the genesis block (version 1)
    // is the only block below the RandomX height.
    Consensus::Params regtest = test::NetworkConsensus(CBaseChainParams::REGTEST);
    regtest.nRandomXHeight = 1;
    test::BlockTree tree(regtest.nRandomXHeight);
    CBlockIndex* genesis = tree.Add(nullptr, 1783555201, 1, 0x207fffff);
    ASSERT_EQ(genesis->GetAlgo(), -1);

    EXPECT_EQ(GetLastBlockIndexForAlgoFast(genesis, ALGO_SHA256D), genesis);
    EXPECT_EQ(GetLastBlockIndexForAlgoFast(genesis, ALGO_RANDOMX), nullptr);
    EXPECT_EQ(GetNextWorkRequired(genesis, nullptr, regtest, ALGO_SHA256D), 0x207fffffu);
    EXPECT_EQ(GetNextWorkRequired(genesis, nullptr, regtest, ALGO_RANDOMX), RandomXInitialDifficulty(regtest));

    CBlockIndex* block1 = tree.Add(genesis, 1783555202, V_RX, 0x207fffff);
    EXPECT_EQ(GetLastBlockIndexForAlgoFast(block1, ALGO_SHA256D), genesis);
    EXPECT_EQ(GetLastBlockIndexForAlgoFast(block1, ALGO_RANDOMX), block1);
    EXPECT_GT(GetBlockProof(*block1, regtest), arith_uint256(0));
}

TEST(BlockWork, OwnTarget)
{
    CBlockIndex block;
    const struct {
        uint32_t bits;
        arith_uint256 work;
    } cases[] = {
        {0x1d00ffff, arith_uint256(0x100010001)}, // 2^256 / (0xffff x 2^208 + 1)
        {0x207fffff, arith_uint256(2)},
        {0x03000001, Pow2(255)},                  // target 1: half of 2^256
        {0x1a010000, Pow2(56) - 1},               // target 2^200
        {0, 0},
        {0x1d800001, 0},                          // negative
        {0xff123456, 0},                          // overflow
    };
    for (const auto& c : cases) {
        block.nBits = c.bits;
        EXPECT_EQ(GetBlockProofBase(block), c.work) << std::hex << c.bits;
        EXPECT_EQ(GetBlockProof(block), c.work);
    }
}

TEST(BlockWork, GeometricMeanAndRatio)
{
    // Fixed difficulty, so each algorithm's next target is its latest one:
    // 2^200 for double SHA-256, 2^180 for RandomX.
    Consensus::Params params = test::NetworkConsensus(CBaseChainParams::REGTEST);
    params.nRandomXHeight = 1;
    test::BlockTree tree(params.nRandomXHeight);
    CBlockIndex* genesis = tree.Add(nullptr, 1000, V_SHA, Encode(Pow2(200)));
    CBlockIndex* rx = tree.Add(genesis, 1001, V_RX, Encode(Pow2(180)));
    CBlockIndex* sha = tree.Add(rx, 1002, V_SHA, 0x207fffff);
    CBlockIndex* rx2 = tree.Add(rx, 1002, V_RX, 0x207fffff);
    CBlockIndex* unknown = tree.Add(rx, 1002, 0x20000600, 0x207fffff);

    // Below the RandomX height (and without a parent): the block's own target.
    EXPECT_EQ(GetBlockProof(*genesis, params), GetBlockProofBase(*genesis));
    // 2^256 / (2^100 x 2^90 + 1), the same for both algorithms on one parent,
    // whatever the block's own target; none for an unknown algorithm.
    EXPECT_EQ(GetBlockProof(*sha, params), Pow2(66) - 1);
    EXPECT_EQ(GetBlockProof(*rx2, params), Pow2(66) - 1);
    EXPECT_EQ(GetBlockProof(*unknown, params), arith_uint256(0));

    // Scaled by N / D, rounding down.
    params.nWorkRatioNumerator = 3;
    params.nWorkRatioDenominator = 2;
    EXPECT_EQ(GetBlockProof(*sha, params), (Pow2(66) - 1) * 3 / 2);
    for (const auto& [num, den] : {std::pair{0u, 1u}, std::pair{1u, 0u}}) {
        params.nWorkRatioNumerator = num;
        params.nWorkRatioDenominator = den;
        EXPECT_EQ(GetBlockProof(*sha, params), arith_uint256(0));
    }

    // Targets of 1: 2^256 / 2 = 2^255 of work, which no ratio above 2 can scale.
    CBlockIndex* hard_genesis = tree.Add(nullptr, 1000, V_SHA, 0x03000001);
    CBlockIndex* hard_rx = tree.Add(hard_genesis, 1001, V_RX, 0x03000001);
    CBlockIndex* hard = tree.Add(hard_rx, 1002, V_SHA, 0x03000001);
    params.nWorkRatioNumerator = params.nWorkRatioDenominator = 7;
    EXPECT_EQ(GetBlockProof(*hard, params), Pow2(255));
    params.nWorkRatioNumerator = 0xffffffff;
    params.nWorkRatioDenominator = 1;
    EXPECT_EQ(GetBlockProof(*hard, params), arith_uint256(0));
}

TEST(BlockWork, EquivalentTime)
{
    const Consensus::Params main = test::NetworkConsensus(CBaseChainParams::MAIN);
    CBlockIndex tip, a, b, far;
    tip.nBits = 0x207fffff; // work 2 per block
    a.nChainWork = 1000;
    b.nChainWork = 1300;
    far.nChainWork = ~arith_uint256(0);
    const int64_t max = std::numeric_limits<int64_t>::max();

    EXPECT_EQ(GetBlockProofEquivalentTime(b, a, tip, main), 150 * 600);
    EXPECT_EQ(GetBlockProofEquivalentTime(a, b, tip, main), -150 * 600);
    EXPECT_EQ(GetBlockProofEquivalentTime(a, a, tip, main), 0);
    EXPECT_EQ(GetBlockProofEquivalentTime(far, a, tip, main), max);
    EXPECT_EQ(GetBlockProofEquivalentTime(a, far, tip, main), -max);

    // A tip without work (an invalid target) gives 0 rather than dividing by it.
    tip.nBits = 0;
    EXPECT_EQ(GetBlockProofEquivalentTime(b, a, tip, main), 0);
    EXPECT_EQ(GetBlockProofEquivalentTime(a, b, tip, main), 0);
}

} // namespace
