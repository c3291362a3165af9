/*
 * Checks that the accessors for node context members return the object when it is there and
 * otherwise throw an RPC error naming what is missing.
 */
#include <rpc/server_util.h>

#include <node/context.h>
#include <rpc/request.h>

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <string>

namespace {

// Folds a thrown error object into "code message", so that one comparison covers both; "none"
// means that f returned normally.
std::string Error(const std::function<void()>& f)
{
    try {
        f();
    } catch (const UniValue& e) {
        return std::to_string(find_value(e, "code").get_int()) + " " + find_value(e, "message").get_str();
    }
    return "none";
}

TEST(RpcServerUtilTest, AccessorsNameWhatIsMissing)
{
    node::NodeContext node;
    node::NodeContext* null_node = nullptr;
    // An any_cast needs the exact pointer type, so a pointer to a const context is refused like an
    // empty value, a number or a null pointer.
    for (const std::any& bad : {std::any{}, std::any{5}, std::any{null_node}, std::any{&std::as_const(node)}}) {
        EXPECT_EQ(Error([&] { EnsureAnyNodeContext(bad); }), "-32603 Node context not found");
        // The context is tested before the member.
        EXPECT_EQ(Error([&] { EnsureAnyMemPool(bad); }), "-32603 Node context not found");
    }
    // This context is valid but has no members set.
    const std::any context{&node};
    EXPECT_EQ(&EnsureAnyNodeContext(context), &node);
    EXPECT_EQ(Error([&] { EnsureAnyMemPool(context); }), "-33 Mempool disabled or instance not found");
    EXPECT_EQ(Error([&] { EnsureAnyChainman(context); }), "-32603 Node chainman not found");
    EXPECT_EQ(Error([&] { EnsureAnyFeeEstimator(context); }), "-32603 Fee estimation disabled");
    EXPECT_EQ(Error([&] { EnsureConnman(node); }), "-31 Error: Peer-to-peer functionality missing or disabled");
    EXPECT_EQ(Error([&] { EnsurePeerman(node); }), "-31 Error: Peer-to-peer functionality missing or disabled");
}

} // namespace
