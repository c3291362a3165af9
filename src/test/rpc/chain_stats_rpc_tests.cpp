// getblockstats and getchaintxstats through the command table on a regtest
// chain state, and the order statistics behind getblockstats.

#include <rpc/blockchain/stats.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/amount.h>
#include <node/cs_main.h>
#include <primitives/transaction.h>
#include <sync.h>
#include <univalue.h>
#include <validation.h>

#include <test/rpc/chain_rpc_fixture.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::ChainRpcTest;

// The names stand in byte order, the order in which the command returns its members, so a
// whole-vector comparison checks both the set and the order. An underscore sorts before a letter,
// which puts total_weight ahead of totalfee. A new statistic has to go in at its sorted place.
const std::vector<std::string> ALL_KEYS{
    "avgfee",       "avgfeerate",   "avgtxsize",      "blockhash",      "feerate_percentiles", "height",
    "ins",          "maxfee",       "maxfeerate",     "maxtxsize",      "medianfee",           "mediantime",
    "mediantxsize", "minfee",       "minfeerate",     "mintxsize",      "outs",                "subsidy",
    "swtotal_size", "swtotal_weight", "swtxs",        "time",           "total_out",           "total_size",
    "total_weight", "totalfee",     "txs",            "utxo_increase",  "utxo_size_inc"};

std::vector<std::string> Keys(const UniValue& object) { return object.getKeys(); }

TEST(BlockStatsMathTest, PercentilesByWeightAndTruncatedMedian)
{
    // The pairs are rate and weight, given out of order on purpose. Sorted by rate, the 400 units
    // at rate 10 are a fifth of the total 2000, enough to reach the first percentile but not the
    // second, so the other four fall to rate 20.
    std::array<CAmount, NUM_GETBLOCKSTATS_PERCENTILES> result{};
    std::vector<std::pair<CAmount, int64_t>> rates{{20, 1600}, {10, 400}};
    CalculatePercentilesByWeight(result, rates, 2000);
    EXPECT_EQ(result, (std::array<CAmount, 5>{10, 20, 20, 20, 20}));

    // The walk stops short when the weights fall below the total: the rest
    // take the highest rate.
    result = {};
    rates = {{5, 100}, {7, 100}};
    CalculatePercentilesByWeight(result, rates, 1000);
    EXPECT_EQ(result, (std::array<CAmount, 5>{5, 7, 7, 7, 7}));

    // With no rates and a zero total there is no highest rate to fall back on, and the array keeps
    // its zeros. A block holding just a coinbase leads to this case.
    result = {};
    rates.clear();
    CalculatePercentilesByWeight(result, rates, 0);
    EXPECT_EQ(result, (std::array<CAmount, 5>{}));

    const struct {
        std::vector<CAmount> values;
        // An even count averages the two middle values after sorting and drops the fraction toward
        // zero: {201, 100} gives 301 / 2 = 150, {-3, -4} gives -7 / 2 = -3, and {5, 1, 4, 2} gives
        // (2 + 4) / 2 = 3. An empty list gives 0.
        CAmount median;
    } cases[] = {
        {{}, 0}, {{201, 100}, 150}, {{7}, 7}, {{3, 1, 2}, 2}, {{-3, -4}, -3}, {{5, 1, 4, 2}, 3},
    };
    // The loop copies each case because the array is const, while a median function may need to
    // reorder the vector it is given.
    for (auto c : cases) EXPECT_EQ(CalculateTruncatedMedian(c.values), c.median);
}

class BlockStatsRpcTest : public ChainRpcTest
{
protected:
    /** A block at height 105 (the first to spend all five coinbases) of transactions with fees 1,000 to 5,000 zelnits, two
     *  of them spending witness outputs. */
    void MineFeeBlock()
    {
        // The order of these three calls fixes the heights: three plain coinbases at 1 to 3, two
        // witness ones at 4 and 5, then 99 blocks up to 104. The coinbase of block 5 reaches its
        // 100 blocks of maturity exactly at height 105, so one filler block fewer would make the
        // last spend premature.
        std::vector<test::Spendable> plain = Mine(3);
        std::vector<test::Spendable> witness = Mine(2, test::SpendKind::P2WPKH);
        Mine(99);
        std::vector<CMutableTransaction> txs;
        CAmount fee = 1000;
        // The running fee is changed before it is used, so the plain spends pay 2000, 3000 and
        // 4000, and the witness spends then pay 2500 and 1000. The fees are thus not sorted in
        // block order, which gives the minimum, maximum and median something to find.
        for (const test::Spendable& s : plain) txs.push_back(Spend({s}, fee += 1000));
        for (const test::Spendable& s : witness) txs.push_back(Spend({s}, fee -= 1500));
        ConnectOrFail(BuildBlock(txs));
    }
    // The brackets are added here, so callers pass the bare argument list: "105, []" is sent as
    // [105, []].
    UniValue Stats(const std::string& args) { return Call("getblockstats", "[" + args + "]"); }
};

TEST_F(BlockStatsRpcTest, CoinbaseOnlyBlockAndGenesis)
{
    Mine(1);
    const UniValue stats = Stats("1");
    EXPECT_EQ(Keys(stats), ALL_KEYS);
    // These figures leave the coinbase out, so a block with no other transaction reports zero for
    // each of them, while "txs" and "outs" below still count it.
    for (const char* zero : {"avgfee", "avgtxsize", "avgfeerate", "minfee", "maxfee", "minfeerate", "maxfeerate",
                             "mintxsize", "maxtxsize", "medianfee", "mediantxsize", "total_out", "ins", "totalfee",
                             "total_size", "total_weight", "swtxs"}) {
        EXPECT_EQ(stats[zero].get_int64(), 0) << zero;
    }
    EXPECT_EQ(stats["feerate_percentiles"].write(), "[0,0,0,0,0]");
    EXPECT_EQ(stats["txs"].get_int(), 1);
    // The expected count is read from the block itself, so the check does not depend on how many
    // outputs the fixture gives a coinbase. With no inputs spent, the change in unspent outputs
    // equals the number of outputs.
    const int coinbase_outputs = static_cast<int>(TipBlock().vTransactions[0]->vout.size());
    EXPECT_EQ(stats["outs"].get_int(), coinbase_outputs);
    EXPECT_EQ(stats["utxo_increase"].get_int(), coinbase_outputs);
    EXPECT_GT(stats["utxo_size_inc"].get_int(), 0);
    EXPECT_EQ(stats["blockhash"].get_str(), Tip()->GetBlockHash().GetHex());
    EXPECT_EQ(stats["subsidy"].get_int64(), 50 * COIN);

    // The genesis block has no undo data yet answers; its median time is its own.
    const UniValue genesis = Stats("0");
    EXPECT_EQ(genesis["height"].get_int(), 0);
    EXPECT_EQ(genesis["mediantime"].get_int64(), At(0)->GetBlockTime());
    EXPECT_EQ(genesis["time"].get_int64(), At(0)->GetBlockTime());
    EXPECT_EQ(genesis["txs"].get_int(), 1);
    // Selecting by hash must give the same text as selecting by height. The hash needs its own
    // quotes because the argument is parsed as JSON.
    EXPECT_EQ(Stats("\"" + At(0)->GetBlockHash().GetHex() + "\"").write(), genesis.write());
}

TEST_F(BlockStatsRpcTest, EverySelectionMatchesTheFullObject)
{
    MineFeeBlock();
    const UniValue full = Stats("105");
    EXPECT_EQ(Keys(full), ALL_KEYS);
    // Six transactions are the coinbase and five spends, while "ins" is five because the coinbase
    // input is not counted and each spend has one input.
    EXPECT_EQ(full["txs"].get_int(), 6);
    EXPECT_EQ(full["ins"].get_int(), 5);
    EXPECT_EQ(full["totalfee"].get_int64(), 2000 + 3000 + 4000 + 2500 + 1000);
    EXPECT_EQ(full["minfee"].get_int64(), 1000);
    EXPECT_EQ(full["maxfee"].get_int64(), 4000);
    // Sorted, the fees are 1000, 2000, 2500, 3000 and 4000, so the median is the middle one and
    // needs no averaging.
    EXPECT_EQ(full["medianfee"].get_int64(), 2500);
    EXPECT_EQ(full["swtxs"].get_int(), 2);
    EXPECT_GT(full["swtotal_weight"].get_int(), 0);
    // The witness total covers two of the five spends, so it must stay strictly below the total of
    // them all.
    EXPECT_LT(full["swtotal_size"].get_int(), full["total_size"].get_int());
    // An empty selection and an explicit null both mean the whole object, not an empty one.
    EXPECT_EQ(Stats("105, []").write(), full.write());
    EXPECT_EQ(Stats("105, null").write(), full.write());

    // Each statistic alone, whatever switches it needs, equals the full answer.
    for (const std::string& key : ALL_KEYS) {
        const UniValue one = Stats("105, [\"" + key + "\"]");
        // The key check is an assertion that ends the test, as comparing values makes no sense
        // once the wrong members came back.
        ASSERT_EQ(Keys(one), std::vector<std::string>{key});
        EXPECT_EQ(one[key].write(), full[key].write()) << key;
    }
    // A selection acts as a set: the answer comes in byte order however the names were given, and
    // a repeated name appears once. The mixed rows join statistics with different needs, to show
    // that one does not disturb another.
    const struct {
        std::string selection;
        std::vector<std::string> keys;
    } cases[] = {
        {R"(["minfeerate","avgfeerate"])", {"avgfeerate", "minfeerate"}},
        {R"(["height","height"])", {"height"}},
        {R"(["txs","utxo_size_inc","feerate_percentiles","ins"])", {"feerate_percentiles", "ins", "txs", "utxo_size_inc"}},
        {R"(["total_out","swtxs"])", {"swtxs", "total_out"}},
    };
    for (const auto& c : cases) {
        const UniValue some = Stats("105, " + c.selection);
        EXPECT_EQ(Keys(some), c.keys) << c.selection;
        for (const std::string& key : c.keys) EXPECT_EQ(some[key].write(), full[key].write()) << key;
    }
}

TEST_F(BlockStatsRpcTest, SelectionAndBlockErrors)
{
    Mine(2);
    // The rows cover bad names, wrong JSON types and bad block selectors. Names are
    // case-sensitive, so "Height" is unknown, and it is reported ahead of "aa" because capitals
    // sort before small letters. With the tip at 2, height 3 is the first one out of reach.
    const struct {
        std::string args;
        std::pair<int, std::string> error;
    } cases[] = {
        {R"(1, ["txs","nope"])", {-8, "Invalid selected statistic nope"}},
        // Named in byte order, not in the order given.
        {R"(1, ["zz","txs","Height","aa"])", {-8, "Invalid selected statistic Height"}},
        {R"(1, "txs")", {-1, "JSON value is not an array as expected"}},
        {R"(1, [5])", {-1, "JSON value is not a string as expected"}},
        {"3", {-8, "Target block height 3 after current tip 2"}},
        {"-1", {-8, "Target block height -1 is negative"}},
        {"\"" + std::string(64, 'b') + "\"", {-5, "Block not found"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Error("getblockstats", "[" + c.args + "]"), c.error) << c.args;

    // A header whose block was never stored.
    const CBlockIndex* header;
    {
        // The block index is changed under cs_main. The manager can be used directly here because
        // Call has already handed it back to the fixture.
        LOCK(cs_main);
        header = m_chainman->m_blockman.AddToBlockIndex(BlockOn(Tip()), ConsensusParams());
    }
    // The hash is found in the index, so the error must differ from the "Block not found" of an
    // unknown hash: the entry exists but has no stored data to read.
    EXPECT_EQ(Error("getblockstats", "[\"" + header->GetBlockHash().GetHex() + "\"]"),
              std::make_pair(-1, std::string("Block not found on disk")));
}

TEST_F(ChainRpcTest, ChainTxStatsWindows)
{
    const auto stats = [&](const std::string& args) { return Call("getchaintxstats", "[" + args + "]"); };
    // Unlike the block statistics, these members are compared in the order the command adds them,
    // not sorted. The three lists grow by case: a zero window has five members, a window with no
    // elapsed time has seven, and one with a positive interval also gets the rate.
    const std::vector<std::string> five{"time", "txcount", "window_final_block_hash", "window_final_block_height",
                                        "window_block_count"};
    const std::vector<std::string> seven{"time", "txcount", "window_final_block_hash", "window_final_block_height",
                                         "window_block_count", "window_tx_count", "window_interval"};
    std::vector<std::string> eight = seven;
    eight.push_back("txrate");

    // With no arguments at height 0 the default window shrinks to zero blocks, so the answer stops
    // at the five basic members.
    const UniValue genesis = stats("");
    EXPECT_EQ(Keys(genesis), five);
    EXPECT_EQ(genesis["window_block_count"].get_int(), 0);
    EXPECT_EQ(genesis["txcount"].get_int(), 1);

    Mine(4);
    // At height 4 the median times of blocks 3 and 4 are both block 2's time.
    const UniValue flat = stats("1");
    // Block 4 takes the middle of five times (0 to 4) and block 3 the upper middle of four (0 to
    // 3), both block 2's. The interval is then 0, and the rate is left out since it would divide
    // by zero.
    EXPECT_EQ(Keys(flat), seven);
    EXPECT_EQ(flat["window_interval"].get_int(), 0);
    EXPECT_EQ(flat["window_tx_count"].get_int(), 1);

    Mine(1);
    const UniValue tip = stats("");
    EXPECT_EQ(Keys(tip), eight);
    // The default window is cut to the height less one, 5 - 1 = 4. The window counts the
    // transactions of blocks 2 to 5, one each, while "txcount" also includes genesis and block 1
    // and so gives 6.
    EXPECT_EQ(tip["window_block_count"].get_int(), 4);
    EXPECT_EQ(tip["window_final_block_height"].get_int(), 5);
    EXPECT_EQ(tip["window_final_block_hash"].get_str(), Tip()->GetBlockHash().GetHex());
    EXPECT_EQ(tip["time"].get_int64(), Tip()->GetBlockTime());
    EXPECT_EQ(tip["txcount"].get_int(), 6);
    EXPECT_EQ(tip["window_tx_count"].get_int(), 4);
    // The interval runs between median times, not block times, from the block just before the
    // window (5 - 4 = 1) to its last block. It is asserted positive because the rate below divides
    // by it.
    const int64_t interval = Tip()->GetMedianTimePast() - At(1)->GetMedianTimePast();
    ASSERT_GT(interval, 0);
    EXPECT_EQ(tip["window_interval"].get_int64(), interval);
    EXPECT_DOUBLE_EQ(tip["txrate"].get_real(), 4.0 / interval);

    EXPECT_EQ(Keys(stats("0")), five);
    EXPECT_EQ(stats("4")["window_block_count"].get_int(), 4);
    // A null count keeps the default while a block is still named: ending at block 3, the window
    // is 3 - 1 = 2 blocks.
    EXPECT_EQ(stats("null, \"" + At(3)->GetBlockHash().GetHex() + "\"")["window_block_count"].get_int(), 2);
    EXPECT_EQ(stats("0, \"" + At(1)->GetBlockHash().GetHex() + "\"")["window_final_block_height"].get_int(), 1);
    // The upper limit depends on the final block, not on the tip alone: 5 is one too many at
    // height 5, and at block 1 just 0 is accepted.
    const std::pair<int, std::string> bad_count{-8, "Invalid block count: should be between 0 and the block's height - 1"};
    EXPECT_EQ(Error("getchaintxstats", "[5]"), bad_count);
    EXPECT_EQ(Error("getchaintxstats", "[-1]"), bad_count);
    EXPECT_EQ(Error("getchaintxstats", "[1, \"" + At(1)->GetBlockHash().GetHex() + "\"]"), bad_count);
    // A hash in the count's position fails on its type before it is looked up, and just the code
    // is compared.
    EXPECT_EQ(Error("getchaintxstats", "[\"" + std::string(64, 'c') + "\"]").first, -1);

    // A block off the active chain, and one not known at all.
    const CBlockIndex* side = Store(BlockOn(At(3), 0, 61));
    // The side block shares parent block 3 with active block 4, so it is known to the index yet
    // not part of the active chain. It gets a different code from a hash that is not in the index.
    EXPECT_EQ(Error("getchaintxstats", "[0, \"" + side->GetBlockHash().GetHex() + "\"]"),
              std::make_pair(-8, std::string("Block is not in main chain")));
    EXPECT_EQ(Error("getchaintxstats", "[0, \"" + std::string(64, 'c') + "\"]"),
              std::make_pair(-5, std::string("Block not found")));
}

} // namespace
