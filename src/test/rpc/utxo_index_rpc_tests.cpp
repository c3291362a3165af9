// gettxoutsetinfo answered by the coin statistics index: past blocks, the
// index-only keys, the refusals and an index still catching up.

#include <rpc/blockchain.h>

#include <chain.h>
#include <consensus/block_check.h>
#include <core_io.h>
#include <index/coinstatsindex.h>
#include <index/startup.h>
#include <node/coinstats.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <univalue.h>
#include <validationinterface.h>

#include <test/node/index_setup.h>
#include <test/rpc/chain_rpc_fixture.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using test::Spendable;
using test::SpendKind;

constexpr CAmount OP_RETURN_VALUE = 1000;
constexpr CAmount OP_RETURN_FEE = 9000;

std::string Amount(CAmount a) { return ValueFromAmount(a).getValStr(); }
std::string Quoted(const CBlockIndex* b) { return "\"" + b->GetBlockHash().GetHex() + "\""; }

/** The figures an index answer shares with a walk. */
std::vector<std::string> Shared(const UniValue& info)
{
    return {info["height"].getValStr(), info["bestblock"].get_str(), info["txouts"].getValStr(),
            info["bogosize"].getValStr(), info["muhash"].get_str(), info["total_amount"].getValStr()};
}

class UtxoIndexRpcTest : public test::NodeRpcTest
{
protected:
    void SetUp() override
    {
        NodeRpcTest::SetUp();
        m_coins = Mine(101);
        StartIndex(/*wipe=*/true);
        m_walks[Tip()->nHeight] = Walk();
        // At 102 an OP_RETURN output with a value; then two plain spends.
        CMutableTransaction burn = test::MakeSpend({m_coins[0]}, {});
        burn.vout.emplace_back(OP_RETURN_VALUE, CScript() << OP_RETURN << std::vector<unsigned char>{7});
        burn.vout.emplace_back(m_coins[0].txout.nValue - OP_RETURN_VALUE - OP_RETURN_FEE,
                               m_keys.ScriptFor(SpendKind::ANYONE_CAN_SPEND));
        m_keys.Sign(burn, {m_coins[0]});
        for (const CMutableTransaction& tx : {burn, Spend({m_coins[1]}), Spend({m_coins[2]})}) {
            ConnectOrFail(BuildBlock({tx}));
            m_walks[Tip()->nHeight] = Walk();
        }
    }
    void TearDown() override
    {
        TakeBack();
        // As shutdown does: the queued events reach the index before it goes (a
        // delivery in progress would otherwise run on a destroyed index).
        SyncWithValidationInterfaceQueue();
        StopIndexes();
        NodeRpcTest::TearDown();
    }

    void StartIndex(bool wipe, bool interrupted = false)
    {
        g_coin_stats_index = std::make_unique<CoinStatsIndex>(0, /*f_memory=*/false, wipe);
        // Interrupted before its sync thread runs, the index stays at its stored block.
        if (interrupted) g_coin_stats_index->Interrupt();
        ASSERT_TRUE(g_coin_stats_index->Start(Chainstate()));
        if (!interrupted) test::WaitForSynced(*g_coin_stats_index);
    }
    /** The MuHash figures of a full walk at the tip, as the command gives them. */
    UniValue Walk()
    {
        const UniValue walk = Call("gettxoutsetinfo", "[\"muhash\", null, false]");
        EXPECT_FALSE(walk.exists("block_info"));
        return walk;
    }

    std::vector<Spendable> m_coins;
    std::map<int, UniValue> m_walks; //!< by height, taken while that block was the tip
};

// Past blocks by height and by hash are answered from the index with the figures a
// walk gave while each was the tip; the tip's index answer equals a walk now.
TEST_F(UtxoIndexRpcTest, PastBlocksEqualTheWalksAtTheirHeights)
{
    const std::vector<std::string> index_keys{"height", "bestblock", "txouts", "bogosize", "muhash",
                                              "total_amount", "total_unspendable_amount", "block_info"};
    const UniValue tip = Call("gettxoutsetinfo", "[\"muhash\"]");
    EXPECT_EQ(tip.getKeys(), index_keys);
    EXPECT_EQ(Shared(tip), Shared(Walk()));
    for (const auto& [height, walk] : m_walks) {
        for (const std::string& block : {std::to_string(height), Quoted(At(height))}) {
            const UniValue past = Call("gettxoutsetinfo", "[\"muhash\", " + block + "]");
            EXPECT_EQ(past.getKeys(), index_keys) << block;
            EXPECT_EQ(Shared(past), Shared(walk)) << block;
        }
    }
    // "none": the same figures without a digest.
    const UniValue none = Call("gettxoutsetinfo", "[\"none\", 102]");
    EXPECT_FALSE(none.exists("muhash"));
    EXPECT_EQ(none["txouts"].getValStr(), m_walks[102]["txouts"].getValStr());
    EXPECT_TRUE(none.exists("block_info"));
    // The serialized digest is never the index's: a walk, whatever use_index says.
    const UniValue serialized = Call("gettxoutsetinfo", "[\"hash_serialized_2\", null, true]");
    EXPECT_TRUE(serialized.exists("disk_size"));
    EXPECT_FALSE(serialized.exists("block_info"));
}

// block_info holds one block's own amounts: the genesis block's unspendable
// subsidy, a coinbase-only block, and a block burning a value in an OP_RETURN.
TEST_F(UtxoIndexRpcTest, BlockInfoOfGenesisCoinbaseAndOpReturnBlocks)
{
    const Consensus::Params& params = ConsensusParams();
    const CAmount genesis = GetBlockSubsidy(0, params);
    const CAmount subsidy = GetBlockSubsidy(102, params);
    const CAmount spent = m_coins[0].txout.nValue;
    // height, prevout_spent, coinbase, new_outputs_ex_coinbase, unspendable,
    // genesis_block, scripts, total_unspendable_amount
    for (const auto& [height, prevout, coinbase, created, unspendable, genesis_part, scripts, total_unspendable] :
         std::vector<std::tuple<int, CAmount, CAmount, CAmount, CAmount, CAmount, CAmount, CAmount>>{
             {0, 0, 0, 0, genesis, genesis, 0, genesis},
             {101, 0, GetBlockSubsidy(101, params), 0, 0, 0, 0, genesis},
             {102, spent, subsidy + OP_RETURN_FEE, spent - OP_RETURN_VALUE - OP_RETURN_FEE, OP_RETURN_VALUE, 0,
              OP_RETURN_VALUE, genesis + OP_RETURN_VALUE},
             {104, m_coins[2].txout.nValue, GetBlockSubsidy(104, params) + 1000, m_coins[2].txout.nValue - 1000, 0, 0, 0,
              genesis + OP_RETURN_VALUE},
         }) {
        const UniValue info = Call("gettxoutsetinfo", "[\"none\", " + std::to_string(height) + "]");
        const UniValue& block = info["block_info"];
        ASSERT_EQ(block.getKeys(), (std::vector<std::string>{"prevout_spent", "coinbase", "new_outputs_ex_coinbase",
                                                             "unspendable", "unspendables"}))
            << height;
        EXPECT_EQ(block["unspendables"].getKeys(),
                  (std::vector<std::string>{"genesis_block", "zlp30", "scripts", "unclaimed_rewards"}));
        EXPECT_EQ(info["height"].get_int(), height);
        EXPECT_EQ(block["prevout_spent"].getValStr(), Amount(prevout)) << height;
        EXPECT_EQ(block["coinbase"].getValStr(), Amount(coinbase)) << height;
        EXPECT_EQ(block["new_outputs_ex_coinbase"].getValStr(), Amount(created)) << height;
        EXPECT_EQ(block["unspendable"].getValStr(), Amount(unspendable)) << height;
        EXPECT_EQ(block["unspendables"]["genesis_block"].getValStr(), Amount(genesis_part)) << height;
        EXPECT_EQ(block["unspendables"]["zlp30"].getValStr(), Amount(0)) << height;
        EXPECT_EQ(block["unspendables"]["scripts"].getValStr(), Amount(scripts)) << height;
        EXPECT_EQ(block["unspendables"]["unclaimed_rewards"].getValStr(), Amount(0)) << height;
        EXPECT_EQ(info["total_unspendable_amount"].getValStr(), Amount(total_unspendable)) << height;
    }
}

TEST_F(UtxoIndexRpcTest, BlockQueriesRefusedWithTheirErrors)
{
    const std::string needs_index = "Querying specific block heights requires coinstatsindex";
    const std::string serialized = "hash_serialized_2 hash type cannot be queried for a specific block";
    for (const auto& [params, code, message] : std::vector<std::tuple<std::string, int, std::string>>{
             {"[null, 1]", -8, serialized},
             {"[\"hash_serialized_2\", " + Quoted(At(1)) + "]", -8, serialized},
             {"[\"muhash\", 1, false]", -8, needs_index},
             {"[\"none\", " + Quoted(Tip()) + ", false]", -8, needs_index},
             {"[\"none\", -1]", -8, "Target block height -1 is negative"},
             {"[\"none\", 105]", -8, "Target block height 105 after current tip 104"},
             {"[\"none\", \"" + std::string(64, '0') + "\"]", -5, "Block not found"},
             {"[\"none\", \"xyz\"]", -8, "hash_or_height must be of length 64 (not 3, for 'xyz')"},
         }) {
        EXPECT_EQ(Error("gettxoutsetinfo", params), std::make_pair(code, message)) << params;
    }
}

// Restarted behind the tip and not caught up, the index answers the blocks it holds
// and names its height for the others; a walk still answers.
TEST_F(UtxoIndexRpcTest, AnIndexStillSyncingNamesItsHeight)
{
    Chainstate().ForceFlushStateToDisk();
    SyncWithValidationInterfaceQueue();
    StopIndexes();
    Mine(2);
    StartIndex(/*wipe=*/false, /*interrupted=*/true);
    ASSERT_FALSE(g_coin_stats_index->GetSummary().synced);
    const std::pair<int, std::string> syncing{
        -32603, "Unable to read UTXO set because coinstatsindex is still syncing. Current height: 104"};
    EXPECT_EQ(Error("gettxoutsetinfo", "[\"none\"]"), syncing);
    EXPECT_EQ(Error("gettxoutsetinfo", "[\"muhash\", 105]"), syncing);
    EXPECT_EQ(Shared(Call("gettxoutsetinfo", "[\"muhash\", 103]")), Shared(m_walks[103]));
    EXPECT_EQ(Call("gettxoutsetinfo", "[\"muhash\", null, false]")["height"].get_int(), 106);
}

} // namespace
