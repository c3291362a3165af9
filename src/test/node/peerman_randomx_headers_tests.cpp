// RandomX work of received headers hashed on several threads before they are
// accepted: the passes are cached, nothing after a failing header is hashed on
// one thread, no seed cache is built for a header of the batch before it passed
// its checks, a message across seed changes is hashed and its caches filled in
// one go, and a peer's batch meets the same verdict and penalty as before.

#include <test/node/peerman_sync_setup.h>

#include <net_processing/headers_randomx_check.h>
#include <pow.h>
#include <randomx_hasher.h>
#include <randomx_hasher/pow_cache.h>
#include <randomx_hasher/shared.h>
#include <validation/randomx_work.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace test {
namespace {

class PeerManRandomXHeadersTest : public PeerManSyncTest
{
protected:
    static constexpr int RANDOMX_HEIGHT{CHAIN_LENGTH + 1};

    void SetUp() override
    {
        gArgs.ForceSetArg("-testactivationheight", strprintf("randomx@%d", RANDOMX_HEIGHT));
        PeerManSyncTest::SetUp();
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("testactivationheight"); });
    }

    /** n headers on the tip, salted apart from other calls: RandomX from index
     *  randomx_from on, each keyed by the seed of its height (a stored block or an
     *  earlier header of the list), double SHA-256 before it. Those at the
     *  indexes in bad fail their work, the one at too_old (when not negative) is
     *  older than its parent's median time past, and those from unmined on are
     *  left at nonce 0, their work never looked at. */
    std::vector<CBlockHeader> RandomXHeaders(int n, uint32_t salt, const std::vector<int>& bad = {}, int too_old = -1,
                                             int unmined = -1, int randomx_from = 0)
    {
        LOCK(cs_main);
        const Consensus::Params& params = ConsensusParams();
        std::vector<CBlockHeader> out;
        uint256 prev = Tip()->GetBlockHash();
        for (int i = 0; i < n; ++i) {
            const bool randomx = i >= randomx_from;
            CBlockHeader header;
            header.nVersion = (Tip()->nVersion & ~BLOCK_VERSION_ALGO_MASK) | (randomx ? BLOCK_VERSION_RANDOMX : BLOCK_VERSION_SHA256D);
            header.hashPrevBlock = prev;
            header.hashMerkleRoot = uint256S(strprintf("%x%08x", salt, i));
            header.nTime = i == too_old ? Tip()->GetMedianTimePast() - 1 : Tip()->nTime + 1 + i;
            header.nBits = randomx ? RandomXInitialDifficulty(params) : Tip()->nBits;
            const bool meets = std::find(bad.begin(), bad.end(), i) == bad.end();
            const int seed_height = GetRandomXSeedHeight(Tip()->nHeight + 1 + i, params);
            const uint256 seed = seed_height <= Tip()->nHeight ? At(seed_height)->GetBlockHash()
                                                               : out.at(seed_height - Tip()->nHeight - 1).GetHash();
            for (header.nNonce = 0; unmined < 0 || i < unmined; ++header.nNonce) {
                uint256 hash = header.GetHash();
                if (randomx) { EXPECT_TRUE(header.GetRandomXPoWHash(seed, hash)); }
                if (CheckProofOfWork(hash, header.nBits, params) == meets) break;
            }
            prev = header.GetHash();
            out.push_back(header);
        }
        return out;
    }
    /** n headers on the tip, RandomX at the indexes in randomx and double
 *  SHA-256 elsewhere, those in bad failing their work. Mined with hashers of
 *  their own, so that the process's seed caches see only the node's fills. */
    std::vector<CBlockHeader> MixedHeaders(int n, uint32_t salt, const std::set<int>& randomx, const std::set<int>& bad)
    {
        LOCK(cs_main);
        const Consensus::Params& params = ConsensusParams();
        std::map<uint256, ZelnoRandomXHasher> hashers;
        std::vector<CBlockHeader> out;
        for (int i = 0; i < n; ++i) {
            const bool rx = randomx.count(i) > 0;
            CBlockHeader header;
            header.nVersion = (Tip()->nVersion & ~BLOCK_VERSION_ALGO_MASK) | (rx ? BLOCK_VERSION_RANDOMX : BLOCK_VERSION_SHA256D);
            header.hashPrevBlock = out.empty() ? Tip()->GetBlockHash() : out.back().GetHash();
            header.hashMerkleRoot = uint256S(strprintf("%x%08x", salt, i));
            header.nTime = Tip()->nTime + 1 + i;
            header.nBits = rx ? RandomXInitialDifficulty(params) : Tip()->nBits;
            const int seed_height = GetRandomXSeedHeight(Tip()->nHeight + 1 + i, params);
            const uint256 seed = seed_height <= Tip()->nHeight ? At(seed_height)->GetBlockHash()
                                                               : out.at(seed_height - Tip()->nHeight - 1).GetHash();
            if (rx && !hashers.count(seed)) hashers.emplace(seed, ZelnoRandomXHasher(seed.data(), seed.size()));
            for (;; ++header.nNonce) {
                uint256 hash = header.GetHash();
                if (rx) { EXPECT_TRUE(header.GetRandomXPoWHash(hashers.at(seed), hash)); }
                if (CheckProofOfWork(hash, header.nBits, params) == !bad.count(i)) break;
            }
            out.push_back(header);
        }
        return out;
    }
    bool Cached(const CBlockHeader& header)
    {
        return GetRandomXPoWCache().Contains(header.GetHash(), WITH_LOCK(cs_main, return At(0)->GetBlockHash()),
                                             ConsensusParams().targetLimit);
    }
};

TEST_F(PeerManRandomXHeadersTest, PassesAreCachedAndNothingPastAFailureIsHashedOnOneThread)
{
    const auto headers = RandomXHeaders(6, 1, {3});
    const auto work = WITH_LOCK(cs_main, return RandomXWorkOf(headers, *Tip(), ConsensusParams()));
    ASSERT_EQ(work.size(), 6u);
    EXPECT_EQ(work[0].seed, WITH_LOCK(cs_main, return At(0)->GetBlockHash()));
    EXPECT_EQ(PrefillRandomXWork(work, ConsensusParams(), 1), 3u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Cached(headers[i]), i < 3) << i;
    // Known passes are not handed out again.
    EXPECT_EQ(WITH_LOCK(cs_main, return RandomXWorkOf(headers, *Tip(), ConsensusParams())).size(), 3u);

    // Headers claiming a target far easier than required are not hashed ahead:
    // acceptance refuses them before it hashes.
    // (Regtest's limit leaves no room for that, so a harder limit here.)
    Consensus::Params harder = ConsensusParams();
    harder.targetLimitRandomX = uint256S("00000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    auto easy = headers;
    easy[0].nBits = RandomXInitialDifficulty(harder);
    EXPECT_EQ(WITH_LOCK(cs_main, return RandomXWorkOf(easy, *Tip(), harder)).size(), 1u);

    // Many threads: every pass, whichever thread took it.
    const auto good = RandomXHeaders(8, 2);
    const auto all = WITH_LOCK(cs_main, return RandomXWorkOf(good, *Tip(), ConsensusParams()));
    EXPECT_EQ(PrefillRandomXWork(all, ConsensusParams(), 4), 8u);
    for (const CBlockHeader& header : good) EXPECT_TRUE(Cached(header));
}

TEST_F(PeerManRandomXHeadersTest, APeersBatchMeetsTheSameVerdictInOrder)
{
    ClockAtTip();
    const TestPeer honest = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.4");
    const auto good = RandomXHeaders(8, 3);
    SendHeaders(honest, good);
    EXPECT_EQ(Score(honest), 0);
    for (const CBlockHeader& header : good) {
        const CBlockIndex* index = Lookup(header.GetHash());
        ASSERT_NE(index, nullptr);
        // Hashed ahead, yet recorded: a restart takes the record, not a hash.
        EXPECT_TRUE(ReadRandomXWork(header.GetHash(), index->pprev, ConsensusParams()).has_value());
    }

    const TestPeer cheat = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    const auto bad = RandomXHeaders(8, 4, {5});
    SendHeaders(cheat, bad);
    EXPECT_EQ(Score(cheat), 100);
    EXPECT_TRUE(m_log->Has("DISCOURAGE THRESHOLD EXCEEDED: invalid header received"));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Lookup(bad[i].GetHash()) != nullptr, i < 5) << i;
}

TEST_F(PeerManRandomXHeadersTest, NoSeedCacheIsBuiltForAHeaderOfTheBatchBeforeItPassed)
{
    ClockAtTip();
    // Regtest's seed changes at height 64, to the block at 56: a batch from the
    // tip to 71 carries its own seed block.
    const int first = CHAIN_LENGTH + 1;
    const int change = 64;
    const int seed_index = GetRandomXSeedHeight(change, ConsensusParams()) - first;
    ASSERT_GT(seed_index, 0);
    const int n = change + 8 - first;

    // Double SHA-256 up to the change, then 8 RandomX headers. The seed block is
    // older than its median time past, which its work does not show; the 8
    // headers it seeds are never mined, so hashing any of them ahead would need
    // its cache.
    const TestPeer cheat = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.4.5");
    const auto bad = RandomXHeaders(n, 6, {}, seed_index, change - first, change - first);
    size_t seeded_end = 0;
    const auto work = WITH_LOCK(cs_main, return RandomXWorkOf(bad, *Tip(), ConsensusParams(), &seeded_end));
    EXPECT_EQ(seeded_end, static_cast<size_t>(change - first));
    for (const RandomXHeaderWork& item : work) EXPECT_LT(item.header - bad.data(), change - first);
    const uint64_t builds = RandomXSeedCacheBuilds();
    SendHeaders(cheat, bad);
    EXPECT_EQ(RandomXSeedCacheBuilds(), builds);
    EXPECT_EQ(Score(cheat), 100);
    EXPECT_TRUE(m_log->Has("time-too-old"));
    EXPECT_TRUE(m_log->Has("DISCOURAGE THRESHOLD EXCEEDED: invalid header received"));
    for (int i = 0; i < n; ++i) EXPECT_EQ(Lookup(bad[i].GetHash()) != nullptr, i < seed_index) << i;

    // The same shape, honest: accepted whole, the part after the seed change
    // hashed once its seed block is in the index.
    const TestPeer honest = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.4.6");
    const auto good = RandomXHeaders(n, 7, {}, -1, -1, change - first);
    SendHeaders(honest, good);
    EXPECT_EQ(Score(honest), 0);
    for (int i = 0; i < n; ++i) {
        const CBlockIndex* index = Lookup(good[i].GetHash());
        ASSERT_NE(index, nullptr) << i;
        EXPECT_EQ(ReadRandomXWork(good[i].GetHash(), index->pprev, ConsensusParams()).has_value(), i >= change - first) << i;
    }
}

TEST_F(PeerManRandomXHeadersTest, AMessageAcrossThreeSeedsIsHashedAheadWithOneFillPerSeed)
{
    ClockAtTip();
    // Heights 21 to 131: seed 0 up to 63, the block at 56 from 64 on, the one
    // at 120 from 128 on; the two seed blocks are headers of the message.
    const int first = CHAIN_LENGTH + 1;
    const int n = 132 - first;
    const std::set<int> randomx{21 - first, 22 - first, 64 - first, 65 - first, 100 - first,
                                128 - first, 129 - first, 131 - first};

    // A wrong header before the last seed block: refused as before, and the
    // cache of the seed after it is never built.
    const TestPeer cheat = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.5.5");
    const auto bad = MixedHeaders(n, 8, randomx, {100 - first});
    // The process's caches outlive a test: genesis's may be kept from an earlier
    // one, and is then not built again.
    SharedRandomXHashers().WaitForFills();
    const bool genesis_kept = SharedRandomXHashers().IsKept(WITH_LOCK(cs_main, return At(0)->GetBlockHash()));
    uint64_t builds = RandomXSeedCacheBuilds();
    SendHeaders(cheat, bad);
    EXPECT_EQ(Score(cheat), 100);
    EXPECT_TRUE(m_log->Has("DISCOURAGE THRESHOLD EXCEEDED: invalid header received"));
    for (int i = 0; i < n; ++i) EXPECT_EQ(Lookup(bad[i].GetHash()) != nullptr, i < 100 - first) << i;
    SharedRandomXHashers().WaitForFills();
    EXPECT_EQ(RandomXSeedCacheBuilds() - builds, genesis_kept ? 1u : 2u); // genesis and block 56
    EXPECT_FALSE(SharedRandomXHashers().IsKept(bad[120 - first].GetHash()));

    // Honest: every RandomX header hashed ahead (each leaves its record, which
    // acceptance's own check would not write for a header found in the cache),
    // each seed's cache filled once, and no more than two caches kept.
    const TestPeer honest = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.5.6");
    const auto good = MixedHeaders(n, 9, randomx, {});
    SharedRandomXHashers().WaitForFills();
    builds = RandomXSeedCacheBuilds();
    SendHeaders(honest, good);
    EXPECT_EQ(Score(honest), 0);
    for (int i = 0; i < n; ++i) {
        const CBlockIndex* index = Lookup(good[i].GetHash());
        ASSERT_NE(index, nullptr) << i;
        EXPECT_EQ(ReadRandomXWork(good[i].GetHash(), index->pprev, ConsensusParams()).has_value(), randomx.count(i) > 0)
            << i;
    }
    // Genesis was kept from the cheat's message; this chain's 56 and 120 are
    // new. The best header's seeds ahead (120's) need nothing more.
    SharedRandomXHashers().WaitForFills();
    EXPECT_EQ(RandomXSeedCacheBuilds() - builds, 2u);
    EXPECT_EQ(SharedRandomXHashers().Seeds(), (std::vector<uint256>{good[120 - first].GetHash(), good[56 - first].GetHash()}));
}

} // namespace
} // namespace test
