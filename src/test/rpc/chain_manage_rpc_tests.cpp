// preciousblock, invalidateblock, reconsiderblock, pruneblockchain and
// verifychain through the command table on a regtest chain state.

#include <chain.h>
#include <chainparams.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <node/cs_main.h>
#include <sync.h>
#include <univalue.h>
#include <validation.h>

#include <test/node/prune_chain.h>
#include <test/rpc/chain_rpc_fixture.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using test::ChainRpcTest;

std::string Quoted(const CBlockIndex* entry) { return "[\"" + entry->GetBlockHash().GetHex() + "\"]"; }

TEST_F(ChainRpcTest, InvalidateThenReconsiderReturnsToTheSameTip)
{
    Mine(5);
    const CBlockIndex* tip = Tip();
    const std::string third = Quoted(At(3));
    EXPECT_TRUE(Call("invalidateblock", third).isNull());
    EXPECT_EQ(Tip(), At(2));
    EXPECT_EQ(Tip()->nHeight, 2);
    EXPECT_TRUE(Call("reconsiderblock", third).isNull());
    EXPECT_EQ(Tip(), tip);

    // Invalidating the tip also works and its reconsideration brings it back.
    EXPECT_TRUE(Call("invalidateblock", Quoted(tip)).isNull());
    EXPECT_EQ(Tip()->nHeight, 4);
    EXPECT_TRUE(Call("reconsiderblock", Quoted(tip)).isNull());
    EXPECT_EQ(Tip(), tip);
}

TEST_F(ChainRpcTest, BlockLeversRefuseBadAndUnknownHashes)
{
    const std::string unknown = "[\"" + std::string(64, 'a') + "\"]";
    for (const char* method : {"preciousblock", "invalidateblock", "reconsiderblock"}) {
        EXPECT_EQ(Error(method, unknown), std::make_pair(-5, std::string("Block not found"))) << method;
        const auto short_hash = Error(method, "[\"abc\"]");
        EXPECT_EQ(short_hash.first, -8) << method;
        EXPECT_NE(short_hash.second.find("blockhash must be of length 64"), std::string::npos) << short_hash.second;
        EXPECT_EQ(Error(method, "[]").first, -1) << method; // the help text
    }
    // The genesis block cannot be invalidated: the chain stays.
    EXPECT_TRUE(Call("invalidateblock", Quoted(At(0))).isNull());
    EXPECT_EQ(Tip(), At(0));
}

TEST_F(ChainRpcTest, PreciousBlockSwitchesBetweenEqualWorkForksOnly)
{
    Mine(3);
    const CBlockIndex* parent = At(2);
    const CBlockIndex* first = Tip();
    // A second block on the same parent with the same work: it arrived later.
    CBlockIndex* second = Store(BlockOn(parent, /*extra=*/0, /*time_offset=*/61));
    {
        BlockValidationState state;
        ASSERT_TRUE(Chainstate().ActivateBestChain(state));
    }
    ASSERT_EQ(Tip(), first);
    ASSERT_EQ(second->nChainWork, first->nChainWork);

    EXPECT_TRUE(Call("preciousblock", Quoted(second)).isNull());
    EXPECT_EQ(Tip(), second);
    EXPECT_TRUE(Call("preciousblock", Quoted(first)).isNull());
    EXPECT_EQ(Tip(), first);

    // Less work than the tip: nothing changes.
    EXPECT_TRUE(Call("preciousblock", Quoted(parent)).isNull());
    EXPECT_EQ(Tip(), first);
    EXPECT_TRUE(Call("preciousblock", Quoted(At(0))).isNull());
    EXPECT_EQ(Tip(), first);
}

TEST_F(ChainRpcTest, VerifyChainDefaultsAllBlocksAndLevelClamping)
{
    Mine(10);
    const struct {
        std::string params;
        std::string logged;
    } cases[] = {
        {"[]", "Verifying last 6 blocks at level 3"},
        {"[null, null]", "Verifying last 6 blocks at level 3"},
        {"[4, 0]", "Verifying last 10 blocks at level 4"},
        {"[1, 3]", "Verifying last 3 blocks at level 1"},
        {"[9, 2]", "Verifying last 2 blocks at level 4"},
        {"[-1, 2]", "Verifying last 2 blocks at level 0"},
        {"[3, 50]", "Verifying last 10 blocks at level 3"},
        {"[3, -5]", "Verifying last 10 blocks at level 3"},
    };
    for (const auto& c : cases) {
        test::LogInstanceCapture log;
        EXPECT_TRUE(Call("verifychain", c.params).get_bool()) << c.params;
        EXPECT_NE(log.Written().find(c.logged + "\n"), std::string::npos) << c.params << "\n" << log.Written();
    }
    EXPECT_EQ(Error("verifychain", "[\"3\"]"), std::make_pair(-1, std::string("JSON value is not an integer as expected")));
    EXPECT_EQ(Error("verifychain", "[3, 1.5]").first, -1);
}

class PruneRpcTest : public test::RpcOn<test::PruneChainTest>
{
protected:
    void TearDown() override
    {
        node::fPruneMode = false;
        node::fHavePruned = false;
        LogInstance().DisableCategory(BCLog::RPC);
        RpcOn::TearDown();
    }
    /** The lowest height of the run of stored blocks that ends at the tip,
     *  read from the block index. */
    int LowestStored()
    {
        LOCK(cs_main);
        int height = Tip()->nHeight;
        while (height > 0 && (At(height - 1)->nStatus & BLOCK_HAVE_DATA)) --height;
        return height;
    }
};

TEST_F(PruneRpcTest, RefusalsInTheirOrder)
{
    // Off: refused whatever the argument.
    for (const char* params : {"[-1]", "[10]", "[2000000000]"}) {
        EXPECT_EQ(Error("pruneblockchain", params),
                  std::make_pair(-1, std::string("Cannot prune blocks because node is not in prune mode.")))
            << params;
    }
    PruneTo(0);
    node::fPruneMode = true;
    // 99 blocks is below the prune-after height of 100 with -fastprune.
    Mine(99);
    ASSERT_EQ(Params().PruneAfterHeight(), 100u);
    EXPECT_EQ(Error("pruneblockchain", "[10]"), std::make_pair(-1, std::string("Blockchain is too short for pruning.")));
    EXPECT_EQ(Error("pruneblockchain", "[-1]"), std::make_pair(-8, std::string("Negative block height.")));
    EXPECT_EQ(Error("pruneblockchain", "[1.5]").first, -1);
    Mine(1);
    // 1,000,000,000 itself is a height.
    EXPECT_EQ(Error("pruneblockchain", "[1000000000]"),
              std::make_pair(-8, std::string("Blockchain is shorter than the attempted prune height.")));
    EXPECT_EQ(Error("pruneblockchain", "[101]"),
              std::make_pair(-8, std::string("Blockchain is shorter than the attempted prune height.")));
    // One past it is a time; two hours and a second past the latest block time
    // finds no block, while any earlier time is found.
    const int64_t late = Tip()->GetBlockTimeMax() + 7200 + 1;
    EXPECT_EQ(Error("pruneblockchain", "[" + std::to_string(late) + "]"),
              std::make_pair(-8, std::string("Could not find block with at least the specified timestamp.")));
    EXPECT_EQ(Call("pruneblockchain", "[1000000001]").get_int(), 0);
    EXPECT_EQ(Call("pruneblockchain", "[" + std::to_string(late - 1) + "]").get_int(), 0);
}

TEST_F(PruneRpcTest, PrunesFilesBelowTheHeightAndKeepsTheLast288)
{
    MinePadded(400);
    PruneTo(0);
    node::fPruneMode = true;
    LogInstance().EnableCategory(BCLog::RPC);
    const char* clamp_line = "Attempt to prune blocks close to the tip.  Retaining the minimum number of blocks.\n";
    {
        // A height inside the last 288 blocks is lowered to tip - 288 = 112,
        // with a log line.
        test::LogInstanceCapture log;
        const int lowest = Call("pruneblockchain", "[300]").get_int();
        EXPECT_NE(log.Written().find(clamp_line), std::string::npos) << log.Written();
        EXPECT_EQ(lowest, LowestStored());
        EXPECT_GT(lowest, 0);
        // Whole files only: the file holding block 112 also holds later blocks.
        EXPECT_LE(lowest, 113);
        EXPECT_TRUE(node::fHavePruned);
    }
    {
        // A lower height prunes nothing more and logs nothing.
        test::LogInstanceCapture log;
        const int lowest = LowestStored();
        EXPECT_EQ(Call("pruneblockchain", "[50]").get_int(), lowest);
        EXPECT_EQ(log.Written().find(clamp_line), std::string::npos);
    }
    // A time selects the first block at most two hours younger.
    const int before = LowestStored();
    MinePadded(100);
    const int64_t time = At(150)->GetBlockTimeMax() + 7200;
    const int lowest = Call("pruneblockchain", "[" + std::to_string(time) + "]").get_int();
    EXPECT_EQ(lowest, LowestStored());
    EXPECT_LE(lowest, 151);
    EXPECT_GE(lowest, before);
}

} // namespace
