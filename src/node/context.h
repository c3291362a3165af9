#ifndef ZELNO_NODE_CONTEXT_H
#define ZELNO_NODE_CONTEXT_H

// The node's long-lived objects, owned in one record and handed to whatever needs
// them; there is no other registry of node objects. Start-up fills it member by
// member (each asserted empty just before), shutdown empties it in its own order,
// and the destructor frees what is left in reverse order of declaration, so each
// member may refer to those declared before it. Any member may be null: users
// check (or assert) what they need.

#include <functional>
#include <memory>
#include <vector>

class ArgsManager;
class BanMan;
class CAddrMan;
class CBlockPolicyEstimator;
class CConnman;
class CScheduler;
class CTxMemPool;
class ChainstateManager;
class PeerManager;
namespace interfaces {
class Chain;
class ChainClient;
class Init;
class WalletClient;
} // namespace interfaces

namespace node {

struct NodeContext {
    /** Not owned; nothing in this program sets it, so a reader treats null as
     *  "no process interface". */
    interfaces::Init* init{nullptr};
    std::unique_ptr<CAddrMan> addrman;
    /** Refers to addrman, so it goes first. */
    std::unique_ptr<CConnman> connman;
    /** The mempool, and the Dandelion stem pool beside it (no fee estimator). */
    std::unique_ptr<CTxMemPool> mempool;
    std::unique_ptr<CTxMemPool> stempool;
    /** Null with -blocksonly. */
    std::unique_ptr<CBlockPolicyEstimator> fee_estimator;
    std::unique_ptr<PeerManager> peerman;
    std::unique_ptr<ChainstateManager> chainman;
    std::unique_ptr<BanMan> banman;
    /** Not owned: the process's option manager, set by whoever creates the context. */
    ArgsManager* args{nullptr};
    /** The chain interface handed to the chain clients. */
    std::unique_ptr<interfaces::Chain> chain;
    /** Start-up and shutdown walk these in order. */
    std::vector<std::unique_ptr<interfaces::ChainClient>> chain_clients;
    /** Not owned: the wallet's entry of chain_clients; null without wallets. */
    interfaces::WalletClient* wallet_client{nullptr};
    std::unique_ptr<CScheduler> scheduler;
    /** Long RPC commands call it at safe points; once RPC runs it throws the
     *  "Shutting down" error when RPC stops. */
    std::function<void()> rpc_interruption_point = [] {};

    //! Out of line, so that passing a context around needs only the declarations above.
    NodeContext();
    ~NodeContext();
    NodeContext(const NodeContext&) = delete;
    NodeContext& operator=(const NodeContext&) = delete;
};

} // namespace node

#endif // ZELNO_NODE_CONTEXT_H
