// RandomX work of received headers hashed on several threads before they are
// accepted: the passes are cached, nothing after a failing header is hashed on
// one thread, and a peer's batch meets the same verdict and penalty as before.

#include <test/node/peerman_sync_setup.h>

#include <net_processing/headers_randomx_check.h>
#include <randomx_hasher/pow_cache.h>

#include <gtest/gtest.h>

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

    /** n RandomX headers on the tip, salted apart from other calls; those at the
     *  indexes in bad fail their work. Below the seed change, so all share the
     *  genesis seed. */
    std::vector<CBlockHeader> RandomXHeaders(int n, uint32_t salt, const std::vector<int>& bad = {})
    {
        LOCK(cs_main);
        const Consensus::Params& params = ConsensusParams();
        const uint256 seed = At(0)->GetBlockHash();
        std::vector<CBlockHeader> out;
        uint256 prev = Tip()->GetBlockHash();
        for (int i = 0; i < n; ++i) {
            CBlockHeader header;
            header.nVersion = (Tip()->nVersion & ~BLOCK_VERSION_ALGO_MASK) | BLOCK_VERSION_RANDOMX;
            header.hashPrevBlock = prev;
            header.hashMerkleRoot = uint256S(strprintf("%x%08x", salt, i));
            header.nTime = Tip()->nTime + 1 + i;
            header.nBits = RandomXInitialDifficulty(params);
            const bool meets = std::find(bad.begin(), bad.end(), i) == bad.end();
            for (header.nNonce = 0;; ++header.nNonce) {
                uint256 hash;
                EXPECT_TRUE(header.GetRandomXPoWHash(seed, hash));
                if (CheckProofOfWork(hash, header.nBits, params) == meets) break;
            }
            prev = header.GetHash();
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
    for (const CBlockHeader& header : good) EXPECT_NE(Lookup(header.GetHash()), nullptr);

    const TestPeer cheat = AddPeer(ConnectionType::OUTBOUND_FULL_RELAY, "1.2.3.5");
    const auto bad = RandomXHeaders(8, 4, {5});
    SendHeaders(cheat, bad);
    EXPECT_EQ(Score(cheat), 100);
    EXPECT_TRUE(m_log->Has("DISCOURAGE THRESHOLD EXCEEDED: invalid header received"));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Lookup(bad[i].GetHash()) != nullptr, i < 5) << i;
}

} // namespace
} // namespace test
