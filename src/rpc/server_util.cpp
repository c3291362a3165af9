/*
 * Turns the untyped context of a request into references to the node's parts, or throws a JSON-RPC
 * error object when a part is absent. The variants that take a std::any unwrap the node context
 * first and then hand over to the variant that takes the node. The thrown value is a UniValue, not
 * a std::exception, so the catch in ExecuteCommand lets it through with its own error code.
 */
#include <rpc/server_util.h>

#include <net.h>
#include <net_processing.h>
#include <node/context.h>
#include <policy/fees.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <txmempool.h>
#include <validation.h>

node::NodeContext& EnsureAnyNodeContext(const std::any& context)
{
    // The pointer form of any_cast gives null for an empty context or another stored type, even a
    // const NodeContext*, instead of throwing std::bad_any_cast. A stored null pointer needs the
    // second test below.
    auto* const* node = std::any_cast<node::NodeContext*>(&context);
    if (!node || !*node) throw JSONRPCError(RPC_INTERNAL_ERROR, "Node context not found");
    return **node;
}

CTxMemPool& EnsureMemPool(const node::NodeContext& node)
{
    if (!node.mempool) throw JSONRPCError(RPC_CLIENT_MEMPOOL_DISABLED, "Mempool disabled or instance not found");
    return *node.mempool;
}

CTxMemPool& EnsureAnyMemPool(const std::any& context) { return EnsureMemPool(EnsureAnyNodeContext(context)); }

ChainstateManager& EnsureChainman(const node::NodeContext& node)
{
    if (!node.chainman) throw JSONRPCError(RPC_INTERNAL_ERROR, "Node chainman not found");
    return *node.chainman;
}

ChainstateManager& EnsureAnyChainman(const std::any& context) { return EnsureChainman(EnsureAnyNodeContext(context)); }

CBlockPolicyEstimator& EnsureFeeEstimator(const node::NodeContext& node)
{
    if (!node.fee_estimator) throw JSONRPCError(RPC_INTERNAL_ERROR, "Fee estimation disabled");
    return *node.fee_estimator;
}

CBlockPolicyEstimator& EnsureAnyFeeEstimator(const std::any& context)
{
    return EnsureFeeEstimator(EnsureAnyNodeContext(context));
}

CConnman& EnsureConnman(const node::NodeContext& node)
{
    if (!node.connman) throw JSONRPCError(RPC_CLIENT_P2P_DISABLED, "Error: Peer-to-peer functionality missing or disabled");
    return *node.connman;
}

PeerManager& EnsurePeerman(const node::NodeContext& node)
{
    if (!node.peerman) throw JSONRPCError(RPC_CLIENT_P2P_DISABLED, "Error: Peer-to-peer functionality missing or disabled");
    return *node.peerman;
}
