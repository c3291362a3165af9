// RandomX work checked once per data directory: the record a passed header leaves
// in the block-tree database, read back after a restart, used by the checks at
// connection and on reads from disk, never trusted when it does not bind, and
// gone with a full reindex.

#include <validation/randomx_work.h>

#include <arith_uint256.h>
#include <chain.h>
#include <coins.h>
#include <consensus/validation.h>
#include <node/blockstorage.h>
#include <node/node_storage_hooks.h>
#include <pow.h>
#include <primitives/block.h>
#include <randomx_hasher/work_record.h>
#include <sync.h>
#include <txdb.h>
#include <txdb/randomx_work.h>
#include <validation.h>

#include <test/lib_node/validation_fixture.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int RANDOMX_HEIGHT = 4;

class RandomXWorkTest : public test::ValidationTest
{
protected:
    RandomXWorkTest() : ValidationTest({{"-testactivationheight", "randomx@" + std::to_string(RANDOMX_HEIGHT)}})
    {
        m_on_disk = true;
    }

    /** A RandomX block on the tip that no run of this process made before: the
     *  process's memory of passed headers must not answer for it. */
    CBlock FreshRandomXBlock()
    {
        static int made = 0;
        return BuildBlock({}, ALGO_RANDOMX, /*extra=*/-1000 - ++made);
    }

    uint256 Seed(const CBlockIndex* prev)
    {
        uint256 seed;
        EXPECT_TRUE(GetRandomXSeed(prev, prev->nHeight + 1, ConsensusParams(), seed));
        return seed;
    }

    uint256 RealHash(const CBlockIndex* entry)
    {
        uint256 hash;
        EXPECT_TRUE(entry->GetBlockHeader().GetRandomXPoWHash(Seed(entry->pprev), hash));
        return hash;
    }

    std::optional<uint256> Recorded(const CBlockIndex* entry)
    {
        return ReadRandomXWork(entry->GetBlockHash(), entry->pprev, ConsensusParams());
    }

    /** Shuts down and starts again from the data directory; with reindex, from the
     *  block files into wiped databases, as -reindex does. */
    void Restart(bool reindex)
    {
        Shutdown();
        node::fReindex = reindex;
        ASSERT_EQ(Startup(), "");
        if (reindex) {
            for (int nFile = 0;; ++nFile) {
                FlatFilePos pos(nFile, 0);
                if (!fs::exists(node::GetBlockPosFilename(pos))) break;
                Chainstate().LoadExternalBlockFile(node::OpenBlockFile(pos, true), &pos);
            }
            node::fReindex = false;
            ASSERT_TRUE(Chainstate().LoadGenesisBlock());
        }
        BlockValidationState state;
        ASSERT_TRUE(Chainstate().ActivateBestChain(state)) << state.ToString();
    }
};

TEST_F(RandomXWorkTest, PassedWorkIsRecordedAndReadBackAfterARestart)
{
    Mine(RANDOMX_HEIGHT - 1);
    // Checked first at connection (stored without the header checks) ...
    std::vector<uint256> blocks;
    for (int i = 0; i < 2; ++i) blocks.push_back(ConnectOrFail(FreshRandomXBlock())->GetBlockHash());
    // ... and as a peer's block is, at header acceptance.
    const auto block = std::make_shared<const CBlock>(FreshRandomXBlock());
    bool new_block = false;
    ASSERT_TRUE(m_chainman->ProcessNewBlock(Params(), block, /*force_processing=*/true, &new_block));
    ASSERT_EQ(Tip()->GetBlockHash(), block->GetHash());
    blocks.push_back(block->GetHash());

    std::vector<uint256> hashes;
    for (const uint256& hash : blocks) {
        const CBlockIndex* entry = WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(hash));
        hashes.push_back(RealHash(entry));
        EXPECT_EQ(Recorded(entry), hashes.back()) << entry->nHeight;
    }
    // A double SHA-256 block leaves none.
    EXPECT_EQ(Recorded(At(1)), std::nullopt);

    Restart(/*reindex=*/false);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const CBlockIndex* entry = WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(blocks[i]));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Recorded(entry), hashes[i]) << entry->nHeight;
        CBlock read;
        EXPECT_TRUE(node::ReadBlockFromDisk(read, entry, ConsensusParams()));
    }
    EXPECT_EQ(Tip()->GetBlockHash(), blocks.back());
}

// A block whose RandomX work fails, with whatever the database holds under its
// hash: only a record that binds to it lets it pass; every other one is checked
// again by hashing, at connection and on a read from disk alike.
TEST_F(RandomXWorkTest, ARecordThatDoesNotBindIsCheckedAgainNeverTrusted)
{
    Mine(RANDOMX_HEIGHT - 1);
    CBlockIndex* prev = Tip();
    CBlock bad = BuildBlock({}, ALGO_RANDOMX);
    test::FinishBlock(bad, prev, ConsensusParams(), /*meets=*/false);
    CBlockIndex* entry = Store(bad);
    WITH_LOCK(cs_main, Chainstate().setBlockIndexCandidates.erase(entry));
    const uint256 hash = bad.GetHash();
    const uint256 seed = Seed(prev);
    const uint256 limit = ConsensusParams().targetLimit;
    arith_uint256 target;
    target.SetCompact(bad.nBits);
    const uint256 passing = ArithToUint256(target);
    const uint256 missing = ArithToUint256(target + 1);

    struct Case {
        std::string name;
        std::function<void()> plant;
        std::string expect;
    };
    const auto put = [&](const RandomXWorkRecord& r) { ASSERT_TRUE(WriteRandomXWork(*pblocktree, hash, r)); };
    const std::vector<Case> cases{
        {"no record", [&] { ASSERT_TRUE(pblocktree->Erase(std::make_pair(uint8_t{'w'}, hash))); }, "high-hash"},
        {"binding and passing", [&] { put(RandomXWorkRecord::Make(hash, seed, limit, passing)); }, "pass"},
        {"binding but missing the target", [&] { put(RandomXWorkRecord::Make(hash, seed, limit, missing)); }, "high-hash"},
        {"check value damaged",
         [&] {
             RandomXWorkRecord r = RandomXWorkRecord::Make(hash, seed, limit, passing);
             r.check.begin()[7] ^= 4;
             put(r);
         },
         "high-hash"},
        {"hash damaged",
         [&] {
             RandomXWorkRecord r = RandomXWorkRecord::Make(hash, seed, limit, missing);
             r.pow_hash = passing;
             put(r);
         },
         "high-hash"},
        {"another seed's", [&] { put(RandomXWorkRecord::Make(hash, prev->GetBlockHash(), limit, passing)); }, "high-hash"},
        {"another network's limit",
         [&] { put(RandomXWorkRecord::Make(hash, seed, ArithToUint256(UintToArith256(limit) >> 1), passing)); },
         "high-hash"},
        {"another block's", [&] { put(RandomXWorkRecord::Make(prev->GetBlockHash(), seed, limit, passing)); }, "high-hash"},
        {"cut short",
         [&] { ASSERT_TRUE(pblocktree->Write(std::make_pair(uint8_t{'w'}, hash), passing)); },
         "high-hash"},
    };
    for (const Case& c : cases) {
        c.plant();
        std::string connected;
        {
            LOCK(cs_main);
            BlockValidationState state;
            CCoinsViewCache view(&Chainstate().CoinsTip());
            connected = Chainstate().ConnectBlock(bad, state, entry, view) ? "pass" : state.GetRejectReason();
        }
        EXPECT_EQ(connected, c.expect) << c.name;
        BlockValidationState state;
        const bool read = node::NodeStorageHooks().CheckContextualRandomXProofOfWork(bad, state, ConsensusParams(), prev);
        EXPECT_EQ(read ? "pass" : state.GetRejectReason(), c.expect) << c.name;
    }
}

// A restart keeps every record; a full reindex rebuilds the block index from the
// block files and trusts none of the old ones.
TEST_F(RandomXWorkTest, AFullReindexDropsTheOldRecords)
{
    Mine(RANDOMX_HEIGHT - 1);
    const CBlockIndex* entry = ConnectOrFail(FreshRandomXBlock());
    const uint256 hash = entry->GetBlockHash();
    const uint256 real = RealHash(entry);
    ASSERT_EQ(Recorded(entry), real);
    // A record that binds but was never computed: only a reindex can tell.
    arith_uint256 target;
    target.SetCompact(entry->nBits);
    const uint256 planted = ArithToUint256(target);
    ASSERT_NE(planted, real);
    ASSERT_TRUE(WriteRandomXWork(*pblocktree, hash,
                                 RandomXWorkRecord::Make(hash, Seed(entry->pprev), ConsensusParams().targetLimit, planted)));

    Restart(/*reindex=*/false);
    entry = WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(hash));
    EXPECT_EQ(Recorded(entry), planted);

    Restart(/*reindex=*/true);
    entry = WITH_LOCK(cs_main, return m_chainman->m_blockman.LookupBlockIndex(hash));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Tip(), entry);
    // Hashed again (in a new process the reindex records it afresh; here the
    // process still remembers the pass and records nothing): never the old one.
    const std::optional<uint256> after = Recorded(entry);
    EXPECT_NE(after, planted);
    if (after) {
        EXPECT_EQ(*after, real);
    }
}

} // namespace
