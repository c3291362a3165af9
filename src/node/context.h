#ifndef ZELNO_NODE_CONTEXT_H
#define ZELNO_NODE_CONTEXT_H

// The node's long-lived objects, owned in one record and handed to whatever needs
// them; members are destroyed in reverse order of declaration, so each member may
// refer to those declared before it. Any member may be null: users check (or
// assert) what they need.

#include <memory>

class CConnman;
class CTxMemPool;
class ChainstateManager;
class PeerManager;

namespace node {

struct NodeContext {
    std::unique_ptr<CConnman> connman;
    /** The mempool, and the Dandelion stem pool beside it. */
    std::unique_ptr<CTxMemPool> mempool;
    std::unique_ptr<CTxMemPool> stempool;
    std::unique_ptr<PeerManager> peerman;
    std::unique_ptr<ChainstateManager> chainman;

    //! Out of line, so that passing a context around needs only the declarations above.
    NodeContext();
    ~NodeContext();
    NodeContext(const NodeContext&) = delete;
    NodeContext& operator=(const NodeContext&) = delete;
};

} // namespace node

#endif // ZELNO_NODE_CONTEXT_H
