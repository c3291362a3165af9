#ifndef ZELNO_RPC_SERVER_UTIL_H
#define ZELNO_RPC_SERVER_UTIL_H

// How a command handler reaches the node: the request's context holds a
// pointer to the node context, and these accessors hand out its members or
// throw the JSON-RPC error that says which one is missing. Only the main
// mempool is ever handed out: the stem pool stays out of every command.

#include <any>

class CBlockPolicyEstimator;
class CConnman;
class CTxMemPool;
class ChainstateManager;
class PeerManager;
namespace node {
struct NodeContext;
}

/** The node context; -32603 "Node context not found" unless context holds a
 *  non-null NodeContext pointer. */
node::NodeContext& EnsureAnyNodeContext(const std::any& context);
/** -33 "Mempool disabled or instance not found" without a mempool. */
CTxMemPool& EnsureMemPool(const node::NodeContext& node);
CTxMemPool& EnsureAnyMemPool(const std::any& context);
/** -32603 "Node chainman not found" without a chain-state manager. */
ChainstateManager& EnsureChainman(const node::NodeContext& node);
ChainstateManager& EnsureAnyChainman(const std::any& context);
/** -32603 "Fee estimation disabled" without a fee estimator. */
CBlockPolicyEstimator& EnsureFeeEstimator(const node::NodeContext& node);
CBlockPolicyEstimator& EnsureAnyFeeEstimator(const std::any& context);
/** -31 "Error: Peer-to-peer functionality missing or disabled" without them. */
CConnman& EnsureConnman(const node::NodeContext& node);
PeerManager& EnsurePeerman(const node::NodeContext& node);

#endif // ZELNO_RPC_SERVER_UTIL_H
