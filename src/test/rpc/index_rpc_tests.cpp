#include <rpc/index_rpc.h>

#include <blockfilter.h>
#include <chain.h>
#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <index/startup.h>
#include <index/txindex.h>
#include <node/context.h>
#include <rpc/server.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <validation.h>

#include <test/lib_node/validation_fixture.h>
#include <test/node/index_setup.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr size_t CACHE = 1 << 20;

class IndexRpcTest : public test::ValidationTest
{
protected:
    void SetUp() override
    {
        ValidationTest::SetUp();
        test::EndWarmup();
        RegisterIndexRPCCommands(m_table);
    }
    void TearDown() override
    {
        StopIndexes();
        if (m_node.chainman) m_chainman = std::move(m_node.chainman);
        ValidationTest::TearDown();
    }

    UniValue Call(const std::string& method, const std::string& params)
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = test::Json(params);
        // The node context owns the chain-state manager for the call.
        m_node.chainman = std::move(m_chainman);
        req.context = &m_node;
        struct Back {
            IndexRpcTest& t;
            ~Back() { t.m_chainman = std::move(t.m_node.chainman); }
        } back{*this};
        return m_table.execute(req);
    }
    /** {code, message} of the error the call throws. */
    std::pair<int, std::string> Error(const std::string& method, const std::string& params)
    {
        const UniValue e = test::ThrownError([&] { Call(method, params); });
        if (!e.isObject()) return {0, ""};
        return {find_value(e, "code").get_int(), find_value(e, "message").get_str()};
    }
    static std::string Quoted(const uint256& hash) { return "\"" + hash.GetHex() + "\""; }

    CRPCTable m_table;
    node::NodeContext m_node;
};

TEST_F(IndexRpcTest, GetBlockFilterAnswersAndFailsAsDocumented)
{
    Mine(3);
    const std::string tip = Quoted(Tip()->GetBlockHash());
    EXPECT_EQ(Error("getblockfilter", "[\"00\"]").first, -8);
    EXPECT_EQ(Error("getblockfilter", "[" + tip + ", \"Basic\"]"), std::make_pair(-5, std::string("Unknown filtertype")));
    // No index: refused before the block is looked up.
    EXPECT_EQ(Error("getblockfilter", "[" + Quoted(uint256::ONE) + "]"),
              std::make_pair(-1, std::string("Index is not enabled for filtertype basic")));
    EXPECT_EQ(Error("getblockfilter", "[" + tip + ", 5]").first, -1);

    // Registered but not started: still being indexed.
    ASSERT_TRUE(InitBlockFilterIndex(BlockFilterType::BASIC, CACHE, false, true));
    BlockFilterIndex& index = *GetBlockFilterIndex(BlockFilterType::BASIC);
    EXPECT_EQ(Error("getblockfilter", "[" + tip + "]"),
              std::make_pair(-1, std::string("Filter not found. Block filters are still in the process of being indexed.")));

    ASSERT_TRUE(index.Start(Chainstate()));
    test::WaitForSynced(index);
    const UniValue answer = Call("getblockfilter", "[" + tip + "]");
    EXPECT_EQ(answer.write(), Call("getblockfilter", "[" + tip + ", \"basic\"]").write());
    BlockFilter filter;
    uint256 header;
    ASSERT_TRUE(index.LookupFilter(Tip(), filter));
    ASSERT_TRUE(index.LookupFilterHeader(Tip(), header));
    EXPECT_EQ(answer.write(), "{\"filter\":\"" + HexStr(filter.GetEncodedFilter()) + "\",\"header\":\"" + header.GetHex() + "\"}");

    EXPECT_EQ(Error("getblockfilter", "[" + Quoted(uint256::ONE) + "]"), std::make_pair(-5, std::string("Block not found")));
    // A side branch never connected.
    const CBlockIndex* side = Store(BlockOn(At(1), 0, 61));
    EXPECT_EQ(Error("getblockfilter", "[" + Quoted(side->GetBlockHash()) + "]"),
              std::make_pair(-5, std::string("Filter not found. Block was not connected to active chain.")));
    // The filter files gone under a synced index.
    index.Stop();
    fs::remove(gArgs.GetDataDir() / "indexes" / "blockfilter" / "basic" / "fltr00000.dat");
    EXPECT_EQ(Error("getblockfilter", "[" + tip + "]"),
              std::make_pair(-32603, std::string("Filter not found. This error is unexpected and indicates index corruption.")));
}

TEST_F(IndexRpcTest, GetIndexInfoListsRunningIndexesByName)
{
    EXPECT_EQ(Call("getindexinfo", "[]").write(), "{}");
    EXPECT_EQ(Call("getindexinfo", "[\"txindex\"]").write(), "{}");
    EXPECT_EQ(Error("getindexinfo", "[1]").first, -1);

    Mine(2);
    g_txindex = std::make_unique<TxIndex>(CACHE, false, true);
    ASSERT_TRUE(g_txindex->Start(Chainstate()));
    test::WaitForSynced(*g_txindex);
    EXPECT_EQ(Call("getindexinfo", "[\"coinstatsindex\"]").write(), "{}");
    EXPECT_EQ(Call("getindexinfo", "[\"txindex\"]").write(), R"({"txindex":{"synced":true,"best_block_height":2}})");
    EXPECT_EQ(Call("getindexinfo", "[\"TXINDEX\"]").write(), "{}");

    // A filter index that has processed nothing yet.
    ASSERT_TRUE(InitBlockFilterIndex(BlockFilterType::BASIC, CACHE, false, true));
    EXPECT_EQ(Call("getindexinfo", "[]").write(),
              R"({"txindex":{"synced":true,"best_block_height":2},)"
              R"("basic block filter index":{"synced":false,"best_block_height":0}})");
    EXPECT_EQ(Call("getindexinfo", "[\"basic block filter index\"]").write(),
              R"({"basic block filter index":{"synced":false,"best_block_height":0}})");
    EXPECT_EQ(Call("getindexinfo", "[\"basic\"]").write(), "{}");

    // The coin statistics index comes between the two.
    g_coin_stats_index = std::make_unique<CoinStatsIndex>(0, false, true);
    ASSERT_TRUE(g_coin_stats_index->Start(Chainstate()));
    test::WaitForSynced(*g_coin_stats_index);
    EXPECT_EQ(Call("getindexinfo", "[]").write(),
              R"({"txindex":{"synced":true,"best_block_height":2},)"
              R"("coinstatsindex":{"synced":true,"best_block_height":2},)"
              R"("basic block filter index":{"synced":false,"best_block_height":0}})");
    EXPECT_EQ(Call("getindexinfo", "[\"coinstatsindex\"]").write(),
              R"({"coinstatsindex":{"synced":true,"best_block_height":2}})");
}

} // namespace
