// estimatesmartfee and estimaterawfee through the command table, over an
// estimator fed synthetic blocks whose confirmation delays are known.

#include <rpc/mining.h>

#include <node/context.h>
#include <fs.h>
#include <policy/fees.h>
#include <rpc/server.h>
#include <univalue.h>

#include <test/lib/fee_block_stream.h>
#include <test/lib/paths.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the mining commands with their own table and a node context in which only the fee estimator
// is set up, so no chain is needed. Feed() supplies the history; without it the estimator is
// empty.
class FeeRpcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // While the RPC server is warming up, the table refuses to execute commands, so this has
        // to come before the first Call.
        test::EndWarmup();
        RegisterMiningRPCCommands(m_table);
        // The estimates file lies in the test's own directory, so no test starts from another's
        // history.
        m_node.fee_estimator = std::make_unique<CBlockPolicyEstimator>(fs::path((m_dir.path() / "fee_estimates.dat").string()));
    }
    /** Two transactions per block for 200 blocks at each rate, mined after its
     *  delay: 80,000 zelnits/kvB after 1 block, 40,000 after 2, 20,000 after 5,
     *  10,000 after 10. */
    void Feed()
    {
        test::BlockStream chain(*m_node.fee_estimator, 100);
        // Higher rates confirm sooner, so an estimate looks for the lowest rate that still meets
        // the target. Within 6 blocks that is 20,000, mined after 5, and not 10,000, mined after
        // 10.
        chain.Run(200, {{10000, 10}, {20000, 5}, {40000, 2}, {80000, 1}}, 2);
    }
    // Executes through the table, so argument checks and error codes are those a client would see.
    // A null node means the fixture's context; a test can pass another to try a node without an
    // estimator.
    UniValue Call(const std::string& method, const std::string& params, node::NodeContext* node = nullptr)
    {
        JSONRPCRequest req;
        req.method = method;
        req.params = test::Json(params);
        req.context = node ? node : &m_node;
        return m_table.execute(req);
    }
    // Returns code 0 and an empty message when the call throws no RPC error object, so an
    // unexpected success differs from any expected error.
    std::pair<int, std::string> Error(const std::string& method, const std::string& params,
                                      node::NodeContext* node = nullptr)
    {
        const UniValue e = test::ThrownError([&] { Call(method, params, node); });
        if (!e.isObject()) return {0, ""};
        return {find_value(e, "code").get_int(), find_value(e, "message").get_str()};
    }

    // Declared before m_node and so destroyed after it: the estimator is gone before the directory
    // object that its file path comes from.
    test::TempDir m_dir;
    CRPCTable m_table;
    node::NodeContext m_node;
};

TEST_F(FeeRpcTest, FreshEstimatorHasNoAnswer)
{
    // Too little data is not an RPC error: the reply carries an errors list, leaves out feerate
    // and gives 0 blocks.
    EXPECT_EQ(Call("estimatesmartfee", "[6]").write(), R"({"errors":["Insufficient data or no feerate found"],"blocks":0})");
    const UniValue raw = Call("estimaterawfee", "[6]");
    EXPECT_EQ(raw.getKeys(), (std::vector<std::string>{"short", "medium", "long"}));
    // With no passing range there is neither a feerate nor a pass entry, but each horizon still
    // reports its six-field fail range.
    for (const std::string& horizon : raw.getKeys()) {
        EXPECT_EQ(raw[horizon].getKeys(), (std::vector<std::string>{"decay", "scale", "fail", "errors"})) << horizon;
        EXPECT_EQ(raw[horizon]["errors"].write(), R"(["Insufficient data or no feerate found which meets threshold"])");
        EXPECT_EQ(raw[horizon]["fail"].size(), 6u);
    }
    // A default context has no estimator, and both commands must report that instead of using a
    // null pointer.
    node::NodeContext without;
    for (const char* method : {"estimatesmartfee", "estimaterawfee"}) {
        EXPECT_EQ(Error(method, "[6]", &without), std::make_pair(-32603, std::string("Fee estimation disabled")));
    }
}

TEST_F(FeeRpcTest, ArgumentChecks)
{
    // Both ends are probed from outside with 0 and 1009; the accepted upper end, 1008, is tried
    // after the table.
    const std::pair<int, std::string> bad_target{-8, "Invalid conf_target, must be between 1 and 1008"};
    const struct {
        std::string method;
        std::string params;
        std::pair<int, std::string> error;
    } cases[] = {
        {"estimatesmartfee", "[0]", bad_target},
        {"estimatesmartfee", "[1009]", bad_target},
        {"estimaterawfee", "[0]", bad_target},
        {"estimaterawfee", "[1009]", bad_target},
        {"estimatesmartfee", "[\"6\"]", {-3, "Expected type number, got string"}},
        {"estimatesmartfee", "[null]", {-3, "Expected type number, got null"}},
        {"estimatesmartfee", "[6, null]", {-3, "Expected type string, got null"}},
        {"estimatesmartfee", "[6, 1]", {-3, "Expected type string, got number"}},
        {"estimatesmartfee", "[6, \"fast\"]",
         {-8, R"(Invalid estimate_mode parameter, must be one of: "unset", "economical", "conservative")"}},
        {"estimaterawfee", "[null]", {-3, "Expected type number, got null"}},
        {"estimaterawfee", "[6, \"0.5\"]", {-3, "Expected type number, got string"}},
        {"estimaterawfee", "[6, 1.0001]", {-8, "Invalid threshold"}},
        {"estimaterawfee", "[6, -0.1]", {-8, "Invalid threshold"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Error(c.method, c.params), c.error) << c.method << " " << c.params;
    // 6.5 is a JSON number, so it passes the type check and fails only when read as an integer.
    // That gives the general code -1 instead of -3.
    EXPECT_EQ(Error("estimatesmartfee", "[6.5]").first, -1);
    EXPECT_EQ(Error("estimatesmartfee", "[]").first, -1); // the help text
    EXPECT_TRUE(Call("estimatesmartfee", "[1008]").isObject());
    // The threshold range includes both ends: 0 and 1 are accepted, while -0.1 and 1.0001 were
    // refused above.
    EXPECT_TRUE(Call("estimaterawfee", "[6, 0]").isObject());
    EXPECT_TRUE(Call("estimaterawfee", "[6, 1]").isObject());
}

TEST_F(FeeRpcTest, SmartEstimateModes)
{
    Feed();
    // Target 1 is answered for 2: the rate mined within one block.
    EXPECT_EQ(Call("estimatesmartfee", R"([1, "economical"])").write(), R"({"feerate":0.00080000,"blocks":2})");
    // 20,000 zelnits/kvB is 0.00020000 per kvB in whole coins. The 10,000 rate, which needs all 10
    // blocks, is not the one returned.
    const std::string economical = Call("estimatesmartfee", R"([10, "economical"])").write();
    EXPECT_EQ(economical, R"({"feerate":0.00020000,"blocks":10})");
    for (const char* spelling : {"ECONOMICAL", "Economical", "eCoNoMiCaL"}) {
        EXPECT_EQ(Call("estimatesmartfee", std::string("[10, \"") + spelling + "\"]").write(), economical) << spelling;
    }
    // No mode at all must give the same text as "unset" and "conservative", in whatever case they
    // are spelled.
    const std::string conservative = Call("estimatesmartfee", "[10]").write();
    for (const char* mode : {"conservative", "CONSERVATIVE", "unset", "Unset"}) {
        EXPECT_EQ(Call("estimatesmartfee", std::string("[10, \"") + mode + "\"]").write(), conservative) << mode;
    }
    // 199 blocks observed: targets beyond half of them are lowered.
    EXPECT_EQ(Call("estimatesmartfee", "[1008]")["blocks"].get_int(), 99);
}

TEST_F(FeeRpcTest, RawEstimateHorizons)
{
    Feed();
    // The cases sit on either side of each limit: the short horizon ends at 12 blocks and the
    // medium one at 48, while the long one reaches 1008. A horizon that can't track the target is
    // left out of the reply.
    const struct {
        int target;
        std::vector<std::string> horizons;
    } cases[] = {
        {6, {"short", "medium", "long"}}, {12, {"short", "medium", "long"}}, {13, {"medium", "long"}},
        {48, {"medium", "long"}},         {49, {"long"}},                    {1008, {"long"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call("estimaterawfee", "[" + std::to_string(c.target) + "]").getKeys(), c.horizons) << c.target;
    }

    const UniValue raw = Call("estimaterawfee", "[6]");
    // Scale is the number of blocks counted as one period. In the long horizon targets 6 and 10
    // both fall into the first 24 blocks, so the 10,000 rate passes there. With a scale of 2,
    // target 6 is period 3 and a delay of 10 is period 5, so the medium horizon needs 20,000.
    const struct {
        std::string horizon;
        std::string feerate;
        double decay;
        int scale;
    } expected[] = {
        {"short", "0.00020000", 0.962, 1}, {"medium", "0.00020000", 0.9952, 2}, {"long", "0.00010000", 0.99931, 24}};
    for (const auto& e : expected) {
        const UniValue& h = raw[e.horizon];
        const std::vector<std::string> keys = h.getKeys();
        // Guards the begin() + 4 below, which needs at least four keys.
        ASSERT_GE(keys.size(), 4u) << e.horizon;
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
                  (std::vector<std::string>{"feerate", "decay", "scale", "pass"}));
        EXPECT_EQ(h["feerate"].write(), e.feerate) << e.horizon;
        EXPECT_DOUBLE_EQ(h["decay"].get_real(), e.decay);
        EXPECT_EQ(h["scale"].get_int(), e.scale);
        for (const char* range : {"pass", "fail"}) {
            // Only fail can be missing here, since pass is among the keys just checked.
            if (!h.exists(range)) continue;
            const UniValue& r = h[range];
            EXPECT_EQ(r.getKeys(), (std::vector<std::string>{"startrange", "endrange", "withintarget",
                                                             "totalconfirmed", "inmempool", "leftmempool"}));
            for (const char* whole : {"startrange", "endrange"}) {
                EXPECT_EQ(r[whole].get_real(), std::round(r[whole].get_real())) << whole;
            }
            for (const char* count : {"withintarget", "totalconfirmed", "inmempool", "leftmempool"}) {
                // Counts are reported to two decimals, so a hundredfold value must be whole. The
                // tolerance allows for decimals that a double can't hold exactly.
                const double hundredths = r[count].get_real() * 100;
                EXPECT_NEAR(hundredths, std::round(hundredths), 1e-6) << count << " " << r[count].write();
            }
        }
    }
    EXPECT_GT(raw["short"]["pass"]["withintarget"].get_real(), 0);
    // An explicit null threshold is the default.
    EXPECT_EQ(Call("estimaterawfee", "[6, null]").write(), raw.write());
    // Giving 0.95 changes nothing, which pins it as the default threshold.
    EXPECT_EQ(Call("estimaterawfee", "[6, 0.95]").write(), raw.write());
}

} // namespace
