#ifndef ZELNO_NODE_CHAIN_HANDLERS_H
#define ZELNO_NODE_CHAIN_HANDLERS_H

// The registrations behind the chain interface's handleNotifications and
// handleRpc: each comes back as a handler whose disconnect() (or destruction)
// undoes it; a second disconnect() does nothing.

#include <interfaces/chain.h>

#include <memory>

class CRPCCommand;
namespace interfaces {
class Handler;
}

namespace node {

/** Subscribes notifications to the validation events: the chain client hears
 *  UpdatedBlockTip, the mempool additions and removals, connected and
 *  disconnected blocks and flushes, on the validation queue's thread. Once
 *  disconnect() has returned, no call reaches the client any more, also for
 *  events queued before; a call running at that moment finishes. Any thread. */
std::unique_ptr<interfaces::Handler> HandleChainNotifications(
    std::shared_ptr<interfaces::Chain::Notifications> notifications);

/** Appends a copy of command to tableRPC that calls command's actor (command
 *  must outlive the handler) until disconnected, and then passes every call on.
 *  A JSON-RPC error whose "code" is the number -18 ("wallet not found") from a
 *  handler that is not the name's last also passes the call on, so several
 *  clients can serve one command name; any other error reaches the caller. The
 *  table has no lock: register and disconnect while RPC does not run. */
std::unique_ptr<interfaces::Handler> HandleChainRpc(const CRPCCommand& command);

} // namespace node

#endif // ZELNO_NODE_CHAIN_HANDLERS_H
